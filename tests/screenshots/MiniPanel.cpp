// The mini panel over the designer's library as the program runs it: the
// model indexes the library as a source of the user's own, the panel shows
// the current view in each tile size, and its set menu is open with a
// collection and a saved search.
#include "tests/screenshots/Screenshots.h"

#include "Platform/Settings.h"
#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/MiniPanel/MiniPanel.h"
#include "Vitrine/MiniPanel/PanelCommands.h"
#include "Vitrine/MiniPanel/MiniPanelView.h"
#include "Vitrine/MiniPanel/MiniPanelWindow.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Platform/QtMainQueue.h"
#include "Vitrine/Platform/Theme.h"
#include "VitrineCore/Brand.h"

#include <QMenu>
#include <QPainter>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace quorvane::screenshots {

namespace {

// Alerts go to stderr, so none opens a dialog over the scene while it is being waited for.
class LoggedAlerts final : public Alerts {
public:
    void message(const std::string& text, const std::string& informative) override {
        std::fprintf(stderr, "alert: %s: %s\n", text.c_str(), informative.c_str());
    }
};

// Works as a small state machine driven by ready(): wait for the index, show the panel, open its
// set menu, then grab both into one picture that paintEvent draws. The panel is never a child of
// this widget; only its picture appears here.
class PanelScene final : public QWidget {
public:
    PanelScene(const Context& c, TileScale size) : size_(size) {
        const std::string file = platform::Settings::pathFor(vitrine::Brand::bundleID);
        // Stored settings from an earlier scene would carry over, so the file goes before Settings
        // opens it. A file that isn't there is no error.
        fs::remove(file);
        defaults_ = std::make_unique<platform::Settings>(file);
        defaults_->setStringList("customSources", {fs::absolute(c.library).string()});
        model_ = AppModel::make({.defaults = *defaults_,
                                 .main = main_,
                                 .clock = platform::systemClock(),
                                 .alerts = alerts_,
                                 .makeGrid =
                                     [this](vitrine::ThumbnailService& thumbs) {
                                         auto grid = std::make_unique<GridController>(
                                             thumbs, GridController::Setup{.main = main_});
                                         // The caller takes ownership of the grid; this borrowed
                                         // pointer lets the panel's mainItems read the main grid's
                                         // items later.
                                         mainGrid_ = grid.get();
                                         return grid;
                                     },
                                 .applyAppearance = {},
                                 .exit = [](int) {},
                                 .print = [](const std::string&) {}});
        if (!model_) return;
        model_->setPanelMaker([this](AppModel& model) {
            return std::make_unique<MiniPanel>(MiniPanel::Setup{
                .model = model,
                .defaults = *defaults_,
                .main = main_,
                .mainItems = [this] { return mainGrid_ ? mainGrid_->items() : Items{}; },
                .makeWindow = windowMaker(*defaults_)});
        });
        // The user's own lists, as earlier sessions left them.
        std::vector<std::string> picks;
        // Takes the first four regular files in directory order, which the standard leaves
        // unspecified. The walk goes on to the end but adds nothing more.
        for (const auto& entry : fs::recursive_directory_iterator(c.library))
            if (entry.is_regular_file() && picks.size() < 4) picks.push_back(entry.path().string());
        // Collections may already exist when several scenes run one after another; the check
        // avoids a second "Spring campaign".
        if (model_->library().loadCollections().empty()) model_->library().createCollection("Spring campaign", picks);
        model_->panelSets().pinPanelSearch("logo");
        model_->start();
    }

    bool ready() {
        if (!model_ || !model_->gridReadyAt() || model_->indexing().running() || model_->allItems().empty())
            return false;
        // The panel is made only after indexing has ended with items. The cast relies on the maker
        // set in the constructor, which returns a MiniPanel. The size is set before show(), and
        // the next poll continues from there.
        if (!panel_) {
            panel_ = static_cast<MiniPanel*>(model_->panel());
            panel_->setSize(size_);
            panel_->show(PanelSet::current());
            return false;
        }
        if (panel_->count() == 0 || !settled()) return false;
        auto& window = static_cast<MiniPanelWindow&>(*panel_->window());
        QMenu* menu = window.view().setMenu();
        // Opening the menu takes a poll of its own, so that it can be laid out before its size is
        // checked and it is grabbed.
        if (!menu) {
            window.view().refresh();
            menu = window.view().openSetMenu();
            return false;
        }
        if (!menu->isVisible() || menu->size().isEmpty()) return false;
        // The menu is a window of its own, so grabbing the panel's window leaves it out. It is
        // painted in at its offset: with the window at (100, 80) and the menu at (120, 130), it
        // lands at (20, 50).
        QPixmap picture = window.grab();
        {
            // The inner block ends the painter before the pixmap is moved into picture_.
            QPainter p(&picture);
            p.drawPixmap(menu->pos() - window.pos(), menu->grab());
        }
        picture_ = std::move(picture);
        update();
        return true;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::background.color());
        if (!picture_.isNull()) p.drawPixmap(0, 0, picture_);
    }

private:
    // Looks only at tiles inside the visible bounds, as those further down may not have loaded. No
    // visible tile counts as unsettled, a failed tile as finished.
    bool settled() {
        GridController& grid = panel_->grid();
        GridView& view = *grid.view();
        const auto shownNow = grid.layout().indexes(view.visibleBounds());
        if (shownNow.empty()) return false;
        for (std::size_t i : shownNow) {
            // The layout's indexes may run past the items; stopping here keeps grid.tile(i) in
            // range.
            if (i >= grid.items().size()) break;
            const Tile& t = grid.tile(i);
            if (!t.picture && !t.failed) return false;
        }
        return !view.animationRunning();
    }

    TileScale size_;
    // Members are destroyed in reverse order, so model_ goes before the settings, alerts and queue
    // it was given. Keep these three above it.
    QtMainQueue main_;
    LoggedAlerts alerts_;
    std::unique_ptr<platform::Settings> defaults_;
    GridController* mainGrid_ = nullptr;
    std::unique_ptr<AppModel> model_;
    MiniPanel* panel_ = nullptr;
    QPixmap picture_;
};

Scene scene(const char* name, TileScale size) {
    return {name, MiniPanelWindow::startSize,
            [size](const Context& c) -> std::unique_ptr<QWidget> { return std::make_unique<PanelScene>(c, size); },
            [](QWidget& w) { return static_cast<PanelScene&>(w).ready(); }};
}

const Add small{scene("mini-panel-small", TileScale::small)};
const Add medium{scene("mini-panel-medium", TileScale::medium)};
const Add large{scene("mini-panel-large", TileScale::large)};

} // namespace

} // namespace quorvane::screenshots
