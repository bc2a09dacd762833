#include "Vitrine/Platform/LinkSocket.h"

#include "Platform/Launcher.h"
#include "Platform/Log.h"
#include "VitrineCore/Brand.h"

#include <QSocketNotifier>
#include <QTimer>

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
    // Restarted by every line end; closes the connection when it fires.
    QTimer* idle = nullptr;
    std::string line;
    // Inside a line over the limit: everything up to its end is dropped.
    bool dropping = false;
};

LinkServer::LinkServer(std::string path, Handler onLink, LinkLimits limits)
    : path_(std::move(path)), onLink_(std::move(onLink)), limits_(limits) {
    if (!open() && fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

LinkServer::~LinkServer() {
    delete listener_;
    listener_ = nullptr;
    while (!connections_.empty()) close(*connections_.back());
    if (fd_ < 0) return;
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
    rest_ = new QTimer(this);
    rest_->setSingleShot(true);
    connect(rest_, &QTimer::timeout, this, [this] { resume(); });
    return true;
}

void LinkServer::accept() {
    while (connections_.size() < limits_.connections) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return; // nothing more waits
            // No descriptor or memory left (EMFILE, ENFILE, ENOBUFS, ENOMEM):
            // the connection stays queued and would wake us again at once.
            if (!exhausted_) note(std::string("cannot take a connection (") + std::strerror(errno) + "); accepting rests");
            exhausted_ = true;
            rest();
            return;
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
        c->idle = new QTimer(this);
        c->idle->setSingleShot(true);
        connect(c->idle, &QTimer::timeout, this, [this, c] { close(*c); });
        c->idle->start(limits_.idle);
        connections_.push_back(std::move(connection));
    }
    // The next ones wait in the listen queue until one of these closes.
    if (!full_) note("serving " + std::to_string(connections_.size()) + " connections; the next ones wait");
    full_ = true;
    listener_->setEnabled(false);
}

void LinkServer::rest() {
    listener_->setEnabled(false);
    rest_->start(limits_.rest);
}

void LinkServer::resume() {
    if (!listener_ || rest_->isActive() || connections_.size() >= limits_.connections) return;
    listener_->setEnabled(true);
}

void LinkServer::read(Connection& connection) {
    // Bounded, so one connection that writes without pause cannot hold the
    // event loop: what is left wakes the notifier again on the next turn.
    char chunk[4096];
    for (std::size_t taken = 0; taken < lineLimit; taken += sizeof chunk) {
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
        if (end != std::string_view::npos) connection.idle->start(limits_.idle);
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
        if (line == raiseLine && onRaise_) {
            onRaise_();
            continue;
        }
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
    connection.idle->stop();
    connection.idle->deleteLater();
    ::close(connection.fd);
    std::erase_if(connections_, [&](const auto& c) { return c.get() == &connection; });
    if (connections_.empty()) full_ = exhausted_ = false; // a flood is over
    // A descriptor came free: no need to rest any longer.
    if (rest_) rest_->stop();
    resume();
}

bool handOver(const std::vector<std::string>& arguments, const std::string& socketPath) {
    if (socketPath.empty()) return false;
    bool any = false;
    for (const std::string& argument : arguments) {
        if (!argument.starts_with(linkPrefix())) continue;
        if (!platform::sendLine(socketPath, argument, std::chrono::seconds(2))) return false;
        any = true;
    }
    return any || platform::sendLine(socketPath, LinkServer::raiseLine, std::chrono::seconds(2));
}

} // namespace quorvane
