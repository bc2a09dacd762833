/*
 * Checks the fetching of cloud files: a request settles for 350 ms, then a download runs on its
 * own thread, and its result comes back through the main queue as an arrival or a failure. The
 * tests move a fake clock by hand, so settling and the slow notice take no real time, and they
 * hold each download until they release it. Only the download threads run in real time, so a test
 * waits for a start before it acts on it and pumps the main queue until the result is in.
 * Callbacks append to one list of events, which is compared in order.
 */
#include "VitrineCore/FullView.h"

#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace vitrine;
using namespace std::chrono_literals;

namespace {

// Downloads that end only when the test lets them, with the outcome it sets.
class Downloads {
public:
    // The returned function keeps a pointer to this object and runs on download threads, so the
    // object must outlive them. It notes the path before it waits, which lets waitStarted see a
    // download that is still held.
    FullFetch::Fetch step() {
        return [this](const std::string& path, std::stop_token cancel) -> std::optional<Error> {
            std::unique_lock guard(lock_);
            started_.push_back(path);
            changed_.notify_all();
            const auto released = [&] { return released_.contains(path); };
            if (honourCancel) changed_.wait(guard, cancel, released); // woken by the stop itself
            else changed_.wait(guard, released);
            // Reached only when a stop ended the wait. If the path was released as well, the
            // outcome set by release counts.
            if (!released_.contains(path)) return Error("cancelled");
            const auto it = errors_.find(path);
            if (it == errors_.end()) return std::nullopt;
            return Error(it->second);
        };
    }
    // A release stays in force: a later download of the same path ends at once with the same
    // outcome. Tests that need to hold a download again use a new path.
    void release(const std::string& path, std::optional<std::string> error = std::nullopt) {
        std::lock_guard guard(lock_);
        if (error) errors_[path] = *error;
        released_.insert(path);
        changed_.notify_all();
    }
    std::vector<std::string> started() {
        std::lock_guard guard(lock_);
        return started_;
    }
    // Waits in real time, at most five seconds, and returns false when they run out. The count
    // covers all downloads since the test began.
    bool waitStarted(std::size_t count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 5s, [&] { return started_.size() >= count; });
    }

    // False makes a download ignore the stop request and run until released. Set it before the
    // fetch starts, because download threads read it and release or waitStarted do not change it.
    bool honourCancel = false;

private:
    std::mutex lock_;
    std::condition_variable_any changed_;
    std::vector<std::string> started_;
    std::set<std::string> released_;
    std::map<std::string, std::string> errors_;
};

class FakeNetwork : public platform::NetworkMonitor {
public:
    void start(Handler h) override { handler = std::move(h); }
    void stop() override { handler = nullptr; }
    // Calls the handler directly on the caller's thread. The fetcher acts on the news only when
    // the main queue runs, so tests call runReady or advance afterwards.
    void report(bool up) { if (handler) handler(up); }
    Handler handler;
};

Item item(const std::string& path) {
    Item i;
    i.path = path;
    i.cloud = true;
    return i;
}

struct Event {
    std::string what;
    std::string path;
    // For arrivals "current" or "stale", for failures the message, for slow notices empty.
    std::string detail;
    bool operator==(const Event&) const = default;
    friend void PrintTo(const Event& e, std::ostream* os) { *os << e.what << " " << e.path << " " << e.detail; }
};

class FullFetchTest : public ::testing::Test {
protected:
    FullFetchTest() : main(clock), fetcher(main, &network) {
        fetcher.fetch = downloads.step();
        fetcher.isOnDisk = [this](const std::string& path) { return onDisk.contains(path); };
        fetcher.onArrived = [this](const Item& i, bool current) {
            events.push_back({"arrived", i.path, current ? "current" : "stale"});
        };
        fetcher.onFailed = [this](const Item& i, const std::string& message) { events.push_back({"failed", i.path, message}); };
        fetcher.onSlow = [this](const Item& i) { events.push_back({"slow", i.path, ""}); };
    }
    ~FullFetchTest() override {
        // Downloads still waiting end so the fetcher can join them.
        for (const auto& path : downloads.started()) downloads.release(path);
    }

    // Runs the main queue until `count` events have come (results arrive
    // from download threads).
    bool pumpUntil(std::size_t count) {
        return testing_support::eventually([&] {
            main.runReady();
            return events.size() >= count;
        });
    }
    // Runs the main queue until a download thread's result ran on it, whether
    // or not it reported anything.
    bool pumpResult() {
        // Needed where a result is expected to be dropped: no event will come, so the only sign is
        // that the main queue ran something.
        return testing_support::eventually([&] { return main.runReady() > 0; });
    }

    platform::FakeClock clock;
    platform::ManualMainQueue main;
    FakeNetwork network;
    Downloads downloads;
    std::set<std::string> onDisk;
    std::vector<Event> events;
    // Declared last, so it is destroyed first, while the queue, the network and the lists its
    // callbacks use still exist.
    FullFetch fetcher;
};

TEST_F(FullFetchTest, ARequestSupersededWhileSettlingNeverDownloads) {
    fetcher.start(item("/a"));
    main.advance(300ms);
    fetcher.start(item("/b"));
    // 600 ms after the first request but only 300 ms after the second. Each request starts its own
    // 350 ms, so /b begins at 650 ms and /a not at all.
    main.advance(300ms);
    EXPECT_TRUE(downloads.started().empty());
    main.advance(50ms);
    ASSERT_TRUE(downloads.waitStarted(1));
    downloads.release("/b");
    ASSERT_TRUE(pumpUntil(1));
    EXPECT_EQ(downloads.started(), std::vector<std::string>{"/b"});
    EXPECT_EQ(events, (std::vector<Event>{{"arrived", "/b", "current"}}));
    EXPECT_FALSE(fetcher.wanted());
}

TEST_F(FullFetchTest, AStaleArrivalIsReportedOnlyWhenTheFileIsHere) {
    // Both passes replace a by b while a is downloading. In the first, a lands on disk and is
    // reported as stale; in the second it fails and is not there, so only b is reported.
    for (const bool here : {true, false}) {
        events.clear();
        const std::string a = here ? "/a1" : "/a2", b = here ? "/b1" : "/b2";
        fetcher.start(item(a));
        main.advance(350ms);
        // Started downloads add up over both passes: 1 and 2 in the first, 3 and 4 in the second.
        ASSERT_TRUE(downloads.waitStarted(here ? 1 : 3));
        fetcher.start(item(b));
        main.advance(350ms);
        ASSERT_TRUE(downloads.waitStarted(here ? 2 : 4));
        if (here) onDisk.insert(a);
        downloads.release(a, here ? std::nullopt : std::optional<std::string>("timed out"));
        // One at a time, so the order of the reports is known.
        if (here) ASSERT_TRUE(pumpUntil(1));
        else ASSERT_TRUE(pumpResult());
        downloads.release(b);
        ASSERT_TRUE(pumpUntil(here ? 2 : 1));
        std::vector<Event> expected;
        if (here) expected.push_back({"arrived", a, "stale"});
        expected.push_back({"arrived", b, "current"});
        EXPECT_EQ(events, expected) << here;
    }
}

TEST_F(FullFetchTest, ASlowDownloadIsNoticedOnceAndStillArrives) {
    fetcher.start(item("/slow"));
    main.advance(350ms);
    ASSERT_TRUE(downloads.waitStarted(1));
    // The notice is due 45 s after the download starts, so 44.9 s bring nothing and the next 100
    // ms bring it.
    main.advance(44900ms);
    EXPECT_TRUE(events.empty());
    main.advance(100ms);
    EXPECT_EQ(events, (std::vector<Event>{{"slow", "/slow", ""}}));
    main.advance(5s);
    downloads.release("/slow");
    ASSERT_TRUE(pumpUntil(2));
    EXPECT_EQ(events.back(), (Event{"arrived", "/slow", "current"}));
    // Well over another 45 s pass, and neither a second notice nor anything else is added after
    // the arrival.
    main.advance(100s);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(FullFetchTest, ErrorsOfTheCurrentFetch) {
    // A failed read of a file that is here anyway counts as its arrival.
    fetcher.start(item("/here"));
    main.advance(350ms);
    ASSERT_TRUE(downloads.waitStarted(1));
    // Put on disk before the release, so the file is already there when the error is handled.
    onDisk.insert("/here");
    downloads.release("/here", "read failed");
    ASSERT_TRUE(pumpUntil(1));
    EXPECT_EQ(events.back(), (Event{"arrived", "/here", "current"}));

    fetcher.start(item("/gone"));
    main.advance(350ms);
    ASSERT_TRUE(downloads.waitStarted(2));
    downloads.release("/gone", "The file couldn\u2019t be downloaded.");
    ASSERT_TRUE(pumpUntil(2));
    EXPECT_EQ(events.back(), (Event{"failed", "/gone", "The file couldn\u2019t be downloaded."}));
    // The slow notice died with the fetch.
    main.advance(60s);
    // 60 s is longer than the 45 s after which a running download would be called slow.
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(FullFetchTest, OfflineFailsAtOnceWithoutDownloading) {
    network.report(false);
    main.runReady();
    EXPECT_FALSE(fetcher.networkUp());
    fetcher.start(item("/a"));
    // Checked without moving the clock or running the queue: the failure is reported inside start
    // itself, with no settling time.
    EXPECT_EQ(events, (std::vector<Event>{{"failed", "/a", "No internet connection"}}));
    main.advance(1s);
    EXPECT_TRUE(downloads.started().empty());

    // Coming back starts nothing by itself.
    network.report(true);
    // Long enough for a settling request to begin, which shows that the failed one was not kept
    // for later.
    main.advance(1s);
    EXPECT_TRUE(downloads.started().empty());
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(FullFetchTest, TheNetworkGoingDownDuringADownloadFailsIt) {
    fetcher.start(item("/a"));
    main.advance(350ms);
    ASSERT_TRUE(downloads.waitStarted(1));
    network.report(false);
    main.runReady();
    EXPECT_EQ(events, (std::vector<Event>{{"failed", "/a", "No internet connection"}}));
    // Its late result is stale; the file is not here, so nothing is said.
    downloads.release("/a");
    ASSERT_TRUE(pumpResult());
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(FullFetchTest, CancelStopsTheDownloadAndDropsItsFailure) {
    // The download now ends through the stop request alone, since the test does not release it.
    // Its "cancelled" error arrives when nothing is wanted any more and is dropped.
    downloads.honourCancel = true;
    fetcher.start(item("/a"));
    main.advance(350ms);
    ASSERT_TRUE(downloads.waitStarted(1));
    fetcher.cancel();
    ASSERT_TRUE(pumpResult()); // the cancelled download's failure
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(fetcher.wanted());
}

TEST(FullFetchDefaults, UnknownPathsCountAsOnDisk) {
    platform::FakeClock clock;
    platform::ManualMainQueue main(clock);
    FullFetch fetcher(main);
    EXPECT_TRUE(fetcher.isOnDisk("/no/such/file"));
    // This fetcher was given no network monitor, and the network then counts as up.
    EXPECT_TRUE(fetcher.networkUp());
    EXPECT_EQ(FullFetch::offlineMessage, "No internet connection");
}

} // namespace
