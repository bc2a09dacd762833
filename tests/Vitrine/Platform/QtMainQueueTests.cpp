/*
 * Drives QtMainQueue through a live Qt event loop and checks thread, order, delay and
 * cancellation. Work is queued first, sometimes from a second thread, and QTest::qWaitFor then
 * pumps events on the test thread while callbacks record themselves in captured locals. To show
 * that something did not run, the tests schedule a later timer and wait for that one, because a
 * dropped callback gives no sign of its own.
 */
#include "Vitrine/Platform/QtMainQueue.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace quorvane;
using namespace std::chrono_literals;

TEST(QtMainQueue, WorkFromAnyThreadRunsOnTheGuiThreadInOrder) {
    QtMainQueue queue;
    std::vector<int> ran;
    // Atomic because a callback on the wrong thread would write it while the test thread may be
    // reading it.
    std::atomic<bool> onGui = true;
    const auto gui = std::this_thread::get_id();
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            queue.post([&, i] {
                onGui = onGui && std::this_thread::get_id() == gui;
                ran.push_back(i);
            });
    });
    // Joining first means the three posts are already queued when the loop starts, so their order
    // cannot depend on how the threads interleave.
    worker.join();
    EXPECT_TRUE(ran.empty()); // nothing runs before the event loop does
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == 3; }, 5000));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(onGui);
}

TEST(QtMainQueue, TimersFireInDueOrderAndCancelledOnesNever) {
    QtMainQueue queue;
    std::vector<std::string> ran;
    queue.postAfter(60ms, [&] { ran.push_back("late"); });
    queue.postAfter(10ms, [&] { ran.push_back("early"); });
    const auto dropped = queue.postAfter(20ms, [&] { ran.push_back("cancelled"); });
    queue.cancel(dropped);
    queue.cancel(dropped); // twice, and an unknown id: nothing
    queue.cancel(12345);
    // Scheduled and cancelled from another thread before it starts.
    std::thread([&] { queue.cancel(queue.postAfter(5ms, [&] { ran.push_back("cancelled elsewhere"); })); }).join();
    // Due after both cancelled timers (5 ms and 20 ms), so a failed cancel would have put its text
    // into the list by now.
    queue.postAfter(90ms, [&] { ran.push_back("sentinel"); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == 3; }, 5000));
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "late", "sentinel"}));
}

TEST(QtMainQueue, RepeatsUntilCancelledFromInside) {
    QtMainQueue queue;
    int runs = 0;
    // Declared before the call so that the callback can capture it by reference; ticks need the
    // event loop, so the id is assigned before the first one reads it.
    platform::MainQueue::TimerId id = 0;
    bool sentinel = false;
    id = queue.repeat(5ms, [&] {
        if (++runs < 3) return;
        queue.cancel(id);
        // 40 ms spans eight periods of 5 ms, so a repeat that survived its own cancel would push
        // runs past 3.
        queue.postAfter(40ms, [&] { sentinel = true; });
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return sentinel; }, 5000));
    EXPECT_EQ(runs, 3);
}

TEST(QtMainQueue, PendingWorkIsDroppedWithTheQueue) {
    bool ran = false;
    {
        QtMainQueue queue;
        queue.post([&] { ran = true; });
        queue.postAfter(1ms, [&] { ran = true; });
    }
    // Work posted later on another queue runs after anything that was due.
    QtMainQueue other;
    bool sentinel = false;
    other.postAfter(20ms, [&] { sentinel = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return sentinel; }, 5000));
    EXPECT_FALSE(ran);
}

TEST(QtMainQueue, PostsFromAnyThreadRunInOrderOnTheMainThread) {
    QtMainQueue queue;
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> ran;
    bool allOnMain = true;
    std::thread other([&] {
        for (int i = 0; i < 100; ++i)
            queue.post([&, i] {
                ran.push_back(i);
                allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
            });
    });
    other.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 100; }, 30'000));
    EXPECT_TRUE(allOnMain);
    // The numbers 0 to 99 are posted once each, so 100 sorted entries mean none was lost or
    // overtaken.
    EXPECT_TRUE(std::ranges::is_sorted(ran));
}

TEST(QtMainQueue, TimersWaitTheirDelayAndStopWhenCancelled) {
    QtMainQueue queue;
    // Taken before scheduling, so the measured wait includes the full delay. Only the lower bound
    // of 40 ms is checked, as a busy machine may fire late.
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration waited{};
    int once = 0, cancelledHere = 0, cancelledElsewhere = 0, repeats = 0;
    bool last = false;

    queue.postAfter(40ms, [&] {
        ++once;
        waited = std::chrono::steady_clock::now() - start;
    });
    queue.cancel(queue.postAfter(10ms, [&] { ++cancelledHere; }));
    const auto elsewhere = queue.postAfter(10ms, [&] { ++cancelledElsewhere; });
    std::thread([&] { queue.cancel(elsewhere); }).join();
    platform::MainQueue::TimerId every = 0;
    every = queue.repeat(5ms, [&] {
        if (++repeats == 3) queue.cancel(every); // from inside its own tick
    });
    // Well past the 10 ms and 40 ms timers, and long enough for about thirty 5 ms ticks if the
    // cancel at the third had not held.
    queue.postAfter(150ms, [&] { last = true; });

    ASSERT_TRUE(QTest::qWaitFor([&] { return last; }, 30'000));
    EXPECT_EQ(once, 1);
    EXPECT_GE(waited, 40ms);
    EXPECT_EQ(cancelledHere + cancelledElsewhere, 0);
    EXPECT_EQ(repeats, 3);
}
