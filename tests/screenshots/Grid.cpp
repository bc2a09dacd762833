// The file grid in its three layouts over the designer's library, with real
// thumbnails: a selection, a hovered tile with its badge, a format group,
// rated files, an online-only file and two files whose thumbnails failed.
#include "tests/Vitrine/support/Viewing.h"
#include "tests/screenshots/DesignerLibrary.h"
#include "tests/screenshots/Screenshots.h"

#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/Platform/QtMainQueue.h"
#include "Vitrine/Platform/Theme.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include <QPainter>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace quorvane::screenshots {

// Shows the file grid in one layout per scene and decides when its picture may be taken. A scene's
// constructor fills a real grid controller with the library's files and two unreadable ones;
// ready(), asked again and again, waits for thumbnails, stages the final state once and then waits
// for thumbnails and animation again. tilesSettled does the waiting: it looks only at tiles inside
// the view's visible bounds and answers false when there are none, so a grid without a layout does
// not pass as finished. The main window's scene relies on the same check.
bool tilesSettled(GridController& grid) {
    GridView& view = *grid.view();
    const auto shown = grid.layout().indexes(view.visibleBounds());
    if (shown.empty()) return false;
    for (std::size_t i : shown) {
        if (i >= grid.items().size()) break;
        const Tile& t = grid.tile(i);
        // A failed tile counts as settled: it has no picture to wait for, and the two broken files
        // would otherwise hold the scene back for good.
        if (!t.picture && !t.failed) return false;
    }
    return true;
}

namespace {

class GridScene final : public QWidget {
public:
    GridScene(const Context& c, GridLayout::Mode mode) {
        // Layout and appearance are both in the folder's name, so no two of these scenes work in
        // the same folder.
        const std::string dir = c.home + "/grid-" + std::string(GridLayout::rawValue(mode)) +
                                (c.appearance == Appearance::dark ? "-dark" : "-light");
        fs::remove_all(dir);
        stack_ = std::make_unique<testing::ThumbStack>(dir, main_, nullptr, 2, 4, 1);
        grid_ = std::make_unique<GridController>(stack_->pictures, GridController::Setup{.main = main_});
        grid_->setInsets(16, 12);
        // Ratings are looked up at the time of the call, so the map can be filled further down, as
        // long as that happens before the grid gets its items.
        grid_->callbacks.metaFor = [this](const std::string& path) -> std::optional<vitrine::Meta> {
            const auto found = ratings_.find(path);
            if (found == ratings_.end()) return std::nullopt;
            return vitrine::Meta{found->second, {}, {}};
        };

        // Newest first, and in the second row two files no renderer can read.
        files_ = libraryItems(c.library);
        for (const char* name : {"scan-archive.tif", "render-final.psd"}) {
            const fs::path broken = fs::absolute(fs::path(dir) / "Broken" / name);
            fs::create_directories(broken.parent_path());
            std::ofstream(broken) << "not a picture, only its name";
            // Both files go in at index 6, so the second pushes the first on: render-final.psd
            // ends at 6 and scan-archive.tif at 7. The minimum keeps the position valid when the
            // library has fewer than six files.
            files_.insert(files_.begin() + std::min<std::ptrdiff_t>(6, std::ssize(files_)),
                          libraryItem(broken, static_cast<std::int64_t>(files_.size())));
        }
        for (const auto& f : files_) {
            const std::string_view name = f.name();
            if (name == "hero-summit.jpg") ratings_[f.path] = 5;
            if (name == "bag-mockup.jpg" || name == "IMG_0413.jpg") ratings_[f.path] = 3;
            if (name == "menu-spring.pdf") ratings_[f.path] = 1;
            if (name == "acme-mark.svg") mark_ = f;
        }

        mode_ = mode;
        grid_->setDisplay(mode, 176, false, 0, 10, TileOptions{});
        grid_->setItems(files_, {}, {});
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(grid_->view());
    }

    // Once every tile on screen has its picture (or has failed), the final
    // state: a format group, an online-only file, a selection and a hover.
    bool ready() {
        if (!settled()) return false;
        // Staging happens once and ends in false, because the new items must pass the settled
        // check again on a later call.
        if (!staged_) {
            staged_ = true;
            Items shown = files_;
            VariantMembers groups;
            HiddenUnder hidden;
            if (mark_) {
                // Only the last three letters change, so acme-mark.svg gives acme-mark.pdf and
                // acme-mark.ai. These are entries in the group; no file is written for them.
                vitrine::Item pdf = *mark_, ai = *mark_;
                pdf.path.replace(pdf.path.size() - 3, 3, "pdf");
                ai.path.replace(ai.path.size() - 3, 3, "ai");
                groups[mark_->path] = {*mark_, ai, pdf};
                hidden[ai.path] = hidden[pdf.path] = mark_->path;
            }
            for (auto& f : shown)
                if (f.name() == "poster-A2.jpg") f.cloud = true;
            grid_->setItems(shown, std::move(groups), std::move(hidden));
            GridView& view = *grid_->view();
            // The position in this list also serves as the model row and the hovered index below.
            // The list is therefore copied into the grid, while the two maps can be moved.
            const auto at = [&](const std::string_view name) -> std::optional<std::size_t> {
                for (std::size_t i = 0; i < shown.size(); ++i)
                    if (shown[i].name() == name) return i;
                return std::nullopt;
            };
            if (const auto first = at("bag-mockup.jpg")) grid_->select(shown[*first].path, false);
            // The Select flag adds to the selection, so the file selected just before stays
            // selected.
            if (const auto second = at("label-front.psd"))
                view.selectionModel()->select(view.model()->index(static_cast<int>(*second), 0), QItemSelectionModel::Select);
            // The hovered tile: the group in the masonry, a single file elsewhere.
            view.setHovered(at(mode_ == GridLayout::Mode::masonry ? "acme-mark.svg" : "hero-summit.jpg"));
            return false;
        }
        return !grid_->view()->animationRunning();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::background.color());
    }

private:
    bool settled() { return tilesSettled(*grid_); }

    // Members are destroyed in reverse order: the grid goes before the thumbnail stack it draws
    // from, and both go before this queue.
    QtMainQueue main_;
    std::unique_ptr<testing::ThumbStack> stack_;
    std::unique_ptr<GridController> grid_;
    Items files_;
    std::optional<vitrine::Item> mark_;
    std::map<std::string, long> ratings_;
    GridLayout::Mode mode_ = GridLayout::Mode::grid;
    bool staged_ = false;
};

Scene scene(const char* name, GridLayout::Mode mode) {
    return {name, {1100, 760},
            [mode](const Context& c) -> std::unique_ptr<QWidget> { return std::make_unique<GridScene>(c, mode); },
            [](QWidget& w) { return static_cast<GridScene&>(w).ready(); }};
}

const Add grid{scene("grid", GridLayout::Mode::grid)};
const Add masonry{scene("grid-masonry", GridLayout::Mode::masonry)};
const Add list{scene("grid-list", GridLayout::Mode::list)};

} // namespace

} // namespace quorvane::screenshots
