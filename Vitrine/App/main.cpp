// quorvane: the desktop program.
#include "Platform/Memory.h"
#include "Vitrine/Platform/LinkSocket.h"
#include "Vitrine/Widgets/DialogAlerts.h"
#include "Vitrine/App/Program.h"
#include "VitrineCore/Library/LegacyMigration.h"
#include "VitrineCore/Link.h"

#include <QApplication>

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string socketPath = vitrine::links::socketPath();
    // A second start hands its links to the running program and ends, before any window.
    if (quorvane::handOverLinks(arguments, socketPath)) return 0;

    // The viewers' large pictures go back to the system when they are let go.
    platform::memory::mapLargeBlocks();
    // Debian's GStreamer lacks the codecs; the FFmpeg backend plays them.
    ::setenv("QT_MEDIA_BACKEND", "ffmpeg", 1);
    QApplication app(argc, argv);
    quorvane::DialogAlerts alerts;
    return quorvane::runProgram(app, {.alerts = alerts,
                                      .migrate = vitrine::Migration::run,
                                      .arguments = std::move(arguments),
                                      .socketPath = socketPath});
}
