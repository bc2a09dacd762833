/*
 * Checks the main-thread queue against a real Qt event loop and real time: work posted from
 * another thread, single and repeating timers, and cancelling. Callbacks run only while the test
 * waits in the loop, so everything can be set up first.
 */
#include "Vitrine/Platform/EventLoopQueue.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(EventLoopQueue, PostsFromAnyThreadRunInOrderOnTheMainThread) {
    EventLoopQueue queue;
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
    // All hundred posts are queued before the loop runs. The list needs no lock, as only the
    // posted callbacks change it.
    other.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 100; }, 30'000));
    EXPECT_TRUE(allOnMain);
    EXPECT_TRUE(std::ranges::is_sorted(ran));
}

TEST(EventLoopQueue, TimersWaitTheirDelayAndStopWhenCancelled) {
    EventLoopQueue queue;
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
    // Joined before the loop starts, so the cancel is in before the timer can fire.
    std::thread([&] { queue.cancel(elsewhere); }).join();
    // Captured by reference, because the id is known only once repeat has returned.
    platform::MainQueue::TimerId every = 0;
    every = queue.repeat(5ms, [&] {
        if (++repeats == 3) queue.cancel(every); // from inside its own tick
    });
    // Late enough for a repeat that failed to stop to go well past three ticks.
    queue.postAfter(150ms, [&] { last = true; });

    ASSERT_TRUE(QTest::qWaitFor([&] { return last; }, 30'000));
    EXPECT_EQ(once, 1);
    EXPECT_GE(waited, 40ms);
    EXPECT_EQ(cancelledHere + cancelledElsewhere, 0);
    EXPECT_EQ(repeats, 3);
}

} // namespace
} // namespace quorvane
