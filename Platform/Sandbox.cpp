#include "Platform/Sandbox.h"

#include "Platform/Paths.h"
#include "Platform/UniqueFd.h"

#include <fcntl.h>
#include <malloc.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVANE_ASAN 1
#endif
#endif

namespace platform::sandbox {
namespace {

// Landlock's interface, from the kernel's documentation (the system headers
// may be older than the kernel).
constexpr long landlockCreateRuleset = 444;
constexpr long landlockAddRule = 445;
constexpr long landlockRestrictSelf = 446;
constexpr std::uint32_t createRulesetVersion = 1u << 0;
constexpr int rulePathBeneath = 1;

constexpr std::uint64_t fsReadFile = 1ull << 2;
constexpr std::uint64_t fsReadDir = 1ull << 3;
constexpr std::uint64_t netBindTcp = 1ull << 0;
constexpr std::uint64_t netConnectTcp = 1ull << 1;
constexpr std::uint64_t scopeAbstractUnixSocket = 1ull << 0;
constexpr std::uint64_t scopeSignal = 1ull << 1;

struct RulesetAttr {
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet; // ABI 4
    std::uint64_t scoped;           // ABI 6
};

struct [[gnu::packed]] PathBeneathAttr {
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
};

// Every file-system right the ABI knows, so each one is denied but where a
// rule grants it.
std::uint64_t fsRights(int abi) {
    std::uint64_t rights = (1ull << 13) - 1; // ABI 1: execute ... make symlink
    if (abi >= 2) rights |= 1ull << 13;      // refer
    if (abi >= 3) rights |= 1ull << 14;      // truncate
    if (abi >= 5) rights |= 1ull << 15;      // ioctl on devices
    return rights;
}

// A ruleset that denies every right of the ABI but where a rule grants it.
int newRuleset(int abi) {
    if (abi <= 0) return -1;
    RulesetAttr attr{fsRights(abi), 0, 0};
    std::size_t size = offsetof(RulesetAttr, handledAccessNet);
    if (abi >= 4) {
        attr.handledAccessNet = netBindTcp | netConnectTcp;
        size = offsetof(RulesetAttr, scoped);
    }
    if (abi >= 6) {
        attr.scoped = scopeAbstractUnixSocket | scopeSignal;
        size = sizeof attr;
    }
    return static_cast<int>(::syscall(landlockCreateRuleset, &attr, size, 0));
}

// Reading `paths` (a file, or a folder with all below it); what does not
// exist here is skipped. Execution is never granted: no program can start.
bool allowReading(int ruleset, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) continue;
        PathBeneathAttr rule{S_ISDIR(st.st_mode) ? fsReadFile | fsReadDir : fsReadFile, fd.get()};
        if (::syscall(landlockAddRule, ruleset, rulePathBeneath, &rule, 0) != 0) return false;
    }
    return true;
}

// socket() fails with EACCES; every other call is let through. Other
// architectures keep their sockets (Landlock still closes TCP there).
bool noSockets() {
#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#else
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#endif
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
#if defined(__x86_64__)
    // The x32 calls (their own numbering) are refused whole.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES));
#endif
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
#else
    return false;
#endif
}

// Bytes mapped now, from the kernel's count of pages.
std::uint64_t mappedNow() {
    std::FILE* f = std::fopen("/proc/self/statm", "re");
    if (f == nullptr) return 0;
    unsigned long long pages = 0;
    const int read = std::fscanf(f, "%llu", &pages);
    std::fclose(f);
    return read == 1 ? pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

} // namespace

int landlockVersion() {
    const long v = ::syscall(landlockCreateRuleset, nullptr, 0, createRulesetVersion);
    return v > 0 ? static_cast<int>(v) : 0;
}

Confinement::Confinement(const std::vector<std::string>& readable) : abi_(landlockVersion()), inUse_(mappedNow()) {
    ruleset_ = newRuleset(abi_);
    if (ruleset_ >= 0 && !allowReading(ruleset_, readable)) {
        ::close(ruleset_);
        ruleset_ = -1;
    }
}

Confinement::~Confinement() {
    if (ruleset_ >= 0) ::close(ruleset_);
}

Applied Confinement::apply(std::uint64_t memory, const std::vector<std::string>& moreReadable) {
    Applied applied;
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Landlock and the filter need it; it also keeps set-uid programs from
    // gaining anything should one be reached.
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
#ifndef QUORVANE_ASAN
    if (memory > 0 && inUse_ > 0) {
        // Each malloc arena reserves 64 MiB of address space; one per thread
        // would spend the limit on reservations.
        ::mallopt(M_ARENA_MAX, 2);
        const rlimit space{inUse_ + memory, inUse_ + memory};
        applied.memory = ::setrlimit(RLIMIT_AS, &space) == 0;
    }
#else
    (void)memory;
#endif
    if (ruleset_ >= 0) {
        applied.files = allowReading(ruleset_, moreReadable) && ::syscall(landlockRestrictSelf, ruleset_, 0) == 0;
        ::close(ruleset_);
        ruleset_ = -1;
    }
    applied.network = noSockets();
    return applied;
}

Applied confine(const Limits& limits) { return Confinement(limits.readable).apply(limits.memory, {}); }

std::vector<std::string> systemDataFolders() {
    std::vector<std::string> folders{"/usr", "/etc/fonts", "/var/cache/fontconfig", "/sys/devices/system/cpu",
                                     "/dev/null", "/dev/urandom", "/proc/self"};
    const std::string home = paths::home();
    if (!home.empty()) folders.push_back(home + "/.fonts");
    folders.push_back(paths::dataHome() + "/fonts");
    folders.push_back(paths::cacheHome() + "/fontconfig");
    folders.push_back(paths::configHome() + "/fontconfig");
    return folders;
}

} // namespace platform::sandbox
