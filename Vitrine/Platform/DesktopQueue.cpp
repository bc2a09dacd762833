/*
 * Work becomes closures on one serial queue; reveal goes through run, so both share one order.
 */
#include "Vitrine/Platform/DesktopQueue.h"

#include <exception>

namespace quorvane {

DesktopQueue::DesktopQueue(platform::ProcessRunner* runner)
    : ownRunner_(runner ? nullptr : std::make_unique<platform::SystemProcessRunner>()),
      desktop_(runner ? *runner : *ownRunner_), queue_("desktop", platform::Priority::userInitiated) {}

void DesktopQueue::run(std::function<void(platform::Desktop&)> work) {
    queue_.post([this, work = std::move(work)] {
        // An exception derived from std::exception ends here, and the queue goes on to the next
        // work.
        try {
            work(desktop_);
        } catch (const std::exception&) {
        }
    });
}

void DesktopQueue::reveal(std::string path) {
    run([path = std::move(path)](platform::Desktop& desktop) { desktop.reveal(path); });
}

} // namespace quorvane
