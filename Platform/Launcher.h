// The desktop's file actions, each a child process on an argument vector
// (never a shell) with a time-out: open a file or a link, show a file in the
// file manager, ask whether a link scheme has a handler; plus the hand-over
// of one line to a local socket.
#pragma once

#include "Platform/Process.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ProcessRunner {
public:
    static constexpr std::size_t outputLimit = 64 * 1024;
    virtual ~ProcessRunner() = default;
    // Runs argv[0], looked up on PATH, with the rest as its arguments. Its
    // standard input is /dev/null, and so is its standard output unless
    // `output` is given, which then gets at most `outputLimit` bytes of it.
    // No other descriptor is inherited. Killed when `timeout` passes.
    // Throws LaunchError when the program cannot be started.
    virtual ChildExit run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                          std::string* output = nullptr) = 0;
};

class SystemProcessRunner final : public ProcessRunner {
public:
    ChildExit run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                  std::string* output = nullptr) override;
};

// The desktop's actions on files and links, each one child process.
class Desktop {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{15000};

    explicit Desktop(ProcessRunner& runner, std::chrono::milliseconds timeout = defaultTimeout)
        : runner_(runner), timeout_(timeout) {}

    // xdg-open of a file path or a link.
    ChildExit open(const std::string& target);
    // The file manager's window with the file selected (FileManager1's
    // ShowItems over D-Bus); when that fails, its folder opened instead.
    ChildExit reveal(const std::string& path);
    // The same for several files in one request, so the file manager shows
    // them together; the fallback opens the first file's folder. Nothing
    // is run for an empty list.
    ChildExit reveal(const std::vector<std::string>& paths);
    // Whether a program is registered for links of the scheme (xdg-mime).
    bool handlesScheme(std::string_view scheme);

private:
    ProcessRunner& runner_;
    std::chrono::milliseconds timeout_;
};

// Writes `line` and a line feed to the stream socket at `path` when it is a
// socket owned by this user; false when it is not, or nothing listens, or
// the write did not finish within the time-out.
bool sendLine(const std::string& socketPath, std::string_view line, std::chrono::milliseconds timeout);

} // namespace platform
