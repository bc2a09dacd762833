// The child-process runner: what reaches the child, and that nothing of it
// outlives a time-out, a stop or (unless kept) its own exit.
#include "Platform/Process.h"
#include "tests/support/Eventually.h"
#include "tests/support/Processes.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing_support::alive;
using testing_support::eventually;

// Capture is switched on here because the tests compare what the child printed; whatever else a
// test needs is set on the returned copy.
ProcessOptions options(std::vector<std::string> argv) {
    ProcessOptions o;
    o.argv = std::move(argv);
    o.captureOutput = true;
    return o;
}

TEST(Process, OnlyTheHandedOverDescriptorsTheEnvironmentAndTheFolderReachTheChild) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    // F_DUPFD picks the lowest free number from 60 up, far from the low ones the child uses, so
    // the copy can't be mistaken for an expected descriptor in the listing.
    const int leaked = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 60); // not close-on-exec
    ASSERT_GE(leaked, 60);

    ProcessOptions o = options({"ls", "/proc/self/fd"});
    // pipe2 marked this end close-on-exec, so it reaches the child only if the runner makes it
    // inheritable.
    o.handOver = {pipeFds[1]};
    std::string out;
    ASSERT_TRUE(runProcess(o, 10s, {}, &out).ok());
    std::vector<std::string> fds;
    for (std::size_t at = 0; at < out.size();) {
        // A last piece without a newline gives npos: substr then takes the rest, and setting at to
        // the size ends the loop.
        const auto end = out.find('\n', at);
        fds.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    // 0-2, the handed-over pipe as 3, and the folder ls itself reads.
    EXPECT_EQ(fds.size(), 5u) << out;
    EXPECT_EQ(std::count(fds.begin(), fds.end(), "3"), 1) << out;
    EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(leaked)), 0) << out;
    ::close(leaked);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);

    const PrivateFolder folder("quorvane-process-test");
    o = options({"printenv", "QUORVANE_PROCESS_TEST"});
    // A shell would split this value at the semicolon and expand $(x); getting it back byte for
    // byte shows that no shell touches it.
    o.environment = {"QUORVANE_PROCESS_TEST=a b;$(x)"};
    out.clear();
    ASSERT_TRUE(runProcess(o, 10s, {}, &out).ok());
    EXPECT_EQ(out, "a b;$(x)\n");
    o = options({"pwd"});
    o.workingDirectory = folder.path();
    out.clear();
    ASSERT_TRUE(runProcess(o, 10s, {}, &out).ok());
    EXPECT_EQ(out, folder.path() + "\n");

    // An unknown program, a relative path with a slash and a missing folder all throw, so a failed
    // launch is never mistaken for a child's exit status.
    EXPECT_THROW(runProcess(options({"no-such-program-quorvane"}), 1s), LaunchError);
    EXPECT_THROW(runProcess(options({"./relative/program"}), 1s), LaunchError);
    o = options({"pwd"});
    o.workingDirectory = folder.path() + "/missing";
    EXPECT_THROW(runProcess(o, 1s), LaunchError);
}

TEST(Process, AClearedEnvironmentHoldsOnlyWhatIsGivenAndWhatIsKeptOfOurs) {
    const testing_support::ScopedEnv kept("QUORVANE_PROCESS_KEPT", "k");
    const testing_support::ScopedEnv dropped("QUORVANE_PROCESS_DROPPED", "d");
    ProcessOptions o = options({"/usr/bin/env"});
    o.clearEnvironment = true;
    // The unset name must add no line at all, not an empty one. The whole output is compared, so
    // one extra variable or another order fails the test.
    o.environment = clearedEnvironment("/home/someone", {"QUORVANE_PROCESS_KEPT", "QUORVANE_PROCESS_UNSET"});
    std::string out;
    ASSERT_TRUE(runProcess(o, 10s, {}, &out).ok());
    EXPECT_EQ(out, "PATH=/usr/bin:/bin\nHOME=/home/someone\nTMPDIR=/tmp\nQUORVANE_PROCESS_KEPT=k\n");
}

// The script prints the pid of a process it leaves in its group.
ProcessOptions leavesOneBehind(const char* then) {
    // The background sleep inherits the shell's standard output and still holds it open after the
    // shell has gone, so a finished shell doesn't mean the output has ended.
    return options({"/bin/sh", "-c", std::string("sleep 60 & echo $!; ") + then});
}

// atol stops at the newline and gives 0 when no number was printed. Callers must rule out 0 before
// using it as a pid, since kill with pid 0 signals the test's own process group.
pid_t firstNumber(const std::string& out) { return static_cast<pid_t>(std::atol(out.c_str())); }

TEST(Process, TimeOutAndStopKillTheWholeGroupAndAnExitTooUnlessKept) {
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    ChildExit late = runProcess(leavesOneBehind("sleep 60"), 300ms, {}, &out);
    EXPECT_TRUE(late.timedOut);
    EXPECT_FALSE(late.ok());
    // Both sleeps last 60 s, so returning within 20 s proves the wait was cut short while leaving
    // room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    ASSERT_GT(firstNumber(out), 0);
    // The sleep is the shell's child, not ours, so its disappearance can lag behind the return and
    // is polled for.
    EXPECT_TRUE(eventually([&] { return !alive(firstNumber(out)); }));

    std::stop_source stop;
    Child child = Child::spawn(leavesOneBehind("sleep 60"));
    std::jthread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    out.clear();
    // The deadline is 60 s away and the stop comes after about 100 ms, so the result must say
    // stopped and not timedOut.
    ChildExit stopped = child.wait(std::chrono::steady_clock::now() + 60s, stop.get_token(), &out);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.timedOut);
    ASSERT_GT(firstNumber(out), 0);
    EXPECT_TRUE(eventually([&] { return !alive(firstNumber(out)); }));

    out.clear();
    // Here the shell ends by itself with success, and the sleep it left in the group must still
    // go.
    EXPECT_TRUE(runProcess(leavesOneBehind("exit 0"), 10s, {}, &out).ok());
    ASSERT_GT(firstNumber(out), 0);
    EXPECT_TRUE(eventually([&] { return !alive(firstNumber(out)); }));

    ProcessOptions kept = leavesOneBehind("exit 3");
    kept.keepGroupAfterExit = true;
    out.clear();
    // Status 3 shows that the shell's own exit code comes through although its group lives on. The
    // sleep then has to be killed by hand.
    EXPECT_EQ(runProcess(kept, 10s, {}, &out).status, 3);
    const pid_t left = firstNumber(out);
    ASSERT_GT(left, 0);
    EXPECT_TRUE(alive(left));
    ::kill(left, SIGKILL);
}

TEST(Process, TheAddressSpaceLimitHoldsTheChild) {
    if (!findProgram("python3", searchPath())) GTEST_SKIP() << "python3 is not installed";
    ProcessOptions o = options({"python3", "-c", "b = bytearray(1024 * 1024 * 1024); print(len(b))"});
    o.captureErrors = true;
    // The run without a limit proves that this machine can give Python 1 GiB, so the later failure
    // is down to the limit.
    EXPECT_TRUE(runProcess(o, 30s).ok());
    // 512 << 20 is 536870912 bytes, half of what the script asks for. Python reports MemoryError
    // on standard error, which captureErrors brings into the same string.
    o.addressSpace = 512ull << 20;
    std::string out;
    const ChildExit held = runProcess(o, 30s, {}, &out);
    EXPECT_FALSE(held.ok());
    EXPECT_NE(out.find("MemoryError"), std::string::npos) << out;
}

TEST(Process, DestroyingAChildKillsAndReapsIt) {
    pid_t pid = -1;
    {
        Child child = Child::spawn(options({"sleep", "60"}));
        pid = child.pid();
        EXPECT_FALSE(child.exited());
    }
    // No polling here, unlike for the sleeps above: the destructor must have finished the job
    // before it returns.
    EXPECT_FALSE(alive(pid));
    siginfo_t info{};
    // With WNOHANG, waitid returns 0 even for a child that is still running, so a failure means
    // that this process has no such child any more.
    EXPECT_NE(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG), 0); // nothing left to reap
}

} // namespace
} // namespace platform
