#include "Platform/Launcher.h"

#include "Platform/Url.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

int statusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Appends what the pipe holds now, up to the limit; false at its end.
bool drain(int fd, std::string& out) {
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            std::size_t room = ProcessRunner::outputLimit - std::min(out.size(), ProcessRunner::outputLimit);
            out.append(chunk, std::min(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

} // namespace

ChildExit SystemProcessRunner::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                                   std::string* output) {
    if (argv.empty() || argv.front().empty()) throw LaunchError("no program to start");
    int pipeFds[2] = {-1, -1};
    if (output && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw LaunchError("Couldn't start " + argv.front() + ": " + std::strerror(errno));
    Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output) posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Nothing of ours, the protocol channel above all, reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE); // we ignore it; the child should not
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    writeEnd.reset();
    if (rc != 0) throw LaunchError("Couldn't start " + argv.front() + ": " + std::strerror(rc));

    const auto deadline = Clock::now() + timeout;
    bool open = output != nullptr;
    for (;;) {
        int raw = 0;
        pid_t done = ::waitpid(pid, &raw, WNOHANG);
        if (done == pid) {
            if (open) drain(readEnd.get(), *output);
            return ChildExit{false, statusOf(raw)};
        }
        if (done < 0 && errno != EINTR) return ChildExit{false, -1};
        int left = remainingMs(deadline);
        if (left == 0) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
            }
            return ChildExit{true, statusOf(raw)};
        }
        // Short naps: the exit is noticed within 10 ms without a signal handler.
        int nap = std::min(left, 10);
        if (open) {
            pollfd p{readEnd.get(), POLLIN, 0};
            if (::poll(&p, 1, nap) > 0) open = drain(readEnd.get(), *output);
        } else {
            ::poll(nullptr, 0, nap);
        }
    }
}

ChildExit Desktop::open(const std::string& target) { return runner_.run({"xdg-open", target}, timeout_); }

ChildExit Desktop::reveal(const std::string& path) { return reveal(std::vector<std::string>{path}); }

ChildExit Desktop::reveal(const std::vector<std::string>& paths) {
    if (paths.empty()) return ChildExit{false, 0};
    // Each URI holds only unreserved bytes, "/" and "%XX", so it cannot close
    // the quoted string of the D-Bus argument text.
    std::string items = "[";
    for (const auto& path : paths) items += (items.size() > 1 ? ", '" : "'") + fileURI(path) + "'";
    items += "]";
    try {
        ChildExit shown = runner_.run({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                                       "--object-path", "/org/freedesktop/FileManager1", "--method",
                                       "org.freedesktop.FileManager1.ShowItems", items, ""},
                                      timeout_);
        if (shown.ok()) return shown;
    } catch (const LaunchError&) {
        // No gdbus: the folder is opened instead.
    }
    const std::string& first = paths.front();
    auto slash = first.rfind('/');
    std::string folder = slash == std::string::npos || slash == 0 ? "/" : first.substr(0, slash);
    return open(folder);
}

bool Desktop::handlesScheme(std::string_view scheme) {
    std::string handler;
    try {
        ChildExit exit = runner_.run({"xdg-mime", "query", "default", "x-scheme-handler/" + std::string(scheme)},
                                     timeout_, &handler);
        if (!exit.ok()) return false;
    } catch (const LaunchError&) {
        return false;
    }
    return handler.find_first_not_of(" \t\r\n") != std::string::npos;
}

bool sendLine(const std::string& socketPath, std::string_view line, std::chrono::milliseconds timeout) {
    struct stat st {};
    if (::lstat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.get() < 0) return false;
    const auto deadline = Clock::now() + timeout;
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) return false;
        pollfd p{sock.get(), POLLOUT, 0};
        if (::poll(&p, 1, remainingMs(deadline)) <= 0) return false;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
    }
    std::string bytes(line);
    bytes.push_back('\n');
    std::string_view rest(bytes);
    while (!rest.empty()) {
        ssize_t n = ::send(sock.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n > 0) {
            rest.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{sock.get(), POLLOUT, 0};
            int left = remainingMs(deadline);
            if (left == 0 || ::poll(&p, 1, left) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace platform
