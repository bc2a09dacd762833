// The system thumbnail service: the freedesktop thumbnailers installed on
// the machine ("*.thumbnailer" under the XDG data folders), chosen by the
// file's MIME type and run as child processes with an argument vector, each
// into a private folder, with a time-out, a stop token and a memory limit,
// inside bubblewrap (only the system's files, the input file and that
// folder visible; no network) where it can start. Those that draw with
// OpenGL get a private X display of their own.
#pragma once

#include "Platform/Image.h"
#include "Platform/MimeTypes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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
    bool needsDisplay = false; // draws through an X display (f3d)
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

// Thumbnailers of Debian packages that ship no thumbnailer file: f3d for 3D
// models, when it is installed.
std::vector<Thumbnailer> builtInThumbnailers(std::string_view searchPath);

class Thumbnailers {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{25000};

    struct Options {
        // Bubblewrap's program; empty runs the thumbnailers unconfined, as
        // they also run (the log says so once) when it cannot start.
        std::string bubblewrap = "bwrap";
        // The X server for thumbnailers that need a display, and how long it
        // stays after the last of them ended (started again when one comes).
        std::string xvfb = "Xvfb";
        std::chrono::milliseconds displayIdle{std::chrono::minutes(1)};
        // The address-space limit of a thumbnailer (OpenGL's software
        // renderer needs over one GiB on few threads).
        std::uint64_t memory = 2ull << 30;
        // Added after those of the data folders, unless one of the same name hides it.
        std::vector<Thumbnailer> builtIn;
        // Decodes the picture a thumbnailer wrote (a file in the private
        // folder) to a long side of at most `size`, in what is left of the
        // request's time; in this process (PNG or JPEG only) when empty.
        std::function<std::optional<Image>(const std::string& picture, int size, std::chrono::milliseconds timeout)>
            decode;
    };

    // Thumbnailers and MIME data from these folders, earlier ones first: a
    // thumbnailer file hides one of the same name in a later folder.
    explicit Thumbnailers(const std::vector<std::string>& dataDirs);
    Thumbnailers(const std::vector<std::string>& dataDirs, Options options);
    ~Thumbnailers();
    Thumbnailers(const Thumbnailers&) = delete;
    Thumbnailers& operator=(const Thumbnailers&) = delete;

    // XDG_DATA_HOME, then XDG_DATA_DIRS.
    static std::vector<std::string> systemDataDirs();

    const std::vector<Thumbnailer>& thumbnailers() const { return thumbnailers_; }
    const MimeDatabase& mimeTypes() const { return mime_; }
    // The first thumbnailer for the type, else for its nearest parent type.
    const Thumbnailer* thumbnailerFor(std::string_view mimeType) const;

    // A thumbnail with the long side `size` at most (a thumbnailer giving
    // more is scaled down). Nothing when no thumbnailer fits, it fails,
    // writes no picture, outlives the time-out or the stop is requested (it is
    // killed with every process it started, and reaped). An empty file, and
    // a playlist or any text where a video or sound thumbnailer expects a
    // container, start no thumbnailer. Reentrant; never throws.
    std::optional<Image> thumbnail(const std::string& path, int size,
                                   std::chrono::milliseconds timeout = defaultTimeout,
                                   std::stop_token stop = {}) const;

    // Whether thumbnailers run inside bubblewrap (probed on first use).
    bool confined() const;
    // The process id of the private X display while it runs, else 0.
    int displayProcess() const;

private:
    struct State;
    // `display` holds the private display for as long as the run needs it.
    std::vector<std::string> command(const Thumbnailer& thumbnailer, const std::string& input,
                                     const std::string& folder, int size, std::vector<std::string>& environment,
                                     std::shared_ptr<void>& display) const;

    Options options_;
    MimeDatabase mime_;
    std::vector<Thumbnailer> thumbnailers_;
    std::unique_ptr<State> state_;
};

} // namespace platform
