// The model over the real core on temporary XDG folders, with a recording
// grid, scripted alerts, a fake clock and a main queue the test runs.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/Settings.h"
#include "Vitrine/Model/AppModel.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Volumes.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quorvane::testing {

inline std::vector<std::string> paths(const Items& items) {
    std::vector<std::string> out;
    for (const vitrine::Item& item : items) out.push_back(item.path);
    return out;
}

// The library's item at `path`, as a grid hands it over.
inline vitrine::Item itemAt(const AppModel& m, const std::string& path) {
    const auto found = std::ranges::find(m.allItems(), path, &vitrine::Item::path);
    if (found == m.allItems().end()) throw std::runtime_error("not in the library: " + path);
    return *found;
}

inline Items itemsAt(const AppModel& m, std::initializer_list<std::string> paths) {
    Items out;
    for (const std::string& path : paths) out.push_back(itemAt(m, path));
    return out;
}

inline vitrine::Meta rated(long stars, std::vector<std::string> tags = {}) {
    vitrine::Meta meta;
    meta.rating = stars;
    meta.tags = std::move(tags);
    return meta;
}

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
    bool confirm(const Confirm& question) override {
        confirms.push_back(question);
        if (confirmAnswers.empty()) return false;
        const bool yes = confirmAnswers.front();
        confirmAnswers.pop_front();
        return yes;
    }
    std::optional<std::string> prompt(const TextPrompt& question) override {
        prompts.push_back(question);
        if (promptAnswers.empty()) return std::nullopt;
        std::optional<std::string> typed = std::move(promptAnswers.front());
        promptAnswers.pop_front();
        return typed;
    }

    std::vector<Shown> shown;
    // Runs while the alert is on screen.
    std::function<void(const std::string&, const std::string&)> onMessage;
    // What each question asked, and the scripted answers in order; a question
    // without one is cancelled.
    std::vector<Confirm> confirms;
    std::deque<bool> confirmAnswers;
    std::vector<TextPrompt> prompts;
    std::deque<std::optional<std::string>> promptAnswers; // none: "Cancel"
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
    void setItems(Items shown, VariantMembers members, HiddenUnder hiddenUnder) override {
        ++itemsSet;
        selectedAt.clear();
        items = std::move(shown);
        variants = std::move(members);
        hidden = std::move(hiddenUnder);
        shapes = {};
    }
    void setShown(ShownItems shown, ShownShapes read, VariantMembers members, HiddenUnder hiddenUnder) override {
        setItems(shown.copied(), std::move(members), std::move(hiddenUnder));
        shapes = std::move(read);
    }
    const VariantMembers& members() const override { return variants; }
    const HiddenUnder& hiddenUnder() const override { return hidden; }
    void deselectAll() override {
        ++deselects;
        selectedAt.clear();
    }
    bool select(const std::string& path, bool scroll) override {
        const auto found = std::ranges::find(items, path, &vitrine::Item::path);
        if (found == items.end()) return false;
        selected.push_back({path, scroll});
        selectedAt = {static_cast<std::size_t>(found - items.begin())};
        return true;
    }
    void scrollToTop() override { ++scrolledToTop; }
    void refreshVisible() override { ++refreshes; }
    void setInsets(double inset, double topInset) override {
        log.push_back("insets " + std::to_string(int(inset)) + " " + std::to_string(int(topInset)));
    }
    void setCloudPreview(PreviewPanel* preview) override {
        cloud = preview;
        log.push_back("cloud preview");
    }
    PreviewPanel* cloudPreview() const override { return cloud; }
    void reshape(const vitrine::Item& item, double aspect) override { reshaped.emplace_back(item.path, aspect); }
    const Items& shown() const override { return items; }
    ScrollPoint scrollOrigin() const override { return origin; }
    void scrollTo(ScrollPoint to) override { origin = to; }
    std::vector<std::size_t> selectedIndexes() const override { return selectedAt; }
    void takeKeyboard() override { ++keyboardTaken; }
    bool previewShown() const override { return preview; }
    void togglePreview() override { preview = !preview; }
    void closePreview() override {
        preview = false;
        ++previewsClosed;
    }

    std::vector<Display> displays;
    std::vector<std::string> log;
    Items items;
    ShownShapes shapes; // what the last items came with
    VariantMembers variants;
    HiddenUnder hidden;
    int itemsSet = 0;
    int deselects = 0;
    std::vector<std::pair<std::string, bool>> selected; // path, scrolled
    int scrolledToTop = 0;
    int refreshes = 0;
    std::vector<std::pair<std::string, double>> reshaped;
    ScrollPoint origin;
    std::vector<std::size_t> selectedAt;
    int keyboardTaken = 0;
    bool preview = false;
    int previewsClosed = 0;
    PreviewPanel* cloud = nullptr;
};

// Event streams of the folder watcher that only record what they watch; a
// test calls `changed()` to report a change.
class FakeWatchStreams {
public:
    vitrine::FolderWatcher::StreamFactory factory() {
        return [this](const std::vector<std::string>& paths, platform::FileEventStream::Handler onEvents) {
            {
                std::lock_guard guard(lock_);
                watched_.push_back(paths);
                handler_ = std::move(onEvents);
            }
            if (onWatch) onWatch();
            return std::make_unique<Stream>();
        };
    }
    // Every list watched so far, oldest first.
    std::vector<std::vector<std::string>> watched() const {
        std::lock_guard guard(lock_);
        return watched_;
    }
    // Runs on the main thread as each list is watched.
    std::function<void()> onWatch;

    void changed() {
        platform::FileEventStream::Handler handler;
        {
            std::lock_guard guard(lock_);
            handler = handler_;
        }
        if (handler) handler();
    }

private:
    struct Stream final : platform::FileEventStream {
        void stop() override {}
    };
    mutable std::mutex lock_;
    std::vector<std::vector<std::string>> watched_;
    platform::FileEventStream::Handler handler_;
};

// The library's own reads, which a test can make fail or hold.
class ScriptedReads final : public LibraryReads {
public:
    explicit ScriptedReads(vitrine::Library& library) : real_(LibraryReads::of(library)) {}

    vitrine::MetaMap meta() override {
        if (metaFails) throw std::runtime_error("the meta table is damaged");
        return real_->meta();
    }
    std::vector<vitrine::FileCollection> collections() override { return real_->collections(); }
    std::vector<vitrine::Item> items() override {
        const int call = ++itemCalls;
        if (call == holdItemsCall) testing_support::eventually([&] { return released.load(); });
        if (rereadsFail && call > 1) throw std::runtime_error("the file table is damaged");
        return real_->items();
    }
    std::vector<vitrine::Skipped> skipped() override {
        if (rereadsFail && ++skippedCalls > 1) throw std::runtime_error("the skipped table is damaged");
        return real_->skipped();
    }

    // Set before start().
    std::atomic<bool> metaFails{false};
    // Reading the items or the skipped folders fails after the load.
    std::atomic<bool> rereadsFail{false};
    // The items() call with this number (the load is 1) waits for `released`.
    std::atomic<int> holdItemsCall{0};
    std::atomic<bool> released{false};
    std::atomic<int> itemCalls{0};

private:
    std::unique_ptr<LibraryReads> real_;
    std::atomic<int> skippedCalls{0};
};

// The lines the model writes to standard output, from any thread.
class Printed {
public:
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& line) {
            bool hold = false;
            {
                std::lock_guard guard(lock_);
                lines_.push_back(line);
                hold = holdPrefix_ && line.starts_with(*holdPrefix_);
                if (hold) holdPrefix_.reset();
            }
            if (!hold) return;
            holding_ = true;
            testing_support::eventually([&] { return released_.load(); });
        };
    }
    // The next line that starts with `prefix` keeps its writer waiting until
    // release().
    void holdNext(std::string prefix) {
        std::lock_guard guard(lock_);
        holdPrefix_ = std::move(prefix);
    }
    bool holding() const { return holding_; }
    void release() { released_ = true; }
    std::vector<std::string> lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }
    bool has(const std::string& line) const {
        const std::vector<std::string> all = lines();
        return std::ranges::find(all, line) != all.end();
    }
private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
    std::optional<std::string> holdPrefix_;
    std::atomic<bool> holding_{false};
    std::atomic<bool> released_{false};
};

// Points the XDG folders and the home folder at a fresh temporary folder
// for the test's life; the home folder holds Desktop and Documents.
class XdgHome {
public:
    XdgHome() {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            ::setenv(name, root.dir(std::string(name) + "-dir").c_str(), 1);
        }
        ::setenv("HOME", root.dir("home").c_str(), 1);
        root.dir("home/Desktop");
        root.dir("home/Documents");
    }
    testing_support::TempDir root;
    std::string config() const { return root / "XDG_CONFIG_HOME-dir"; }
    std::string data() const { return root / "XDG_DATA_HOME-dir"; }
    std::string cache() const { return root / "XDG_CACHE_HOME-dir"; }
    std::string desktop() const { return root / "home/Desktop"; }
    std::string documents() const { return root / "home/Documents"; }
    // A file of `size` bytes under the home folder, modified at `mtime`; its path.
    std::string file(const std::string& inHome, std::int64_t mtime, std::size_t size = 4096) const {
        return fileAt("home/" + inHome, mtime, size);
    }
    // The same anywhere below the temporary folder.
    std::string fileAt(const std::string& inRoot, std::int64_t mtime, std::size_t size = 4096) const {
        const std::string path = root.file(inRoot, size);
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    }
};

class ModelTest : public ::testing::Test {
protected:
    // A held writer must not keep the model's pools from stopping.
    void TearDown() override { printed.release(); }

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
                .makeGrid = [this](Pictures&) {
                    auto made = std::make_unique<FakeGrid>();
                    grid = made.get();
                    return made;
                },
                .applyAppearance = [this](Appearance a) { applied.push_back(a); },
                .exit = [this](int status) { exits.push_back(status); },
                .print = printed.sink(),
                .reads =
                    [this](vitrine::Library& library) {
                        auto made = std::make_unique<ScriptedReads>(library);
                        scripted = made.get();
                        return made;
                    },
                .watchStreams = streams.factory()};
    }

    // Indexes the home folders into the model's library, as an earlier
    // session did; before start().
    void indexEarlier(const vitrine::ScanRules& rules = {}) {
        vitrine::Scanner scanner(rules);
        model->library().index(vitrine::Sources::discover(vitrine::Sources::Places::forUser(), {}, {}), 2, scanner);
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

    // The same over every pool of the model and the save queue: the derived
    // counts, index runs and user-data writes too.
    void settleAll() {
        do {
            queue.runReady();
            model->userWork().waitIdle();
            model->utilityWork().waitIdle();
            model->saveQueue().waitIdle();
        } while (queue.runReady() > 0);
    }

    // Starts the model and waits for the load, the first index run and all
    // that follows them.
    void startSettled() {
        model->start();
        EXPECT_TRUE(
            until([&] { return model->gridReadyAt() && !model->indexing().running() && !model->lastIndex().empty(); }));
        settleAll();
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
    ScriptedReads* scripted = nullptr;
    std::unique_ptr<platform::Settings> defaults_;
    std::unique_ptr<AppModel> model;
};

// Three desktop files, newest first, and no collection yet.
class ThreeFilesTest : public ModelTest {
protected:
    AppModel& startLibrary() {
        a = home.file("Desktop/a.png", 3'000);
        b = home.file("Desktop/b.png", 2'000);
        c = home.file("Desktop/c.png", 1'000);
        AppModel& m = make();
        indexEarlier();
        startSettled();
        return m;
    }
    std::string a, b, c;
};

} // namespace quorvane::testing
