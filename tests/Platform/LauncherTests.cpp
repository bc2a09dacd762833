// Child processes on an argument vector with a time-out, the desktop's file
// actions they make, and the hand-over of a line to a local socket.
#include "Platform/Launcher.h"
#include "Platform/Thumbnailers.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

using namespace std::chrono_literals;

// A child that ran reports through ChildExit, whatever its status. One that can't be started, or
// an empty argument vector, throws LaunchError instead.
TEST(ProcessRunner, ExitStatusTimeOutAndStartFailure) {
    SystemProcessRunner runner;
    EXPECT_EQ(runner.run({"true"}, 5s), (ChildExit{false, 0}));
    EXPECT_EQ(runner.run({"false"}, 5s), (ChildExit{false, 1}));
    auto start = std::chrono::steady_clock::now();
    // Left alone, this child would run for 20 s, so run has to come back because of the 200 ms
    // limit. The 5 s bound below proves that and still leaves slack for a busy machine.
    ChildExit slow = runner.run({"sleep", "20"}, 200ms);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_FALSE(slow.ok());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_THROW(runner.run({"no-such-program-quorvane"}, 1s), LaunchError);
    EXPECT_THROW(runner.run({}, 1s), LaunchError);
}

TEST(ProcessRunner, ArgumentsReachTheChildAsTheyAreWithNothingElseInherited) {
    SystemProcessRunner runner;
    std::string out;
    // printf repeats its format for the arguments that follow, so each comes back with a bar
    // behind it. The command substitution staying literal shows that no shell parses the vector,
    // and the doubled bar at the end is the empty argument.
    ASSERT_TRUE(runner.run({"printf", "%s|", "a b", "$(touch x); 'q'", ""}, 5s, &out).ok());
    EXPECT_EQ(out, "a b|$(touch x); 'q'||");

    // Standard input is /dev/null: cat ends at once with nothing.
    out = "untouched";
    out.clear();
    ASSERT_TRUE(runner.run({"cat"}, 5s, &out).ok());
    EXPECT_EQ(out, "");

    // F_DUPFD takes the lowest free descriptor from 50 up and leaves close-on-exec off, so a plain
    // fork and exec would hand it on. The high number can't be confused with the few descriptors
    // ls has open itself.
    int leaked = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 50); // no close-on-exec
    ASSERT_GE(leaked, 50);
    // /proc/self resolves inside the child, so this lists the descriptors of ls, not those of the
    // test.
    ASSERT_TRUE(runner.run({"ls", "/proc/self/fd"}, 5s, &out).ok());
    EXPECT_EQ(out.find(std::to_string(leaked)), std::string::npos) << out;
    ::close(leaked);
}

// Records every argument vector and answers from a script.
class FakeRunner : public ProcessRunner {
public:
    // The call is recorded before the lookup, so a failed start shows up in calls too. The vector
    // must not be empty, because front() is taken unchecked.
    ChildExit run(const std::vector<std::string>& argv, std::chrono::milliseconds, std::string* output) override {
        calls.push_back(argv);
        auto it = answers.find(argv.front());
        if (it == answers.end()) throw LaunchError("Couldn't start " + argv.front());
        if (output) *output = printed;
        return it->second;
    }
    std::vector<std::vector<std::string>> calls;
    // Keyed by program name; a name without an entry acts as a program that can't be started.
    std::map<std::string, ChildExit> answers;
    std::string printed;
};

// reveal tries gdbus first and, when that fails or doesn't start, runs xdg-open on the parent
// folder. The result it returns is that of the last program run.
TEST(Desktop, RevealAsksTheFileManagerThenOpensTheFolder) {
    FakeRunner runner;
    Desktop desktop(runner);
    runner.answers["gdbus"] = ChildExit{false, 0};
    EXPECT_TRUE(desktop.reveal("/home/ann/it's 100% «new».psd").ok());
    ASSERT_EQ(runner.calls.size(), 1u);
    // The path travels as a file URI inside a quoted GVariant string, where a raw apostrophe would
    // end the quote; %27 avoids that. The percent sign itself becomes %25, and « becomes its two
    // UTF-8 bytes, %C2%AB. The empty last argument is the startup id of ShowItems.
    EXPECT_EQ(runner.calls[0],
              (std::vector<std::string>{"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                                        "--object-path", "/org/freedesktop/FileManager1", "--method",
                                        "org.freedesktop.FileManager1.ShowItems",
                                        "['file:///home/ann/it%27s%20100%25%20%C2%ABnew%C2%BB.psd']", ""}));

    runner.calls.clear();
    runner.answers["gdbus"] = ChildExit{false, 1};
    runner.answers["xdg-open"] = ChildExit{false, 0};
    EXPECT_TRUE(desktop.reveal("/home/ann/a b/c.psd").ok());
    ASSERT_EQ(runner.calls.size(), 2u);
    // The fallback passes a plain path, so the space stays a space here.
    EXPECT_EQ(runner.calls[1], (std::vector<std::string>{"xdg-open", "/home/ann/a b"}));

    runner.calls.clear();
    // Without an entry the fake throws LaunchError, which reveal has to catch before it can fall
    // back.
    runner.answers.erase("gdbus"); // not installed
    runner.answers["xdg-open"] = ChildExit{true, 137};
    EXPECT_TRUE(desktop.reveal("/top.psd").timedOut);
    // The parent of a file directly under the root is "/", not an empty string.
    EXPECT_EQ(runner.calls.back(), (std::vector<std::string>{"xdg-open", "/"}));
}

TEST(Desktop, SeveralFilesAreShownInOneRequest) {
    FakeRunner runner;
    Desktop desktop(runner);
    runner.answers["gdbus"] = ChildExit{false, 0};
    EXPECT_TRUE(desktop.reveal(std::vector<std::string>{"/a/x y.png", "/b/z.psd"}).ok());
    ASSERT_EQ(runner.calls.size(), 1u);
    // Index 9 is the URI array, just before the startup id; both files share that one argument.
    EXPECT_EQ(runner.calls[0][9], "['file:///a/x%20y.png', 'file:///b/z.psd']");

    // The fallback opens the first file's folder; an empty list runs nothing.
    runner.calls.clear();
    runner.answers["gdbus"] = ChildExit{false, 1};
    runner.answers["xdg-open"] = ChildExit{false, 0};
    EXPECT_TRUE(desktop.reveal(std::vector<std::string>{"/a/x y.png", "/b/z.psd"}).ok());
    EXPECT_EQ(runner.calls.back(), (std::vector<std::string>{"xdg-open", "/a"}));
    runner.calls.clear();
    // Nothing to show counts as success, although no program ran.
    EXPECT_TRUE(desktop.reveal(std::vector<std::string>{}).ok());
    EXPECT_TRUE(runner.calls.empty());
}

TEST(Desktop, ASchemeHasAHandlerWhenXdgMimeNamesOne) {
    FakeRunner runner;
    Desktop desktop(runner);
    EXPECT_FALSE(desktop.handlesScheme("vorlkvitrine")); // no xdg-mime
    runner.answers["xdg-mime"] = ChildExit{false, 0};
    runner.printed = "\n";
    // A zero exit status isn't enough: a bare line break names no handler.
    EXPECT_FALSE(desktop.handlesScheme("vorlkvitrine"));
    runner.printed = "co.vorlk.vitrine.desktop\n";
    EXPECT_TRUE(desktop.handlesScheme("vorlkvitrine"));
    EXPECT_EQ(runner.calls.back(),
              (std::vector<std::string>{"xdg-mime", "query", "default", "x-scheme-handler/vorlkvitrine"}));
    // The handler's name is still in printed from the step before, so here the exit status alone
    // must turn the answer to false.
    runner.answers["xdg-mime"] = ChildExit{false, 4};
    EXPECT_FALSE(desktop.handlesScheme("vorlkvitrine"));
}

TEST(LocalSocket, ALineReachesAListenerOwnedByTheUser) {
    testing_support::TempDir dir;
    const std::string path = dir / "app.sock";
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening starts before the line is sent, so the connection can wait in the backlog even if
    // the reader thread hasn't reached accept yet.
    ASSERT_EQ(::listen(listener, 4), 0);
    std::string received;
    std::jthread reader([&] {
        int peer = ::accept(listener, nullptr, nullptr);
        char chunk[256];
        ssize_t n;
        while ((n = ::read(peer, chunk, sizeof chunk)) > 0) received.append(chunk, static_cast<std::size_t>(n));
        ::close(peer);
    });
    EXPECT_TRUE(sendLine(path, "vorlkvitrine://show?path=/a%20b", 2s));
    // The reader ends at end-of-file, so this returns once the sending side is closed. It also has
    // to come before received is read, which the other thread writes without a lock.
    reader.join();
    EXPECT_EQ(received, "vorlkvitrine://show?path=/a%20b\n");
    ::close(listener);
    // The socket file stays behind with nobody listening.
    EXPECT_FALSE(sendLine(path, "x", 500ms));
    // No file at all, and below a file that isn't a socket: both give false rather than an
    // exception.
    EXPECT_FALSE(sendLine(dir / "missing.sock", "x", 500ms));
    std::ofstream(dir / "plain") << "not a socket";
    EXPECT_FALSE(sendLine(dir / "plain", "x", 500ms));
}

} // namespace
} // namespace platform
