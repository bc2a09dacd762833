// The mini panel: a small floating window with a grid of its own that shows
// one set of files above every program. The controller keeps the set and the
// tile size, has the set's files worked out off the main thread, follows the
// main window while the set is the current view, reloads when collections
// change, and downloads online-only files before they may be dragged out.
// Its window is made on the first show and kept. Main thread only.
#pragma once

#include "Platform/Dispatch.h"
#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Model/Panel.h"
#include "Vitrine/Model/Values.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class CloudProvider;
class ProcessRunner;
class Settings;
} // namespace platform

namespace vitrine {
class ThumbnailService;
}

namespace quorvane {

class AppModel;
class MiniPanel;
class MiniPanelView;
class PreviewSeat;
class GridPreview;

// The panel's window as the controller drives it; the panel's owner makes it.
class PanelWindow : public QWidget {
public:
    using QWidget::QWidget;
    // Shows and raises the window without activating it.
    virtual void present() = 0;
    virtual MiniPanelView& view() const = 0;
};
using PanelWindowMaker = std::function<std::unique_ptr<PanelWindow>(MiniPanel&)>;

class MiniPanel final : public QObject, public Panel {
    Q_OBJECT
public:
    struct Setup {
        AppModel& model;
        platform::Settings& defaults;
        platform::MainQueue& main;
        // The main grid's items as they stand.
        std::function<Items()> mainItems;
        // Opening and showing files; the system's when null.
        platform::ProcessRunner* runner = nullptr;
        // Which files are online-only, and their downloads; the system's when null.
        const platform::CloudProvider* cloud = nullptr;
        // The grid's thumbnails; the model's when null.
        vitrine::ThumbnailService* thumbs = nullptr;
        // The window Space previews the selection in; none when null.
        PreviewSeat* preview = nullptr;
        // Makes the window at the first show; without one the panel shows no window.
        PanelWindowMaker makeWindow = {};
    };

    struct SizeStep {
        double tile;
        double gap;
        bool badge;
    };
    static SizeStep sizeStep(TileScale size);
    static constexpr auto collectionsWait = std::chrono::milliseconds(150);

    explicit MiniPanel(Setup setup);
    ~MiniPanel() override;
    MiniPanel(const MiniPanel&) = delete;
    MiniPanel& operator=(const MiniPanel&) = delete;

    // Panel
    void show(std::optional<PanelSet> set) override;
    void hide() override;
    void toggle() override;
    bool shown() const override { return shown_; }
    void clear() override;
    void mainChanged(const Items& items) override;
    GridController& grid() override { return *grid_; }

    void reload(bool scrollTop) override;
    // The user closed the window.
    void windowClosed();

    const PanelSet& set() const { return set_; }
    // Stores the set (also an equal one) and reloads from the top when it differs.
    void setSet(PanelSet set);
    TileScale size() const { return size_; }
    void setSize(TileScale size);
    std::int64_t count() const { return count_; }
    const std::optional<std::string>& progress() const { return progress_; }
    bool busy() const { return busy_; }

    const GridController& grid() const { return *grid_; }
    AppModel& model() const { return model_; }
    // None before the first show.
    PanelWindow* window() const { return window_.get(); }

signals:
    void setChanged();
    void sizeChanged();
    void countChanged();
    void shownChanged();
    void progressChanged();
    void busyChanged();

private:
    void makeWindow();
    void apply(Items items, bool scrollTop);
    void applySize();
    void setShown(bool shown);
    void startDownload(const vitrine::Item& item);
    void downloaded(const std::string& path, std::optional<std::string> error);
    void updateProgress();
    void setProgress(std::optional<std::string> progress, bool busy);
    void collectionsChanged();
    template <typename F> auto guarded(F&& f) {
        return [alive = std::weak_ptr<bool>(alive_), f = std::forward<F>(f)](auto&&... args) mutable {
            if (!alive.expired()) f(std::forward<decltype(args)>(args)...);
        };
    }

    AppModel& model_;
    platform::Settings& defaults_;
    platform::MainQueue& main_;
    std::function<Items()> mainItems_;
    const platform::CloudProvider& cloud_;
    vitrine::ThumbnailService& thumbs_;
    std::unique_ptr<GridController> grid_;
    std::unique_ptr<GridPreview> look_; // ends before its grid
    PanelWindowMaker makeWindow_;
    std::unique_ptr<PanelWindow> window_;

    PanelSet set_;
    TileScale size_ = TileScale::medium;
    std::int64_t count_ = 0;
    bool shown_ = false;
    std::optional<std::string> progress_;
    bool busy_ = false;
    // Path to file name of the downloads in flight.
    std::map<std::string, std::string> downloading_;
    std::int64_t gen_ = 0;
    std::int64_t lastAllCount_ = -1;
    std::optional<platform::MainQueue::TimerId> collectionsTimer_;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Last, so its threads end first.
    std::unique_ptr<platform::WorkerPool> downloads_;
};

} // namespace quorvane
