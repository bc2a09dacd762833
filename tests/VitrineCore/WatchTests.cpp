#include "VitrineCore/Watch.h"

#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace std::chrono_literals;
using namespace vitrine;
using platform::FileEventStream;
using platform::ManualMainQueue;
namespace fs = std::filesystem;

namespace {

// Streams the test fires by hand; a stopped one fires no more, as the real one.
struct FakeStreams {
    struct State {
        std::vector<std::string> paths;
        FileEventStream::Handler onEvents;
        bool live = true;
    };
    struct Stream final : FileEventStream {
        std::shared_ptr<State> state;
        void stop() override { state->live = false; }
        ~Stream() override { state->live = false; }
    };
    std::vector<std::shared_ptr<State>> made;

    FolderWatcher::StreamFactory factory() {
        return [this](const std::vector<std::string>& paths, FileEventStream::Handler onEvents) {
            auto stream = std::make_unique<Stream>();
            stream->state = std::make_shared<State>(State{paths, std::move(onEvents)});
            made.push_back(stream->state);
            return stream;
        };
    }
    void fire(std::size_t i) {
        if (made.at(i)->live) made[i]->onEvents();
    }
};

class WatchTest : public ::testing::Test {
protected:
    platform::FakeClock clock;
    ManualMainQueue main{clock};
    FakeStreams streams;
    std::vector<platform::Clock::MonoTime> calls;
    std::unique_ptr<FolderWatcher> watcher = std::make_unique<FolderWatcher>(
        30.0, [this] { calls.push_back(clock.monotonicNow()); }, main, clock, streams.factory());
};

TEST_F(WatchTest, TheFirstChangeReportsAtOnceAndABurstOnceMoreAtTheIntervalsEnd) {
    const auto start = clock.monotonicNow();
    watcher->watch({"/home/u/Desktop", "/home/u/Documents"});
    ASSERT_EQ(streams.made.size(), 1u);
    EXPECT_EQ(streams.made[0]->paths, (std::vector<std::string>{"/home/u/Desktop", "/home/u/Documents"}));

    streams.fire(0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], start);

    for (int i = 0; i < 10; ++i) {
        main.advance(2s);
        streams.fire(0);
    }
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(watcher->isPending());
    main.advance(9s); // 29 s after the report
    EXPECT_EQ(calls.size(), 1u);
    main.advance(1s);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], start + 30s);
    EXPECT_FALSE(watcher->isPending());
    main.advance(10min);
    EXPECT_EQ(calls.size(), 2u);

    // After a quiet time the next change is reported at once again.
    streams.fire(0);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2], start + 30s + 10min);
}

TEST_F(WatchTest, WatchingAgainReplacesTheStreamAndAnEmptyListStops) {
    watcher->watch({"/a"});
    watcher->watch({"/b"});
    ASSERT_EQ(streams.made.size(), 2u);
    EXPECT_FALSE(streams.made[0]->live);
    streams.fire(0);
    EXPECT_TRUE(calls.empty());
    streams.fire(1);
    EXPECT_EQ(calls.size(), 1u);

    watcher->watch({});
    EXPECT_FALSE(watcher->isWatching());
    EXPECT_EQ(streams.made.size(), 2u);
    EXPECT_FALSE(streams.made[1]->live);
    main.advance(1h);
    streams.fire(1);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(WatchTest, TheIntervalSurvivesAChangeOfPaths) {
    watcher->watch({"/a"});
    streams.fire(0);
    watcher->watch({"/b"});
    main.advance(5s);
    streams.fire(1);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(watcher->isPending());
    main.advance(25s);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(WatchTest, AStoppedWatcherStillMakesTheCallAlreadyScheduled) {
    watcher->watch({"/a"});
    streams.fire(0);
    main.advance(1s);
    streams.fire(0);
    watcher->stop();
    EXPECT_FALSE(watcher->isWatching());
    main.advance(30s);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(WatchTest, AReleasedWatcherNeverCallsItsHandler) {
    watcher->watch({"/a"});
    streams.fire(0);
    main.advance(1s);
    streams.fire(0);
    ASSERT_EQ(main.pendingCount(), 1u);
    watcher.reset();
    EXPECT_FALSE(streams.made[0]->live);
    main.advance(1min);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(WatchTest, AStreamThatCannotBeMadeLeavesTheWatcherIdle) {
    FolderWatcher w(30.0, [] {}, main, clock, [](const auto&, auto) { return nullptr; });
    w.watch({"/a"});
    EXPECT_FALSE(w.isWatching());
}

TEST(WatchOnInotify, AFileInANewSubFolderCallsTheHandlerOnTheMainQueue) {
    testing_support::TempDir tmp;
    fs::create_directories(tmp / "Documents");
    platform::FakeClock clock;
    ManualMainQueue main(clock);
    const platform::InotifyStream* live = nullptr;
    int calls = 0;
    FolderWatcher watcher(
        0.0, [&] { ++calls; }, main, clock, [&](const std::vector<std::string>& paths, auto onEvents) {
            auto s = platform::InotifyStream::open(paths, main, std::move(onEvents), {10ms, 0, nullptr});
            live = s.get();
            return s;
        });
    watcher.watch({tmp / "Documents"});
    ASSERT_TRUE(watcher.isWatching());

    const auto waitFor = [&](auto done) {
        return testing_support::eventually([&] {
            main.runReady();
            return done();
        });
    };
    ASSERT_TRUE(waitFor([&] { return live->ready(); }));
    fs::create_directory(tmp / "Documents/Project");
    ASSERT_TRUE(waitFor([&] { return calls >= 1 && live->watchCount() == 2; }));
    const int before = calls;
    testing_support::writeBytes(tmp / "Documents/Project/cover.psd", "8BPS");
    EXPECT_TRUE(waitFor([&] { return calls > before; }));
}

} // namespace
