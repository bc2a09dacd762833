/*
 * Tests the ways work is run: a serial queue with one thread, a pool of workers, a stoppable
 * sleep, and a main queue driven by hand on a fake clock. Results are read only after sync,
 * waitIdle or a destructor has made sure the work is over. Tests that depend on several threads
 * use latches in place of delays, and the main queue tests advance the fake clock, so their order
 * does not hang on machine speed.
 */
#include "Platform/Dispatch.h"
#include "Platform/Log.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <latch>
#include <mutex>
#include <set>

using namespace std::chrono_literals;
using platform::ManualMainQueue;

namespace {

TEST(ThreadNames, AreCutToFifteenBytesOnACharacterBoundary) {
    EXPECT_EQ(platform::threadName("user-data"), "user-data");
    EXPECT_EQ(platform::threadName("thumb.cloud.10xyz"), "thumb.cloud.10x");
    // "é" is two bytes; byte 15 would split it.
    EXPECT_EQ(platform::threadName("content.indexé"), "content.index\xc3\xa9");
    // Here 14 bytes come before the two-byte character, which would take bytes 15 and 16. It is
    // dropped whole, and the name ends up one byte shorter than the limit.
    EXPECT_EQ(platform::threadName("content.indexxé"), "content.indexx");
}

TEST(SerialQueue, RunsInOrderOnItsNamedLowPriorityThread) {
    std::vector<int> order;
    std::string name;
    // Lies outside the range of nice values, so the check at the end fails if the task never
    // stored one.
    int nice = -100;
    {
        platform::SerialQueue q("user-data", platform::Priority::background);
        for (int i = 0; i < 100; ++i) q.post([&order, i] { order.push_back(i); });
        q.post([&] {
            name = platform::currentThreadName();
            // On Linux each thread has its own nice value, and passing the thread's id reads that
            // one and not the main thread's.
            nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
        });
        // sync hands the caller the result of the work, or its exception, and the queue can still
        // be used after a throw.
        EXPECT_EQ(q.sync([] { return 42; }), 42);
        EXPECT_THROW(q.sync([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
        q.post([&order] { order.push_back(100); }); // still run by the destructor
    }
    ASSERT_EQ(order.size(), 101u);
    // The destructor has joined the thread, so the vector can be read without a lock. Index 100
    // holds the last task, posted just before the scope ended.
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(name, "user-data");
    EXPECT_GE(nice, platform::niceValue(platform::Priority::background));
}

TEST(SerialQueue, ThrowingWorkIsLoggedAndTheQueueGoesOn) {
    platform::log::Capture capture;
    platform::SerialQueue q("q");
    std::atomic<bool> after = false;
    q.post([] { throw std::runtime_error("disk full"); });
    q.post([&] { after = true; });
    // Waits for both tasks, so that the flag and the captured log line are final when they are
    // read.
    q.waitIdle();
    EXPECT_TRUE(after);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].text, "q: task failed: disk full");
}

TEST(WorkerPool, RunsTasksConcurrentlyOnNamedThreads) {
    platform::WorkerPool pool("thumb.disk", 3);
    std::latch allThree(3);
    std::mutex lock;
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i)
        pool.post([&](std::stop_token) {
            {
                std::lock_guard g(lock);
                names.insert(platform::currentThreadName());
            }
            allThree.arrive_and_wait(); // only returns when three run at once
        });
    // The latch, mutex and set are declared after the pool and so are destroyed before it. The
    // tasks refer to them and must be finished by then.
    pool.waitIdle();
    EXPECT_EQ(names, (std::set<std::string>{"thumb.disk.0", "thumb.disk.1", "thumb.disk.2"}));
}

TEST(WorkerPool, DestructionStopsRunningTasksAndDropsQueuedOnes) {
    std::atomic<int> started = 0, stopped = 0, ranQueued = 0;
    {
        platform::WorkerPool pool("p", 2);
        std::latch running(2);
        for (int i = 0; i < 2; ++i)
            pool.post([&](std::stop_token stop) {
                ++started;
                running.count_down();
                std::mutex m;
                std::condition_variable_any cv;
                std::unique_lock lock(m);
                // The predicate is always false, so only the stop request from the pool's
                // destructor can end this wait.
                cv.wait(lock, stop, [] { return false; }); // works until stopped
                ++stopped;
            });
        for (int i = 0; i < 10; ++i) pool.post([&](std::stop_token) { ++ranQueued; });
        running.wait();
        // Both workers are held by the first two tasks, so the ten posted after them must still be
        // queued.
        EXPECT_EQ(pool.pending(), 10u);
        EXPECT_EQ(pool.cancelPending(), 10u);
        // These five are left in the queue when the scope ends; the destructor has to drop them,
        // not run them.
        for (int i = 0; i < 5; ++i) pool.post([&](std::stop_token) { ++ranQueued; });
    }
    EXPECT_EQ(started, 2);
    EXPECT_EQ(stopped, 2);
    EXPECT_EQ(ranQueued, 0);
}

TEST(SleepFor, EndsEarlyOnAStopRequest) {
    std::stop_source stop;
    // True means that the full time passed, false that a stop cut it short.
    EXPECT_TRUE(platform::sleepFor(stop.get_token(), 1ms));
    // Stopped once this thread is asleep.
    const auto tid = static_cast<long>(::syscall(SYS_gettid));
    std::jthread stopper([&] {
        testing_support::eventually([&] {
            std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
            const std::string text((std::istreambuf_iterator<char>(stat)), {});
            const auto close = text.rfind(')');
            // The thread's name stands in parentheses and may contain some itself, so the last one
            // marks its end. The state letter follows after a space, and S means sleeping.
            return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
        });
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::sleepFor(stop.get_token(), 60s));
    // Half of the requested sleep is a wide margin for a slow machine, yet still shows that the
    // stop ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_FALSE(platform::sleepFor(stop.get_token(), 60s)); // already stopped
}

TEST(ManualMainQueue, RunsPostsDelaysAndTimersOnTheFakeClock) {
    platform::FakeClock clock;
    ManualMainQueue main(clock);
    std::vector<std::string> log;
    main.post([&] { log.push_back("a"); });
    main.postAfter(500ms, [&] { log.push_back("late"); });
    // The id that postAfter returns is what cancel takes further down.
    const auto cancelled = main.postAfter(100ms, [&] { log.push_back("never"); });
    int ticks = 0;
    const auto timer = main.repeat(200ms, [&] {
        ++ticks;
        log.push_back("tick");
    });
    main.post([&] {
        log.push_back("b");
        main.post([&] { log.push_back("c"); }); // posted while running: same round
    });
    main.cancel(cancelled);

    // Only a, b and c are due at time 0; the delayed entries and the timer wait for the clock to
    // move.
    EXPECT_EQ(main.runReady(), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(main.advance(499ms), 2u); // ticks at 200 and 400
    EXPECT_EQ(main.advance(1ms), 1u);   // "late" at 500
    EXPECT_EQ(log.back(), "late");
    // The clock goes from 500 to 600 ms, which brings the third tick.
    main.advance(100ms);
    EXPECT_EQ(ticks, 3);
    main.cancel(timer);
    // Cancelling a timer that is already cancelled does no harm.
    main.cancel(timer);
    main.advance(10s);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(main.pendingCount(), 0u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "never"), 0);
}

TEST(Clocks, FakeClockMovesOnlyWhenToldAndKnowsTheReferenceDate) {
    platform::FakeClock clock(platform::Clock::fromReference(1000.0));
    const auto mono = clock.monotonicNow();
    EXPECT_DOUBLE_EQ(clock.referenceNow(), 1000.0);
    clock.advance(1500ms);
    EXPECT_DOUBLE_EQ(clock.referenceNow(), 1001.5);
    EXPECT_EQ(clock.monotonicNow() - mono, 1500ms);
    // Setting the wall clock back must leave the monotonic clock alone, so measured intervals stay
    // right.
    clock.setWall(platform::Clock::fromReference(0.0)); // the user sets the time back
    EXPECT_EQ(clock.monotonicNow() - mono, 1500ms);
    // Ties the two scales together: 978307200 seconds of Unix time is reference time 0.
    EXPECT_NEAR(platform::Clock::toReference(std::chrono::system_clock::from_time_t(978307200)), 0.0, 1e-6);
    EXPECT_GT(platform::systemClock().referenceNow(), 7e8); // after 2023
}

} // namespace
