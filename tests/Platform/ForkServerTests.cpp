// One confined child per request: answers, time-outs, cancels, crashes and
// limits, each only that request's end, with a helper that misbehaves on
// demand (tests/helpers/ForkServerTestHelper.cpp).
#include "Platform/ForkServer.h"
#include "Platform/Sandbox.h"
#include "tests/support/Eventually.h"
#include "tests/support/Processes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

namespace platform::forkserver {
namespace {

using namespace std::chrono_literals;
using testing_support::childrenOf;
using testing_support::eventually;

Call ask(std::string_view text, std::chrono::milliseconds timeout = 20s) {
    Call c;
    c.request.assign(text.begin(), text.end());
    c.timeout = timeout;
    return c;
}

std::string text(const Result& r) { return {r.reply.begin(), r.reply.end()}; }

ProcessOptions helperProgram(std::vector<std::string> arguments = {}) {
    ProcessOptions o;
    o.argv = {QUORVANE_FORKSERVER_TEST_HELPER};
    o.argv.insert(o.argv.end(), arguments.begin(), arguments.end());
    o.keepStandardError = true;
    return o;
}

class ForkServer : public ::testing::Test {
protected:
    Client client{helperProgram()};

    void expectServed() {
        const Result r = client.call(ask("echo:next"));
        EXPECT_EQ(r.outcome, Outcome::answered);
        EXPECT_EQ(text(r), "next");
    }
    void expectNoChildLeft() {
        const int helper = client.helperPid();
        ASSERT_GT(helper, 0);
        // Only the spares that wait for the next requests.
        EXPECT_TRUE(eventually([&] { return childrenOf(helper).size() <= spareChildren; }));
    }
};

TEST_F(ForkServer, EveryRequestRunsInAChildOfItsOwnSideBySide) {
    std::vector<std::string> pids(6);
    {
        std::vector<std::jthread> threads;
        for (auto& pid : pids)
            threads.emplace_back([&] {
                const Result r = client.call(ask("pid"));
                if (r.outcome == Outcome::answered) pid = text(r);
            });
    }
    const std::set<std::string> distinct(pids.begin(), pids.end());
    EXPECT_EQ(distinct.size(), pids.size());
    EXPECT_FALSE(distinct.contains(std::to_string(client.helperPid())));
    EXPECT_FALSE(distinct.contains(""));
    expectNoChildLeft();
}

TEST(ForkServerStart, AThreadALibraryEndsSoonAfterStartingOnlyDelaysTheFirstFork) {
    Client client{helperProgram({"--starting-thread"})};
    const Result r = client.call(ask("echo:later"));
    EXPECT_EQ(r.outcome, Outcome::answered);
    EXPECT_EQ(text(r), "later");
}

TEST_F(ForkServer, AChildThatNeverAnswersIsKilledAtItsTimeOut) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.call(ask("hang", 300ms)).outcome, Outcome::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    expectNoChildLeft();
    expectServed();
}

TEST_F(ForkServer, ACancelledRequestStopsItsChild) {
    std::stop_source stop;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    EXPECT_EQ(client.call(ask("hang"), stop.get_token()).outcome, Outcome::cancelled);
    expectNoChildLeft();
    expectServed();
    EXPECT_EQ(client.call(ask("echo:x"), stop.get_token()).outcome, Outcome::cancelled); // stopped before it starts
}

TEST_F(ForkServer, ACrashOrAnOversizedAnswerIsThatRequestsFailureOnly) {
    EXPECT_EQ(client.call(ask("crash")).outcome, Outcome::failed);
    expectServed();
    Call big = ask("big:100000");
    big.replyLimit = 1000;
    EXPECT_EQ(client.call(big).outcome, Outcome::failed);
    expectServed();
    big.replyLimit = 100000;
    EXPECT_EQ(client.call(big).reply.size(), 100000u);
}

TEST_F(ForkServer, AHelperThatDiedIsStartedAgain) {
    expectServed();
    const int first = client.helperPid();
    ASSERT_GT(first, 0);
    ::kill(first, SIGKILL);
    EXPECT_TRUE(eventually([&] { return client.helperPid() != first; }));
    expectServed();
    EXPECT_NE(client.helperPid(), first);
}

TEST_F(ForkServer, AChildReadsOnlyItsFilesAndTheSystemsDataAndGetsNoSocketNoProgramNoMoreMemory) {
    testing_support::TempDir dir;
    const std::string mine = dir.file("mine.bin", 10);
    const std::string other = dir.file("other.bin", 10);
    const auto answer = [&](std::string_view request, std::uint64_t memory = 0) {
        Call c = ask(request);
        c.readable = {mine};
        c.memory = memory;
        return text(client.call(c));
    };
    EXPECT_EQ(answer("socket"), "refused");
    // Standard input, output and error, and its answer's socket: nothing of the helper's.
    const std::string fds = answer("fds");
    EXPECT_EQ(std::count(fds.begin(), fds.end(), ' '), 4) << fds;
    EXPECT_EQ(fds.substr(0, 6), "0 1 2 ") << fds;
    EXPECT_EQ(answer("open:" + mine), "opened");
    if (sandbox::landlockVersion() > 0) {
        EXPECT_EQ(answer("open:" + other), "refused");
        EXPECT_EQ(answer("open:/etc/passwd"), "refused");
        EXPECT_EQ(answer("open:/usr/share/mime/mime.cache"), "opened");
        EXPECT_EQ(answer("exec"), "refused");
    }
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(answer("alloc:64", 256ull << 20), "allocated");
    EXPECT_EQ(answer("alloc:1024", 256ull << 20), "refused");
#endif
}

} // namespace
} // namespace platform::forkserver
