#include "Platform/FileEvents.h"
#include "Platform/Log.h"

#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>

using namespace std::chrono_literals;
using platform::InotifyStream;
using platform::ManualMainQueue;
using testing_support::eventually;
using testing_support::TempDir;
using testing_support::writeBytes;
namespace fs = std::filesystem;

namespace {

class FileEventsTest : public ::testing::Test {
protected:
    TempDir tmp;
    platform::FakeClock clock;
    ManualMainQueue main{clock};
    int calls = 0;
    // Every change the stream read, with its batch, in order.
    std::mutex readLock;
    std::vector<std::pair<std::string, std::uint64_t>> read;

    std::function<void(const std::string&, std::uint64_t)> recordChanges() {
        return [this](const std::string& path, std::uint64_t batch) {
            std::lock_guard guard(readLock);
            read.emplace_back(path, batch);
        };
    }
    // True once the stream read a change to `path`; inotify hands events over
    // in order, so it read every change made before that one too.
    bool hasRead(const std::string& path) {
        std::lock_guard guard(readLock);
        return std::any_of(read.begin(), read.end(), [&](const auto& r) { return r.first == path; });
    }
    std::vector<std::pair<std::string, std::uint64_t>> changesRead() {
        std::lock_guard guard(readLock);
        return read;
    }

    std::unique_ptr<InotifyStream> open(std::vector<std::string> paths, InotifyStream::Options options = {}) {
        options.latency = 20ms;
        options.onChange = recordChanges();
        auto stream = InotifyStream::open(paths, main, [this] { ++calls; }, std::move(options));
        EXPECT_TRUE(stream);
        if (stream) {
            EXPECT_TRUE(waitFor([&] { return stream->ready(); }));
        }
        return stream;
    }

    // Runs the main queue until `done` holds.
    bool waitFor(const std::function<bool()>& done) {
        return eventually([&] {
            main.runReady();
            return done();
        });
    }
    // Waits, without running it, for a batch on the main queue.
    bool posted() {
        return eventually([&] { return main.pendingCount() > 0; });
    }
    bool callsReach(int n) {
        return waitFor([&] { return calls >= n; });
    }
};

TEST_F(FileEventsTest, NewFoldersGetWatchesAndRemovedOnesLoseThem) {
    fs::create_directories(tmp / "root/old/deeper");
    fs::create_symlink(tmp.path(), tmp / "root/loop"); // never followed
    auto stream = open({tmp / "root"});
    EXPECT_EQ(stream->watchCount(), 3u);

    fs::create_directory(tmp / "root/new");
    ASSERT_TRUE(callsReach(1));
    ASSERT_TRUE(waitFor([&] { return stream->watchCount() == 4; }));
    // Only the new folder's own watch sees this one.
    writeBytes(tmp / "root/new/file.psd", "x");
    ASSERT_TRUE(callsReach(2));

    // A tree made at once is watched whole, however fast it appeared.
    fs::create_directories(tmp / "root/a/b/c");
    ASSERT_TRUE(waitFor([&] { return stream->watchCount() == 7; }));
    writeBytes(tmp / "root/a/b/c/deep.png", "x");
    const int before = calls;
    ASSERT_TRUE(callsReach(before + 1));

    fs::remove_all(tmp / "root/a");
    EXPECT_TRUE(waitFor([&] { return stream->watchCount() == 4; }));
    // Moved out of the tree: its watches go with it, and changes there are not ours.
    fs::rename(tmp / "root/old", tmp / "elsewhere");
    EXPECT_TRUE(waitFor([&] { return stream->watchCount() == 2; }));
    writeBytes(tmp / "elsewhere/deeper/outside.png", "x");
    writeBytes(tmp / "root/after.png", "x");
    ASSERT_TRUE(eventually([&] { return hasRead(tmp / "root/after.png"); }));
    for (const auto& [path, batch] : changesRead()) EXPECT_FALSE(path.starts_with(tmp / "elsewhere")) << path;
}

TEST_F(FileEventsTest, ChangesWithinTheLatencyArriveAsOneBatch) {
    fs::create_directories(tmp / "root");
    auto stream = InotifyStream::open({tmp / "root"}, main, [this] { ++calls; }, {500ms, 0, nullptr, recordChanges()});
    ASSERT_TRUE(stream);
    ASSERT_TRUE(waitFor([&] { return stream->ready(); }));
    for (int i = 0; i < 20; ++i) writeBytes(tmp / ("root/f" + std::to_string(i)), "x");
    ASSERT_TRUE(eventually([&] { return hasRead(tmp / "root/f19"); }));
    // All read, all in the first batch: no second one can follow.
    for (const auto& [path, batch] : changesRead()) EXPECT_EQ(batch, 0u) << path;
    ASSERT_TRUE(callsReach(1));
    EXPECT_EQ(calls, 1);
}

TEST_F(FileEventsTest, AStoppedStreamDropsEvenTheBatchAlreadyPosted) {
    fs::create_directories(tmp / "root");
    auto stream = open({tmp / "root"});
    writeBytes(tmp / "root/a.jpg", "x");
    ASSERT_TRUE(posted()); // posted, not yet run
    stream->stop(); // joins the stream's thread: nothing reads after it
    main.runReady();
    writeBytes(tmp / "root/b.jpg", "x");
    EXPECT_EQ(main.pendingCount(), 0u);
    EXPECT_EQ(calls, 0);

    // The same when the stream is destroyed with a batch waiting.
    calls = 0;
    auto second = open({tmp / "root"});
    writeBytes(tmp / "root/c.jpg", "x");
    ASSERT_TRUE(posted());
    second.reset();
    main.runReady();
    EXPECT_EQ(calls, 0);
}

TEST_F(FileEventsTest, AHandlerMayStopItsOwnStream) {
    fs::create_directories(tmp / "root");
    std::unique_ptr<InotifyStream> stream;
    stream = InotifyStream::open({tmp / "root"}, main, [&] { ++calls, stream.reset(); }, {20ms, 0, nullptr});
    ASSERT_TRUE(stream);
    ASSERT_TRUE(waitFor([&] { return stream->ready(); }));
    writeBytes(tmp / "root/a.jpg", "x");
    ASSERT_TRUE(callsReach(1));
    EXPECT_FALSE(stream);
}

TEST_F(FileEventsTest, TheWatchLimitIsLoggedOnceAndWhatIsWatchedStillReports) {
    for (const char* d : {"root/a", "root/b", "root/c", "root/d"}) fs::create_directories(tmp / d);
    platform::log::Capture capture;
    auto logged = std::make_shared<std::atomic<bool>>(false);
    auto stream = open({tmp / "root"}, {0ms, 3, logged});
    EXPECT_EQ(stream->watchCount(), 3u);
    fs::create_directory(tmp / "root/e"); // the limit is met again
    ASSERT_TRUE(callsReach(1));
    // A second stream of the same owner says nothing more.
    stream = open({tmp / "root"}, {0ms, 3, logged});
    EXPECT_EQ(stream->watchCount(), 3u);
    writeBytes(tmp / "root/seen.png", "x");
    ASSERT_TRUE(callsReach(2));

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].target, platform::log::Line::Target::system);
    EXPECT_NE(lines[0].text.find("limit of inotify watches"), std::string::npos);
}

TEST_F(FileEventsTest, MissingPathsAreLeftOut) {
    fs::create_directories(tmp / "here");
    auto stream = open({tmp / "not-there", tmp / "here"});
    EXPECT_EQ(stream->watchCount(), 1u);
    writeBytes(tmp / "here/x", "x");
    EXPECT_TRUE(callsReach(1));
}

} // namespace
