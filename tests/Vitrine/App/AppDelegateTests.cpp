// Links reaching the program: what the delegate takes from a link and where
// it keeps it before the model starts; the whole way from the connector's
// show_in_vitrine over the real socket to a running model; and that model
// under a flood of connections and links.
#include "Platform/Launcher.h"
#include "Platform/Settings.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/App/AppDelegate.h"
#include "VitrineCore/Link.h"
#include "tests/support/TempDir.h"
#include "tests/Vitrine/support/ProgramProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/FolderWatch.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

class Delegate : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    platform::Settings defaults{dir / "settings.json"};
    platform::FakeClock clock;
    platform::ManualMainQueue queue{clock};
    int windowsShown = 0;
    AppDelegate delegate{{.defaults = defaults,
                          .main = queue,
                          .clock = clock,
                          .showMainWindow = [this] { ++windowsShown; },
                          .socketPath = ""}};
};

TEST_F(Delegate, TakesTheFirstPathItemOfAShowLinkAndWritesAReceiptForEvery) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"vorlkvitrine://show?path=/Volumes/Work/Design%20%26%20Print/logo+mark.svg",
         "/Volumes/Work/Design & Print/logo+mark.svg"},
        {"vorlkvitrine://open?path=/x", std::nullopt},
        {"vorlkvitrine://SHOW?path=/x", std::nullopt},
        {"vorlkvitrine://show?file=/x&path=/y&path=/z", "/y"},
        {"vorlkvitrine://show?path&path=/y", std::nullopt},
        {"vorlkvitrine://show?path=", ""},
        {vitrine::links::showURL("/Work/#1 100%/a&b=c.ai"), "/Work/#1 100%/a&b=c.ai"},
        {"not a link at all", std::nullopt},
    };
    for (const auto& [url, path] : cases) {
        SCOPED_TRACE(url);
        AppDelegate fresh{{.defaults = defaults, .main = queue, .clock = clock, .showMainWindow = {}, .socketPath = ""}};
        defaults.remove("lastLinkShow");
        fresh.handleURL(url);
        EXPECT_EQ(defaults.stringValue("lastLinkShow"), "2001-01-01T00:00:00Z received");
        EXPECT_EQ(fresh.heldLink(), path);
    }
}

TEST_F(Delegate, OnlyTheLastLinkBeforeTheStartIsHeldAndAWindowIsBroughtUp) {
    delegate.handleURL(vitrine::links::showURL("/a.png"));
    delegate.handleURL(vitrine::links::showURL("/b.png"));
    EXPECT_EQ(delegate.heldLink(), "/b.png");
    queue.advance(499ms);
    EXPECT_EQ(windowsShown, 0);
    queue.advance(1ms);
    EXPECT_EQ(windowsShown, 2); // each held link asks once

    // A window on screen: it is left to start the model.
    QWidget window;
    window.show();
    delegate.handleURL(vitrine::links::showURL("/c.png"));
    queue.advance(500ms);
    EXPECT_EQ(windowsShown, 2);
}

// ---- From the connector to a running model

// Reads the child's output into `out` until it holds `text`.
using testing_support::readUntil;

// The connector's show_in_vitrine, called as a client calls it: it says the
// running program took the link.
void showThroughConnector(const QProcessEnvironment& env, const std::string& file) {
    QProcess connector;
    connector.setProcessEnvironment(env);
    connector.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connector.start(VITRINE_MCP_PROGRAM, {});
    ASSERT_TRUE(connector.waitForStarted());
    connector.write(testing_support::showInVitrineCall(file));
    QByteArray answer;
    ASSERT_TRUE(readUntil(connector, answer, "\n"));
    const auto result = nlohmann::json::parse(answer.left(answer.indexOf('\n')).toStdString())["result"];
    EXPECT_EQ(result["structuredContent"], nlohmann::json({{"shownIn", "vitrine"}})) << result.dump();
    connector.closeWriteChannel();
    EXPECT_TRUE(connector.waitForFinished(60'000));
}

// SIGTERM, as the end of a session sends it: the program quits cleanly,
// and "lastLinkShow" holds the last link's outcome.
void quitShowing(QProcess& program, const testing_support::TempDir& root, const std::string& outcome) {
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60'000));
    EXPECT_EQ(program.exitCode(), 0);
    platform::Settings settings(root / "XDG_CONFIG_HOME/co.vorlk.vitrine.json");
    EXPECT_TRUE(settings.stringValue("lastLinkShow").value_or("").ends_with(outcome))
        << settings.stringValue("lastLinkShow").value_or("none");
}

TEST(LinksEndToEnd, TheConnectorsShowReachesTheRunningModelOverItsSocket) {
    testing_support::TempDir root;
    const QProcessEnvironment env = testing_support::privateEnvironment(root);
    const std::string runtime = root.path("run");
    const std::string file = root.dir("home/Desktop/Client & Co") + "/logo #1 100%.svg";
    std::ofstream(file) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)";

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QUORVANE_MODEL_PROCESS, {"--links"});
    QByteArray out;
    ASSERT_TRUE(readUntil(program, out, "READY\n"));
    struct stat st {};
    ASSERT_EQ(::lstat((runtime + "/co.vorlk.vitrine.sock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    showThroughConnector(env, file);
    EXPECT_TRUE(readUntil(program, out, QByteArray::fromStdString("SELECTED " + file + "\n")));
    quitShowing(program, root, " selected");
}

// The process's descriptors on the link socket: the listening one and the
// connections it took (their sockets carry its path; the peers' do not).
int linkSockets(pid_t pid, const std::string& socketPath) {
    std::set<std::string> inodes;
    std::ifstream table("/proc/net/unix");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string field, inode;
        for (int i = 0; i < 7 && fields >> field; ++i) inode = field;
        if (fields >> field && field == socketPath) inodes.insert(inode);
    }
    int count = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (target.starts_with("socket:[") && inodes.contains(target.substr(8, target.size() - 9))) ++count;
    }
    return count;
}

// The processor time the process has used, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After the name in parentheses: state, then 10 numbers, then utime and stime.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 11; ++i) rest >> field;
    double user = 0, system = 0;
    rest >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

TEST(LinksEndToEnd, AFloodOfConnectionsAndLinksLeavesTheModelResponsiveWithItsDescriptorsBack) {
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    if (own.rlim_max < 1024) GTEST_SKIP() << "the flood needs 1024 descriptors of our own";
    testing_support::TempDir root;
    const QProcessEnvironment env = testing_support::privateEnvironment(root);
    const std::string socketPath = root.path("run") + "/co.vorlk.vitrine.sock";
    const std::string logo = root.dir("home/Desktop") + "/logo.svg", last = root.path("home/Desktop/last.svg");
    for (const std::string& file : {logo, last})
        std::ofstream(file) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)";

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Few descriptors, so a flood that is let in runs out of them.
    program.setChildProcessModifier([] {
        const rlimit few{256, 256};
        ::setrlimit(RLIMIT_NOFILE, &few);
    });
    program.start(QUORVANE_MODEL_PROCESS, {"--links"});
    QByteArray out;
    ASSERT_TRUE(readUntil(program, out, "READY\n"));
    const pid_t pid = static_cast<pid_t>(program.processId());
    ASSERT_EQ(linkSockets(pid, socketPath), 1);

    // As many idle connections as it lets in for three seconds, up to 600.
    rlimit more = own;
    more.rlim_cur = std::min<rlim_t>(own.rlim_max, 4096);
    ::setrlimit(RLIMIT_NOFILE, &more);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    std::vector<int> flood;
    for (const auto until = std::chrono::steady_clock::now() + 3s;
         flood.size() < 600 && std::chrono::steady_clock::now() < until;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            flood.push_back(fd);
            continue;
        }
        ::close(fd);
        std::this_thread::sleep_for(1ms);
    }
    // It neither spins nor holds a descriptor a connection.
    const double cpu = cpuSeconds(pid);
    std::this_thread::sleep_for(1s);
    EXPECT_LT(cpuSeconds(pid) - cpu, 0.3) << "the program spun while flooded";
    EXPECT_LE(linkSockets(pid, socketPath), 1 + 32);
    for (const int fd : flood) ::close(fd);
    EXPECT_TRUE(testing_support::eventually([&] { return linkSockets(pid, socketPath) == 1; }))
        << linkSockets(pid, socketPath) << " link sockets after the flood";

    // Ten thousand links in one stream: each is handled, and the settings
    // file is written about once a second, not once a link.
    testing_support::FolderWatch settings(root.path("XDG_CONFIG_HOME"), IN_CREATE | IN_MOVED_TO);
    std::string links;
    for (int i = 0; i < 9'999; ++i) links += vitrine::links::showURL(logo) + "\n";
    links += vitrine::links::showURL(last);
    const auto start = std::chrono::steady_clock::now();
    // Sent beside the reading: the program waits for its output to be read.
    bool sent = false;
    std::jthread sender([&] { sent = platform::sendLine(socketPath, links, 60s); });
    ASSERT_TRUE(readUntil(program, out, QByteArray::fromStdString("SELECTED " + last + "\n")));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(out.count(QByteArray::fromStdString("SELECTED " + logo + "\n")), 9'999);
    EXPECT_LE(settings.take()["co.vorlk.vitrine.json"].movedIn, static_cast<int>(seconds) + 2) << seconds << " s";

    // Still answering: the connector's show goes through at once, and the
    // quit writes the last outcome.
    out.clear();
    showThroughConnector(env, logo);
    EXPECT_TRUE(readUntil(program, out, QByteArray::fromStdString("SELECTED " + logo + "\n")));
    quitShowing(program, root, " selected");
}

} // namespace
} // namespace quorvane
