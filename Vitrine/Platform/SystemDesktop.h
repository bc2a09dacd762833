// Opening files for the model: the desktop's default application through
// xdg-open, on a thread of its own so the window never waits for it.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/Launcher.h"
#include "Vitrine/Model/Windows.h"

namespace quorvane {

class SystemDesktop final : public Desktop {
public:
    explicit SystemDesktop(platform::ProcessRunner* runner = nullptr);
    // A failure is logged.
    void open(const std::string& path) override;
    // Main thread.
    void copyText(const std::string& text) override;
    // Returns once every open asked for so far has run.
    void flush() { queue_.waitIdle(); }

private:
    platform::SystemProcessRunner ownRunner_;
    platform::Desktop desktop_;
    // Last: it finishes what was asked before the rest goes.
    platform::SerialQueue queue_{"desktop", platform::Priority::userInitiated};
};

} // namespace quorvane
