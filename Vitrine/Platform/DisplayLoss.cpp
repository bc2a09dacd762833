#include "Vitrine/Platform/DisplayLoss.h"

#include "Platform/Log.h"

#include <QtGlobal>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace quorvane {

namespace {

// Qt's message handler is one per process: the live guard and the handler it replaced.
std::atomic<DisplayLoss*> active{nullptr};
QtMessageHandler previous = nullptr;
std::atomic<bool> ending{false};

} // namespace

bool DisplayLoss::isLoss(const QString& message) {
    return message.startsWith(QLatin1String("The X11 connection broke"));
}

DisplayLoss::DisplayLoss(std::function<void()> quit, std::chrono::milliseconds bound)
    : quit_(std::move(quit)), bound_(bound) {
    active.store(this);
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (DisplayLoss* guard = active.load(); guard && isLoss(message)) guard->lost(message);
        if (previous) previous(type, context, message);
    });
}

DisplayLoss::~DisplayLoss() {
    active.store(nullptr);
    qInstallMessageHandler(previous);
    previous = nullptr;
}

void DisplayLoss::lost(const QString& message) {
    // Only the first message: the quit work runs once.
    if (ending.exchange(true)) {
        while (true) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    platform::log::error(message.toStdString() + "; ending through the quit path");
    // The work runs where Qt stopped (the main thread), as a quit's does; a
    // watchdog ends the process should it not finish in time.
    std::thread([bound = bound_] {
        std::this_thread::sleep_for(bound);
        platform::log::error("the quit work did not end in time");
        std::_Exit(1);
    }).detach();
    try {
        if (quit_) quit_();
    } catch (...) {
        platform::log::error("the quit work failed");
    }
    std::_Exit(1);
}

} // namespace quorvane
