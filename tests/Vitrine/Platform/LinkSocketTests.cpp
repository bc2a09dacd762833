// The link socket of the running program: who may talk to it, what it
// takes, when it replaces a socket at its path, and the hand-over of a
// second start.
#include "Platform/Launcher.h"
#include "Platform/Log.h"
#include "Vitrine/Platform/LinkSocket.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

constexpr uid_t nobody = 65534;

class LinkSocket : public ::testing::Test {
protected:
    LinkServer::Handler record() {
        return [this](const std::string& link) { links.push_back(link); };
    }
    // Runs the event loop until `count` links have arrived.
    bool arrived(std::size_t count) {
        return testing_support::eventually([&] {
            QCoreApplication::processEvents();
            return links.size() >= count;
        });
    }
    // Runs the event loop a little, for what must not arrive.
    void spin() {
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    }
    bool logged(const std::string& text) const {
        for (const auto& line : log.lines())
            if (line.text == "link socket: " + text) return true;
        return false;
    }
    // A client connected over a blocking socket, as a peer that may say nothing.
    int connectTo() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        return fd;
    }
    // A socket file left at the path by a program that ended.
    void leaveStaleSocket() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }

    testing_support::TempDir run;
    const std::string path = run / "co.vorlk.vitrine.sock";
    std::vector<std::string> links;
    platform::log::Capture log;
};

TEST_F(LinkSocket, TakesOneLinkALineAndDropsTheRest) {
    LinkServer server(path, record());
    ASSERT_TRUE(server.listening());
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string link = "vorlkvitrine://show?path=/a%20b.svg";
    const std::string atLimit = "vorlkvitrine://show?path=/" + std::string(LinkServer::lineLimit - 26, 'x');
    ASSERT_EQ(atLimit.size(), LinkServer::lineLimit);
    // Lines split and joined however the stream delivers them.
    const std::string stream = "https://example.com/\n" + std::string(LinkServer::lineLimit + 1, 'v') + "\n" + link +
                               "\r\n\n" + atLimit + "\n" + link;
    ASSERT_TRUE(platform::sendLine(path, stream, 5s));
    ASSERT_TRUE(arrived(3));
    spin();
    EXPECT_EQ(links, (std::vector<std::string>{link, atLimit, link}));
    EXPECT_TRUE(logged("dropped a line over 64 KiB"));
    EXPECT_TRUE(logged("dropped a line that is not a link"));
}

TEST_F(LinkSocket, AFloodOfIdleConnectionsIsServedAFewAtATimeAndEachClosedWhenIdle) {
    LinkServer server(path, record(), {.connections = 4, .idle = 300ms});
    ASSERT_TRUE(server.listening());
    std::vector<int> quiet;
    for (int i = 0; i < 12; ++i) quiet.push_back(connectTo());
    spin();
    EXPECT_EQ(server.connections(), 4u);
    EXPECT_TRUE(logged("serving 4 connections; the next ones wait"));

    // A link queued behind them arrives once those before it went idle.
    ASSERT_TRUE(platform::sendLine(path, "vorlkvitrine://show?path=/x", 5s));
    ASSERT_TRUE(arrived(1));
    // Nothing is held for peers that never speak, though they stay.
    EXPECT_TRUE(testing_support::eventually([&] {
        QCoreApplication::processEvents();
        return server.connections() == 0;
    }));
    for (const int fd : quiet) ::close(fd);
}

// The processor time of this thread, the one the event loop runs on, in seconds.
double cpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// While it lives no descriptor can be made: every one below the limit is taken.
class NoDescriptorsLeft {
public:
    NoDescriptorsLeft() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowestFree);
        rlimit low = saved_;
        low.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~NoDescriptorsLeft() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
    NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;

private:
    rlimit saved_{};
};

TEST_F(LinkSocket, OutOfDescriptorsAcceptingRestsInsteadOfSpinning) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks need descriptors, and there are none left";
#endif
    spin(); // whatever the event loop does once, before it is timed
    LinkServer server(path, record());
    ASSERT_TRUE(server.listening());
    // Their links wait in the listen queue.
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connectTo());
        const std::string line = "vorlkvitrine://show?path=/" + std::to_string(i) + "\n";
        ASSERT_EQ(::write(clients.back(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    {
        NoDescriptorsLeft exhausted;
        ASSERT_LT(::dup(0), 0);
        const double before = cpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(1s, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_LT(cpuSeconds() - before, 0.3) << "accepting spun";
        EXPECT_TRUE(links.empty());
    }
    EXPECT_TRUE(logged("cannot take a connection (Too many open files); accepting rests"));
    ASSERT_TRUE(arrived(3));
    EXPECT_EQ(links, (std::vector<std::string>{"vorlkvitrine://show?path=/0", "vorlkvitrine://show?path=/1",
                                               "vorlkvitrine://show?path=/2"}));
    for (const int fd : clients) ::close(fd);
}

TEST_F(LinkSocket, ReplacesOnlyASocketNobodyAnswersOn) {
    leaveStaleSocket();
    auto first = std::make_unique<LinkServer>(path, record());
    EXPECT_TRUE(first->listening());

    // A second instance leaves the live one alone; links still reach the first.
    LinkServer second(path, [](const std::string&) { ADD_FAILURE() << "the second took a link"; });
    EXPECT_FALSE(second.listening());
    EXPECT_TRUE(logged("another instance takes the links at " + path));
    EXPECT_TRUE(handOver({"--flag", "vorlkvitrine://show?path=/x"}, path));
    ASSERT_TRUE(arrived(1));
    EXPECT_EQ(links.front(), "vorlkvitrine://show?path=/x");
    // A start without links asks for the main window instead.
    bool raised = false;
    first->onRaise([&] { raised = true; });
    EXPECT_TRUE(handOver({"/not/a/link"}, path));
    EXPECT_TRUE(testing_support::eventually([&] {
        QCoreApplication::processEvents();
        return raised;
    }));
    EXPECT_EQ(links.size(), 1u);

    first.reset();
    struct stat st {};
    EXPECT_NE(::lstat(path.c_str(), &st), 0) << "the socket stays after the program";
    EXPECT_FALSE(handOver({"vorlkvitrine://show?path=/x"}, path));
}

TEST_F(LinkSocket, ASocketOfAnotherUserIsNeitherReplacedNorTalkedTo) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    leaveStaleSocket();
    ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
    LinkServer server(path, record());
    EXPECT_FALSE(server.listening());
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_FALSE(handOver({"vorlkvitrine://show?path=/x"}, path));
}

TEST_F(LinkSocket, APeerOfAnotherUserIsRefusedEvenThroughAnOpenMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
    LinkServer server(path, record());
    ASSERT_TRUE(server.listening());
    // Past the file's mode, the peer's own user is what is checked.
    ASSERT_EQ(::chmod(run.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        const char line[] = "vorlkvitrine://show?path=/etc/shadow\n";
        ::_exit(::write(fd, line, sizeof line - 1) == sizeof line - 1 ? 0 : 4);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(testing_support::eventually([&] {
        QCoreApplication::processEvents();
        return logged("refused a connection from user 65534");
    }));
    spin();
    EXPECT_TRUE(links.empty());
}

TEST_F(LinkSocket, NothingListensWithoutAPlaceOrOnSomethingElse) {
    EXPECT_FALSE(LinkServer("", record()).listening());
    EXPECT_FALSE(handOver({"vorlkvitrine://show?path=/x"}, ""));
    run.file("co.vorlk.vitrine.sock");
    EXPECT_FALSE(LinkServer(path, record()).listening());
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

} // namespace
} // namespace quorvane
