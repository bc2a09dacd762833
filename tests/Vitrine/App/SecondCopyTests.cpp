// One program per library: a second start hands over to the one that holds
// the library, even while that one is still starting, and never opens the
// library itself.
#include "Vitrine/Platform/InstanceLock.h"
#include "Vitrine/Platform/LinkSocket.h"
#include "VitrineCore/Link.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include "tests/Vitrine/support/ProgramProcess.h"

#include <QCoreApplication>
#include <QProcess>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Checks the library lock from both sides. In the first test the test process plays the first
// copy: it takes the lock, starts the real program on the same data folder, and opens the socket
// only after the program has been seen waiting. In the second a forked child holds the lock and is
// killed, after which the same path must be free to take. Each round and test has its own
// temporary root, so no lock or socket carries over.
TEST(SecondCopy, WaitsForTheHolderOfTheLibraryAndHandsOverWithoutOpeningIt) {
    struct Case {
        QStringList arguments;
        std::string received; // by the first copy
    };
    for (const Case& c : {Case{{}, std::string(LinkServer::raiseLine)},
                          Case{{"vorlkvitrine://show?path=/x.png"}, "vorlkvitrine://show?path=/x.png"}}) {
        testing_support::TempDir root;
        QProcessEnvironment env = testing_support::privateEnvironment(root);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const std::string library = root.path("XDG_DATA_HOME") + "/co.vorlk.vitrine";
        // The first copy: it holds the library and does not listen yet.
        InstanceLock first(InstanceLock::pathFor(library));
        // The lock object stays in scope until the end of the round, so the program started below
        // meets a living holder.
        ASSERT_EQ(first.state(), InstanceLock::State::taken);
        // A lock of a live holder is no stale one.
        EXPECT_EQ(InstanceLock(InstanceLock::pathFor(library)).state(), InstanceLock::State::heldElsewhere);

        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QUORVANE_PROGRAM, c.arguments);
        ASSERT_TRUE(second.waitForStarted(10'000));
        // For these 1.5 seconds the lock is held and no socket answers; a program that has ended
        // by then did not wait.
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(second.state(), QProcess::Running) << "it did not wait for the first copy";

        std::vector<std::string> received;
        // The callbacks write into received by reference, so it is declared before the server and
        // outlives it.
        LinkServer listening(root.path("run") + "/co.vorlk.vitrine.sock",
                             [&](const std::string& link) { received.push_back(link); });
        listening.onRaise([&] { received.emplace_back(LinkServer::raiseLine); });
        ASSERT_TRUE(listening.listening());
        // The server runs in this thread, so its events must be processed here for anything to
        // arrive. Both conditions are needed, because the message and the end of the program may
        // be noticed in either order.
        EXPECT_TRUE(testing_support::eventually([&] {
            QCoreApplication::processEvents();
            second.waitForFinished(10);
            return second.state() == QProcess::NotRunning && !received.empty();
        }));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        // Comparing the whole list also rules out a second message, such as a raise alongside the
        // link.
        EXPECT_EQ(received, std::vector<std::string>{c.received});
        EXPECT_FALSE(std::filesystem::exists(library + "/library.sqlite")) << "the second copy opened the library";
    }
}

TEST(SecondCopy, TheLockOfAKilledHolderIsTakenOver) {
    testing_support::TempDir root;
    const std::string path = InstanceLock::pathFor(root.path("library"));
    // The child reports through this pipe once it has tried the lock; without it the parent could
    // test the path too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        InstanceLock held(path);
        const char byte = held.state() == InstanceLock::State::taken ? 'y' : 'n';
        if (::write(ready[1], &byte, 1) != 1) std::_Exit(2);
        ::pause();
        // Leaves without running the destructors and exit handlers the child inherited from the
        // test process.
        std::_Exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    EXPECT_EQ(InstanceLock(path).state(), InstanceLock::State::heldElsewhere);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(std::filesystem::exists(path)) << "the file stays; only the lock goes";
    // The child has been killed and waited for by now, so its hold on the file is certainly gone.
    EXPECT_EQ(InstanceLock(path).state(), InstanceLock::State::taken);
    // A folder that cannot hold the file does not stop the start.
    EXPECT_EQ(InstanceLock("/proc/no-such/library.lock").state(), InstanceLock::State::unavailable);
}

} // namespace
} // namespace quorvane
