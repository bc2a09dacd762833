#include "VitrineCore/Thumbnails/CloudRequests.h"
#include "VitrineCore/Thumbnails/FailureMemory.h"
#include "VitrineCore/Thumbnails/ThumbnailPlan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

using namespace vitrine;

namespace {

TEST(FailureMemory, WantsWaitTenMinutesFromTheLatestFailurePassesForTheRun) {
    FailureMemory memory;
    memory.record(1, 1000);
    EXPECT_TRUE(memory.blocks(1, 1000));
    EXPECT_TRUE(memory.blocks(1, 1599.9));
    EXPECT_FALSE(memory.blocks(1, 1600));
    EXPECT_TRUE(memory.holds(1)); // at any age
    EXPECT_FALSE(memory.blocks(2, 1000));
    EXPECT_FALSE(memory.holds(2));
    memory.record(1, 1500); // failed again: the wait starts anew
    EXPECT_TRUE(memory.blocks(1, 1600));
    EXPECT_FALSE(memory.blocks(1, 2100));
}

TEST(CloudRequests, NewerPlansAndTheEndCancelWhatTheyDropOnce) {
    CloudRequests requests;
    std::vector<int> cancelled;
    const auto handle = [&](int n) { return [&cancelled, n] { cancelled.push_back(n); }; };
    EXPECT_FALSE(requests.enter(1, handle(1)));
    EXPECT_FALSE(requests.enter(2, handle(2)));
    for (auto& c : requests.keepOnly({2})) c();
    EXPECT_EQ(cancelled, std::vector<int>{1});
    EXPECT_TRUE(requests.finish(1));  // its render returns cancelled, once
    EXPECT_FALSE(requests.finish(1)); // a later render of the key is not
    EXPECT_FALSE(requests.finish(2));

    EXPECT_FALSE(requests.enter(3, handle(3)));
    for (auto& c : requests.stop()) c();
    EXPECT_EQ(cancelled, (std::vector<int>{1, 3}));
    // A request made while the service goes is handed back to be cancelled
    // at once, or the render would hold up the join.
    auto late = requests.enter(4, handle(4));
    ASSERT_TRUE(late);
    late();
    EXPECT_EQ(cancelled, (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(requests.finish(4));
}

Item item(int n, bool cloud = false) {
    Item it;
    it.path = "/p/" + std::to_string(n);
    it.size = n;
    it.cloud = cloud;
    return it;
}

TEST(ThumbnailPlan, RoutesByEntryThenFailureMemoryInThePlansOrder) {
    using Status = std::optional<ThumbCache::Status>;
    constexpr std::int32_t launched = 5000, unixNow = 9000;
    const Status noEntry{}, okEntry = ThumbCache::Status{ThumbCache::ok, 100},
                 failedNow = ThumbCache::Status{ThumbCache::none, 8700},  // in this run, 300 s ago
                 failedLong = ThumbCache::Status{ThumbCache::none, 8000}, // in this run, 1000 s ago
                 failedBefore = ThumbCache::Status{ThumbCache::none, 10}, // an earlier run
                 evicted = ThumbCache::Status{ThumbCache::evicted, 100};
    struct Case {
        Item item;
        Status entry;
        bool remembered; // a failure 10 s ago in memory
        bool busy;       // in flight or in memory
        const char* route;
    };
    const Case cases[] = {
        {item(1), okEntry, true, false, "disk"},             // a present thumbnail wins over a failure
        {item(2, true), okEntry, false, false, "disk"},      // online-only or not
        {item(3), okEntry, false, true, ""},
        {item(4), failedLong, false, false, ""},             // local: for the whole run
        {item(5, true), failedNow, false, false, ""},
        {item(6, true), failedLong, false, false, "cloud"},  // online-only: tried again
        {item(7), failedBefore, false, false, "local"},      // once in each run
        {item(8), failedBefore, true, false, ""},            // unless the memory holds it
        {item(9), evicted, true, false, ""},
        {item(10), evicted, false, false, "local"},
        {item(11), noEntry, false, false, "local"},
        {item(12, true), noEntry, false, false, "cloud"},
    };
    std::vector<Item> plan;
    std::vector<std::int64_t> keys;
    std::vector<Status> entries;
    FailureMemory memory;
    std::unordered_set<std::int64_t> busy;
    for (const auto& c : cases) {
        plan.push_back(c.item);
        keys.push_back(c.item.thumbKey());
        entries.push_back(c.entry);
        if (c.remembered) memory.record(keys.back(), 990);
        if (c.busy) busy.insert(keys.back());
    }
    const auto routed = planOnDemand(plan, keys, entries, [&](std::int64_t key) { return busy.contains(key); },
                                     memory, PlanTime{1000, unixNow, launched});
    const auto pathsOf = [](const std::vector<Item>& list) {
        std::vector<std::string> out;
        for (const auto& i : list) out.push_back(i.path);
        return out;
    };
    std::vector<std::string> disk, local, cloud, left;
    for (const auto& c : cases) {
        const std::string route = c.route;
        (route == "disk" ? disk : route == "local" ? local : route == "cloud" ? cloud : left).push_back(c.item.path);
    }
    EXPECT_EQ(pathsOf(routed.disk), disk);
    EXPECT_EQ(pathsOf(routed.local), local);
    EXPECT_EQ(pathsOf(routed.cloud), cloud);
}

} // namespace
