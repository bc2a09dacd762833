// One confined child per request: answers, time-outs, cancels, crashes and
// limits, each only that request's end, with a helper that misbehaves on
// demand (tests/helpers/ForkServerTestHelper.cpp); and attacker code run in
// a real child (tests/helpers/Attacks.h), as a hostile file that won a
// decoder bug would run it, held by the sandbox.
#include "Platform/ForkServer.h"
#include "Platform/Sandbox.h"
#include "Platform/UniqueFd.h"
#include "tests/support/Eventually.h"
#include "tests/support/Processes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

namespace platform::forkserver {
namespace {

using namespace std::chrono_literals;
using testing_support::alive;
using testing_support::childrenOf;
using testing_support::eventually;

// Request bytes are the text without a terminating zero. Fields not set here keep the defaults of
// Call, so a test that needs readable files, a memory limit or a reply limit sets them on the
// returned value.
Call ask(std::string_view text, std::chrono::milliseconds timeout = 20s) {
    Call c;
    c.request.assign(text.begin(), text.end());
    c.timeout = timeout;
    return c;
}

// Looks only at the reply and not at the outcome, so a comparison with an expected word also fails
// when a call brought back no bytes.
std::string text(const Result& r) { return {r.reply.begin(), r.reply.end()}; }

// The arguments follow the program's path in argv, so they reach the helper when it starts and
// apply to every child it forks, unlike a request, which concerns one child.
ProcessOptions helperProgram(std::vector<std::string> arguments = {}) {
    ProcessOptions o;
    o.argv = {QUORVANE_FORKSERVER_TEST_HELPER};
    o.argv.insert(o.argv.end(), arguments.begin(), arguments.end());
    o.keepStandardError = true;
    return o;
}

// Run after a disturbance, this shows that the same client still answers. It takes the client as a
// parameter because ForkServerErrors has its own and does not derive from ForkServer.
void expectServedBy(Client& client) {
    const Result r = client.call(ask("echo:next"));
    EXPECT_EQ(r.outcome, Outcome::answered);
    EXPECT_EQ(text(r), "next");
}

class ForkServer : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so no test sees a client that another
    // one has upset.
    Client client{helperProgram()};

    void expectServed() { expectServedBy(client); }
    // Polls instead of checking once, because a child may still be on its way out when its caller
    // already has the result. The bound is an upper one: fewer spares than spareChildren is fine
    // too.
    void expectNoChildLeft() {
        const int helper = client.helperPid();
        ASSERT_GT(helper, 0);
        // Only the spares that wait for the next requests.
        EXPECT_TRUE(eventually([&] { return childrenOf(helper).size() <= spareChildren; }));
    }
};

TEST_F(ForkServer, EveryRequestRunsInAChildOfItsOwnSideBySide) {
    // One slot per thread, sized beforehand, so the threads write to different strings and need no
    // lock.
    std::vector<std::string> pids(6);
    {
        // The jthreads join at the end of this block, so all slots are final before they are read
        // below.
        std::vector<std::jthread> threads;
        for (auto& pid : pids)
            threads.emplace_back([&] {
                const Result r = client.call(ask("pid"));
                if (r.outcome == Outcome::answered) pid = text(r);
            });
    }
    // Equal sizes mean that no pid came twice. A single failed call would leave one empty string,
    // which is still distinct, hence the separate check for "" below.
    const std::set<std::string> distinct(pids.begin(), pids.end());
    EXPECT_EQ(distinct.size(), pids.size());
    EXPECT_FALSE(distinct.contains(std::to_string(client.helperPid())));
    EXPECT_FALSE(distinct.contains(""));
    expectNoChildLeft();
}

TEST(ForkServerStart, AThreadALibraryEndsSoonAfterStartingOnlyDelaysTheFirstFork) {
    Client client{helperProgram({"--starting-thread"})};
    // Only the answer counts here, not how long it took, so a first fork that waits for the thread
    // passes as long as it stays within the 20 seconds of ask.
    const Result r = client.call(ask("echo:later"));
    EXPECT_EQ(r.outcome, Outcome::answered);
    EXPECT_EQ(text(r), "later");
}

TEST_F(ForkServer, AChildThatNeverAnswersIsKilledAtItsTimeOut) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.call(ask("hang", 300ms)).outcome, Outcome::timedOut);
    // Far above the 300 ms asked for, so a busy machine does not fail the test, yet below the 20 s
    // default, so a time-out that was not passed on would show.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    expectNoChildLeft();
    expectServed();
}

TEST_F(ForkServer, ACancelledRequestStopsItsChild) {
    std::stop_source stop;
    // The pause gives the request time to reach its child. That request has the 20 s default
    // time-out, so an early end can only come from the stop.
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
    // Exactly the size of the answer: the limit is inclusive, and the same request that failed at
    // 1000 now succeeds.
    big.replyLimit = 100000;
    EXPECT_EQ(client.call(big).reply.size(), 100000u);
}

TEST_F(ForkServer, AHelperThatDiedIsStartedAgain) {
    expectServed();
    const int first = client.helperPid();
    // Needed before the kill: a pid of 0 would signal the test's own process group, and -1 every
    // process it may signal.
    ASSERT_GT(first, 0);
    ::kill(first, SIGKILL);
    // Waits until the client has noticed the death, so the next request is not aimed at the killed
    // helper.
    EXPECT_TRUE(eventually([&] { return client.helperPid() != first; }));
    expectServed();
    EXPECT_NE(client.helperPid(), first);
}

TEST_F(ForkServer, AChildReadsOnlyItsFilesAndTheSystemsDataAndGetsNoSocketNoProgramNoMoreMemory) {
    testing_support::TempDir dir;
    const std::string mine = dir.file("mine.bin", 10);
    const std::string other = dir.file("other.bin", 10);
    // Each request made through this may read only mine.bin; a memory limit is given just for the
    // two allocations at the end.
    const auto answer = [&](std::string_view request, std::uint64_t memory = 0) {
        Call c = ask(request);
        c.readable = {mine};
        c.memory = memory;
        return text(client.call(c));
    };
    EXPECT_EQ(answer("socket"), "refused");
    // Standard input, output and error, and its answer's socket: nothing of the helper's.
    const std::string fds = answer("fds");
    // The answer puts a space after each descriptor number, so four spaces mean four open
    // descriptors. The number of the fourth is not fixed, so only the first three are compared by
    // value.
    EXPECT_EQ(std::count(fds.begin(), fds.end(), ' '), 4) << fds;
    EXPECT_EQ(fds.substr(0, 6), "0 1 2 ") << fds;
    EXPECT_EQ(answer("open:" + mine), "opened");
    // Without Landlock in the kernel these paths cannot be held back, so only the checks above
    // apply there.
    if (sandbox::landlockVersion() > 0) {
        // It lies in the same folder and was made the same way as mine.bin; the list of readable
        // files is the only difference between them.
        EXPECT_EQ(answer("open:" + other), "refused");
        // Any user may normally read this file, so a refusal does not come from its permissions.
        EXPECT_EQ(answer("open:/etc/passwd"), "refused");
        EXPECT_EQ(answer("open:/usr/share/mime/mime.cache"), "opened");
        EXPECT_EQ(answer("exec"), "refused");
    }
#if !defined(__SANITIZE_ADDRESS__)
    // 256ull << 20 is 268435456 bytes, or 256 MiB. The same limit lets the small request through
    // and stops the large one, which shows that size decides.
    EXPECT_EQ(answer("alloc:64", 256ull << 20), "allocated");
    EXPECT_EQ(answer("alloc:1024", 256ull << 20), "refused");
#endif
}


// ---- escapes ---------------------------------------------------------------------

// Ends, when the test does, the processes an attack said it left.
struct Leftovers {
    std::vector<int> pids;
    // Reads numbers up to the first word that is not one, so the answer "refused" adds no pid and
    // there is nothing to kill.
    void add(const std::string& answer) {
        std::istringstream in(answer);
        for (int pid; in >> pid;) pids.push_back(pid);
    }
    ~Leftovers() {
        for (const int pid : pids) ::kill(pid, SIGKILL);
    }
};

TEST(ForkServerEscapes, AChildTypesNothingIntoTheTerminalTheProgramRunsIn) {
    ProcessOptions o;
    o.argv = {QUORVANE_FORKSERVER_TEST_HELPER, "--in-terminal", "tiocsti"};
    o.captureOutput = true;
    std::string out;
    ASSERT_TRUE(runProcess(o, 60s, {}, &out).ok()) << out;
    if (out == "program:no-terminal") GTEST_SKIP() << "no pseudo-terminal can be made here";
    if (out.starts_with("program:refused"))
        GTEST_SKIP() << "this kernel lets no unprivileged process type into a terminal (dev.tty.legacy_tiocsti)";
    // "program:typed" is the control: the program itself could type into this terminal, so the
    // four refusals come from the child's confinement and not from the kernel's settings.
    EXPECT_EQ(out, "program:typed 0:refused 1:refused 2:refused tty:refused");
}

TEST_F(ForkServer, AChildMakesNoSocketAndReachesNoPathnameSocket) {
    testing_support::TempDir dir;
    // A listening socket of the user's, as the session bus, ssh-agent, the X
    // server and the program's own link socket are.
    const std::string path = dir / "agent.sock";
    // Non-blocking, so that the accept at the end returns at once when nobody has connected.
    const UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the copy leaves out the last byte, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);

    for (const std::string& attack : std::vector<std::string>{"io_uring", "socket", "socketpair", "connect:" + path})
        EXPECT_EQ(text(client.call(ask(attack))), "refused") << attack;
    // A second witness besides the child's own word: a connection that got through would be
    // waiting in the queue, and accept would return it.
    EXPECT_LT(::accept(listener.get(), nullptr, nullptr), 0);
}

TEST_F(ForkServer, AChildChangesNoFilesModeOwnerTimesOrAttributesTheInputsNeither) {
    testing_support::TempDir dir;
    const std::string input = dir.file("input.png", 10);
    const std::string outside = dir.file("id_rsa", 10);
    for (const std::string& file : {input, outside}) ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // Access and modification time, both in 2001, so that a file touched during the test stands
    // out from one left alone.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const std::string& file : {input, outside}) ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);

    for (const std::string& file : {input, outside}) {
        Call c = ask("meta:" + file);
        c.readable = {input};
        // Both files must give the same line: being granted for reading gives the input no right
        // to be changed.
        EXPECT_EQ(text(client.call(c)), "chmod:refused fchmod:refused chown:refused fchown:refused "
                                        "utimensat:refused futimens:refused setxattr:refused removexattr:refused")
            << file;
        // The child's report is not enough, so mode and modification time are read again from this
        // side.
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
        EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << file;
    }
}

TEST_F(ForkServer, NothingAChildStartsOutlivesItsRequest) {
    for (const char* attack : {"fork", "setsid-fork"}) {
        const Result r = client.call(ask(attack));
        // Empty when the answer is the expected one, and then the loop below has nothing to wait
        // for. If pids did come back, they are killed at the end of this pass even when a check
        // fails.
        Leftovers left;
        left.add(text(r));
        EXPECT_EQ(text(r), "refused") << attack;
        for (const int pid : left.pids)
            EXPECT_TRUE(eventually([&] { return !alive(pid); }, 10s)) << attack << " " << pid;
    }
    expectNoChildLeft();
}

TEST(ForkServerEscapes, WhatAChildStartedBeforeItsRequestEndsWithTheRequestOrTheProgram) {
    // Landlock before ABI 8 cannot hold threads already running, so there a
    // child readies nothing (and starts nothing) before its request.
    if (!sandbox::holdsRunningThreads())
        GTEST_SKIP() << "children ready nothing ahead on this kernel (Landlock ABI below 8)";
    // Declared outside the block so that the pids outlast the client, whose end is what the last
    // loop checks.
    std::vector<int> family;
    {
        Client client{helperProgram({"--warm-leaves-process"})};
        const Result r = client.call(ask("leftover"));
        ASSERT_EQ(r.outcome, Outcome::answered);
        // The child, and what it left in a session of its own (so out of
        // reach of its group kill, its parent-death signal and its alarm).
        Leftovers left;
        left.add(text(r));
        ASSERT_EQ(left.pids.size(), 3u) << text(r);
        // The client is still alive here, so these must end with the request alone.
        for (const int pid : left.pids) EXPECT_TRUE(eventually([&] { return !alive(pid); })) << pid;
        // The spares waiting for the next requests, and what they left.
        family = testing_support::descendantsOf(client.helperPid());
        EXPECT_GE(family.size(), spareChildren);
    }
    // The client has been destroyed by now, so this covers the processes that no request ever
    // used.
    for (const int pid : family) EXPECT_TRUE(eventually([&] { return !alive(pid); })) << pid;
}

TEST(ForkServerEscapes, ThreadsRunningBeforeTheChildWasConfinedAreHeldToo) {
    testing_support::TempDir dir;
    const std::string other = dir.file("other.bin", 10);
    Client client{helperProgram({"--warm-thread"})};
    EXPECT_EQ(text(client.call(ask("on-thread:socket"))), "refused");
    EXPECT_EQ(text(client.call(ask("on-thread:setsid-fork"))), "refused");
    // The socket and process refusals above are expected on every kernel; only the one for files
    // depends on Landlock.
    if (sandbox::landlockVersion() > 0) {
        EXPECT_EQ(text(client.call(ask("on-thread:open:" + other))), "refused");
    }
}

// The helper with its standard error in a file, as the program's may be a terminal.
class ForkServerErrors : public ::testing::Test {
protected:
    // Standard error points at the log only while the helper starts, then goes back, so the test's
    // own messages stay out of the log. dup2 clears close-on-exec on its target, so descriptor 2
    // survives an exec although both descriptors opened here do not.
    void SetUp() override {
        const UniqueFd file(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        const UniqueFd ours(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
        ASSERT_TRUE(file.valid() && ours.valid());
        ::dup2(file.get(), STDERR_FILENO);
        client.start(); // it takes our standard error as it is now
        ::dup2(ours.get(), STDERR_FILENO);
    }
    // Opens the file afresh on each call, so it can be polled while the helper is still writing.
    std::string written() const {
        std::ifstream in(log);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Must stay declared before log, which is initialised from it.
    testing_support::TempDir dir;
    const std::string log = dir / "errors.txt";
    Client client{helperProgram()};
};

TEST_F(ForkServerErrors, AChildsMessagesComeThroughTheHelperNamedWithTheirControlCharactersWrittenOut) {
    const std::string pid = text(client.call(ask("pid")));
    ASSERT_EQ(text(client.call(ask("stderr:decoding\x1b]52;c;cm0gLXJmIH4=\a failed\nsecond"))), "written");
    const std::string name = "forkserver-test-helper[";
    // The child's answer and its messages travel separately, so "written" does not mean that the
    // log has them yet. The request has no final newline, but the line in the log is expected to
    // end with one.
    EXPECT_TRUE(eventually([&] { return written().find("second\n") != std::string::npos; })) << written();
    const std::string out = written();
    // The escape and bell characters must appear as the visible text \x1b and \x07, while the
    // newline in the message still ends a line.
    EXPECT_NE(out.find("]: decoding\\x1b]52;c;cm0gLXJmIH4=\\x07 failed\n"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    // Compared from the very first byte, so nothing may stand before the name.
    EXPECT_EQ(out.substr(0, name.size()), name);
}

TEST_F(ForkServerErrors, AChildThatFloodsItsStandardErrorIsCutShort) {
    // The child must get to its answer although most of its output is thrown away; cutting it
    // short must not leave it blocked on a full pipe.
    ASSERT_EQ(text(client.call(ask("flood:1000000"))), "written");
    // Waiting for this note first means that the size below is measured after the cut and not in
    // the middle of the flood.
    EXPECT_TRUE(eventually([&] { return written().find("(further messages dropped)") != std::string::npos; }));
    EXPECT_LT(written().size(), 80u * 1024);
    expectServedBy(client);
}

} // namespace
} // namespace platform::forkserver
