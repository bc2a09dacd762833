// One file grid: the shown files with their format groups, the layout, the
// tiles on screen, the thumbnail requests for what the user sees (and the
// screen ahead), thumbnails put into their tiles as they arrive, picture
// shapes for the masonry, and the owner's callbacks. The main window and
// the mini panel each have one; they differ only in what their owners set.
// Main thread only.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/Launcher.h"
#include "Vitrine/Grid/GridGeometry.h"
#include "Vitrine/Grid/GridSource.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/Grid/SelectionPreview.h"
#include "Vitrine/Grid/Tiles.h"
#include "Vitrine/Model/Asker.h"
#include "Vitrine/Model/Grid.h"
#include "Vitrine/Model/Pictures.h"
#include "Vitrine/Platform/SystemDesktop.h"
#include "VitrineCore/Thumbnails/ThumbnailDelivery.h"

#include <QPointer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {
class CloudProvider;
}
namespace vitrine {
class ThumbnailService;
}

class QAbstractItemModel;

namespace quorvane {

class GridItems;

class GridController final : public Grid, public GridSource {
public:
    struct Setup {
        platform::MainQueue& main;
        // Opening and showing files run through it; the system's when null.
        platform::ProcessRunner* runner = nullptr;
        // Tells which files are online-only now; the system's when null.
        const platform::CloudProvider* cloud = nullptr;
        // The animation clock in seconds; a steady clock when empty.
        std::function<double()> now = {};
    };

    static constexpr double failedAspect = 2.4; // a file without a picture, in masonry
    static constexpr double minShape = 0.125;
    static constexpr double maxShape = 8;
    static constexpr double shapeTolerance = 0.02;
    static constexpr auto relayoutDelay = std::chrono::milliseconds(250);

    // `pictures` outlives the grid.
    GridController(Pictures& pictures, Setup setup);
    ~GridController() override;
    GridController(const GridController&) = delete;
    GridController& operator=(const GridController&) = delete;

    // The scroll view the owner places in a window; none once a window
    // destroyed it.
    GridView* view() const { return view_; }
    GridGeometry& layout() { return layout_; }
    const GridGeometry& layout() const override { return layout_; }
    // The shown items read in place; items() is the same as a vector, made
    // when first asked for after a change.
    const ShownItems& list() const { return items_; }
    const Items& items() const;
    std::size_t count() const override { return items_.size(); }
    const VariantMembers& variants() const { return variants_; }
    const HiddenUnder& hiddenUnder() const override { return hiddenUnder_; }
    const VariantMembers& members() const override { return variants_; }
    bool fillTiles() const { return fill_; }
    const TileOptions& tileOptions() const { return options_; }

    vitrine::ThumbnailService& thumbs() const { return thumbs_; }
    Pictures& pictures() const { return pictures_; }
    // The name the want list goes under ("main"; the mini panel's "panel").
    std::string wantSource = "main";
    // The preview of the selection, once the viewers made one; it is told
    // first after every selection change.
    SelectionPreview* preview = nullptr;

    // Grid
    void setDisplay(GridLayout::Mode mode, double tile, bool fill, int columns, double spacing,
                    TileOptions options) override;
    void setItems(Items shown, VariantMembers variants, HiddenUnder hiddenUnder) override;
    void setShown(ShownItems shown, ShownShapes shapes, VariantMembers variants, HiddenUnder hiddenUnder) override;
    void deselectAll() override;
    void setInsets(double inset, double topInset) override;
    void setCloudPreview(PreviewPanel* preview) override { cloudPreview_ = preview; }
    PreviewPanel* cloudPreview() const override { return cloudPreview_; }
    void scrollToTop() override;
    bool select(const std::string& path, bool scroll) override;
    void refreshVisible() override;
    void reshape(const vitrine::Item& item, double aspect) override;
    const Items& shown() const override { return items(); }
    std::size_t fileCount() const override { return items_.size() + hiddenUnder_.size(); }
    ScrollPoint scrollOrigin() const override;
    void scrollTo(ScrollPoint origin) override;
    std::vector<std::size_t> selectedIndexes() const override;
    void takeKeyboard() override;
    // The view announces the toggle; the preview, when there is one, answers.
    bool previewShown() const override { return preview && preview->previewShown(); }
    void togglePreview() override;
    void closePreview() override {
        if (preview) preview->closePreview();
    }

    // The format group of a file (a hidden member counts as its shown
    // item); empty without one.
    Items formats(const std::string& path) const;
    // The file's position; a hidden member is at its shown item's.
    std::optional<std::size_t> index(const std::string& path) const;
    // Hands the want list (visible files, then one screen ahead in the
    // scroll direction) to the thumbnail service.
    void scrolled() override;

    // ---- What the view asks

    // The tile of item `index`, configured when it comes on screen.
    Tile& tile(std::size_t index) override;
    const std::unordered_map<std::size_t, Tile>& tiles() const override { return tiles_; }
    // Items of ascending indexes; indexes past the end are skipped.
    Items itemsAt(const std::vector<std::size_t>& indexes) const override;
    // After every selection change the view reports.
    void followSelection() override;
    // Whether these files may be dragged now (every one is asked).
    bool mayDrag(const std::vector<std::size_t>& indexes) const override;
    bool onlineOnly(const vitrine::Item& item) const override;
    // Runs on the grid's own thread for the desktop, in order.
    void runDesktop(std::function<void(platform::Desktop&)> work) override;
    const Grid::Callbacks& ownerCallbacks() const override { return callbacks; }
    // Returns once the desktop work asked for so far has run.
    void flushDesktop();
    // Returns once the pictures being looked at off the main thread are
    // done; their tiles take them at the main queue's next turn.
    void flushPictures();
    double now() const override;
    // A pass over the current width and items, then the view follows.
    void relayout() override;
    QAbstractItemModel* model() const override;

private:
    // The items' starting shapes: `stored` when it holds a code for each
    // item, else the owner's stored shapes.
    void loadAspects(std::vector<std::uint16_t> stored = {});
    void noteShape(std::size_t index, double aspect);
    void relayoutKeepingSelection();
    void configure(std::size_t index, Tile& tile);
    void thumbsArrived(const std::vector<vitrine::ThumbnailDelivery::Thumb>& batch);
    void thumbFailed(std::int64_t key);
    // Shows the picture in the tile, an arriving one (animated) with a fade;
    // one whose backdrop is not known yet is looked at off the main thread
    // first, and shown a turn later.
    void show(std::size_t index, Tile& tile, Picture picture, bool animated);
    void tileChanged(std::size_t index);
    void dropTiles();
    // Lets go of `gone` on a worker thread after this turn of the main queue.
    template <typename T> void releaseLater(T gone);
    void later(std::function<void()> step);
    std::optional<std::size_t> promote(const std::string& path);

    Pictures& pictures_;
    vitrine::ThumbnailService& thumbs_;
    platform::MainQueue& main_;
    const platform::CloudProvider& cloud_;
    std::function<double()> now_;

    GridGeometry layout_;
    ShownItems items_;
    // items_ as a vector, once asked for; reset with every change of items_.
    mutable std::optional<Items> copied_;
    // The thumbnail key of each item, once handed over or hashed; empty or as long as items_.
    std::vector<std::int64_t> keys_;
    VariantMembers variants_;
    HiddenUnder hiddenUnder_;
    std::unordered_map<std::int64_t, std::size_t> byKey_; // key -> index of the tile showing it
    std::unordered_map<std::size_t, Tile> tiles_;         // the tiles on screen
    double lastY_ = 0;
    bool wantPending_ = false;
    bool relayoutPending_ = false;
    bool fill_ = false;
    TileOptions options_{true, false, true, true};
    PreviewPanel* cloudPreview_ = nullptr;

    std::unique_ptr<GridItems> model_;
    QPointer<GridView> view_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Last: their work finishes before what it uses goes.
    std::unique_ptr<SystemDesktop> desktop_;
    Asker backdrops_;
};

} // namespace quorvane
