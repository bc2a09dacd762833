// The system thumbnail service: the freedesktop thumbnailers installed on
// the machine ("*.thumbnailer" under the XDG data folders), chosen by the
// file's MIME type and run as child processes with an argument vector, each
// into a private folder, with a time-out and a stop token.
#pragma once

#include "Platform/Image.h"
#include "Platform/MimeTypes.h"

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Thumbnailer {
    std::string name;                   // the file name without ".thumbnailer"
    std::string program;                // absolute path of the command
    std::vector<std::string> arguments; // after the program, field codes (%i %u %o %s %%) kept
    std::vector<std::string> mimeTypes;
    bool operator==(const Thumbnailer&) const = default;
};

// One "[Thumbnailer Entry]" file. Nothing when Exec is missing or malformed,
// names no input or no output, or its program (or TryExec) is not an
// executable found through `searchPath` (a PATH-style list).
std::optional<Thumbnailer> parseThumbnailer(std::string_view text, std::string name, std::string_view searchPath);

// The argument vector (program first) for one run: each field code replaced
// inside its argument, so a name with spaces or quotes stays one argument.
std::vector<std::string> thumbnailerCommand(const Thumbnailer& thumbnailer, const std::string& input,
                                            const std::string& output, int size);

class Thumbnailers {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{25000};

    // Thumbnailers and MIME data from these folders, earlier ones first: a
    // thumbnailer file hides one of the same name in a later folder.
    explicit Thumbnailers(const std::vector<std::string>& dataDirs);
    Thumbnailers(const Thumbnailers&) = delete;
    Thumbnailers& operator=(const Thumbnailers&) = delete;

    // XDG_DATA_HOME, then XDG_DATA_DIRS.
    static std::vector<std::string> systemDataDirs();
    // One service on the system's folders, read on first use.
    static const Thumbnailers& shared();

    const std::vector<Thumbnailer>& thumbnailers() const { return thumbnailers_; }
    const MimeDatabase& mimeTypes() const { return mime_; }
    // The first thumbnailer for the type, else for its nearest parent type.
    const Thumbnailer* thumbnailerFor(std::string_view mimeType) const;

    // A thumbnail with the long side `size` at most (a thumbnailer giving
    // more is scaled down). Nothing when no thumbnailer fits, it fails,
    // writes no picture, outlives the time-out or the stop is requested (it is
    // killed with every process it started, and reaped). Reentrant; never throws.
    std::optional<Image> thumbnail(const std::string& path, int size,
                                   std::chrono::milliseconds timeout = defaultTimeout,
                                   std::stop_token stop = {}) const;

private:
    MimeDatabase mime_;
    std::vector<Thumbnailer> thumbnailers_;
};

} // namespace platform
