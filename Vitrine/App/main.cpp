// quorvane: the desktop program.
#include "Platform/Memory.h"
#include "Vitrine/Platform/InstanceLock.h"
#include "Vitrine/Platform/LinkSocket.h"
#include "Vitrine/Widgets/DialogAlerts.h"
#include "Vitrine/App/Program.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Library/LegacyMigration.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Link.h"

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string socketPath = vitrine::links::socketPath();
    // A second start of any kind hands over to the running program and ends, before any window.
    if (quorvane::handOver(arguments, socketPath)) return 0;

    // Only one program writes the library. One that holds it but does not
    // listen yet is still starting: wait for it (or for its end) a while.
    const std::string lockPath = quorvane::InstanceLock::pathFor(vitrine::Library::defaultDirectory());
    auto lock = std::make_unique<quorvane::InstanceLock>(lockPath);
    for (auto waited = 0ms; lock->state() == quorvane::InstanceLock::State::heldElsewhere && waited < 15s;
         waited += 250ms) {
        std::this_thread::sleep_for(250ms);
        if (quorvane::handOver(arguments, socketPath)) return 0;
        lock = std::make_unique<quorvane::InstanceLock>(lockPath);
    }

    // The viewers' large pictures go back to the system when they are let go.
    platform::memory::mapLargeBlocks();
    // Debian's GStreamer lacks the codecs; the FFmpeg backend plays them.
    ::setenv("QT_MEDIA_BACKEND", "ffmpeg", 1);
    QApplication app(argc, argv);
    quorvane::DialogAlerts alerts;
    if (lock->state() == quorvane::InstanceLock::State::heldElsewhere) {
        const std::string name(vitrine::Brand::name);
        alerts.message(name + " is already open", "Another copy of " + name +
                                                      " is using your library and doesn't answer. Quit it (or end it "
                                                      "with kill in a terminal), then open " +
                                                      name + " again.");
        return 1;
    }
    return quorvane::runProgram(app, {.alerts = alerts,
                                      .migrate = vitrine::Migration::run,
                                      .arguments = std::move(arguments),
                                      .socketPath = socketPath});
}
