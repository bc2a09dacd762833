// The model over the real core on temporary XDG folders, with a recording
// grid, scripted alerts, a fake clock and a main queue the test runs.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/Settings.h"
#include "Vitrine/Model/AppModel.h"
#include "VitrineCore/Brand.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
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
    void setInsets(double inset, double topInset) override {
        log.push_back("insets " + std::to_string(int(inset)) + " " + std::to_string(int(topInset)));
    }
    void addCloudPreview() override { log.push_back("cloud preview"); }

    std::vector<Display> displays;
    std::vector<std::string> log;
    Items items;
    int itemsSet = 0;
    int deselects = 0;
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
                .exit = [this](int status) { exits.push_back(status); }};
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
        for (queue.runReady(); grid->itemsSet == 0 && waited < std::chrono::milliseconds(500);
             waited += std::chrono::milliseconds(10)) {
            queue.advance(std::chrono::milliseconds(10));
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
    std::unique_ptr<platform::Settings> defaults_;
    std::unique_ptr<AppModel> model;
};

} // namespace quorvane::testing
