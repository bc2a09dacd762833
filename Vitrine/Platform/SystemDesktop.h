// The desktop's file actions for the model and the views (open a file in its
// default application, show it in the file manager), through xdg-open and
// the file manager's bus interface, one at a time on a thread of their own
// so a slow file manager never holds up a window.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/Launcher.h"
#include "Vitrine/Model/Windows.h"

#include <functional>
#include <string>
#include <vector>

namespace quorvane {

class SystemDesktop final : public Desktop {
public:
    // Through `runner`; the system's when null.
    explicit SystemDesktop(platform::ProcessRunner* runner = nullptr);
    SystemDesktop(const SystemDesktop&) = delete;
    SystemDesktop& operator=(const SystemDesktop&) = delete;

    // A failure is logged.
    void open(const std::string& path) override;
    void reveal(std::string path);
    // Shows the files together in the file manager; a failure is logged.
    void reveal(std::vector<std::string> paths);
    // Any thread. No opener or file manager: nothing opens, nothing else changes.
    void run(std::function<void(platform::Desktop&)> work);
    // Main thread.
    void copyText(const std::string& text) override;
    // Returns once every action asked for so far has run.
    void flush() { queue_.waitIdle(); }

private:
    platform::SystemProcessRunner ownRunner_;
    platform::Desktop desktop_;
    // Last: it finishes what was asked before the rest goes.
    platform::SerialQueue queue_{"desktop", platform::Priority::userInitiated};
};

} // namespace quorvane
