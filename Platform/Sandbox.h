// Confinement of the calling process for the rest of its life, for the
// processes that run renderers on untrusted files: an address-space limit,
// no core dumps, a bounded number of tasks, a filter that lets through only
// the system calls decoders make (no sockets, no new processes, no change to
// any file's mode, owner, times or attributes, no terminal input), and
// (through Landlock) reading only the paths it is given, writing nothing and
// starting no program. Every thread of the process is held, those already
// running included.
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
    bool memory = false; // the address-space limit (not under AddressSanitizer, whose shadow it would count)
    bool files = false;  // Landlock
    bool calls = false;  // the system-call filter
    // Everything this kernel and build offer held, on every thread: what a
    // process that is about to read an untrusted file must see.
    bool complete = false;
    bool operator==(const Applied&) const = default;
};

// Applies the limits to the calling process; irreversible. Call it before
// reading anything untrusted.
Applied confine(const Limits& limits);

// The same in two steps, so that most of the work is done before the request
// it is for arrives: the rules for `readable` and the address space in use
// are taken, and the system-call filter put in force, when it is made; the
// rest comes when it is applied, in the same process.
class Confinement {
public:
    explicit Confinement(const std::vector<std::string>& readable);
    Confinement(const Confinement&) = delete;
    Confinement& operator=(const Confinement&) = delete;
    ~Confinement();
    // Limits the address space to what was in use plus `memory` (0: none),
    // adds `moreReadable` and confines the process; once only.
    Applied apply(std::uint64_t memory, const std::vector<std::string>& moreReadable);

private:
    int ruleset_ = -1;
    int abi_ = 0;
    std::uint64_t inUse_ = 0;
    std::uint64_t tasks_ = 0;
    bool calls_ = false; // the filter holds
};

// The Landlock ABI version of the running kernel; 0 when it has none.
int landlockVersion();

// Whether confining a process that already runs threads holds those threads
// too. Landlock before ABI 8 holds only the calling thread (and those it
// starts later), so there a process must confine itself while it has one.
bool holdsRunningThreads();

// The read-only folders of the system that the renderers' libraries read
// (shared data, fonts and their caches, colour profiles), those of the
// user's home included.
std::vector<std::string> systemDataFolders();

} // namespace platform::sandbox
