// Confinement of the calling process for the rest of its life, for the
// processes that run renderers on untrusted files: an address-space limit,
// no core dumps, no sockets, and (through Landlock) reading only the paths it
// is given, writing nothing and starting no program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::sandbox {

struct Limits {
    // Address space the process may map beyond what it has mapped now; 0
    // sets no limit.
    std::uint64_t memory = 0;
    // Files, and folders with all below them, it may read; nothing else.
    std::vector<std::string> readable;
};

// What the kernel and the build let confine() apply.
struct Applied {
    bool memory = false;   // the address-space limit (not under AddressSanitizer, whose shadow it would count)
    bool files = false;    // Landlock
    bool network = false;  // the socket filter
    bool operator==(const Applied&) const = default;
};

// Applies the limits to the calling process; irreversible. Call it while
// the process has one thread, before reading anything untrusted.
Applied confine(const Limits& limits);

// The Landlock ABI version of the running kernel; 0 when it has none.
int landlockVersion();

// The read-only folders of the system that the renderers' libraries read
// (shared data, fonts and their caches, colour profiles), those of the
// user's home included.
std::vector<std::string> systemDataFolders();

} // namespace platform::sandbox
