// The desktop's file actions (open a file, show it in the file manager) run
// one at a time on a thread of their own, so a slow file manager never holds
// up a window.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/Launcher.h"

#include <functional>
#include <memory>
#include <string>

namespace quorvane {

class DesktopQueue {
public:
    // Through `runner`; the system's when null.
    explicit DesktopQueue(platform::ProcessRunner* runner = nullptr);
    DesktopQueue(const DesktopQueue&) = delete;
    DesktopQueue& operator=(const DesktopQueue&) = delete;

    // Any thread. No opener or file manager: nothing opens, nothing else changes.
    void run(std::function<void(platform::Desktop&)> work);
    void reveal(std::string path);
    // Returns once the work asked for so far has run.
    void flush() { queue_.waitIdle(); }

private:
    std::unique_ptr<platform::SystemProcessRunner> ownRunner_;
    platform::Desktop desktop_;
    platform::SerialQueue queue_; // last: its thread ends before what it uses goes
};

} // namespace quorvane
