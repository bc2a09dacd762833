// A grid over the real thumbnail service on a temporary library, with a
// main queue and an animation clock the test runs, a recording process
// runner for opening and showing files, and online-only files by path.
#pragma once

#include "Platform/Cloud.h"
#include "Platform/Dispatch.h"
#include "Platform/Launcher.h"
#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "tests/support/RecordingRunner.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quorvane::testing {

// The number sets id, path and size together, so two items with the same number and different
// extensions differ in path alone: item(500, "ai") is /pics/p500.ai and item(500, "pdf") is
// /pics/p500.pdf, both with id 500 and size 1500.
inline vitrine::Item item(int n, const std::string& ext = "png", bool cloud = false) {
    vitrine::Item it;
    it.id = n;
    it.path = "/pics/p" + std::to_string(n) + "." + ext;
    it.size = 1000 + n;
    it.mtime = 1'600'000'000;
    it.kind = vitrine::Kind::image;
    it.cloud = cloud;
    return it;
}

// Half-open: items(8, 16) gives p8 to p15, eight items, and a range with from at or above to is
// empty.
inline Items items(int from, int to) {
    Items out;
    for (int i = from; i < to; ++i) out.push_back(item(i));
    return out;
}

inline std::vector<std::string> paths(const Items& list) {
    std::vector<std::string> out;
    for (const auto& i : list) out.push_back(i.path);
    return out;
}

// Pictures of a given shape by path, or a failure.
class ShapeRenderer final : public vitrine::ThumbnailRenderer {
public:
    bool cloudRoute(const vitrine::Item& it) const override { return it.cloud; }
    std::optional<platform::Image> make(const vitrine::Item& it, const OnRequest&) override {
        // Render threads call this, so the lock covers the look at failing as well as the drawing.
        // Tests write to failing without the lock and therefore do so before they hand over items.
        std::lock_guard g(lock_);
        if (failing.contains(it.path)) return std::nullopt;
        // The default 512 by 256 gives a shape of 2 : 1, which is why a masonry tile 188 wide
        // becomes 94 high once its picture has arrived.
        auto im = platform::Image::blank(width, height, false);
        for (std::size_t i = 0; i < im.pixels.size(); i += 4) {
            im.pixels[i] = 90;
            im.pixels[i + 1] = 120;
            im.pixels[i + 2] = 200;
            im.pixels[i + 3] = 255;
        }
        return im;
    }
    std::optional<platform::Image> embedded(const vitrine::Item&) override { return std::nullopt; }
    platform::Image displayReady(const platform::Image& p) const override { return p; }

    std::mutex lock_;
    std::set<std::string> failing;
    int width = 512;
    int height = 256;
};

using testing_support::RecordingRunner;

class FakeCloud final : public platform::CloudProvider {
public:
    bool isDataless(const std::string& path) const override { return dataless.contains(path); }
    // Download and eviction report success but leave dataless as it is, so a file stays
    // online-only until the test itself changes the set.
    std::error_code download(const std::string&, std::stop_token) const override { return {}; }
    Status status(const std::string&) const override { return {}; }
    std::error_code evictLocalCopy(const std::string&) const override { return {}; }
    std::set<std::string> dataless;
};

class GridTest : public ::testing::Test {
protected:
    // `local` render threads; 0 keeps every want in the queues to be read.
    void make(int local = 0) {
        vitrine::ThumbnailService::Options options;
        options.clock = &clock;
        options.renderer = renderer;
        options.nsfwCheck = false;
        options.openIndexes = [](const std::string&) { return vitrine::PictureIndexes{}; };
        // Built from the bottom up, since pictures refers to the service and grid refers to
        // pictures. Call this once per test, before view() or any other helper that goes through
        // these pointers.
        thumbs = std::make_unique<vitrine::ThumbnailService>(cache, 0, local, 0, main, std::move(options));
        pictures = std::make_unique<Pictures>(*thumbs, main);
        // The grid asks for the time through this lambda on each reading, so a test moves a fade
        // along by adding to now.
        grid = std::make_unique<GridController>(
            *pictures, GridController::Setup{main, &runner, &cloud, [this] { return now; }});
        // Each report is stored as one list. A selection that became empty is thus an empty list
        // in selections, which differs from no report at all.
        grid->callbacks.onSelection = [this](const Items& selected) { selections.push_back(paths(selected)); };
        // The expected numbers in the tests rest on this size: at 800 wide with tiles of 168 and a
        // gap of 10, four columns fit. Showing the view and running the events delivers the resize
        // before items come in.
        grid->view()->resize(800, 600);
        grid->view()->show();
        QApplication::processEvents();
    }
    GridView& view() { return *grid->view(); }
    // Paints what is due now, as the event loop would.
    void paint() {
        view().viewport()->repaint();
        QApplication::processEvents();
    }
    void settle() {
        // The first run carries out the want list the grid has posted, so that waitIdle has work
        // to wait for; the later runs deliver what the render threads and flushPictures post. The
        // clock does not move here, so the masonry's quarter-second re-layout is still to come and
        // needs main.advance.
        main.runReady();
        if (thumbs) thumbs->waitIdle();
        main.runReady();
        grid->flushPictures();
        main.runReady();
    }
    std::vector<std::string> queuedLocal() const {
        return paths(thumbs->queued(vitrine::ThumbnailService::PoolId::local));
    }
    void scrollTo(int y) {
        // Qt limits the value to the range of the bar and signals nothing when it stays the same.
        // The queue is run afterwards because the want list is worked out there, not during the
        // scroll.
        view().verticalScrollBar()->setValue(y);
        main.runReady();
    }

    // Declaration order matters: the library and the cache need the directory, the cache and the
    // main queue need the clock. Destruction runs backwards, so grid goes before pictures,
    // pictures before thumbs, and all three before what they refer to.
    testing_support::TempDir tmp;
    vitrine::Library library{tmp / "support"};
    platform::FakeClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
    vitrine::ThumbCache cache{library, tmp / "thumbs", vitrine::ThumbCache::defaultCapBytes,
                              vitrine::ThumbCache::Options{std::chrono::hours(1), &clock}};
    platform::ManualMainQueue main{clock};
    std::shared_ptr<ShapeRenderer> renderer = std::make_shared<ShapeRenderer>();
    RecordingRunner runner;
    FakeCloud cloud;
    // Separate from clock: main.advance does not move it, and adding to it makes no queued work
    // due.
    double now = 100;
    std::unique_ptr<vitrine::ThumbnailService> thumbs;
    std::unique_ptr<Pictures> pictures;
    std::unique_ptr<GridController> grid;
    std::vector<std::vector<std::string>> selections;
};

} // namespace quorvane::testing
