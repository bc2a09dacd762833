#include "Platform/Sandbox.h"

#include "Platform/Paths.h"
#include "Platform/UniqueFd.h"

#include <fcntl.h>
#include <malloc.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVANE_ASAN 1
#endif
#endif

// Calls newer than some system headers; the numbers are the same on x86-64
// and AArch64.
#ifndef SYS_clone3
#define SYS_clone3 435
#endif
#ifndef SYS_close_range
#define SYS_close_range 436
#endif
#ifndef SYS_openat2
#define SYS_openat2 437
#endif
#ifndef SYS_faccessat2
#define SYS_faccessat2 439
#endif
#ifndef SYS_epoll_pwait2
#define SYS_epoll_pwait2 441
#endif

namespace platform::sandbox {
namespace {

// Landlock's interface, from the kernel's documentation (the system headers
// may be older than the kernel).
constexpr long landlockCreateRuleset = 444;
constexpr long landlockAddRule = 445;
constexpr long landlockRestrictSelf = 446;
constexpr std::uint32_t createRulesetVersion = 1u << 0;
constexpr std::uint32_t restrictSelfTsync = 1u << 3; // ABI 8: every thread of the process
constexpr int rulePathBeneath = 1;

constexpr std::uint64_t fsReadFile = 1ull << 2;
constexpr std::uint64_t fsReadDir = 1ull << 3;
constexpr std::uint64_t fsResolveUnix = 1ull << 16; // connecting to a pathname socket
constexpr std::uint64_t netBindTcp = 1ull << 0;
constexpr std::uint64_t netConnectTcp = 1ull << 1;
constexpr std::uint64_t netBindUdp = 1ull << 2;
constexpr std::uint64_t netConnectSendUdp = 1ull << 3;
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
// The newest rights (pathname sockets, UDP) are asked for first and left out
// should this kernel's ABI number them otherwise.
int newRuleset(int abi) {
    if (abi <= 0) return -1;
    for (const bool newest : {true, false}) {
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
        if (newest && abi >= 9) attr.handledAccessFs |= fsResolveUnix;
        if (newest && abi >= 10) attr.handledAccessNet |= netBindUdp | netConnectSendUdp;
        const int fd = static_cast<int>(::syscall(landlockCreateRuleset, &attr, size, 0));
        if (fd >= 0 || abi < 9) return fd;
    }
    return -1;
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

// ---- the system-call filter ----------------------------------------------------------

#if defined(__x86_64__) || defined(__aarch64__)
#define QUORVANE_CALL_FILTER 1

#if defined(__x86_64__)
constexpr std::uint32_t filterArch = AUDIT_ARCH_X86_64;
#else
constexpr std::uint32_t filterArch = AUDIT_ARCH_AARCH64;
#endif

constexpr std::uint32_t allow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t refuse(int error) {
    return SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA);
}

// Both architectures are little-endian: an argument's low half comes first.
constexpr std::uint32_t argLow(int i) { return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * i); }
constexpr std::uint32_t argHigh(int i) { return argLow(i) + 4; }

sock_filter load(std::uint32_t offset) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset); }
sock_filter give(std::uint32_t action) { return BPF_STMT(BPF_RET | BPF_K, action); }
sock_filter jumpIfEqual(std::uint32_t value, std::uint8_t yes, std::uint8_t no) {
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, yes, no);
}

// The instructions of one call: run when the number matches, skipped over
// otherwise. Each ends in a return, so the next call finds the number loaded.
void on(std::vector<sock_filter>& program, long nr, const std::vector<sock_filter>& body) {
    program.push_back(jumpIfEqual(static_cast<std::uint32_t>(nr), 0, static_cast<std::uint8_t>(body.size())));
    program.insert(program.end(), body.begin(), body.end());
}

// `answer` when the argument's low half is one of `values`, `otherwise` else
// (the kernel reads these arguments as 32-bit values).
std::vector<sock_filter> when(int arg, const std::vector<std::uint32_t>& values, std::uint32_t answer,
                              std::uint32_t otherwise) {
    std::vector<sock_filter> body{load(argLow(arg))};
    for (const std::uint32_t v : values) {
        body.push_back(jumpIfEqual(v, 0, 1));
        body.push_back(give(answer));
    }
    body.push_back(give(otherwise));
    return body;
}

// Calls let through whatever their arguments: memory, threads' own
// business, reading and examining files, time, signals to itself, waiting.
// Creating, removing, renaming files or changing their mode, owner, times and
// attributes are absent, and so refused.
constexpr long plainCalls[] = {
    SYS_read, SYS_write, SYS_readv, SYS_writev, SYS_pread64, SYS_pwrite64, SYS_preadv, SYS_pwritev, SYS_preadv2,
    SYS_pwritev2, SYS_close, SYS_close_range, SYS_lseek, SYS_fstat, SYS_newfstatat, SYS_statx, SYS_fstatfs,
    SYS_statfs, SYS_faccessat, SYS_faccessat2, SYS_readlinkat, SYS_getdents64, SYS_getcwd, SYS_chdir, SYS_fchdir,
    SYS_umask, SYS_getxattr, SYS_lgetxattr, SYS_fgetxattr, SYS_listxattr, SYS_llistxattr, SYS_flistxattr,
    SYS_fadvise64, SYS_readahead, SYS_flock, SYS_fsync, SYS_fdatasync, SYS_ftruncate, SYS_fallocate,
    SYS_memfd_create, SYS_dup, SYS_dup3, SYS_pipe2, SYS_eventfd2, SYS_signalfd4, SYS_timerfd_create,
    SYS_timerfd_settime, SYS_timerfd_gettime, SYS_ppoll, SYS_pselect6, SYS_epoll_create1, SYS_epoll_ctl,
    SYS_epoll_pwait, SYS_epoll_pwait2, SYS_brk, SYS_mmap, SYS_munmap, SYS_mprotect, SYS_mremap, SYS_madvise,
    SYS_msync, SYS_mincore, SYS_futex, SYS_set_robust_list, SYS_set_tid_address, SYS_rseq, SYS_membarrier,
    SYS_sched_yield, SYS_sched_getaffinity, SYS_sched_getparam, SYS_sched_getscheduler, SYS_sched_getattr,
    SYS_sched_get_priority_max, SYS_sched_get_priority_min, SYS_getcpu, SYS_getpid, SYS_gettid, SYS_getppid,
    SYS_getuid, SYS_geteuid, SYS_getgid, SYS_getegid, SYS_getresuid, SYS_getresgid, SYS_getgroups, SYS_getpgid,
    SYS_getsid, SYS_capget, SYS_uname, SYS_sysinfo, SYS_getrlimit, SYS_setrlimit, SYS_getrusage, SYS_times,
    SYS_getrandom, SYS_clock_gettime, SYS_clock_getres, SYS_clock_nanosleep, SYS_nanosleep, SYS_gettimeofday,
    SYS_getitimer, SYS_timer_create, SYS_timer_settime, SYS_timer_gettime, SYS_timer_getoverrun,
    SYS_timer_delete, SYS_rt_sigaction, SYS_rt_sigprocmask, SYS_rt_sigreturn, SYS_rt_sigsuspend,
    SYS_rt_sigpending, SYS_rt_sigtimedwait, SYS_sigaltstack, SYS_restart_syscall, SYS_wait4, SYS_waitid,
    SYS_prctl, SYS_personality, SYS_exit, SYS_exit_group,
    // Confining itself further (the rest of the confinement comes after the filter).
    landlockCreateRuleset, landlockAddRule, landlockRestrictSelf,
    // Only on the sockets it was handed (its answer's): it can make none.
    SYS_recvfrom, SYS_recvmsg, SYS_shutdown, SYS_getsockopt, SYS_getsockname, SYS_getpeername,
#if defined(__x86_64__)
    SYS_stat, SYS_lstat, SYS_access, SYS_readlink, SYS_getdents, SYS_dup2, SYS_pipe,
    SYS_eventfd, SYS_signalfd, SYS_poll, SYS_select, SYS_epoll_create, SYS_epoll_wait, SYS_time, SYS_getpgrp,
    SYS_pause, SYS_arch_prctl,
#endif
};

// Ioctls on terminals and files that ask, never tell: isatty's, the window
// size, bytes waiting, blocking and close-on-exec. Typing into a terminal
// (TIOCSTI), the console's own requests (TIOCLINUX) and everything else fail
// as a file that is no terminal answers them.
constexpr std::uint32_t plainIoctls[] = {TCGETS, TIOCGWINSZ, FIONREAD, FIONBIO, FIOCLEX, FIONCLEX};

// Opening files for reading only: a flag that writes, creates or truncates is
// refused as Landlock refuses it, on kernels without Landlock too.
constexpr std::uint32_t writingOpenFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | (O_TMPFILE & ~O_DIRECTORY);

// A thread of this process, never a new process: a clone without
// CLONE_THREAD would be a fork, and namespaces are no decoder's business.
constexpr std::uint32_t cloneChecked = CLONE_THREAD | CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                                       CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;

std::vector<sock_filter> callFilter(pid_t self) {
    std::vector<sock_filter> program{
        load(offsetof(seccomp_data, arch)),
        jumpIfEqual(filterArch, 1, 0),
        give(SECCOMP_RET_KILL_PROCESS), // another architecture's calls (int 0x80) are hostile by nature
        load(offsetof(seccomp_data, nr)),
    };
#if defined(__x86_64__)
    // The x32 calls (their own numbering) are refused whole.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
    program.push_back(give(refuse(EACCES)));
#endif
    const auto self32 = static_cast<std::uint32_t>(self);
    const auto forReading = [](int flags) -> std::vector<sock_filter> {
        return {load(argLow(flags)), BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, writingOpenFlags, 0, 1),
                give(refuse(EACCES)), give(allow)};
    };
    // The calls looked at more closely come first: opening files is frequent.
    on(program, SYS_openat, forReading(2));
#if defined(__x86_64__)
    on(program, SYS_open, forReading(1));
#endif
    on(program, SYS_ioctl,
       when(1, std::vector<std::uint32_t>(std::begin(plainIoctls), std::end(plainIoctls)), allow, refuse(ENOTTY)));
    // Signals (and SIGIO through a descriptor's owner) only to itself.
    on(program, SYS_fcntl, when(1, {F_SETOWN, F_SETOWN_EX, F_SETSIG}, refuse(EPERM), allow));
    on(program, SYS_kill, when(0, {self32}, allow, refuse(EPERM)));
    on(program, SYS_tgkill, when(0, {self32}, allow, refuse(EPERM)));
    on(program, SYS_prlimit64, when(0, {0, self32}, allow, refuse(EPERM)));
    on(program, SYS_clone,
       {load(argLow(0)), BPF_STMT(BPF_ALU | BPF_AND | BPF_K, cloneChecked), jumpIfEqual(CLONE_THREAD, 0, 1),
        give(allow), give(refuse(EPERM))});
    // The C library falls back to clone(), whose flags can be read, on ENOSYS.
    on(program, SYS_clone3, {give(refuse(ENOSYS))});
    on(program, SYS_openat2, {give(refuse(ENOSYS))});
    // Writing to its answer's socket, never to an address.
    on(program, SYS_sendto,
       {load(argLow(4)), jumpIfEqual(0, 0, 3), load(argHigh(4)), jumpIfEqual(0, 0, 1), give(allow),
        give(refuse(EACCES))});
    for (const long nr : {SYS_socket, SYS_socketpair, SYS_connect, SYS_bind, SYS_listen, SYS_accept, SYS_accept4,
                          SYS_sendmsg, SYS_sendmmsg, SYS_execve, SYS_execveat})
        on(program, nr, {give(refuse(EACCES))});
    for (const long nr : plainCalls) on(program, nr, {give(allow)});
    // Everything else (io_uring, fork, setsid, ptrace, chmod, utimensat,
    // setxattr, shared memory with other processes, namespaces, mounts).
    program.push_back(give(refuse(EPERM)));
    return program;
}
#endif

// The first number `format` finds in a file of the kernel's; 0 when none.
std::uint64_t numberIn(const char* path, const char* format) {
    std::FILE* f = std::fopen(path, "re");
    if (f == nullptr) return 0;
    unsigned long long n = 0;
    const int read = std::fscanf(f, format, &n);
    std::fclose(f);
    return read == 1 ? n : 0;
}

// Tasks running on the whole system now, from the load line
// ("0.10 0.20 0.30 running/total last-pid").
std::uint64_t tasksNow() { return numberIn("/proc/loadavg", "%*s %*s %*s %*u/%llu"); }

// Bytes mapped now, from the kernel's count of pages.
std::uint64_t mappedNow() {
    return numberIn("/proc/self/statm", "%llu") * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool singleThreaded() {
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (f == nullptr) return false;
    char line[256];
    int threads = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
    std::fclose(f);
    return threads == 1;
}

// Tasks a confined process may start beyond the system's count: RLIMIT_NPROC
// counts every task of the user (the desktop's too), so the bound is that
// count plus room for the decoders' own threads, which no render needs more of.
constexpr std::uint64_t taskHeadroom = 1024;

} // namespace

int landlockVersion() {
    const long v = ::syscall(landlockCreateRuleset, nullptr, 0, createRulesetVersion);
    return v > 0 ? static_cast<int>(v) : 0;
}

bool holdsRunningThreads() {
    const int abi = landlockVersion();
    return abi == 0 || abi >= 8;
}

Confinement::Confinement(const std::vector<std::string>& readable)
    : abi_(landlockVersion()), inUse_(mappedNow()), tasks_(tasksNow()) {
    ruleset_ = newRuleset(abi_);
    if (ruleset_ >= 0 && !allowReading(ruleset_, readable)) {
        ::close(ruleset_);
        ruleset_ = -1;
    }
    // The filter needs it; it also keeps set-uid programs from gaining
    // anything should one be reached.
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
#if defined(QUORVANE_CALL_FILTER)
    // In force from here on: the kernel's work on a filter of this length
    // (a millisecond) is better done before the request than after it.
    auto program = callFilter(::getpid());
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // TSYNC: the threads a library started before (its workers) are held too.
    calls_ = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) == 0;
#endif
}

Confinement::~Confinement() {
    if (ruleset_ >= 0) ::close(ruleset_);
}

Applied Confinement::apply(std::uint64_t memory, const std::vector<std::string>& moreReadable) {
    Applied applied;
    applied.calls = calls_;
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (tasks_ > 0) {
        rlimit tasks{};
        ::getrlimit(RLIMIT_NPROC, &tasks);
        const rlim_t bound = std::min<rlim_t>(tasks.rlim_max, tasks_ + taskHeadroom);
        tasks = {bound, bound};
        ::setrlimit(RLIMIT_NPROC, &tasks);
    }
    bool memoryHeld = true;
#ifndef QUORVANE_ASAN
    if (memory > 0 && inUse_ > 0) {
        // Each malloc arena reserves 64 MiB of address space; one per thread
        // would spend the limit on reservations.
        ::mallopt(M_ARENA_MAX, 2);
        // A lower limit the user set stays.
        rlimit space{};
        ::getrlimit(RLIMIT_AS, &space);
        const rlim_t bound = std::min<rlim_t>(space.rlim_max, inUse_ + memory);
        space = {bound, bound};
        applied.memory = ::setrlimit(RLIMIT_AS, &space) == 0;
        memoryHeld = applied.memory;
    }
#else
    (void)memory;
#endif
    if (ruleset_ >= 0) {
        // Before ABI 8 Landlock holds only the calling thread: the others
        // would read as they liked, so then it holds only a single thread.
        const bool everyThread = abi_ >= 8;
        if (everyThread || singleThreaded())
            applied.files = allowReading(ruleset_, moreReadable) &&
                            ::syscall(landlockRestrictSelf, ruleset_, everyThread ? restrictSelfTsync : 0) == 0;
        ::close(ruleset_);
        ruleset_ = -1;
    }
#if defined(QUORVANE_CALL_FILTER)
    const bool callsHeld = calls_;
#else
    const bool callsHeld = true;
#endif
    applied.complete = memoryHeld && callsHeld && (abi_ == 0 || applied.files);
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
