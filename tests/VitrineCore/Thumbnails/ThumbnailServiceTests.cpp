/*
 * Exercises ThumbnailService with real caches but a scripted renderer, a fake clock and a main
 * queue that runs only when a test says so. A want routes items to the disk, local and cloud
 * workers; their results are queued for the main thread, where listeners fill batches and
 * failures. Tests therefore call want, then waitIdle, then runReady, and only then look at what
 * arrived. Starting a pool with 0 workers leaves its queue standing so that the routing itself can
 * be read. A second service on the same cache stands for the next run of the program. The
 * background tests add a fake power source and a pause hook that records how long each pass wanted
 * to wait.
 */
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include "Platform/Dispatch.h"
#include "Platform/ImageIO.h"
#include "VitrineCore/Colors.h"
#include "VitrineCore/Content/ContentIndex.h"
#include "VitrineCore/Thumbnails/ImageMemoryCache.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/OnFirstUse.h"
#include "VitrineCore/Privacy.h"
#include "VitrineCore/Privacy/NSFWModel.h"
#include "VitrineCore/Privacy/PictureLabeler.h"
#include "VitrineCore/Similar/SimilarIndex.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/RenderProcesses.h"
#include "tests/VitrineCore/Content/ContentFakes.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace vitrine;
using namespace std::chrono_literals;
using Pool = ThumbnailService::PoolId;

namespace {

// Fills an opaque picture with one strong red, in B, G, R, A byte order, so the colour step has
// something definite to find.
platform::Image picture(int w, int h) {
    auto im = platform::Image::blank(w, h, false);
    for (std::size_t i = 0; i < im.pixels.size(); i += 4) {
        im.pixels[i] = 40;       // B
        im.pixels[i + 1] = 60;   // G
        im.pixels[i + 2] = 200;  // R
        im.pixels[i + 3] = 255;
    }
    return im;
}

// Everything here follows from the arguments, so a test can rebuild an item from its number and
// get the same key again; the shutdown test looks up item(100 + i, true) that way.
Item item(int n, bool cloud = false, Kind kind = Kind::image, const std::string& ext = "png") {
    Item it;
    it.id = n;
    it.path = "/pics/p" + std::to_string(n) + "." + ext;
    it.size = 1000 + n;
    it.mtime = 1'600'000'000;
    it.kind = kind;
    it.cloud = cloud;
    return it;
}

// Half-open range: items(0, 5) makes the items 0 to 4.
std::vector<Item> items(int from, int to, bool cloud = false) {
    std::vector<Item> out;
    for (int i = from; i < to; ++i) out.push_back(item(i, cloud));
    return out;
}

std::vector<std::string> paths(const std::vector<Item>& list) {
    std::vector<std::string> out;
    for (const auto& i : list) out.push_back(i.path);
    return out;
}

// Renders by path: a picture, a failure, or a cloud request that waits until
// it is cancelled or let go.
class FakeRenderer final : public ThumbnailRenderer {
public:
    // waitForCancel ends in two ways: a cancelled render returns nothing, a released one goes on
    // to return a picture.
    enum class Outcome { picture, fail, waitForCancel };

    void set(const Item& it, Outcome o) {
        std::lock_guard g(lock_);
        outcome_[it.path] = o;
    }
    bool cloudRoute(const Item& it) const override { return it.cloud; }
    // The call is counted before the outcome is looked up, so failed and cancelled renders count
    // too. A path without a set outcome gives a picture.
    std::optional<platform::Image> make(const Item& it, const OnRequest& onRequest) override {
        std::unique_lock lock(lock_);
        ++calls_[it.path];
        threads_.insert(platform::currentThreadName());
        const auto found = outcome_.find(it.path);
        const Outcome o = found == outcome_.end() ? Outcome::picture : found->second;
        if (o == Outcome::fail) return std::nullopt;
        if (o == Outcome::waitForCancel) {
            // Shared between this call and the cancel callback, because the service may still hold
            // the callback after the render has returned.
            auto flag = std::make_shared<bool>(false);
            // The lock must be open while the callback is handed over: a service that is shutting
            // down may run it at once on this thread, and it takes the same mutex.
            lock.unlock();
            if (onRequest) {
                onRequest([this, flag] {
                    std::lock_guard g(lock_);
                    *flag = true;
                    changed_.notify_all();
                });
            }
            lock.lock();
            // Counted only after the cancel callback was handed over, so once waitUntilWaiting
            // returns true a cancel is sure to reach this render.
            ++waiting_;
            changed_.notify_all();
            // Testing the flag under the lock also covers a cancel that came before this wait
            // began; its notification would otherwise be lost.
            changed_.wait(lock, [&] { return *flag || released_; });
            --waiting_;
            // Cancel wins when the render was both cancelled and released.
            if (*flag) return std::nullopt;
        }
        // A 4:3 picture: the default 512 gives 512 x 384, and 32 gives 32 x 24.
        return picture(size_, size_ * 3 / 4);
    }
    // Counts the attempt whether or not there is a preview to give, so a test can tell "never
    // asked" from "asked and got nothing".
    std::optional<platform::Image> embedded(const Item& it) override {
        std::lock_guard g(lock_);
        ++embeddedCalls_[it.path];
        return embeddedPicture_ ? std::optional(picture(200, 100)) : std::nullopt;
    }
    platform::Image displayReady(const platform::Image& p) const override { return p; }

    // Looking up an unknown path adds it with a count of 0, which is why this isn't const.
    int calls(const Item& it) {
        std::lock_guard g(lock_);
        return calls_[it.path];
    }
    int embeddedCalls(const Item& it) {
        std::lock_guard g(lock_);
        return embeddedCalls_[it.path];
    }
    // Returns a copy, since workers may still be adding names while the test looks.
    std::set<std::string> threads() {
        std::lock_guard g(lock_);
        return threads_;
    }
    // Gives up after 20 s and returns false, so a render that never starts fails the test instead
    // of hanging it.
    bool waitUntilWaiting(int n) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, 20s, [&] { return waiting_ >= n; });
    }
    // Stays in force: renders that reach their wait later go straight through, so one call also
    // frees items that are still queued.
    void release() {
        std::lock_guard g(lock_);
        released_ = true;
        changed_.notify_all();
    }
    void setEmbeddedPicture(bool on) {
        std::lock_guard g(lock_);
        embeddedPicture_ = on;
    }

    // Tests write this without the lock, so set it before a service starts; workers read it in
    // make().
    int size_ = 512;

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, Outcome> outcome_;
    std::map<std::string, int> calls_;
    std::map<std::string, int> embeddedCalls_;
    std::set<std::string> threads_;
    int waiting_ = 0;
    bool released_ = false;
    bool embeddedPicture_ = false;
};

// Shared ground for the service tests. Member order matters: the cache and the main queue hold the
// clock, so it is declared before them and destroyed after them. Services live in the test bodies
// and are therefore gone, workers joined, before any of these members.
class ThumbnailServiceTest : public ::testing::Test {
protected:
    testing_support::TempDir tmp;
    Library library{tmp / "support"};
    platform::FakeClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
    ThumbCache cache{library, tmp / "thumbs", ThumbCache::defaultCapBytes, ThumbCache::Options{1h, &clock}};
    platform::ManualMainQueue main{clock};
    std::shared_ptr<FakeRenderer> renderer = std::make_shared<FakeRenderer>();
    // One inner list for each turn of the main queue, which shows how deliveries were grouped.
    // Listeners run only inside runReady on the test's thread, so this and failures need no lock.
    std::vector<std::vector<std::int64_t>> batches;
    std::vector<std::int64_t> failures;
    std::string indexDir;

    // Switches the explicit-content check off and gives the service no picture indexes, so a test
    // pays only for what it turns on. The folder the service asked to open indexes in is kept in
    // indexDir.
    ThumbnailService::Options baseOptions() {
        ThumbnailService::Options options;
        options.clock = &clock;
        options.renderer = renderer;
        options.nsfwCheck = false;
        options.openIndexes = [this](const std::string& dir) {
            indexDir = dir;
            return PictureIndexes{};
        };
        return options;
    }
    std::unique_ptr<ThumbnailService> start(int disk, int local, int cloud) {
        return startWith(disk, local, cloud, baseOptions());
    }
    // Takes the options by value, so a test can keep its own copy and start another service from
    // it.
    std::unique_ptr<ThumbnailService> startWith(int disk, int local, int cloud, ThumbnailService::Options options) {
        auto s = std::make_unique<ThumbnailService>(cache, disk, local, cloud, main, std::move(options));
        s->addReadyListener([this](const std::vector<ThumbnailService::Thumb>& batch) {
            // A new list is added even before its keys are known, so the size of batches equals
            // the number of ready calls.
            auto& keys = batches.emplace_back();
            for (const auto& t : batch) keys.push_back(t.key);
        });
        s->addFailedListener([this](std::int64_t key) { failures.push_back(key); });
        return s;
    }
    // Wants, lets the pools finish, then runs the main thread's turns.
    void settle(ThumbnailService& s, const std::vector<Item>& list, const std::string& source = "main") {
        s.want(list, source);
        // Doesn't wait for items in a pool that has no workers, nor for an upgrade held back by
        // scrolling. Several tests settle first and then read what is still queued.
        s.waitIdle();
        main.runReady();
    }
    std::size_t delivered() const {
        std::size_t n = 0;
        for (const auto& b : batches) n += b.size();
        return n;
    }
};

// ---- planning -----------------------------------------------------------------------------

TEST_F(ThumbnailServiceTest, PlanPutsThePanelFirstKeepsDuplicatesAndRoutesByEntry) {
    // With no workers in the three pools, the queues keep exactly what the plan put in them.
    auto s = start(0, 0, 0);
    const Item onDisk = item(1), failedLocal = item(2), failedCloud = item(3, true);
    cache.store(onDisk.thumbKey(), picture(64, 64), 0.7, 0, 0);
    // Written at the first service's time. The later one starts 10 s on, so to it this failure
    // belongs to an earlier run and the item is queued again.
    cache.markNone(failedLocal.thumbKey());
    clock.advance(10s); // recorded before this run: retried once
    auto later = start(0, 0, 0);
    cache.markNone(failedCloud.thumbKey()); // in this run, online-only, fresh
    later->want({item(10), onDisk, item(11, true)}, "main");
    later->want({item(20), item(10), failedLocal, failedCloud}, "panel");
    // The panel's 20, 10 and failedLocal come first, then the main list's own 10. The item wanted
    // by both lists is queued twice, and failedCloud is nowhere, as its failure is fresh and from
    // this run.
    EXPECT_EQ(paths(later->queued(Pool::local)),
              paths({item(20), item(10), failedLocal, item(10)}));
    EXPECT_EQ(paths(later->queued(Pool::disk)), paths({onDisk}));
    EXPECT_EQ(paths(later->queued(Pool::cloud)), paths({item(11, true)}));

    // Another requester's list is stored but not planned; the panel closing
    // leaves the main list as the whole plan.
    later->want({item(30)}, "inspector");
    // The order is disk, local, cloud. Item 30 would have made the local count 5 if the
    // inspector's list were planned.
    EXPECT_EQ(later->queueDepth(), (ThumbnailService::QueueDepth{1, 4, 1}));
    later->want({}, "panel");
    EXPECT_EQ(paths(later->queued(Pool::local)), paths({item(10)}));
    EXPECT_EQ(later->queueDepth(), (ThumbnailService::QueueDepth{1, 1, 1}));
    // The background pools are left alone by wants.
    EXPECT_TRUE(later->queued(Pool::warm).empty());
    EXPECT_EQ(indexDir, cache.dir());
}

TEST_F(ThumbnailServiceTest, WantOfPicturesInMemoryLeavesTheQueuesEmpty) {
    // Without a disk worker, anything routed to the disk queue would stay there and show in the
    // depth below.
    auto s = start(0, 2, 0);
    const auto list = items(0, 5);
    settle(*s, list);
    ASSERT_EQ(delivered(), 5u);
    for (const auto& i : list) EXPECT_NE(s->memoryImage(i.thumbKey()), nullptr);
    // Each has an ok entry now; without the memory test they would wait for a disk worker.
    s->want(list, "main");
    EXPECT_EQ(s->queueDepth(), (ThumbnailService::QueueDepth{0, 0, 0}));
    for (const auto& i : list) EXPECT_EQ(renderer->calls(i), 1);
}

TEST_F(ThumbnailServiceTest, RenderStoresColoursAndFlagsOfPicturesOnly) {
    auto s = start(0, 1, 0);
    const Item photo = item(1), doc = item(2, false, Kind::document, "pdf");
    settle(*s, {photo, doc});
    const auto p = cache.entry(photo.thumbKey()), d = cache.entry(doc.thumbKey());
    ASSERT_TRUE(p && d);
    EXPECT_EQ(p->status, ThumbCache::ok);
    EXPECT_NE(p->colors & colorNames::computed, 0);
    EXPECT_EQ(p->flags, 1); // checked, no explicit check asked
    // The document keeps flags of 0 because only pictures go through the privacy check; its
    // colours are still computed.
    EXPECT_EQ(d->flags, 0);
    EXPECT_NE(d->colors, 0);
    // The renderer notes the name of the thread it is called on, which shows that the work ran on
    // the first local worker.
    EXPECT_TRUE(renderer->threads().contains("thumb.local.0"));
}

// What its owner hands it is what it classifies and warms up with; the
// explicit-content model is asked for once, at construction.
TEST_F(ThumbnailServiceTest, ItWorksWithThePictureModelsItIsGiven) {
    class ChildLabeler final : public PictureLabeler {
    public:
        std::optional<Labels> labels(const platform::Image&) const override { return Labels{{"baby", 0.9f}}; }
    };
    int loads = 0;
    const OnFirstUse<NSFWModel> nsfw([&] {
        ++loads;
        return std::make_unique<NSFWModel>(
            [](const platform::Image&) { return std::optional(std::vector<float>{0.1f, 0.1f, 0.1f, 0.7f}); });
    });
    content_fakes::Looks looks;
    auto options = baseOptions();
    // Left unset, the check follows from whether a model was given: on for this service, off for
    // the bare one below.
    options.nsfwCheck.reset();
    options.nsfw = nsfw.getter();
    options.clip = [&] { return looks.clip.get(); };
    options.labeler = std::make_shared<ChildLabeler>();
    {
        auto s = startWith(0, 1, 0, options);
        EXPECT_TRUE(s->nsfwCheck());
        settle(*s, {item(1)});
        // An empty list has nothing to render but still warms up the text model. That happens on
        // another thread, so the test has to wait for the call.
        s->warm({});
        EXPECT_TRUE(testing_support::eventually([&] { return looks.embedding.calls == 1; }));
    }
    EXPECT_EQ(cache.flags(item(1).thumbKey()),
              Privacy::checked | Privacy::child | Privacy::nsfwChecked | Privacy::nsfw | Privacy::suggestive);
    EXPECT_EQ(loads, 1);

    // Given none, it has none: no explicit-content check, no child rule.
    auto bare = baseOptions();
    bare.nsfwCheck.reset();
    auto s = startWith(0, 1, 0, bare);
    EXPECT_FALSE(s->nsfwCheck());
    settle(*s, {item(2)});
    EXPECT_EQ(cache.flags(item(2).thumbKey()), Privacy::checked);
}

// Leaves openIndexes unset, so the service opens its own indexes. In a new folder both exist and
// are empty.
TEST_F(ThumbnailServiceTest, OwnsThePictureIndexesOfTheThumbnailFolder) {
    ThumbnailService::Options options;
    options.clock = &clock;
    options.renderer = renderer;
    options.nsfwCheck = false;
    ThumbnailService s(cache, 0, 0, 0, main, options);
    ASSERT_NE(s.similar(), nullptr);
    ASSERT_NE(s.content(), nullptr);
    EXPECT_EQ(s.similar()->count(), 0u);
    EXPECT_EQ(s.content()->count(), 0u);
    EXPECT_EQ(&s.cache(), &cache);
}

// Sets no renderer, so the service uses its own with the processes given here. The 800 x 600 file
// must come back with a long side of 512, in rows without padding, and end up in the disk cache
// and in memory.
TEST_F(ThumbnailServiceTest, SystemRendererMakesStoresAndDeliversARealPicture) {
    const std::string path = tmp / "photo.png";
    ASSERT_TRUE(platform::writePng(picture(800, 600), path));
    Item photo = item(1);
    photo.path = path;
    const auto processes = std::make_shared<RenderProcesses>();
    ThumbnailService::Options options;
    options.clock = &clock;
    options.renders = processes;
    options.nsfwCheck = false;
    options.openIndexes = [](const std::string&) { return PictureIndexes{}; };
    ThumbnailService s(cache, 1, 1, 0, main, options);
    s.addReadyListener([&](const std::vector<ThumbnailService::Thumb>& batch) {
        for (const auto& t : batch) {
            EXPECT_EQ(t.key, photo.thumbKey());
            EXPECT_EQ(std::max(t.image->width, t.image->height), 512);
            EXPECT_EQ(t.image->stride, static_cast<std::size_t>(t.image->width) * 4);
            batches.push_back({t.key});
        }
    });
    s.want({photo}, "main");
    s.waitIdle();
    main.runReady();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(cache.status(photo.thumbKey())->status, ThumbCache::ok);
    EXPECT_NE(s.memoryImage(photo.thumbKey()), nullptr);
    EXPECT_GT(processes->helperPid(), 0) << "rendered in the processes it was given";
}

// ---- the disk road --------------------------------------------------------------------------

TEST_F(ThumbnailServiceTest, SmallCachedThumbnailsOfLocalFilesAreQueuedForAnUpgrade) {
    auto s = start(1, 0, 0);
    const Item small = item(1), enough = item(2), cloudSmall = item(3, true);
    // The last two arguments are the colour mask and the privacy flags; 0 for the mask means that
    // it hasn't been computed, so the disk step has to do it.
    cache.store(small.thumbKey(), picture(383, 200), 0.7, 0, 0);
    cache.store(enough.thumbKey(), picture(384, 200), 0.7, 0, 0);
    cache.store(cloudSmall.thumbKey(), picture(200, 383), 0.7, 0, 0);
    settle(*s, {small, enough, cloudSmall});
    // At least 3, because an upgrade may already have finished and been delivered a second time.
    EXPECT_GE(delivered(), 3u); // the small one is shown until its upgrade
    EXPECT_TRUE(s->upgradeTried(small.thumbKey()));
    EXPECT_FALSE(s->upgradeTried(enough.thumbKey()));
    EXPECT_FALSE(s->upgradeTried(cloudSmall.thumbKey()));
    // The disk step fills in a missing colour mask.
    EXPECT_NE(cache.colors(small.thumbKey()), 0);
}

// The entry still says ok, so the item goes to the disk worker. Its read fails, the entry becomes
// evicted and the item moves ahead of 2 and 3, which were in the local queue from the start. No
// local worker runs, so that order can be read.
TEST_F(ThumbnailServiceTest, MissingPictureFileGoesToTheFrontOfTheRenderQueue) {
    auto s = start(1, 0, 0);
    const Item lost = item(1);
    cache.store(lost.thumbKey(), picture(100, 100), 0.7, 0, 0);
    ASSERT_EQ(::unlink(cache.url(lost.thumbKey()).c_str()), 0);
    settle(*s, {lost, item(2), item(3)});
    EXPECT_EQ(paths(s->queued(Pool::local)), paths({lost, item(2), item(3)}));
    EXPECT_EQ(cache.status(lost.thumbKey())->status, ThumbCache::evicted);
    EXPECT_EQ(delivered(), 0u);
}

// ---- failures ---------------------------------------------------------------------------------

TEST_F(ThumbnailServiceTest, LocalFailureIsNotRetriedInTheRunButInTheNext) {
    const Item broken = item(1);
    renderer->set(broken, FakeRenderer::Outcome::fail);
    {
        auto s = start(0, 1, 0);
        settle(*s, {broken});
        EXPECT_EQ(failures, std::vector<std::int64_t>{broken.thumbKey()});
        EXPECT_EQ(cache.status(broken.thumbKey())->status, ThumbCache::none);
        clock.advance(3600s);
        settle(*s, {broken});
        EXPECT_EQ(renderer->calls(broken), 1);
        // A want that is held back by a recorded failure doesn't report the failure again.
        EXPECT_EQ(failures.size(), 1u);
    }
    clock.advance(1s);
    auto next = start(0, 1, 0);
    settle(*next, {broken});
    EXPECT_EQ(renderer->calls(broken), 2);
    // The second failure was recorded in this run, so it now blocks the item here just as the
    // first did in the run before.
    settle(*next, {broken});
    EXPECT_EQ(renderer->calls(broken), 2);
}

// Covers both sides of the limit: a failure 599 s old still blocks the item, one 600 s old
// doesn't. The retry fails and is reported anew, hence two failures.
TEST_F(ThumbnailServiceTest, CloudFailureIsRetriedAfterTenMinutes) {
    auto s = start(0, 0, 1);
    const Item online = item(1, true);
    renderer->set(online, FakeRenderer::Outcome::fail);
    settle(*s, {online});
    ASSERT_EQ(renderer->calls(online), 1);
    clock.advance(599s);
    settle(*s, {online});
    EXPECT_EQ(renderer->calls(online), 1);
    clock.advance(1s);
    settle(*s, {online});
    EXPECT_EQ(renderer->calls(online), 2);
    EXPECT_EQ(failures.size(), 2u);
}

// A failed render leaves an evicted entry as it is instead of marking it none, so there is no
// recorded failure that could last for the run. What holds the item back is the failure kept in
// memory, which expires after 600 s for local files too.
TEST_F(ThumbnailServiceTest, EvictedEntryWhoseRenderFailsWaitsTenMinutesLocalOrNot) {
    auto s = start(0, 1, 0);
    const Item lost = item(1);
    cache.store(lost.thumbKey(), picture(100, 100), 0.7, 0, 0);
    ASSERT_EQ(::unlink(cache.url(lost.thumbKey()).c_str()), 0);
    // This read finds the file missing and turns the entry into an evicted one. Without it the
    // entry would still be ok and the want would go to the disk queue, which has no worker here.
    ASSERT_FALSE(cache.read(lost.thumbKey()));
    renderer->set(lost, FakeRenderer::Outcome::fail);
    settle(*s, {lost});
    EXPECT_EQ(cache.status(lost.thumbKey())->status, ThumbCache::evicted);
    clock.advance(599s);
    settle(*s, {lost});
    EXPECT_EQ(renderer->calls(lost), 1);
    clock.advance(1s);
    settle(*s, {lost});
    EXPECT_EQ(renderer->calls(lost), 2);
}

TEST(ThumbnailServiceRules, KeepsFailure) {
    struct Case {
        std::int32_t recordedAt, now, launched;
        bool cloud, keeps;
    };
    // A failure recorded in the very second of the launch counts as this run. Ages are taken
    // across the wrap of the 32-bit seconds: from INT32_MAX - 10 it is 11 s to INT32_MIN and 10
    // more to the time now.
    const Case cases[] = {
        {1000, 5000, 1000, false, true},   // this run, local: for the whole run
        {999, 5000, 1000, false, false},   // an earlier run: retried
        {1000, 1599, 1000, true, true},    // online-only, 599 s old
        {1000, 1600, 1000, true, false},   // online-only, 600 s old
        {999, 1001, 1000, true, false},    // online-only from an earlier run
        {INT32_MAX - 10, INT32_MIN + 10, INT32_MIN, true, true}, // the 32-bit clock wrapped: 21 s
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThumbnailService::keepsFailure(c.recordedAt, c.now, c.launched, c.cloud), c.keeps)
            << c.recordedAt << " " << c.now << " " << c.launched << " " << c.cloud;
}

TEST_F(ThumbnailServiceTest, CancelledCloudRenderRecordsNothing) {
    auto s = start(0, 0, 1);
    const Item online = item(1, true);
    renderer->set(online, FakeRenderer::Outcome::waitForCancel);
    s->want({online}, "main");
    // The render must be under way first. Otherwise the empty want would only take the item off
    // the queue and nothing would be cancelled.
    ASSERT_TRUE(renderer->waitUntilWaiting(1));
    s->want({}, "main"); // no longer on screen: its request is cancelled
    s->waitIdle();
    main.runReady();
    // A cancel is not a failure: no entry, no report and no delivery, which is what lets the item
    // be rendered again without a wait.
    EXPECT_FALSE(cache.status(online.thumbKey()));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(delivered(), 0u);
    // Nothing is remembered, so the next want renders it again at once.
    renderer->set(online, FakeRenderer::Outcome::picture);
    settle(*s, {online});
    EXPECT_EQ(renderer->calls(online), 2);
    EXPECT_EQ(delivered(), 1u);
}

// The embedded preview is tried only after the normal render failed, and only for a type that can
// have one. If it gives a picture, that is stored as ok and no failure is reported; the jpg is
// never asked and fails.
TEST_F(ThumbnailServiceTest, FailedCloudRenderFallsBackToTheEmbeddedPreviewWhenOnScreen) {
    auto s = start(0, 0, 1);
    const Item design = item(1, true, Kind::design, "psd");
    const Item plain = item(2, true, Kind::image, "jpg"); // no embedded reader
    renderer->set(design, FakeRenderer::Outcome::fail);
    renderer->set(plain, FakeRenderer::Outcome::fail);
    renderer->setEmbeddedPicture(true);
    settle(*s, {design, plain});
    EXPECT_EQ(renderer->embeddedCalls(design), 1);
    EXPECT_EQ(renderer->embeddedCalls(plain), 0);
    EXPECT_EQ(cache.status(design.thumbKey())->status, ThumbCache::ok);
    EXPECT_EQ(cache.status(plain.thumbKey())->status, ThumbCache::none);
    EXPECT_EQ(failures, std::vector<std::int64_t>{plain.thumbKey()});
}

// ---- delivery ---------------------------------------------------------------------------------

TEST_F(ThumbnailServiceTest, SixtyDeliveriesReachTheListenersAsTwentyFourTwentyFourTwelve) {
    renderer->size_ = 32;
    auto s = start(0, 4, 0);
    s->want(items(0, 60), "main");
    s->waitIdle();
    // All 60 results are waiting by now, so the count is exact. Each turn takes up to 24 and
    // queues the next for the rest, and runReady also runs the turns that were added meanwhile.
    EXPECT_EQ(main.runReady(), 3u);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 24u);
    EXPECT_EQ(batches[1].size(), 24u);
    EXPECT_EQ(batches[2].size(), 12u);
    std::set<std::int64_t> keys;
    for (const auto& b : batches) keys.insert(b.begin(), b.end());
    // 60 different keys in 60 deliveries: none was lost or repeated where one batch ends and the
    // next begins.
    EXPECT_EQ(keys.size(), 60u);
    // A later delivery starts a new turn.
    settle(*s, {item(60)});
    EXPECT_EQ(batches.size(), 4u);
}

// ---- pools and shutdown -----------------------------------------------------------------------

TEST_F(ThumbnailServiceTest, PoolThreadCountsFollowTheWorkerCounts) {
    struct Case {
        int disk, local, cloud;
        std::array<int, ThumbnailService::poolCount> threads;
    };
    // Index 3 keeps its 2 threads whatever the counts are. Index 4 has threads only with a disk
    // worker, the last three only with a cloud worker. Negative counts are taken as 0, so {-1, -5,
    // 2} acts like {0, 0, 2}.
    const Case cases[] = {
        {3, 4, 8, {3, 4, 8, 2, 2, 4, 1, 1}},
        {0, 0, 0, {0, 0, 0, 2, 0, 0, 0, 0}},
        {0, 4, 8, {0, 4, 8, 2, 0, 4, 1, 1}},
        {3, 4, 0, {3, 4, 0, 2, 2, 0, 0, 0}},
        {-1, -5, 2, {0, 0, 2, 2, 0, 4, 1, 1}},
    };
    for (const auto& c : cases) {
        auto s = start(c.disk, c.local, c.cloud);
        for (std::size_t i = 0; i < ThumbnailService::poolCount; ++i)
            EXPECT_EQ(s->threadCount(static_cast<Pool>(i)), c.threads[i]) << c.disk << c.local << c.cloud << " pool " << i;
    }
}

// Linux allows 15 characters and a terminator. "thumb.prefetch.3" would be 16, so the middle part
// loses a letter; the number is kept whole, so workers of one pool stay distinct.
TEST(ThumbnailServiceRules, ThreadNamesFitTheKernelLimit) {
    EXPECT_EQ(ThumbnailService::threadName("disk", 2), "thumb.disk.2");
    EXPECT_EQ(ThumbnailService::threadName("upgrade", 1), "thumb.upgrade.1");
    EXPECT_EQ(ThumbnailService::threadName("prefetch", 3), "thumb.prefetc.3");
    EXPECT_EQ(ThumbnailService::threadName("cloud", 12), "thumb.cloud.12");
    EXPECT_LE(ThumbnailService::threadName("prefetch", 123).size(), 15u);
}

// Ends the service while all three kinds of work are wanted: 40 local renders, 6 cloud requests
// that never finish on their own, and 10 reads from disk.
TEST_F(ThumbnailServiceTest, DestructionWithWorkInFlightStopsAndJoinsEveryWorker) {
    renderer->size_ = 16;
    auto s = start(2, 3, 2);
    std::vector<Item> list = items(0, 40);
    for (int i = 0; i < 6; ++i) {
        list.push_back(item(100 + i, true));
        renderer->set(list.back(), FakeRenderer::Outcome::waitForCancel);
    }
    for (int i = 0; i < 10; ++i) cache.store(item(200 + i).thumbKey(), picture(16, 16), 0.7, 0, 0);
    auto onDisk = items(200, 210);
    list.insert(list.end(), onDisk.begin(), onDisk.end());
    s->want(list, "main");
    ASSERT_TRUE(renderer->waitUntilWaiting(2)); // both cloud workers hold a request
    // Nothing calls release in this test, so the destructor has to cancel the two held requests
    // itself; if it didn't, joining the cloud workers would never return.
    s.reset();
    // Turns the service queued before it went are harmless now.
    main.runReady();
    // Every cancelled cloud render ended without a failure record.
    for (int i = 0; i < 6; ++i) {
        // Having no entry is fine, as is any state but none: that one would keep the items from
        // being tried again for a while.
        const auto st = cache.status(item(100 + i, true).thumbKey());
        EXPECT_TRUE(!st || st->status != ThumbCache::none);
    }
}

// ---- memory cache -------------------------------------------------------------------------------

TEST(ImageMemoryCacheTest, EvictsLeastRecentlyUsedByCountAndCost) {
    const auto pic = std::make_shared<const platform::Image>(platform::Image::blank(2, 2, false));
    // The arguments are the limits for count and total cost. The cost limit is out of reach here,
    // so only the count can push anything out.
    ImageMemoryCache byCount(3, 1000);
    for (int k = 1; k <= 3; ++k) byCount.put(k, pic, 10);
    ASSERT_NE(byCount.get(1), nullptr); // 1 is now the most recent
    // The fourth entry goes over the limit of 3. Key 2 is dropped, since reading key 1 made it
    // newer than 2.
    byCount.put(4, pic, 10);
    EXPECT_FALSE(byCount.contains(2));
    EXPECT_TRUE(byCount.contains(1) && byCount.contains(3) && byCount.contains(4));
    EXPECT_EQ(byCount.cost(), 30u);

    ImageMemoryCache byCost(100, 100);
    byCost.put(1, pic, 40);
    byCost.put(2, pic, 40);
    byCost.put(1, pic, 50); // replaced, counted once
    EXPECT_EQ(byCost.cost(), 90u);
    // 90 + 20 is over 100, so the oldest entry goes. That is key 2, because storing key 1 again
    // renewed it, and 50 + 20 = 70 remain.
    byCost.put(3, pic, 20);
    EXPECT_FALSE(byCost.contains(2));
    EXPECT_EQ(byCost.cost(), 70u);
    byCost.put(4, pic, 101); // more than the whole limit: not kept, nothing else lost
    EXPECT_FALSE(byCost.contains(4));
    EXPECT_EQ(byCost.count(), 2u);
    byCost.remove(1);
    EXPECT_EQ(byCost.cost(), 20u);
}

// ---- background passes --------------------------------------------------------------------

class FakePower final : public platform::Power {
public:
    State state() const override { return state_.load(); }
    void set(State s) { state_ = s; }

private:
    // Atomic because pass threads read it while the test, or a pause hook on another pass thread,
    // changes it.
    std::atomic<State> state_{State::mains};
};

// Runs the background passes without real waits. A pass asks for its pause through the hook set in
// startPaced, which notes the length and sleeps 1 ms, so even a 30 s step is over at once.
class BackgroundPassesTest : public ThumbnailServiceTest {
protected:
    FakePower power;
    // Guards pauses only. onPause has no lock of its own, so set it before starting work that can
    // pause, or while no service is running.
    std::mutex pauseLock;
    std::vector<double> pauses;
    // Called on a pass thread with the length of each pause.
    std::function<void(double)> onPause;
    std::atomic<int> textWarmUps{0};

    std::unique_ptr<ThumbnailService> startPaced(int disk, int local, int cloud) {
        ThumbnailService::Options options = baseOptions();
        options.power = &power;
        options.pause = [this](std::stop_token stop, double seconds) {
            {
                std::lock_guard g(pauseLock);
                // Noted before onPause runs, so a hook that counts the pauses sees its own among
                // them.
                pauses.push_back(seconds);
            }
            // Called with pauseLock free, because a hook may take that lock to look at the list.
            if (onPause) onPause(seconds);
            platform::sleepFor(stop, 1ms); // a short pause, ended early on shutdown
        };
        options.warmTextModel = [this] { ++textWarmUps; };
        return startWith(disk, local, cloud, options);
    }
    bool waitFor(const std::function<bool()>& done) { return testing_support::eventually(done); }
};

// Each item lacks something different or is of a different type, and the queues, totals and render
// counts together show where warm sent it.
TEST_F(BackgroundPassesTest, WarmRoutesEachItemToItsPass) {
    using P = pacing::Pass;
    const Item fresh = item(1), complete = item(2), design = item(3, false, Kind::design, "sketch"),
               noColors = item(4), noFlags = item(5), evicted = item(6), failed = item(7),
               cloudPhoto = item(8, true), cloudDoc = item(9, true, Kind::document, "pdf"),
               cloudLayout = item(10, true, Kind::layout, "INDD"), cloudPsd = item(11, true, Kind::design, "PsB");
    cache.store(complete.thumbKey(), picture(64, 48), 0.7, 1, Privacy::checked);
    cache.store(design.thumbKey(), picture(64, 48), 0.7, 1, 0);
    cache.store(noColors.thumbKey(), picture(64, 48), 0.7, 0, Privacy::checked);
    cache.store(noFlags.thumbKey(), picture(64, 48), 0.7, 1, 0);
    cache.store(evicted.thumbKey(), picture(64, 48), 0.7, 1, 0);
    std::filesystem::remove(cache.url(evicted.thumbKey()));
    // Removing the file isn't enough: only this failing read marks the entry as evicted.
    ASSERT_FALSE(cache.read(evicted.thumbKey()));
    // Recorded in the second in which the service starts, so it counts as a failure of this run
    // and the item isn't warmed.
    cache.markNone(failed.thumbKey());
    const std::vector<Item> all{fresh, complete, design, noColors, noFlags, evicted, failed,
                                cloudPhoto, cloudDoc, cloudLayout, cloudPsd};

    auto s = startPaced(0, 0, 0); // no cloud workers: their queues stay to be read
    s->warm(all);
    // While PSD previews are off, the PsB file is in no queue at all; it doesn't fall through to
    // this one.
    EXPECT_EQ(paths(s->queued(Pool::prefetch)), paths({cloudDoc, cloudLayout}));
    EXPECT_TRUE(s->queued(Pool::psd).empty());
    EXPECT_EQ(s->progress(P::psd), (ThumbnailService::Progress{0, 0}));
    EXPECT_EQ(paths(s->queued(Pool::images)), paths({cloudPhoto}));
    // The four are fresh and evicted, which need a render, and noColors and noFlags, which only
    // get the missing value from their stored picture. The total is set when warm returns; done
    // grows on the warm threads.
    EXPECT_EQ(s->progress(P::warm).total, 4);
    ASSERT_TRUE(waitFor([&] { return s->progress(P::warm).done == 4; }));

    EXPECT_EQ(renderer->calls(fresh), 1);
    EXPECT_EQ(renderer->calls(evicted), 1);
    for (const Item& i : {complete, design, noColors, noFlags, failed, cloudPhoto}) EXPECT_EQ(renderer->calls(i), 0) << i.path;
    EXPECT_NE(cache.colors(noColors.thumbKey()), 0);
    EXPECT_TRUE(cache.flags(noFlags.thumbKey()) & Privacy::checked);
    // A design file is complete without flags, so the warm pass leaves them at 0.
    EXPECT_EQ(cache.flags(design.thumbKey()), 0);

    s->setBackgroundPSD(true);
    s->warm(all);
    // The odd spelling "PsB" shows that the case of the extension doesn't matter.
    EXPECT_EQ(paths(s->queued(Pool::psd)), paths({cloudPsd}));
    EXPECT_EQ(s->progress(P::psd), (ThumbnailService::Progress{0, 1}));
    // Each warm exercises the text model once, off the main thread.
    EXPECT_TRUE(waitFor([&] { return textWarmUps == 2; }));
}

// An item that a local worker is already rendering must not be rendered twice, yet it has to count
// as done or the progress would never reach its total.
TEST_F(BackgroundPassesTest, WarmCountsAnItemAnotherPoolHasInFlightWithoutWorkingOnIt) {
    auto s = startPaced(0, 1, 0);
    const Item busy = item(1);
    renderer->set(busy, FakeRenderer::Outcome::waitForCancel);
    s->want({busy}, "main");
    ASSERT_TRUE(renderer->waitUntilWaiting(1));
    s->warm({busy});
    ASSERT_TRUE(testing_support::eventually([&] { return s->progress(pacing::Pass::warm).done == 1; }));
    EXPECT_EQ(renderer->calls(busy), 1);
    // Lets the local render return its picture, so that its worker can finish when the service
    // goes.
    renderer->release();
}

TEST_F(BackgroundPassesTest, PrefetchWaitsWhileWantedCloudThumbnailsAreFetched) {
    auto s = startPaced(0, 0, 1);
    const Item first = item(1, true), second = item(2, true), doc = item(3, true, Kind::document, "pdf");
    renderer->set(first, FakeRenderer::Outcome::waitForCancel);
    renderer->set(second, FakeRenderer::Outcome::waitForCancel);
    s->want({first, second}, "main"); // one cloud thread: the second stays queued
    ASSERT_TRUE(renderer->waitUntilWaiting(1));
    std::atomic<bool> released{false};
    onPause = [&](double) {
        std::lock_guard g(pauseLock);
        // The third pause frees the cloud worker, so the pass is held for at least three rounds.
        // The exchange keeps release to a single call even if two threads see the count at 3.
        if (pauses.size() == 3 && !released.exchange(true)) renderer->release();
    };
    s->warm({doc});
    ASSERT_TRUE(waitFor([&] { return s->progress(pacing::Pass::prefetch).done == 1; }));
    EXPECT_EQ(renderer->calls(doc), 1);
    // Declared after the service, so it is released before the service is destroyed. Pass threads
    // that are still to pause need this lock to come to an end.
    std::lock_guard g(pauseLock);
    ASSERT_GE(pauses.size(), 3u);
    for (const double p : pauses) EXPECT_EQ(p, 0.25);
}

TEST_F(BackgroundPassesTest, UpgradeWaitsForScrollingToEndAndRendersWantedItemsOnly) {
    std::atomic<bool> timePasses{true};
    onPause = [&](double seconds) {
        EXPECT_LE(seconds, 0.3);
        // The fake clock moves only by what the passes sleep, so the quiet time ends because of
        // their pauses and not because of real time.
        if (timePasses) clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    };
    auto s = startPaced(1, 0, 0);
    const Item small = item(1), gone = item(2);
    cache.store(small.thumbKey(), picture(300, 200), 0.7, 1, 1);
    cache.store(gone.thumbKey(), picture(300, 200), 0.7, 1, 1);
    // Two scrolls 0.3 s apart: quiet from 0.6 s after the second.
    s->noteScroll();
    clock.advance(300ms);
    s->noteScroll();
    // Counted from the second scroll, which starts the 0.6 s again; from the first it would be
    // over 0.3 s sooner.
    const auto quietAt = clock.monotonicNow() + 600ms;
    s->want({small}, "main");
    ASSERT_TRUE(waitFor([&] { return renderer->calls(small) == 1; }));
    EXPECT_GE(clock.monotonicNow(), quietAt);
    EXPECT_FALSE(s->isScrolling());
    {
        std::lock_guard g(pauseLock);
        // 0.6 s in steps of at most 0.3 s takes two pauses or more.
        EXPECT_GE(pauses.size(), 2u);
    }
    // The small picture, then the larger one.
    EXPECT_TRUE(waitFor([&] {
        // The larger picture is queued for the main thread some time after the render was counted,
        // so the queue is run again on each try.
        main.runReady();
        return delivered() == 2;
    }));

    // An item no longer wanted when its upgrade comes up is let go, and may
    // be queued again by a later want.
    timePasses = false;
    s->noteScroll();
    s->want({gone}, "main");
    s->waitIdle();
    EXPECT_TRUE(s->upgradeTried(gone.thumbKey()));
    // Must come before time moves on; with the item still wanted, the upgrade would render it.
    s->want({}, "main");
    timePasses = true;
    ASSERT_TRUE(waitFor([&] { return !s->upgradeTried(gone.thumbKey()); }));
    EXPECT_EQ(renderer->calls(gone), 0);
}

// Scrolling lasts until exactly 600 ms after the last scroll: at 599 ms it still holds the fills
// back, at 600 ms it doesn't. A power state that can't be read counts as mains.
TEST_F(BackgroundPassesTest, ScrollingAndPowerPaceTheIndexFills) {
    auto s = startPaced(0, 0, 0);
    EXPECT_EQ(s->backgroundWait(), 0);
    s->noteScroll();
    EXPECT_TRUE(s->isScrolling());
    EXPECT_EQ(s->backgroundWait(), 0.25);
    clock.advance(599ms);
    EXPECT_TRUE(s->isScrolling());
    clock.advance(1ms);
    EXPECT_FALSE(s->isScrolling());
    power.set(platform::Power::State::battery);
    EXPECT_FALSE(s->onPower());
    EXPECT_EQ(s->backgroundWait(), 30);
    power.set(platform::Power::State::unknown);
    EXPECT_TRUE(s->onPower());
    EXPECT_EQ(s->backgroundWait(), 0);
}

TEST_F(BackgroundPassesTest, OnBatteryTheImagePassWaitsInThirtySecondSteps) {
    power.set(platform::Power::State::battery);
    std::atomic<int> rounds{0};
    onPause = [&](double) {
        // Mains power returns during the third pause. Exactly three steps of 30 s then show that
        // the state is read again after each one.
        if (++rounds == 3) power.set(platform::Power::State::mains);
    };
    auto s = startPaced(0, 0, 1);
    const Item photo = item(1, true);
    s->warm({photo});
    ASSERT_TRUE(waitFor([&] { return s->progress(pacing::Pass::images).done == 1; }));
    EXPECT_EQ(renderer->calls(photo), 1);
    std::lock_guard g(pauseLock);
    EXPECT_EQ(pauses, (std::vector<double>{30, 30, 30}));
}

TEST_F(BackgroundPassesTest, PsdPassWaitsForMainsUnlessToldToIgnorePower) {
    for (const bool ignore : {false, true}) {
        power.set(platform::Power::State::lowPower);
        {
            std::lock_guard g(pauseLock);
            // The list belongs to the fixture and would still hold the pauses of the first round.
            pauses.clear();
        }
        std::atomic<int> rounds{0};
        onPause = [&](double) {
            if (++rounds == 2) power.set(platform::Power::State::mains);
        };
        auto s = startPaced(0, 0, 1);
        s->setBackgroundPSD(true);
        s->setPsdIgnorePower(ignore);
        // The rounds share one cache, so the second needs an item of its own: the first one has
        // its thumbnail by then and would give the pass nothing to do.
        const Item psd = item(ignore ? 2 : 1, true, Kind::design, "psd");
        s->warm({psd});
        ASSERT_TRUE(waitFor([&] { return s->progress(pacing::Pass::psd).done == 1; }));
        EXPECT_EQ(renderer->calls(psd), 1);
        std::lock_guard g(pauseLock);
        // Told to ignore power, the pass starts without a pause although low power is still on;
        // otherwise it waits until the second pause brings mains back.
        const std::vector<double> expected = ignore ? std::vector<double>{} : std::vector<double>{30, 30};
        EXPECT_EQ(pauses, expected) << ignore;
    }
}

TEST_F(BackgroundPassesTest, SharpenStoresALargerThumbnailOnly) {
    auto s = startPaced(0, 0, 0);
    const Item photo = item(1), small = item(2);
    cache.store(photo.thumbKey(), picture(384, 288), 0.7, 1, 1);
    // 4000 x 3000 is scaled by 512 / 4000 to 512 x 384, which is larger than the stored 384 x 288
    // and replaces it on disk, in memory and on screen.
    EXPECT_TRUE(s->sharpen(photo, picture(4000, 3000)));
    const auto stored = cache.peek(photo.thumbKey());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->width, 512);
    EXPECT_EQ(stored->height, 384);
    main.runReady();
    EXPECT_EQ(delivered(), 1u);
    EXPECT_EQ(s->memoryImage(photo.thumbKey())->width, 512);

    EXPECT_FALSE(s->sharpen(photo, picture(4000, 3000))); // already 512 x 384
    cache.store(small.thumbKey(), picture(100, 80), 0.7, 1, 1);
    // The offered picture would stay 100 x 50, which is no gain over the stored 100 x 80, so
    // nothing is replaced.
    EXPECT_FALSE(s->sharpen(small, picture(100, 50))); // the scale never exceeds 1
}

} // namespace
