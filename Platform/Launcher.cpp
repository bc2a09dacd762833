/*
 * Turns file and link actions into child processes and passes single lines to a local socket.
 * Desktop builds an argument vector and hands it to its ProcessRunner with the same time-out for
 * each child; SystemProcessRunner forwards that to runProcess. Revealing files falls back to
 * opening a folder, while the scheme query reads the child's captured output. sendLine uses none
 * of this: it checks the socket file, connects without blocking and writes against one deadline.
 */
#include "Platform/Launcher.h"

#include "Platform/UniqueFd.h"
#include "Platform/Url.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative time-out as waiting without end.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

ChildExit SystemProcessRunner::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                                   std::string* output) {
    ProcessOptions options;
    options.argv = argv;
    options.captureOutput = output != nullptr;
    options.outputLimit = outputLimit;
    // What a desktop launch starts (the opened file's program) stays when the
    // launcher itself has finished.
    options.keepGroupAfterExit = true;
    return runProcess(options, timeout, {}, output);
}

ChildExit Desktop::open(const std::string& target) { return runner_.run({"xdg-open", target}, timeout_); }

ChildExit Desktop::reveal(const std::string& path) { return reveal(std::vector<std::string>{path}); }

ChildExit Desktop::reveal(const std::vector<std::string>& paths) {
    if (paths.empty()) return ChildExit{false, 0};
    // Each URI holds only unreserved bytes, "/" and "%XX", so it cannot close
    // the quoted string of the D-Bus argument text.
    std::string items = "[";
    // A size above 1 means an item already follows the bracket, so two files give ['uri1',
    // 'uri2'].
    for (const auto& path : paths) items += (items.size() > 1 ? ", '" : "'") + fileURI(path) + "'";
    items += "]";
    try {
        ChildExit shown = runner_.run({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                                       "--object-path", "/org/freedesktop/FileManager1", "--method",
                                       "org.freedesktop.FileManager1.ShowItems", items, ""},
                                      timeout_);
        // A child that ran but did not succeed falls through to the folder as well; a LaunchError
        // from that second attempt reaches the caller.
        if (shown.ok()) return shown;
    } catch (const LaunchError&) {
        // No gdbus: the folder is opened instead.
    }
    const std::string& first = paths.front();
    auto slash = first.rfind('/');
    // /a/b.txt gives /a; /b.txt, with its slash at 0, and a bare name both give /.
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
    // A good exit is not enough: blank output also counts as no handler.
    return handler.find_first_not_of(" \t\r\n") != std::string::npos;
}

bool sendLine(const std::string& socketPath, std::string_view line, std::chrono::milliseconds timeout) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a socket is refused too.
    if (::lstat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal length is refused too, since the copy below includes the terminating zero byte.
    if (socketPath.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.get() < 0) return false;
    const auto deadline = Clock::now() + timeout;
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) return false;
        pollfd p{sock.get(), POLLOUT, 0};
        if (::poll(&p, 1, remainingMs(deadline)) <= 0) return false;
        // Writable only says the connect has finished; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
    }
    std::string bytes(line);
    bytes.push_back('\n');
    std::string_view rest(bytes);
    while (!rest.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE, which by
        // default ends the process. After a short send, rest holds the unsent tail.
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
