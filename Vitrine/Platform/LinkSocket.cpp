#include "Vitrine/Platform/LinkSocket.h"

#include "Platform/Launcher.h"
#include "Platform/Log.h"
#include "VitrineCore/Brand.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace quorvane {

namespace {

void note(std::string_view line) { platform::log::system("link socket: " + std::string(line)); }

std::string linkPrefix() { return std::string(vitrine::Brand::urlScheme) + ":"; }

std::optional<sockaddr_un> addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Whether a program listens on the socket: a refused connect means a
// socket left behind by one that ended.
bool answers(const sockaddr_un& address) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return true; // unknown: leave it alone
    const int result = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // A full backlog (EAGAIN) still means a listener.
    const bool alive = result == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(probe);
    return alive;
}

} // namespace

struct LinkServer::Connection {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    std::string line;
    // Inside a line over the limit: everything up to its end is dropped.
    bool dropping = false;
};

LinkServer::LinkServer(std::string path, Handler onLink) : path_(std::move(path)), onLink_(std::move(onLink)) {
    if (!open() && fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

LinkServer::~LinkServer() {
    while (!connections_.empty()) close(*connections_.back());
    if (fd_ < 0) return;
    delete listener_;
    ::close(fd_);
    // A newer instance may have replaced the socket since: only our own goes.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) ::unlink(path_.c_str());
}

bool LinkServer::open() {
    const auto address = addressOf(path_);
    if (!address) {
        note(path_.empty() ? "no runtime folder; links from other programs are not taken"
                           : "the path is too long: " + path_);
        return false;
    }
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
            note(path_ + " is not this user's socket; it is left alone and links are not taken");
            return false;
        }
        if (answers(*address)) {
            note("another instance takes the links at " + path_);
            return false;
        }
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
            note("cannot replace the stale socket " + path_ + ": " + std::strerror(errno));
            return false;
        }
    } else if (errno != ENOENT) {
        note("cannot look at " + path_ + ": " + std::strerror(errno));
        return false;
    }

    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return false;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        // Another instance starting at the same moment won the path.
        note("cannot listen at " + path_ + ": " + std::strerror(errno));
        return false;
    }
    if (::chmod(path_.c_str(), 0600) != 0 || ::lstat(path_.c_str(), &st) != 0 || ::listen(fd_, 16) != 0) {
        note("cannot make " + path_ + " private: " + std::strerror(errno));
        ::unlink(path_.c_str());
        return false;
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    listener_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(listener_, &QSocketNotifier::activated, this, [this] { accept(); });
    return true;
}

void LinkServer::accept() {
    while (true) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return; // EAGAIN: nothing more waits
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
            note("refused a connection from user " + std::to_string(peer.uid));
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        Connection* c = connection.get();
        c->fd = fd;
        c->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(c->notifier, &QSocketNotifier::activated, this, [this, c] { read(*c); });
        connections_.push_back(std::move(connection));
    }
}

void LinkServer::read(Connection& connection) {
    char chunk[4096];
    while (true) {
        const ssize_t n = ::read(connection.fd, chunk, sizeof chunk);
        if (n > 0) {
            take(connection, std::string_view(chunk, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // The end: a last line without its line feed counts too.
        if (!connection.dropping && !connection.line.empty()) take(connection, "\n");
        close(connection);
        return;
    }
}

void LinkServer::take(Connection& connection, std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view part = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
        if (connection.dropping) {
            connection.dropping = end == std::string_view::npos;
            continue;
        }
        if (connection.line.size() + part.size() > lineLimit) {
            note("dropped a line over 64 KiB");
            connection.line.clear();
            connection.dropping = end == std::string_view::npos;
            continue;
        }
        connection.line += part;
        if (end == std::string_view::npos) return;
        std::string line = std::move(connection.line);
        connection.line.clear();
        if (line.ends_with('\r')) line.pop_back();
        if (!line.starts_with(linkPrefix())) {
            note("dropped a line that is not a link");
            continue;
        }
        if (onLink_) onLink_(line);
    }
}

void LinkServer::close(Connection& connection) {
    connection.notifier->setEnabled(false);
    connection.notifier->deleteLater(); // it may be the one calling now
    ::close(connection.fd);
    std::erase_if(connections_, [&](const auto& c) { return c.get() == &connection; });
}

bool handOverLinks(const std::vector<std::string>& arguments, const std::string& socketPath) {
    bool any = false;
    for (const std::string& argument : arguments) {
        if (!argument.starts_with(linkPrefix())) continue;
        if (socketPath.empty() || !platform::sendLine(socketPath, argument, std::chrono::seconds(2))) return false;
        any = true;
    }
    return any;
}

} // namespace quorvane
