/*
 * Checks how FocusModel brings one file to the screen: thumbnail first, then a large preview or a
 * video, with a download when the file is online only. The fixture replaces rendering, probing,
 * playing, the cloud and the clock with fakes, and gates let a test stop background work at a
 * chosen point. Tests call show, move the manual main queue with until or settle, and read the
 * model's state and the list of freed files. The last two tests check the backdrop colour and the
 * blur as plain functions on small pictures.
 */
#include "Vitrine/Model/FocusModel.h"

#include "Platform/Settings.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "tests/Vitrine/support/Viewing.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing_support::eventually;
using Route = vitrine::ThumbnailMaker::Route;

// Bytes go in as blue, green, red, alpha, and the picture is marked as having alpha only when a is
// below 255. Colours are stored as given, not scaled by alpha, so a test can make a pixel whose
// colour exceeds its alpha.
platform::Image filled(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a = 255) {
    platform::Image im = platform::Image::blank(width, height, a < 255);
    for (std::size_t i = 0; i < im.pixels.size(); i += 4) {
        im.pixels[i] = b;
        im.pixels[i + 1] = g;
        im.pixels[i + 2] = r;
        im.pixels[i + 3] = a;
    }
    return im;
}

// Time does not pass in it: the position changes only through seek or when a test sets it. With a
// length of 10, setting it to 10 stands for a video that has ended.
class FakePlayer final : public VideoPlayer {
public:
    explicit FakePlayer(std::string p) : path(std::move(p)) {}
    void play() override { playing = true; }
    void pause() override { playing = false; }
    bool running() const override { return playing; }
    std::optional<double> duration() const override { return length; }
    double position() const override { return at; }
    void seek(double seconds) override { at = seconds; }
    std::string path;
    bool playing = false;
    std::optional<double> length = 10;
    double at = 0;
};

class FocusModelTest : public ::testing::Test {
protected:
    FocusModelTest() {
        cloud.ignoresCancel = true; // a cancelled copy still arrives
        // The callbacks capture the fixture and some run on background threads, so what they read
        // must outlive the model and be guarded by the lock.
        model = std::make_unique<FocusModel>(stack.thumbs, FocusModel::Setup{
            .main = main,
            .defaults = defaults,
            .makePlayer = [this](const std::string& path,
                                 const vitrine::ContentReads::Stamp&) -> std::unique_ptr<VideoPlayer> {
                auto made = std::make_unique<FakePlayer>(path);
                // The model owns the player; the list keeps a bare pointer, good only as long as
                // the model holds on to that player.
                players.push_back(made.get());
                return made;
            },
            .cloud = &cloud,
            .clock = &clock,
            .fullDir = tmp / "full",
            .sweepEvery = 0ms,
            .full = [this](const vitrine::Item& item) -> std::optional<platform::Image> {
                // The gate is passed before the lock is taken. The other way round, a held render
                // would keep the lock, and willRender or freedNow would block the test.
                renderGates.pass(item.path);
                std::lock_guard g(lock);
                const auto found = renders.find(item.path);
                // A file not announced with willRender counts as one that cannot be rendered.
                if (found == renders.end()) return std::nullopt;
                return filled(found->second.first, found->second.second, 200, 120, 40);
            },
            .route = [](const vitrine::Item& item) { return item.ext() == "png" ? Route::imageIO : Route::quickLook; },
            .probe = [this](const std::string& path) -> std::optional<vitrine::ContentReads::Video> {
                probeGates.pass(path);
                std::lock_guard g(lock);
                const auto found = videos.find(path);
                // No entry means that the file cannot be read as a video.
                if (found == videos.end()) return std::nullopt;
                return vitrine::ContentReads::Video{found->second, {}};
            },
            .freeUp = [this](const vitrine::Item& item) {
                // Only records the path, so the file stays on disk and the tests can check when
                // and how often it was given back.
                std::lock_guard g(lock);
                freed.push_back(item.path);
            }});
        model->fetch().settle = 0;
    }
    ~FocusModelTest() override {
        // A failed ASSERT leaves a test early, perhaps with work still at a gate. All gates are
        // opened first, so the end of the model does not have to wait for work that nobody would
        // release.
        for (testing::Gates* gates : {&renderGates, &probeGates, &cloud.gates}) gates->releaseAll();
        model.reset();
    }

    // Creates a real file of 64 bytes, so that it can be copied into a cache. With online set it
    // is also made known to the fake cloud, where a download then finds it.
    vitrine::Item file(const std::string& name, vitrine::Kind kind = vitrine::Kind::image, bool online = false) {
        vitrine::Item it;
        it.path = tmp.file("files/" + name, 64);
        it.size = 64;
        it.mtime = 1'700'000'000;
        it.kind = kind;
        it.cloud = online;
        if (online) cloud.online(it.path);
        return it;
    }
    // Must come before the render reads the map, in practice before show or while the render is
    // held; otherwise the render fails.
    void willRender(const vitrine::Item& it, int width, int height) {
        std::lock_guard g(lock);
        renders[it.path] = {width, height};
    }
    // Background work and the main queue, until neither has more.
    void settle() {
        // A task on the main queue can start new background work, which can post again, so one
        // pass is not enough. The loop ends when a pass finds nothing to run. While something is
        // held at a gate, the tests use until instead.
        do {
            model->waitIdle();
        } while (main.runReady() > 0);
    }
    // Runs the main queue until `done` holds; never waits on held work.
    bool until(const std::function<bool()>& done) {
        return eventually([&] {
            // Main queue tasks run here, on the test's own thread, so the condition may read the
            // model without a lock.
            main.runReady();
            return done();
        });
    }
    // Returns a copy made under the lock, because freeing may happen on another thread.
    std::vector<std::string> freedNow() {
        std::lock_guard g(lock);
        return freed;
    }

    // The order of the members matters: later ones are built from earlier ones, and the model
    // comes last so that it goes first.
    testing_support::TempDir tmp;
    platform::FakeClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
    platform::ManualMainQueue main{clock};
    testing::ThumbStack stack{tmp.path(), main, &clock};
    vitrine::ThumbCache& cache = stack.cache;
    platform::Settings defaults{tmp / "defaults.json"};
    testing::ScriptedCloud cloud;
    testing::Gates renderGates, probeGates;
    // Guards renders, videos and freed, which the callbacks use while a test runs.
    std::mutex lock;
    std::map<std::string, std::pair<int, int>> renders;
    std::map<std::string, platform::VideoInfo> videos;
    std::vector<std::string> freed;
    std::vector<FakePlayer*> players;
    std::unique_ptr<FocusModel> model;
};

TEST_F(FocusModelTest, ALocalPictureShowsItsThumbnailThenTheLargePreview) {
    const vitrine::Item pic = file("photo.png");
    cache.store(pic.thumbKey(), filled(64, 32, 255, 255, 255), 0.9, 0, 0);
    willRender(pic, 2000, 1000);
    // Holds the large preview back, so that the state with only the thumbnail lasts long enough to
    // be checked.
    renderGates.hold(pic.path);
    model->show(pic, 3, 10);
    EXPECT_EQ(model->index(), 3);
    EXPECT_EQ(model->count(), 10);

    ASSERT_TRUE(until([&] { return model->tile() != nullptr; }));
    EXPECT_EQ(model->image(), model->tile()) << "the thumbnail first";
    ASSERT_TRUE(model->blurred());
    // The blurred picture has the size of the 64 by 32 thumbnail, not of the preview.
    EXPECT_EQ(model->blurred()->width, 64);
    EXPECT_FALSE(model->sharp());
    EXPECT_NEAR(model->background().red, 0.34, 0.005) << "a white thumbnail gives a grey of brightness 0.34";

    renderGates.release(pic.path);
    ASSERT_TRUE(until([&] { return model->sharp(); }));
    EXPECT_EQ(model->image()->width, 2000);
    EXPECT_FALSE(model->online());
    EXPECT_TRUE(cloud.downloads().empty());
}

TEST_F(FocusModelTest, OnlineOnlyFilesUseTheViewersCacheBeforeAnyDownload) {
    // A cached preview: its shape at once, the picture when read, no download.
    const vitrine::Item pic = file("cached.jpg", vitrine::Kind::image, true);
    model->fulls().store(pic.thumbKey(), filled(300, 150, 10, 20, 30));
    model->show(pic, 0, 2);
    // Read before settle, so the shape of 300 / 150 = 2 is known before the picture itself has
    // been loaded.
    ASSERT_TRUE(model->aspect());
    EXPECT_DOUBLE_EQ(*model->aspect(), 2.0);
    EXPECT_FALSE(model->online());
    settle();
    EXPECT_TRUE(model->sharp());
    EXPECT_EQ(model->image()->width, 300);

    // A cached video copy plays; nothing is downloaded.
    const vitrine::Item clip = file("clip.mp4", vitrine::Kind::video, true);
    model->fulls().storeVideo(clip.thumbKey(), clip.path);
    const std::string copy = *model->fulls().video(clip.thumbKey(), "mp4");
    // The probe knows the cached copy but not the original path, so a player can only appear if
    // the model opened the copy.
    videos[copy] = {3, 640, 360, 0};
    model->show(clip, 1, 2);
    settle();
    ASSERT_TRUE(model->player());
    EXPECT_EQ(players.back()->path, copy);
    EXPECT_TRUE(players.back()->playing);
    EXPECT_FALSE(model->online());
    // Gives a delayed download time to start before the list is found empty.
    main.advance(1s);
    EXPECT_TRUE(cloud.downloads().empty());

    // Without a cached preview the file is downloaded.
    const vitrine::Item other = file("other.jpg", vitrine::Kind::image, true);
    willRender(other, 1200, 800);
    model->show(other, 0, 2);
    EXPECT_TRUE(model->online());
    EXPECT_TRUE(model->downloading());
    EXPECT_FALSE(model->player()) << "the video stopped";
    ASSERT_TRUE(until([&] { return model->sharp(); }));
    EXPECT_FALSE(model->online());
    EXPECT_FALSE(model->downloading());
    EXPECT_EQ(cloud.downloads(), std::vector<std::string>{other.path});
    // The preview is on screen before all work has ended, so storing it may still be going on.
    settle();
    EXPECT_TRUE(model->fulls().size(other.thumbKey())) << "kept for the next look";
}

TEST_F(FocusModelTest, ALateArrivalIsCachedAndGivenBackWithoutBeingShown) {
    for (const bool setting : {true, false}) {
        SCOPED_TRACE(setting ? "giving back" : "keeping");
        defaults.setBool("freeUpAfterPreview", setting);
        // Fresh names for each round: otherwise the second would find the preview cached by the
        // first and download nothing.
        const std::string suffix = setting ? "1" : "2";
        const vitrine::Item first = file("first" + suffix + ".jpg", vitrine::Kind::image, true);
        const vitrine::Item next = file("next" + suffix + ".jpg");
        willRender(first, 900, 600);
        cloud.gates.hold(first.path);
        model->show(first, 0, 2);
        main.runReady();
        // Waits until the download has really begun. Moving on sooner could cancel it before it
        // started, and then nothing would arrive late.
        ASSERT_TRUE(eventually([&] { return cloud.gates.waiting(first.path); }));

        model->show(next, 1, 2);
        EXPECT_FALSE(model->fetch().wanted()) << "the download was cancelled";
        cloud.gates.release(first.path);
        // Waits for both the stored preview and the end of the read, since giving the file back
        // depends on the read being over.
        ASSERT_TRUE(until([&] { return model->fulls().size(first.thumbKey()).has_value() && model->reading().empty(); }));
        settle();
        // No render was announced for the second file, so a sharp picture here could only be the
        // late one of the first.
        EXPECT_FALSE(model->sharp());
        EXPECT_TRUE(model->downloadedByUs().empty());
        const std::vector<std::string> wanted = setting ? std::vector<std::string>{first.path} : std::vector<std::string>{};
        EXPECT_EQ(freedNow(), wanted) << "the setting off keeps the downloaded copy";
        // Taken last in the round because freedNow locks the same mutex, which a thread may not
        // lock twice.
        std::lock_guard g(lock);
        freed.clear();
    }
}

TEST_F(FocusModelTest, MovingOnWhileAnArrivalIsReadFreesItOnlyWhenTheReadEnds) {
    const vitrine::Item first = file("first.jpg", vitrine::Kind::image, true);
    willRender(first, 900, 600);
    renderGates.hold(first.path);
    model->show(first, 0, 2);
    // The download has arrived and its render is held at the gate, so the file is in use from here
    // on.
    ASSERT_TRUE(until([&] { return !model->reading().empty(); }));

    model->show(file("second.jpg"), 1, 2);
    EXPECT_TRUE(freedNow().empty()) << "still being read";
    // The model still remembers that it fetched this file, which lets it give the copy back when
    // the read ends.
    EXPECT_TRUE(model->downloadedByUs().contains(first.path));
    renderGates.release(first.path);
    ASSERT_TRUE(until([&] { return model->reading().empty(); }));
    EXPECT_EQ(freedNow(), std::vector<std::string>{first.path});

    // Moving away from an arrived file gives it back at once.
    const vitrine::Item third = file("third.jpg", vitrine::Kind::image, true);
    willRender(third, 800, 800);
    model->show(third, 0, 2);
    ASSERT_TRUE(until([&] { return model->sharp() && model->reading().empty(); }));
    model->close();
    // The list grows through the test, so the first file is still in it. There is no settle after
    // close: the file is given back within that call.
    EXPECT_EQ(freedNow(), (std::vector<std::string>{first.path, third.path}));
    EXPECT_FALSE(model->item());
}

// Both files are online documents that render at 256 by 200; only the route differs. The PDF goes
// through quickLook, where so small a result is refused, while the PNG is decoded directly and may
// really be that small. A refused render is not stored either.
TEST_F(FocusModelTest, AnIconSizedRenderIsNoPreviewUnlessDecodedDirectly) {
    struct Case {
        std::string name;
        bool shown;
    };
    for (const Case& c : {Case{"logo.pdf", false}, Case{"logo.png", true}}) {
        SCOPED_TRACE(c.name);
        const vitrine::Item it = file(c.name, vitrine::Kind::document, true);
        willRender(it, 256, 200);
        model->show(it, 0, 1);
        ASSERT_TRUE(until([&] { return !model->online(); }));
        settle();
        EXPECT_EQ(model->sharp(), c.shown);
        EXPECT_EQ(model->noPreview(), !c.shown);
        EXPECT_EQ(model->fulls().size(it.thumbKey()).has_value(), c.shown);
    }
}

TEST_F(FocusModelTest, FailuresAndSlowNoticesBelongToTheShownFileOnly) {
    const vitrine::Item first = file("first.jpg", vitrine::Kind::image, true);
    cloud.gates.hold(first.path);
    model->show(first, 0, 2);
    main.runReady();
    ASSERT_TRUE(eventually([&] { return cloud.gates.waiting(first.path); }));
    // The clock is moved by hand while the download is held, so the notice appears without any
    // real waiting.
    main.advance(std::chrono::seconds(46));
    EXPECT_TRUE(model->slow());

    model->fetch().network(false);
    // Losing the network ends the running download at once, and its slow notice goes with it.
    EXPECT_EQ(model->failure(), std::string(vitrine::FullFetch::offlineMessage));
    EXPECT_FALSE(model->downloading());
    EXPECT_FALSE(model->slow());
    // A retry while offline fails at once; a local file never downloads.
    model->download();
    EXPECT_EQ(model->failure(), std::string(vitrine::FullFetch::offlineMessage));
    model->show(file("local.jpg"), 1, 2);
    model->download();
    EXPECT_FALSE(model->downloading());
    // The message belonged to the first file and is gone once another is shown, even after a
    // download was asked for.
    EXPECT_FALSE(model->failure());
    cloud.gates.release(first.path);
}

TEST_F(FocusModelTest, VideosPlayWithTheirUprightShape) {
    struct Case {
        std::string name;
        std::optional<platform::VideoInfo> info;
        double aspect;
        bool playable;
    };
    // The portrait video is given as 1080 by 1920 with a turn of 90 and must keep 0.5625, so its
    // sides are not swapped again. A height of 0 gives no usable ratio and falls back to 16 to 9,
    // yet still plays. The last one has no video data and cannot play.
    const std::vector<Case> cases{
        {"portrait.mp4", platform::VideoInfo{3, 1080, 1920, 90}, 1080.0 / 1920, true},
        {"flat.mp4", platform::VideoInfo{3, 1920, 0, 0}, 16.0 / 9, true},
        {"odd.mkv", std::nullopt, 16.0 / 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vitrine::Item clip = file(c.name, vitrine::Kind::video);
        if (c.info) videos[clip.path] = *c.info;
        model->show(clip, 0, 1);
        settle();
        EXPECT_DOUBLE_EQ(model->videoAspect(), c.aspect);
        EXPECT_EQ(model->player() != nullptr, c.playable);
        EXPECT_EQ(model->unplayable(), !c.playable);
    }

    // Space pauses a playing video and restarts one that has ended.
    const vitrine::Item again = file("again.mp4", vitrine::Kind::video);
    videos[again.path] = {10, 640, 360, 0};
    model->show(again, 0, 1);
    settle();
    ASSERT_TRUE(model->player());
    FakePlayer& shown = *players.back();
    EXPECT_EQ(shown.path, again.path);
    model->togglePlay();
    EXPECT_FALSE(shown.playing);
    // Puts the paused video at its end, 10 of 10 seconds. The next toggle must go back to 0 before
    // it plays.
    shown.at = 10;
    model->togglePlay();
    EXPECT_TRUE(shown.playing);
    EXPECT_EQ(shown.at, 0);

    // A player that finds it cannot play after all leaves the picture and says so.
    shown.onFailed();
    // The model drops its player here, so the reference shown must not be used after this.
    settle();
    EXPECT_FALSE(model->player());
    EXPECT_TRUE(model->unplayable());
}

TEST_F(FocusModelTest, ClosingWhileLoadingPublishesNothing) {
    const vitrine::Item clip = file("clip.mp4", vitrine::Kind::video);
    videos[clip.path] = {3, 640, 360, 0};
    willRender(clip, 640, 360);
    probeGates.hold(clip.path);
    renderGates.hold(clip.path);
    model->show(clip, 0, 1);
    // Both gates are reached at once, so the probe and the render do not wait for each other.
    // Closing now leaves two results on the way.
    ASSERT_TRUE(eventually([&] { return probeGates.waiting(clip.path) && renderGates.waiting(clip.path); }));
    model->close();
    probeGates.release(clip.path);
    renderGates.release(clip.path);
    settle();
    EXPECT_FALSE(model->player());
    EXPECT_FALSE(model->image());
    EXPECT_FALSE(model->sharp());
    // Not even a player was made for the closed file, so none had to be stopped.
    EXPECT_TRUE(players.empty());
}

TEST(FocusPictures, BackdropIsDarkWithAHintOfTheHue) {
    struct Case {
        std::string what;
        platform::Image picture;
        Colour want;
    };
    // For colour above alpha, red is 200 / 100, held to 1, and the others are 40 / 100 = 0.4, a
    // saturation of 0.6 for which 0.51 is expected. Pure red has a saturation of 1, for which 0.7
    // is expected. The brightest channel is 0.34 in both. With no visible pixel there is no colour
    // to average, and the initial grey is used.
    const std::vector<Case> cases{
        {"white", filled(8, 8, 255, 255, 255), {0.34, 0.34, 0.34}},
        {"fully transparent", filled(8, 8, 0, 0, 0, 0), FocusModel::initialGrey},
        // Rounding left the colour above its alpha: held to 1, not past it.
        {"colour above alpha", filled(4, 4, 40, 40, 200, 100), {0.34, 0.34 * (1 - 0.51), 0.34 * (1 - 0.51)}},
        {"pure red", filled(4, 4, 0, 0, 255), {0.34, 0.34 * 0.3, 0.34 * 0.3}},
        {"nothing", platform::Image{}, FocusModel::initialGrey},
    };
    for (const Case& c : cases) {
        const Colour got = FocusModel::backdrop(c.picture);
        // The tolerance is little more than one step of an 8-bit channel, 1 / 255 or about 0.004.
        EXPECT_NEAR(got.red, c.want.red, 0.005) << c.what;
        EXPECT_NEAR(got.green, c.want.green, 0.005) << c.what;
        EXPECT_NEAR(got.blue, c.want.blue, 0.005) << c.what;
    }
}

TEST(FocusPictures, BlurKeepsTheSizeAndSpreadsAnEdgeWithoutDarkening) {
    // Left half black, right half white, 280 wide: sigma 10.
    platform::Image half = filled(280, 40, 0, 0, 0);
    // Makes the columns from 140 to 279 white in every row, so the edge lies between 139 and 140.
    for (int y = 0; y < half.height; ++y)
        for (int x = 140; x < 280; ++x) std::fill_n(half.row(y) + x * 4, 4, std::uint8_t{255});
    const Picture blurred = FocusModel::blur(half);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->width, 280);
    EXPECT_EQ(blurred->height, 40);
    // Reads one channel of a middle row. The picture is grey, so one channel speaks for all three,
    // and row 20 of 40 is far from the top and bottom.
    const auto grey = [&](int x) { return static_cast<int>(blurred->row(20)[x * 4 + 1]); };
    EXPECT_NEAR((grey(139) + grey(140)) / 2, 128, 12) << "the edge is half way";
    // With sigma 10, these pixels lie about half a sigma to either side of the edge, where a
    // Gaussian gives roughly 83 and 181. Left unblurred they would be 0 and 255, so the two limits
    // show that the edge has spread.
    EXPECT_GT(grey(135), 60);
    EXPECT_LT(grey(145), 195);
    EXPECT_EQ(grey(0), 0) << "far from the edge nothing changes";
    EXPECT_EQ(grey(279), 255) << "the repeated edge pixels do not darken the border";
    // An empty picture gives no result rather than a picture of size 0.
    EXPECT_FALSE(FocusModel::blur(platform::Image{}));
}

} // namespace
} // namespace quorvane
