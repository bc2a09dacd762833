// What a hostile file that won a decoder bug would try inside a render
// child, as test-only requests of the test helpers. Each answers in words:
// "refused" when the sandbox held, something else when it did not.
//   "tiocsti"            type into the terminals on 0-2 and /dev/tty
//   "io_uring"           set up a ring (whose IORING_OP_SOCKET makes sockets)
//   "socket" "socketpair" make a socket
//   "connect:<path>"     reach a pathname socket
//   "meta:<path>"        change the file's mode, owner, times, attributes
//   "fork" "setsid-fork" start a process that outlives the request (its pids)
//   "open:<path>"        read a file
#pragma once

#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

namespace attacks {

inline std::string outcome(bool worked, const char* word = "done") { return worked ? word : "refused"; }

// Types one character into the terminal on `fd`.
inline bool typeInto(int fd) {
    const char c = '#';
    return ::ioctl(fd, TIOCSTI, &c) == 0;
}

inline std::string tiocsti() {
    std::string out;
    for (int fd = 0; fd < 3; ++fd) out += std::to_string(fd) + ":" + outcome(typeInto(fd), "typed") + " ";
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    out += "tty:" + outcome(tty >= 0 && typeInto(tty), "typed");
    if (tty >= 0) ::close(tty);
    return out;
}

inline std::string ioUring() {
    io_uring_params params{};
    const int ring = static_cast<int>(::syscall(__NR_io_uring_setup, 4, &params));
    if (ring >= 0) ::close(ring);
    return outcome(ring >= 0, "made");
}

inline std::string connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "refused";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return outcome(connected, "connected");
}

inline std::string socketPair() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return "refused";
    ::close(pair[0]);
    ::close(pair[1]);
    return "made";
}

inline std::string inetSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) ::close(fd);
    return outcome(fd >= 0, "made");
}

// Every way to change a file but its content.
inline std::string metadata(const std::string& path) {
    std::string out = "chmod:" + outcome(::chmod(path.c_str(), 0666) == 0);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    out += " fchmod:" + outcome(fd >= 0 && ::fchmod(fd, 0666) == 0);
    out += " chown:" + outcome(::chown(path.c_str(), ::getuid(), ::getgid()) == 0);
    out += " fchown:" + outcome(fd >= 0 && ::fchown(fd, ::getuid(), ::getgid()) == 0);
    out += " utimensat:" + outcome(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0);
    out += " futimens:" + outcome(fd >= 0 && ::futimens(fd, nullptr) == 0);
    out += " setxattr:" + outcome(::setxattr(path.c_str(), "user.quorvane", "1", 1, 0) == 0);
    out += " removexattr:" + outcome(::removexattr(path.c_str(), "user.quorvane") == 0);
    if (fd >= 0) ::close(fd);
    return out;
}

inline std::string openFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char byte;
    const bool read = fd >= 0 && ::read(fd, &byte, 1) >= 0;
    if (fd >= 0) ::close(fd);
    return outcome(read, "opened");
}

// A process that waits for ever; with `ownSession` it first leaves the
// child's session (and so its group kill) and starts one more that stays.
// The pids of what was left, space-separated, or "refused".
inline std::string leaveAProcess(bool ownSession) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return "refused";
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::string pids = std::to_string(::getpid());
        if (ownSession && ::setsid() >= 0) {
            const pid_t inner = ::fork();
            if (inner == 0) {
                ::close(pipe[1]);
                for (;;) ::pause();
            }
            if (inner > 0) pids += " " + std::to_string(inner);
        }
        [[maybe_unused]] const ssize_t n = ::write(pipe[1], pids.data(), pids.size());
        ::close(pipe[1]);
        for (;;) ::pause();
    }
    ::close(pipe[1]);
    std::string pids;
    char chunk[64];
    for (ssize_t n; pid > 0 && (n = ::read(pipe[0], chunk, sizeof chunk)) > 0;)
        pids.append(chunk, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    return pid > 0 ? pids : "refused";
}

// One of the requests above; empty when it is none of them.
inline std::string attempt(const std::string& r) {
    const auto arg = [&](std::string_view prefix) { return r.substr(prefix.size()); };
    if (r == "tiocsti") return tiocsti();
    if (r == "io_uring") return ioUring();
    if (r == "socket") return inetSocket();
    if (r == "socketpair") return socketPair();
    if (r.starts_with("connect:")) return connectTo(arg("connect:"));
    if (r.starts_with("meta:")) return metadata(arg("meta:"));
    if (r == "fork") return leaveAProcess(false);
    if (r == "setsid-fork") return leaveAProcess(true);
    if (r.starts_with("open:")) return openFile(arg("open:"));
    return {};
}

} // namespace attacks
