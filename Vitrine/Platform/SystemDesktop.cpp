#include "Vitrine/Platform/SystemDesktop.h"

#include "Platform/Log.h"

#include <exception>

namespace quorvane {

SystemDesktop::SystemDesktop(platform::ProcessRunner* runner) : desktop_(runner ? *runner : ownRunner_) {}

void SystemDesktop::open(const std::string& path) {
    queue_.post([this, path] {
        try {
            if (!desktop_.open(path).ok()) platform::log::error("open: the desktop could not open " + path);
        } catch (const std::exception& e) {
            platform::log::error(std::string("open: ") + e.what());
        }
    });
}

void SystemDesktop::reveal(const std::vector<std::string>& paths) {
    queue_.post([this, paths] {
        try {
            if (!desktop_.reveal(paths).ok()) platform::log::error("reveal: the file manager could not show the folders");
        } catch (const std::exception& e) {
            platform::log::error(std::string("reveal: ") + e.what());
        }
    });
}

} // namespace quorvane
