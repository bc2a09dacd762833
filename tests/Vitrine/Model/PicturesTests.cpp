// The views' picture seam over a real thumbnail cache: memory at once, the
// disk cache's pictures handed back on the main thread only to an asker
// that still wants them, work that ends with its asker, and users' files
// read in the render helper alone.
#include "Vitrine/Model/Pictures.h"

#include "Platform/ImageIO.h"
#include "VitrineCore/Thumbnails/RenderProcesses.h"
#include "tests/Vitrine/support/Viewing.h"
#include "tests/fixtures/PdfBuilder.h"
#include "tests/support/Eventually.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace quorvane::testing {
namespace {

// Kind, size and time are fixed, so two items differ by path alone, and building an item again for
// the same path gives the same key.
vitrine::Item file(const std::string& path) {
    vitrine::Item item;
    item.path = path;
    item.kind = vitrine::Kind::image;
    item.size = 10;
    item.mtime = 100;
    return item;
}

class PicturesTest : public ::testing::Test {
protected:
    // Runs the seam's work and what it handed back until nothing is left.
    void settle(Pictures& pictures) {
        // An answer run on the main queue may start new work in the pool, so one pass is not
        // enough. The loop ends when the pool is idle and the queue had nothing to run.
        do {
            pictures.waitIdle();
        } while (main.runReady() > 0);
    }

    testing_support::TempDir dir;
    platform::FakeClock clock;
    platform::ManualMainQueue main{clock};
    // Declared after the folder, the clock and the queue it uses, so it is destroyed before them.
    ThumbStack stack{dir.path("stack"), main, &clock, 1};
    Pictures& pictures = stack.pictures;
};

TEST_F(PicturesTest, MemoryAtOnceTheDiskCacheOnTheMainThreadAndFailuresByKey) {
    const vitrine::Item kept = file("/w/kept.png"), stored = file("/w/stored.png"), failed = file("/w/failed.png");
    ASSERT_TRUE(remember(stack, main, kept, solidPicture(400, 300, 0, 200, 0)));
    EXPECT_EQ(pictures.memory(kept.thumbKey()), stack.thumbs.memoryImage(kept.thumbKey()));
    EXPECT_FALSE(pictures.memory(stored.thumbKey()));

    stack.cache.store(stored.thumbKey(), solidPicture(64, 48, 250, 250, 250), 0.9, 0, 0);
    // Records that this key has no picture, which is different from a key the cache has never
    // seen.
    stack.cache.markNone(failed.thumbKey());
    Asker asker;
    std::map<std::int64_t, Picture> got;
    // The key is copied into each callback because the loop's item no longer exists when the main
    // queue runs the answers.
    for (const vitrine::Item& item : {stored, failed})
        pictures.stored(asker, item.thumbKey(), [&, key = item.thumbKey()](Picture picture) { got[key] = picture; });
    pictures.waitIdle();
    EXPECT_TRUE(got.empty()) << "answers wait for the main thread";
    main.runReady();
    ASSERT_EQ(got.size(), 2u);
    const Picture read = got[stored.thumbKey()];
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 64);
    EXPECT_TRUE(Backdrops::known(read)) << "classified off the main thread";
    EXPECT_FALSE(got[failed.thumbKey()]) << "no stored picture is an answer too";

    EXPECT_TRUE(pictures.failed(failed.thumbKey()));
    EXPECT_FALSE(pictures.failed(stored.thumbKey()));
    // The form for several keys answers in the order asked. A key that was never stored counts as
    // not failed, the same as one with a picture.
    EXPECT_EQ(pictures.failed({stored.thumbKey(), failed.thumbKey(), file("/w/never.png").thumbKey()}),
              (std::vector<bool>{false, true, false}));
}

TEST_F(PicturesTest, AnAnswerReachesOnlyAnAskerThatStillWantsIt) {
    const vitrine::Item a = file("/w/a.png"), b = file("/w/b.png");
    for (const vitrine::Item& item : {a, b}) stack.cache.store(item.thumbKey(), solidPicture(32, 32, 0, 0, 0), 0.9, 0, 0);
    int answers = 0;

    // Gone before its answer came back.
    auto gone = std::make_unique<Asker>();
    pictures.stored(*gone, a.thumbKey(), [&](Picture) { ++answers; });
    // The read is finished and its answer already waits on the main queue when the asker goes, so
    // the check has to happen on delivery; stopping the read would come too late.
    pictures.waitIdle();
    gone.reset();
    main.runReady();
    EXPECT_EQ(answers, 0);

    // Asked anew: only the newer answer counts.
    Asker tile;
    std::vector<std::int64_t> shown;
    pictures.stored(tile, a.thumbKey(), [&](Picture) { shown.push_back(a.thumbKey()); });
    pictures.waitIdle();
    // Cancels what was asked before while the asker itself stays usable. The answer for the first
    // key is already queued and must be dropped.
    tile.renew();
    pictures.stored(tile, b.thumbKey(), [&](Picture) { shown.push_back(b.thumbKey()); });
    settle(pictures);
    EXPECT_EQ(shown, std::vector<std::int64_t>{b.thumbKey()});
}

// Work that waits until it is told to stop.
struct Waiter {
    // Atomic because the pool's thread sets them while the test's thread reads them.
    std::atomic<bool> started = false, ended = false;
    int operator()(std::stop_token stop) {
        std::mutex lock;
        std::condition_variable_any wake;
        std::unique_lock g(lock);
        started = true;
        // The condition is never true and nobody notifies, so only a stop request ends the wait,
        // including one made before the wait began.
        wake.wait(g, stop, [] { return false; });
        ended = true;
        return 0;
    }
};

TEST_F(PicturesTest, AnAskersOrItsPoolsEndStopsItsRunningWorkAndWaitsForIt) {
    Waiter forAsker;
    {
        Asker asker;
        // Passed by reference so that the test sees the flags of the very object that runs. It
        // lives outside the block because it is read after the asker has gone.
        pictures.run(asker, std::ref(forAsker), [](int) { ADD_FAILURE() << "no answer for an asker that has gone"; });
        // The work must be running first; work that had not begun could be dropped and would never
        // set `ended`.
        ASSERT_TRUE(testing_support::eventually([&] { return forAsker.started.load(); }));
    }
    // Checked without waiting, so it holds only if the asker's destructor waited for the work to
    // finish.
    EXPECT_TRUE(forAsker.ended);
    // Runs anything still queued, so that a wrongly delivered answer would show up as a failure.
    settle(pictures);

    // Another owner's pool, as the mini panel's downloads use the model's.
    Waiter forPool;
    Asker asker;
    {
        // The other way round: here the pool ends first, while the asker lives on outside the
        // block.
        platform::WorkerPool pool("asker-test", 1);
        asker.run(pool, main, std::ref(forPool), [](int) {});
        ASSERT_TRUE(testing_support::eventually([&] { return forPool.started.load(); }));
    }
    EXPECT_TRUE(forPool.ended);
    main.runReady();
}

TEST_F(PicturesTest, AUsersFileIsReadInTheRenderHelperAlone) {
    const std::string user = dir.path("user");
    std::filesystem::create_directories(user);
    const auto jpeg = platform::encodeJpeg(solidPicture(300, 200, 200, 120, 40), 0.9);
    ASSERT_TRUE(jpeg);
    testing_support::writeBytes(user + "/photo.jpg", std::string(jpeg->begin(), jpeg->end()));
    testing_support::writeBytes(user + "/menu.pdf", fixtures::onePagePdf(400, 300, 0, "0 0 1 rg 10 10 80 80 re f"));
    // Started after both files are written, so what the test itself did to them is not counted.
    testing_support::FolderWatch watch(user);
    ASSERT_TRUE(watch.ok());

    struct Read {
        Picture picture;
        Pictures::Page page;
    };
    // Each call gets its own seam and asker over the same thumbnails, so only the way of reading
    // differs. It settles before returning because the callbacks write into the local `out`.
    const auto read = [&](const vitrine::ContentReads& reads) {
        Pictures seam(stack.thumbs, main, &reads);
        Asker asker;
        Read out;
        seam.picture(asker, user + "/photo.jpg", 256, [&](Picture p) { out.picture = std::move(p); });
        seam.pdfPage(asker, user + "/menu.pdf", 0, 256, [&](Pictures::Page p) { out.page = std::move(p); });
        settle(seam);
        return out;
    };

    // A helper that is not there gives nothing, and this process opens nothing.
    vitrine::RenderProcesses gone({.program = dir.path("no-such-helper"), .helpers = 1});
    const Read none = read(vitrine::ContentReads(gone));
    EXPECT_FALSE(none.picture);
    EXPECT_FALSE(none.page.picture);
    EXPECT_EQ(none.page.pages, 0);
    // Taken before the second read, so any name in it comes from the attempt without a helper.
    const auto seen = watch.take();
    for (const char* name : {"photo.jpg", "menu.pdf"}) EXPECT_FALSE(seen.contains(name)) << name;

    // The helper reads them.
    vitrine::RenderProcesses helper({.program = {}, .helpers = 1});
    const Read drawn = read(vitrine::ContentReads(helper));
    ASSERT_TRUE(drawn.picture);
    // The photo is 300 by 200 and 256 was asked for, which limits the longer side: the width
    // becomes 256 and the height shrinks with it.
    EXPECT_EQ(std::max(drawn.picture->width, drawn.picture->height), 256);
    ASSERT_TRUE(drawn.page.picture);
    EXPECT_EQ(drawn.page.pages, 1);
    const auto opened = watch.take();
    for (const char* name : {"photo.jpg", "menu.pdf"}) EXPECT_TRUE(opened.contains(name)) << name;
}

} // namespace
} // namespace quorvane::testing
