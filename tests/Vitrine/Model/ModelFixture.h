// The model over the real core on temporary XDG folders, with a recording
// grid, scripted alerts, a fake clock and a main queue the test runs.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/Settings.h"
#include "Vitrine/Model/AppModel.h"
#include "VitrineCore/Brand.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quorvane::testing {

class FakeAlerts final : public Alerts {
public:
    struct Shown {
        std::string text;
        std::string informative;
    };
    void message(const std::string& text, const std::string& informative) override {
        if (onMessage) onMessage(text, informative);
        shown.push_back({text, informative});
    }
    std::vector<Shown> shown;
    // Runs while the alert is on screen.
    std::function<void(const std::string&, const std::string&)> onMessage;
};

class FakeGrid final : public Grid {
public:
    struct Display {
        GridLayout::Mode mode;
        double tile;
        bool fill;
        int columns;
        double spacing;
        TileOptions options;
        bool operator==(const Display&) const = default;
    };
    void setDisplay(GridLayout::Mode mode, double tile, bool fill, int columns, double spacing,
                    TileOptions options) override {
        displays.push_back({mode, tile, fill, columns, spacing, options});
        log.push_back(callbacks.metaFor && !callbacks.onSelection ? "display, common callbacks set" : "display");
    }
    void setItems(Items shown, VariantMembers, HiddenUnder) override {
        ++itemsSet;
        items = std::move(shown);
    }
    void deselectAll() override { ++deselects; }
    bool select(const std::string& path, bool scroll) override {
        const bool shown = std::ranges::find(items, path, &vitrine::Item::path) != items.end();
        if (shown) selected.push_back({path, scroll});
        return shown;
    }
    void scrollToTop() override { ++scrolledToTop; }
    void refreshVisible() override { ++refreshes; }
    void setInsets(double inset, double topInset) override {
        log.push_back("insets " + std::to_string(int(inset)) + " " + std::to_string(int(topInset)));
    }
    void addCloudPreview() override { log.push_back("cloud preview"); }

    std::vector<Display> displays;
    std::vector<std::string> log;
    Items items;
    int itemsSet = 0;
    int deselects = 0;
    std::vector<std::pair<std::string, bool>> selected; // path, scrolled
    int scrolledToTop = 0;
    int refreshes = 0;
};

// Event streams of the folder watcher that only record what they watch; a
// test calls `changed()` to report a change.
class FakeWatchStreams {
public:
    vitrine::FolderWatcher::StreamFactory factory() {
        return [this](const std::vector<std::string>& paths, platform::FileEventStream::Handler onEvents) {
            std::lock_guard guard(lock_);
            watched_.push_back(paths);
            handler_ = std::move(onEvents);
            return std::make_unique<Stream>();
        };
    }
    // Every list watched so far, oldest first.
    std::vector<std::vector<std::string>> watched() const {
        std::lock_guard guard(lock_);
        return watched_;
    }
    void changed() {
        std::lock_guard guard(lock_);
        if (handler_) handler_();
    }

private:
    struct Stream final : platform::FileEventStream {
        void stop() override {}
    };
    mutable std::mutex lock_;
    std::vector<std::vector<std::string>> watched_;
    platform::FileEventStream::Handler handler_;
};

// The lines the model writes to standard output, from any thread.
class Printed {
public:
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& line) {
            if (onLine) onLine(line);
            std::lock_guard guard(lock_);
            lines_.push_back(line);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }
    bool has(const std::string& line) const {
        const std::vector<std::string> all = lines();
        return std::ranges::find(all, line) != all.end();
    }
    // Runs on the writing thread before the line is kept; set before make().
    std::function<void(const std::string&)> onLine;

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

// Points the XDG folders at a fresh temporary folder for the test's life.
class XdgHome {
public:
    XdgHome() {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            ::setenv(name, root.dir(std::string(name) + "-dir").c_str(), 1);
        }
    }
    testing_support::TempDir root;
    std::string config() const { return root / "XDG_CONFIG_HOME-dir"; }
    std::string data() const { return root / "XDG_DATA_HOME-dir"; }
    std::string cache() const { return root / "XDG_CACHE_HOME-dir"; }
};

class ModelTest : public ::testing::Test {
protected:
    // The settings file the model reads and writes; touch it before make().
    platform::Settings& defaults() {
        if (!defaults_) defaults_ = std::make_unique<platform::Settings>(platform::Settings::pathFor(vitrine::Brand::bundleID));
        return *defaults_;
    }

    AppModel& make() {
        model = AppModel::make(setup());
        if (!model) throw std::runtime_error("the model did not open");
        return *model;
    }

    AppModel::Setup setup() {
        return {.defaults = defaults(),
                .main = queue,
                .clock = clock,
                .alerts = alerts,
                .makeGrid = [this](vitrine::ThumbnailService&) {
                    auto made = std::make_unique<FakeGrid>();
                    grid = made.get();
                    return made;
                },
                .applyAppearance = [this](Appearance a) { applied.push_back(a); },
                .exit = [this](int status) { exits.push_back(status); },
                .print = printed.sink(),
                .reads = reads,
                .watchStreams = streams.factory()};
    }

    // Runs the main queue's due work, then waits for the user-initiated
    // pool (filter runs, the load) and runs what it handed back, until
    // neither has anything left.
    void settle() {
        do {
            queue.runReady();
            model->userWork().waitIdle();
        } while (queue.runReady() > 0);
    }

    // Runs the main queue until `done` holds, waiting for background work
    // in between.
    bool until(const std::function<bool()>& done) {
        return testing_support::eventually([&] {
            queue.runReady();
            return done();
        });
    }

    // How a change re-filtered: none when it did not, else how long its run
    // waited before it reached the grid.
    std::optional<std::chrono::milliseconds> refilterWait(const std::function<void()>& change) {
        queue.runReady();
        const std::int64_t before = model->filterGen();
        change();
        if (model->filterGen() == before) return std::nullopt;
        grid->itemsSet = 0;
        std::chrono::milliseconds waited{0};
        for (settle(); grid->itemsSet == 0 && waited < std::chrono::milliseconds(500);
             waited += std::chrono::milliseconds(10)) {
            queue.advance(std::chrono::milliseconds(10));
            settle();
        }
        return waited;
    }

    XdgHome home;
    platform::FakeClock clock;
    platform::ManualMainQueue queue{clock};
    FakeAlerts alerts;
    std::vector<Appearance> applied;
    std::vector<int> exits;
    FakeGrid* grid = nullptr;
    Printed printed;
    FakeWatchStreams streams;
    // Replaces the library's reads when set before make().
    std::function<std::unique_ptr<LibraryReads>(vitrine::Library&)> reads;
    std::unique_ptr<platform::Settings> defaults_;
    std::unique_ptr<AppModel> model;
};

} // namespace quorvane::testing
