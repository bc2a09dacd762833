#include "Platform/Process.h"

#include "Platform/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char defaultSearchPath[] = "/usr/local/bin:/usr/bin:/bin";
constexpr std::size_t childStackBytes = 256 * 1024;

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer loses track of a thread whose child ran in its memory (it
// makes vfork a fork for that reason): under it the child gets a copy.
constexpr int sharedMemory = 0;
#else
constexpr int sharedMemory = CLONE_VM;
#endif

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

int statusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// Everything the child needs, made before it starts: between the clone and
// the exec it shares our memory (but under ThreadSanitizer) and may only
// make system calls.
struct Launch {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* directory = nullptr;
    int streams[3] = {-1, -1, -1}; // sources of 0, 1 and 2
    const int* handOver = nullptr; // sources of 3, 4, ...
    int handOverCount = 0;
    std::uint64_t addressSpace = 0;
    bool dieWithParent = false;
    pid_t parent = 0;
    int* error = nullptr; // set by the child when it cannot exec; in memory it shares with us
};

// The kernel's own sigaction layout: the call below bypasses the C library,
// whose wrapper a sanitizer runtime may intercept.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
};

#if defined(__clang__) || defined(__GNUC__)
// No sanitizer may record what the child does: it would write into the
// parent thread's own sanitizer state, which the child shares.
#define QUORVANE_RAW_CHILD __attribute__((no_sanitize("address", "undefined", "thread"), noinline))
#else
#define QUORVANE_RAW_CHILD
#endif

QUORVANE_RAW_CHILD int childMain(void* raw) {
    auto* launch = static_cast<Launch*>(raw);
    // Every signal back to its default before any is let through: a handler of
    // ours would run on memory this child shares with us.
    KernelSigaction defaults{SIG_DFL, 0, nullptr, 0};
    for (int sig = 1; sig < 65; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        ::syscall(SYS_rt_sigaction, sig, &defaults, nullptr, sizeof(std::uint64_t));
    }
    ::syscall(SYS_setpgid, 0, 0);
    if (launch->dieWithParent) {
        ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (::syscall(SYS_getppid) != launch->parent) {
            *launch->error = ESRCH;
            ::syscall(SYS_exit_group, 127);
        }
    }
    if (launch->addressSpace > 0) {
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = launch->addressSpace;
        if (::syscall(SYS_prlimit64, 0, RLIMIT_AS, &limit, nullptr) != 0) {
            *launch->error = errno;
            ::syscall(SYS_exit_group, 127);
        }
    }
    // The sources all lie above the targets (the parent saw to it), so no
    // dup2 overwrites one still to be used.
    for (int fd = 0; fd < 3; ++fd) ::syscall(SYS_dup3, launch->streams[fd], fd, 0);
    for (int i = 0; i < launch->handOverCount; ++i) ::syscall(SYS_dup3, launch->handOver[i], 3 + i, 0);
    const unsigned first = 3u + static_cast<unsigned>(launch->handOverCount);
    if (::syscall(SYS_close_range, first, ~0u, 0) != 0) {
        struct rlimit files {};
        ::syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, nullptr, &files);
        const unsigned long last = std::min<unsigned long>(files.rlim_cur, 1u << 20);
        for (unsigned long fd = first; fd < last; ++fd) ::syscall(SYS_close, fd);
    }
    if (launch->directory != nullptr && ::syscall(SYS_chdir, launch->directory) != 0) {
        *launch->error = errno;
        ::syscall(SYS_exit_group, 127);
    }
    const std::uint64_t none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    ::syscall(SYS_execve, launch->program, launch->argv, launch->envp);
    *launch->error = errno;
    ::syscall(SYS_exit_group, 127);
    return 127;
}

// A duplicate at or above `floor`, closed on exec (the child's dup2 clears that).
int above(int fd, int floor) { return ::fcntl(fd, F_DUPFD_CLOEXEC, floor); }

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides, bool cleared) {
    if (cleared) return overrides;
    std::vector<std::string> merged;
    const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const std::string& o) {
            return nameOf(o) == nameOf(entry);
        });
        if (!replaced) merged.emplace_back(entry);
    }
    merged.insert(merged.end(), overrides.begin(), overrides.end());
    return merged;
}

std::string searchPathIn(const std::vector<std::string>& environment) {
    for (const std::string& e : environment)
        if (e.starts_with("PATH=") && e.size() > 5) return e.substr(5);
    return searchPath();
}

// A pidfd of our child `pid`, -1 on kernels without them. Nobody else reaps
// our children, so the pid still names that child.
int pidfdOf(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

// Appends what the pipe holds now, up to the limit; false at its end.
bool drain(int fd, std::string* out, std::size_t limit) {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            if (out != nullptr) {
                const std::size_t room = limit - std::min(out->size(), limit);
                out->append(chunk, std::min(room, static_cast<std::size_t>(n)));
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

} // namespace

std::string searchPath() {
    const char* path = std::getenv("PATH");
    return path != nullptr && *path != '\0' ? path : defaultSearchPath;
}

std::vector<std::string> clearedEnvironment(const std::string& home, const std::vector<std::string_view>& kept) {
    std::vector<std::string> environment{"PATH=/usr/bin:/bin", "HOME=" + home, "TMPDIR=/tmp"};
    for (const std::string_view name : kept)
        if (const char* value = std::getenv(std::string(name).c_str()); value != nullptr)
            environment.push_back(std::string(name) + "=" + value);
    return environment;
}

std::optional<std::string> findProgram(const std::string& name, std::string_view searchPath) {
    if (name.empty()) return std::nullopt;
    if (name[0] == '/') return isExecutableFile(name) ? std::optional(name) : std::nullopt;
    if (name.find('/') != std::string::npos) return std::nullopt;
    std::size_t at = 0;
    while (at <= searchPath.size()) {
        const std::size_t end = std::min(searchPath.find(':', at), searchPath.size());
        const std::string_view dir = searchPath.substr(at, end - at);
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = std::string(dir) + "/" + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        at = end + 1;
    }
    return std::nullopt;
}

Child Child::spawn(const ProcessOptions& options) {
    if (options.argv.empty() || options.argv.front().empty()) throw LaunchError("no program to start");
    const std::vector<std::string> environment = mergedEnvironment(options.environment, options.clearEnvironment);
    const auto program = findProgram(options.argv.front(), searchPathIn(options.environment));
    if (!program) throw LaunchError("Couldn't start " + options.argv.front() + ": no such program");

    // Every source descriptor goes above the numbers the child will use.
    const int floor = 3 + static_cast<int>(options.handOver.size());
    UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null.get() < 0) throw LaunchError("Couldn't start " + *program + ": " + std::strerror(errno));
    UniqueFd nullHigh(above(null.get(), floor));
    UniqueFd readEnd, writeEnd;
    if (options.captureOutput) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw LaunchError("Couldn't start " + *program + ": " + std::strerror(errno));
        readEnd.reset(fds[0]);
        writeEnd.reset(above(fds[1], floor));
        ::close(fds[1]);
        ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
    }
    std::vector<UniqueFd> handed;
    std::vector<int> handedFds;
    for (const int fd : options.handOver) {
        handed.emplace_back(above(fd, floor));
        handedFds.push_back(handed.back().get());
        if (handedFds.back() < 0) throw LaunchError("Couldn't start " + *program + ": " + std::strerror(errno));
    }
    if (nullHigh.get() < 0 || (options.captureOutput && writeEnd.get() < 0))
        throw LaunchError("Couldn't start " + *program + ": " + std::strerror(errno));

    std::vector<char*> argv, envp;
    for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    Launch launch;
    launch.program = program->c_str();
    launch.argv = argv.data();
    launch.envp = envp.data();
    launch.directory = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
    launch.streams[0] = nullHigh.get();
    launch.streams[1] = options.captureOutput ? writeEnd.get() : nullHigh.get();
    launch.streams[2] = options.captureOutput && options.captureErrors ? writeEnd.get() : nullHigh.get();
    UniqueFd errorsHigh;
    if (options.keepStandardError && !(options.captureOutput && options.captureErrors)) {
        errorsHigh.reset(above(2, floor));
        if (errorsHigh.valid()) launch.streams[2] = errorsHigh.get();
    }
    launch.handOver = handedFds.data();
    launch.handOverCount = static_cast<int>(handedFds.size());
    launch.addressSpace = options.addressSpace;
    launch.dieWithParent = options.dieWithParent;
    launch.parent = ::getpid();

    // The child's stack; its lowest word, far below any frame, carries the
    // child's failure back, shared even with a child that has a copy of our memory.
    void* stack = ::mmap(nullptr, childStackBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) throw LaunchError("Couldn't start " + *program + ": " + std::strerror(errno));
    launch.error = static_cast<int*>(stack);
    // No signal reaches the child before it has set every handler back.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    // Like posix_spawn: the child shares our memory until its exec, which
    // keeps starting cheap in a large program; CLONE_PIDFD gives a pidfd
    // with no window for the pid to be reused.
    void* top = static_cast<char*>(stack) + childStackBytes;
    int pidfd = -1;
    pid_t pid = ::clone(childMain, top, sharedMemory | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &launch, &pidfd);
    if (pid < 0 && errno == EINVAL) {
        pidfd = -1;
        pid = ::clone(childMain, top, sharedMemory | CLONE_VFORK | SIGCHLD, &launch);
    }
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    const int launchError = *launch.error;
    ::munmap(stack, childStackBytes);
    if (pid < 0) throw LaunchError("Couldn't start " + *program + ": " + std::strerror(cloneError));
    if (pidfd < 0) pidfd = pidfdOf(pid);
    Child child;
    child.pid_ = pid;
    child.pidfd_ = pidfd;
    child.keepGroup_ = options.keepGroupAfterExit;
    if (launchError != 0) {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        child.pid_ = -1;
        throw LaunchError("Couldn't start " + *program + ": " + std::strerror(launchError));
    }
    child.output_ = readEnd.release();
    child.outputLimit_ = options.outputLimit;
    return child;
}

Child Child::adopt(int pid) {
    Child child;
    if (pid <= 0) return child;
    child.pid_ = pid;
    child.pidfd_ = pidfdOf(pid);
    return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)),
      output_(std::exchange(other.output_, -1)), outputLimit_(other.outputLimit_), keepGroup_(other.keepGroup_) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        kill();
        release();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        output_ = std::exchange(other.output_, -1);
        outputLimit_ = other.outputLimit_;
        keepGroup_ = other.keepGroup_;
    }
    return *this;
}

Child::~Child() {
    kill();
    release();
}

void Child::release() {
    if (pidfd_ >= 0) ::close(pidfd_);
    if (output_ >= 0) ::close(output_);
    pidfd_ = output_ = -1;
}

bool Child::exited() const {
    if (pid_ < 0) return true;
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    siginfo_t info{};
    // Looks without reaping, so the group can still be killed.
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

void Child::killGroup() {
    if (pid_ < 0) return;
    // The leader is not reaped yet, so its group id still names only its own
    // processes: anything it left behind goes with it.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
}

void Child::kill() {
    if (pid_ < 0) return;
    killGroup();
    (void)reap();
}

ChildExit Child::wait(Clock::time_point deadline, std::stop_token stop, std::string* output) {
    ChildExit result;
    if (pid_ < 0) return result;
    const UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::stop_callback ring(stop, [&] {
        const std::uint64_t one = 1;
        if (wake.get() >= 0) [[maybe_unused]] const ssize_t n = ::write(wake.get(), &one, sizeof one);
    });
    bool open = output_ >= 0;
    bool ended = false;
    while (!ended) {
        if (stop.stop_requested()) {
            result.stopped = true;
            break;
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            result.timedOut = true;
            break;
        }
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        // Without a pidfd the exit is noticed by looking every few milliseconds.
        if (pidfd_ < 0) ms = std::min<long long>(ms, 5);
        pollfd fds[3];
        int n = 0;
        const int wakeAt = n;
        fds[n++] = {wake.get(), POLLIN, 0};
        const int exitAt = pidfd_ >= 0 ? n : -1;
        if (pidfd_ >= 0) fds[n++] = {pidfd_, POLLIN, 0};
        const int outAt = open ? n : -1;
        if (open) fds[n++] = {output_, POLLIN, 0};
        const int r = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(ms, 60000)));
        if (r < 0 && errno != EINTR) break;
        if (r <= 0 && pidfd_ >= 0) continue;
        if (outAt >= 0 && fds[outAt].revents != 0) open = drain(output_, output, outputLimit_);
        if (fds[wakeAt].revents != 0) continue;
        ended = exitAt >= 0 ? fds[exitAt].revents != 0 : exited();
    }
    if (ended && output_ >= 0) drain(output_, output, outputLimit_);
    if (!(ended && keepGroup_)) killGroup();
    result.status = reap();
    return result;
}

int Child::reap() {
    int raw = 0;
    pid_t r;
    do r = ::waitpid(pid_, &raw, 0);
    while (r < 0 && errno == EINTR);
    const int status = r == pid_ ? statusOf(raw) : -1;
    pid_ = -1;
    return status;
}

ChildExit runProcess(const ProcessOptions& options, std::chrono::milliseconds timeout, std::stop_token stop,
                     std::string* output) {
    const auto deadline = Clock::now() + timeout;
    if (stop.stop_requested()) return ChildExit{false, -1, true};
    Child child = Child::spawn(options);
    return child.wait(deadline, std::move(stop), output);
}

PrivateFolder::PrivateFolder(std::string_view prefix) {
    std::error_code ec;
    const std::string name = std::string(prefix) + "-XXXXXX";
    std::string pattern = (std::filesystem::temp_directory_path(ec) / name).string();
    if (ec) pattern = "/tmp/" + name;
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern; // mode 0700
}

PrivateFolder::~PrivateFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

} // namespace platform
