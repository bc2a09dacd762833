/*
 * Works out the program's folders from where the running binary lies, so a moved install still
 * finds its files. Paths are built as text, and only helperProgram checks that its result exists.
 */
#include "Platform/Resources.h"

#include <filesystem>
#include <system_error>

#include "Platform/Paths.h"

namespace platform {

std::string executableDirectory() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    return exe.parent_path().string();
}

std::string resourcesDirectory() {
    if (auto env = paths::envPath("QUORVANE_RESOURCES"); !env.empty()) return env;
    const auto exe = executableDirectory();
    if (exe.empty()) return {};
    // With the executable in /opt/q/bin this gives /opt/q/share/quorvane.
    return (std::filesystem::path(exe).parent_path() / "share" / "quorvane").string();
}

std::string modulesDirectory() {
    const auto exe = executableDirectory();
    if (exe.empty()) return {};
    return (std::filesystem::path(exe).parent_path() / "lib" / "quorvane").string();
}

std::string helperProgram(std::string_view name) {
    const auto exe = executableDirectory();
    if (exe.empty()) return {};
    const std::filesystem::path here(exe);
    for (const auto& candidate : {here / name, here.parent_path() / "bin" / name}) {
        // With an error code, a candidate that cannot be examined counts as absent instead of
        // throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

} // namespace platform
