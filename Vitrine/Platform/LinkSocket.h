// The single-instance link socket: the running program listens on
// $XDG_RUNTIME_DIR/co.vorlk.vitrine.sock for show links, one a line, from
// the connector and from a second start of the program, which hands its
// links over (or, started plain, asks for the main window) and ends.
//
// The socket is private (mode 0600) and only this user's processes are
// heard (the peer's user id, SO_PEERCRED). A line longer than 64 KiB, or
// one that is not a link of the program's scheme, is dropped and logged; the
// connection goes on with the next line. A socket left by a crash is
// replaced only once a connect to it fails; a live one, or anything at the
// path that is not this user's socket, is left alone.
//
// A flood of connections costs a bounded number of descriptors: only so
// many are served at once (the others wait in the listen queue), one that
// brings no line for a while is closed, and when the process is out of
// descriptors accepting rests a moment instead of failing at once again.
#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

struct LinkLimits {
    // Connections served at once.
    std::size_t connections = 32;
    // A connection closes when no line ends on it for this long.
    std::chrono::milliseconds idle{2000};
    // How long accepting rests when no descriptor is left, unless a
    // connection closes first.
    std::chrono::milliseconds rest{250};
};

class LinkServer final : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t lineLimit = 64 * 1024;
    // The one line besides links: a second start without links asks the
    // running program to bring its main window forward.
    static constexpr std::string_view raiseLine = "raise";
    using Handler = std::function<void(const std::string& link)>;

    // On the main thread; `onLink` runs there for every accepted line.
    LinkServer(std::string path, Handler onLink, LinkLimits limits = {});
    // Removes the socket while the path still names the one it made.
    ~LinkServer() override;
    LinkServer(const LinkServer&) = delete;
    LinkServer& operator=(const LinkServer&) = delete;

    // False when another instance listens, the path is taken by something
    // else or the socket could not be made; links then go to the other one.
    bool listening() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // Runs on the main thread for every raise line; none: it is dropped.
    void onRaise(std::function<void()> raise) { onRaise_ = std::move(raise); }
    std::size_t connections() const { return connections_.size(); }

private:
    struct Connection;
    bool open();
    void accept();
    // Stops accepting for the rest time: the descriptors ran out.
    void rest();
    // Accepts again, when there is room and no rest.
    void resume();
    void read(Connection& connection);
    void take(Connection& connection, std::string_view bytes);
    void close(Connection& connection);

    std::string path_;
    Handler onLink_;
    std::function<void()> onRaise_;
    LinkLimits limits_;
    int fd_ = -1;
    QSocketNotifier* listener_ = nullptr;
    QTimer* rest_ = nullptr;
    // Logged once a flood (until no connection is left), not once a connection.
    bool full_ = false;
    bool exhausted_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::vector<std::unique_ptr<Connection>> connections_;
};

// Hands every argument that is a link of the program's scheme to the
// program listening at `socketPath`, or the raise line when none is. True
// when all of it went over; the caller then ends with status 0.
bool handOver(const std::vector<std::string>& arguments, const std::string& socketPath);

} // namespace quorvane
