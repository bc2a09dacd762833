// The mini panel over the real model (recording main grid, temporary XDG
// folders), with thumbnails that only queue, online-only files whose
// downloads the test ends.
#pragma once

#include "Platform/Cloud.h"
#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/MiniPanel/MiniPanel.h"
#include "Vitrine/MiniPanel/PanelCommands.h"
#include "Vitrine/MiniPanel/MiniPanelView.h"
#include "Vitrine/MiniPanel/MiniPanelWindow.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "tests/Vitrine/Model/ModelFixture.h"

#include <QApplication>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace quorvane::testing {

// Online-only files whose downloads wait until the test ends them.
class HeldCloud final : public platform::CloudProvider {
public:
    bool isDataless(const std::string& path) const override {
        std::lock_guard g(lock_);
        return dataless.contains(path);
    }
    std::error_code download(const std::string& path, std::stop_token stop) const override {
        std::unique_lock g(lock_);
        ++started_[path];
        done_.wait(g, stop, [&] { return ended_.contains(path); });
        ++finished_[path];
        if (!ended_.contains(path)) return std::make_error_code(std::errc::operation_canceled);
        return ended_.at(path);
    }
    Status status(const std::string&) const override { return {}; }
    std::error_code evictLocalCopy(const std::string&) const override { return {}; }

    void end(const std::string& path, std::error_code result = {}) {
        {
            std::lock_guard g(lock_);
            ended_[path] = result;
        }
        done_.notify_all();
    }
    int started(const std::string& path) const { return count(started_, path); }
    int finished(const std::string& path) const { return count(finished_, path); }

    std::set<std::string> dataless;

private:
    int count(const std::map<std::string, int>& counts, const std::string& path) const {
        std::lock_guard g(lock_);
        return counts.contains(path) ? counts.at(path) : 0;
    }

    mutable std::mutex lock_;
    mutable std::condition_variable_any done_;
    mutable std::map<std::string, int> started_;
    mutable std::map<std::string, int> finished_;
    std::map<std::string, std::error_code> ended_;
};

class PanelTest : public ModelTest {
protected:
    // The model loaded over what the home folders hold now, with its derived
    // counts and the visible folders the panel's titles read.
    void load() {
        if (!model) make();
        indexEarlier();
        model->start();
        ASSERT_TRUE(until([&] { return model->gridReadyAt().has_value(); }));
        settleAll();
    }

    MiniPanel::Setup panelSetup() {
        if (!model) make();
        if (!panelThumbs) {
            vitrine::ThumbnailService::Options options;
            options.clock = &clock;
            options.nsfwCheck = false;
            options.openIndexes = [](const std::string&) { return vitrine::PictureIndexes{}; };
            panelThumbs =
                std::make_unique<vitrine::ThumbnailService>(model->cache(), 0, 0, 0, queue, std::move(options));
        }
        return {.model = *model,
                .defaults = defaults(),
                .main = queue,
                .mainItems = [this] { return grid->items; },
                .cloud = &cloud,
                .thumbs = panelThumbs.get(),
                .makeWindow = windowMaker(defaults())};
    }

    // The model's one panel.
    MiniPanel& makePanel() {
        if (!model) make();
        model->setPanelMaker([this](AppModel&) { return std::make_unique<MiniPanel>(panelSetup()); });
        panel = static_cast<MiniPanel*>(model->panel());
        return *panel;
    }

    // Another panel over the same settings, as the next run makes it.
    std::unique_ptr<MiniPanel> nextRunsPanel() { return std::make_unique<MiniPanel>(panelSetup()); }

    // Runs the queue and the pools, then Qt's events, until nothing is left.
    void settlePanel() {
        for (int i = 0; i < 3; ++i) {
            settle();
            QApplication::processEvents();
        }
        settle();
    }

    Items shownByPanel() const { return panel->grid().items(); }

    // Every file any on-demand pool of the panel's thumbnails waits to make.
    std::vector<std::string> panelWants() const {
        std::vector<std::string> all;
        for (const auto pool : {vitrine::ThumbnailService::PoolId::disk, vitrine::ThumbnailService::PoolId::local,
                                vitrine::ThumbnailService::PoolId::cloud})
            for (const vitrine::Item& item : panelThumbs->queued(pool)) all.push_back(item.path);
        return all;
    }

    void TearDown() override {
        ModelTest::TearDown();
        // The panel goes with the model, before its thumbnails.
        model.reset();
        panelThumbs.reset();
    }

    HeldCloud cloud;
    std::unique_ptr<vitrine::ThumbnailService> panelThumbs;
    MiniPanel* panel = nullptr;
};

} // namespace quorvane::testing
