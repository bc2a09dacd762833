/*
 * Holds the shown files, their layout and the tiles drawn for them, and connects the item view
 * with the thumbnail service. setShown and setDisplay change the state, drop the tiles, lay out
 * again and post scrolled, which asks for the thumbnails on screen and one screen ahead. Tiles are
 * built when first asked for, and pictures that arrive later find their tile by thumbnail key. In
 * masonry mode the shapes of those pictures flow back into the layout. Steps posted to the main
 * thread carry a weak token that the destructor resets, so they do nothing once the controller is
 * gone.
 */
#include "Vitrine/Grid/GridController.h"

#include "Platform/Cloud.h"
#include "Platform/Parallel.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/Platform/PlainText.h"
#include "VitrineCore/CloudFile.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "VitrineCore/Variants.h"

#include <QAbstractListModel>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>
#include <tuple>
#include <utility>

namespace quorvane {

// The files as Qt's item views see them: one row per shown file.
class GridItems final : public QAbstractListModel {
public:
    explicit GridItems(GridController& grid) : grid_(grid) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        // The list is flat, so a valid parent, which is a row itself, has no children.
        return parent.isValid() ? 0 : static_cast<int>(grid_.count());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const vitrine::Item& item = grid_.list()[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole) return oneLine(item.name());
        if (role == Qt::AccessibleTextRole) {
            const auto& metaFor = grid_.callbacks.metaFor;
            const auto meta = metaFor ? metaFor(item.path) : std::nullopt;
            return QString::fromStdString(item.spokenLabel(meta ? static_cast<int>(meta->rating) : 0));
        }
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    }

    // setShown swaps the files between these two calls; attached views must not read rows in
    // between, and they forget their old indexes.
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }
    void changed(std::size_t row) {
        const QModelIndex at = index(static_cast<int>(row));
        emit dataChanged(at, at);
    }

private:
    GridController& grid_;
};

namespace {

// Counts from the first call on a clock that ignores changes of the system time, so the times
// handed to the tiles never run backwards.
double steadySeconds() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// From this size on, a list or map the grid lets go of is freed off the main thread.
constexpr std::size_t largeList = 20'000;

int ratingOf(const Grid::Callbacks& callbacks, const std::string& path) {
    if (!callbacks.metaFor) return 0;
    const auto meta = callbacks.metaFor(path);
    return meta ? static_cast<int>(meta->rating) : 0;
}

} // namespace

GridController::GridController(Pictures& pictures, Setup setup)
    : pictures_(pictures), thumbs_(pictures.service()), main_(setup.main),
      cloud_(setup.cloud ? *setup.cloud : platform::CloudProvider::system()),
      now_(setup.now ? std::move(setup.now) : std::function<double()>(steadySeconds)),
      model_(std::make_unique<GridItems>(*this)),
      desktop_(std::make_unique<SystemDesktop>(setup.runner)) {
    // Made in the body, when the model, the layout and the other members the view may ask for are
    // already initialised.
    view_ = new GridView(*this);
    const std::weak_ptr<bool> alive = alive_;
    // The listeners are not removed in the destructor, so each one tests the token before it
    // touches the controller.
    thumbs_.addFailedListener([this, alive](std::int64_t key) {
        if (!alive.expired()) thumbFailed(key);
    });
    // A burst of layout passes gives one want list.
    layout_.onPrepare = [this] {
        if (wantPending_) return;
        wantPending_ = true;
        later([this] {
            // Cleared before the call, so a layout pass set off by scrolled itself can queue
            // another want list.
            wantPending_ = false;
            scrolled();
        });
    };
    thumbs_.addReadyListener([this, alive](const std::vector<vitrine::ThumbnailDelivery::Thumb>& batch) {
        if (!alive.expired()) thumbsArrived(batch);
    });
    relayout();
}

GridController::~GridController() {
    // The token goes first: steps or listeners that run while the view is torn down, or later,
    // then find it expired.
    alive_.reset();
    delete view_.data();
}

QAbstractItemModel* GridController::model() const { return model_.get(); }

double GridController::now() const { return now_(); }

void GridController::later(std::function<void()> step) {
    main_.post([alive = std::weak_ptr<bool>(alive_), step = std::move(step)] {
        if (!alive.expired()) step();
    });
}

// Freeing a whole library's items or shapes takes as long as reading them.
// It starts once the main thread's turn is over: a free beside the rest of
// the turn slows the turn down several times over.
template <typename T> void GridController::releaseLater(T gone) {
    // std::function needs a copyable closure, hence the shared_ptr around a value that may only be
    // movable. It is moved from step to step, so the reset on the worker is what frees the value.
    later([this, gone = std::make_shared<T>(std::move(gone))]() mutable {
        pictures_.run(
            backdrops_,
            [gone = std::move(gone)]() mutable {
                gone.reset();
                return true;
            },
            [](bool) {});
    });
}

void GridController::relayout() {
    // Without a view there is no width to measure, and the layout is made for 800.
    const double width = view_ ? view_->viewport()->width() : 800.0;
    layout_.prepare(width, items_.size());
    if (view_) view_->layoutChanged();
}

// ---- Display and items

void GridController::setDisplay(GridLayout::Mode mode, double tile, bool fill, int columns, double spacing,
                                TileOptions options) {
    // Unchanged settings return early, since going on would throw away the tiles with their
    // pictures and move the scroll position.
    if (mode == layout_.mode && tile == layout_.minTile && fill == fill_ && columns == layout_.columns &&
        spacing == layout_.gap && options == options_)
        return;
    // The row to keep in sight is picked under the old layout: the first selected one, else the
    // first on screen. Afterwards the same scroll position would show other files.
    std::optional<std::size_t> anchor;
    if (view_) {
        if (const auto selected = view_->selectedRows(); !selected.empty()) anchor = selected.front();
        else if (const auto shown = layout_.indexes(view_->visibleBounds()); !shown.empty()) anchor = shown.front();
    }
    layout_.mode = mode;
    layout_.minTile = tile;
    fill_ = fill;
    layout_.columns = columns;
    layout_.gap = spacing;
    layout_.showLabels = options.name;
    options_ = options;
    // Has to come before relayout, which places masonry tiles by these aspects.
    if (mode == GridLayout::Mode::masonry) loadAspects();
    dropTiles();
    relayout();
    if (view_ && anchor && *anchor < items_.size()) {
        // Puts the anchor's top just below the top inset: a frame at 500 with an inset of 50
        // scrolls to 450, and a tile in the first row is held at 0.
        view_->scrollToY(std::max(0.0, layout_.frame(*anchor).minY() - layout_.topInset));
    }
    later([this] { scrolled(); });
}

void GridController::setItems(Items shown, VariantMembers variants, HiddenUnder hiddenUnder) {
    // With no keys or codes passed on, loadAspects works both out itself when the mode is masonry.
    setShown(ShownItems(std::move(shown)), {}, std::move(variants), std::move(hiddenUnder));
}

void GridController::setShown(ShownItems shown, ShownShapes shapes, VariantMembers variants, HiddenUnder hiddenUnder) {
    // Noted before the selection is cleared, because the owner is told only at the end, when the
    // new files are in place and the reported selection is empty.
    const bool hadSelection = view_ && !view_->selectedRows().empty();
    if (view_) view_->clearSelectionQuietly();
    model_->beginReset();
    {
        // The old values are moved into locals so that a large set can be handed to releaseLater
        // whole; a small one is freed at the end of this block. Hidden files count too: 15,000
        // shown and 5,000 hidden reach the limit of 20,000.
        ShownItems oldItems = std::exchange(items_, std::move(shown));
        std::optional<Items> oldCopy = std::exchange(copied_, std::nullopt);
        VariantMembers oldVariants = std::exchange(variants_, std::move(variants));
        HiddenUnder oldHidden = std::exchange(hiddenUnder_, std::move(hiddenUnder));
        std::vector<std::int64_t> oldKeys = std::exchange(keys_, std::move(shapes.keys));
        if (oldItems.size() + oldHidden.size() >= largeList)
            releaseLater(std::make_tuple(std::move(oldItems), std::move(oldCopy), std::move(oldVariants),
                                         std::move(oldHidden), std::move(oldKeys)));
    }
    // Keys are matched to files by position, so a list of another length is useless and is
    // dropped; loadAspects hashes new ones when it needs them.
    if (keys_.size() != items_.size()) keys_.clear();
    if (layout_.mode == GridLayout::Mode::masonry) loadAspects(std::move(shapes.codes));
    // Tiles are cached by row number. Old ones must be gone before endReset lets the view read
    // rows again, or it would paint the previous files.
    dropTiles();
    model_->endReset();
    relayout();
    later([this] { scrolled(); });
    // The owner never keeps files the grid no longer shows.
    if (hadSelection) followSelection();
    // onShownChanged is preferred because it takes the list as it is, while items() may have to
    // copy all of it into one vector.
    if (callbacks.onShownChanged)
        callbacks.onShownChanged(items_);
    else if (callbacks.onItemsChanged)
        callbacks.onItemsChanged(items());
}

// Returns the list itself when it is held in one piece, else a flat copy made on first use. That
// copy is kept until setShown or promote discards it, so callers should not hold the reference
// across either.
const Items& GridController::items() const {
    if (const Items* whole = items_.whole()) return *whole;
    if (!copied_) copied_ = items_.copied();
    return *copied_;
}

// Does nothing when no row is selected, so the owner gets no callback for a selection that did not
// change.
void GridController::deselectAll() {
    if (!view_ || view_->selectedRows().empty()) return;
    view_->clearSelectionQuietly();
    followSelection();
}

void GridController::setInsets(double inset, double topInset) {
    layout_.inset = inset;
    layout_.topInset = topInset;
    relayout();
}

void GridController::scrollToTop() {
    if (view_) view_->scrollToY(0);
}

ScrollPoint GridController::scrollOrigin() const {
    if (!view_) return {};
    return {0, static_cast<double>(view_->verticalScrollBar()->value())};
}

void GridController::scrollTo(ScrollPoint origin) {
    if (view_) view_->scrollToY(origin.y);
}

std::vector<std::size_t> GridController::selectedIndexes() const {
    return view_ ? view_->selectedRows() : std::vector<std::size_t>{};
}

void GridController::takeKeyboard() {
    if (view_) view_->setFocus(Qt::OtherFocusReason);
}

void GridController::togglePreview() {
    if (view_) view_->togglePreview();
}

void GridController::dropTiles() {
    // Both maps are emptied together because byKey_ holds rows of tiles_. References returned by
    // tile() end here, and the next paint builds the tiles anew.
    tiles_.clear();
    byKey_.clear();
    if (view_) view_->viewport()->update();
}

// ---- Lookups

Items GridController::formats(const std::string& path) const {
    // Groups are stored under the path of the shown file, so a hidden path is translated first:
    // with b hidden under a, asking for b returns the group of a.
    const auto hidden = hiddenUnder_.find(path);
    const auto group = variants_.find(hidden == hiddenUnder_.end() ? path : hidden->second);
    return group == variants_.end() ? Items{} : group->second;
}

// A hidden file answers with the row of the file shown in its place. The search walks the list, so
// its cost grows with the number of files.
std::optional<std::size_t> GridController::index(const std::string& path) const {
    const auto hidden = hiddenUnder_.find(path);
    const std::string& shown = hidden == hiddenUnder_.end() ? path : hidden->second;
    const auto at = std::ranges::find(items_, shown, &vitrine::Item::path);
    if (at == items_.end()) return std::nullopt;
    return static_cast<std::size_t>(at - items_.begin());
}

Items GridController::itemsAt(const std::vector<std::size_t>& indexes) const {
    Items out;
    out.reserve(indexes.size());
    // Rows past the end are skipped, so the result can be shorter than the list of indexes.
    for (std::size_t i : indexes)
        if (i < items_.size()) out.push_back(items_[i]);
    return out;
}

// ---- Selection

std::optional<std::size_t> GridController::promote(const std::string& path) {
    // Puts a hidden file in the row of the file it is hidden under. The hidden entry, the row, the
    // group and the member must all be found before anything changes, so an early return leaves
    // the grid as it was.
    const auto hidden = hiddenUnder_.find(path);
    if (hidden == hiddenUnder_.end()) return std::nullopt;
    const std::string shownPath = hidden->second;
    const auto at = std::ranges::find(items_, shownPath, &vitrine::Item::path);
    if (at == items_.end()) return std::nullopt;
    const auto group = variants_.find(shownPath);
    if (group == variants_.end()) return std::nullopt;
    const auto member = std::ranges::find(group->second, path, &vitrine::Item::path);
    if (member == group->second.end()) return std::nullopt;

    const vitrine::Item promoted = *member;
    Items list = std::move(group->second);
    variants_.erase(group);
    // Every other member now hides under the promoted file. If a is shown with the group {a, b},
    // promoting b leaves a hidden under b, and the group is stored under b.
    for (const auto& other : list)
        if (other.path != path) hiddenUnder_[other.path] = path;
    hiddenUnder_.erase(path);
    variants_.emplace(path, std::move(list));
    // Taken before items_ is replaced, which ends the use of the iterator.
    const auto i = static_cast<std::size_t>(at - items_.begin());
    items_ = items_.replacing(i, promoted);
    copied_.reset();
    if (i < keys_.size()) keys_[i] = promoted.thumbKey();
    // That one tile shows the promoted file.
    if (const auto old = tiles_.find(i); old != tiles_.end()) {
        // The key is removed only while it still leads to this row, since another row with the
        // same key may have claimed it in the meantime.
        if (const auto key = byKey_.find(old->second.key); key != byKey_.end() && key->second == i) byKey_.erase(key);
        tiles_.erase(old);
    }
    model_->changed(i);
    tileChanged(i);
    return i;
}

bool GridController::select(const std::string& path, bool scroll) {
    std::optional<std::size_t> at;
    // Shown files are tried first because promote changes the list; a path found in neither place
    // returns false and keeps the current selection.
    if (const auto found = std::ranges::find(items_, path, &vitrine::Item::path); found != items_.end())
        at = static_cast<std::size_t>(found - items_.begin());
    else at = promote(path);
    if (!at) return false;
    if (view_) view_->selectOnly(*at, scroll);
    followSelection();
    return true;
}

void GridController::followSelection() {
    // The preview hears of the change before the owner, and it does so even when no selection
    // callback is set.
    if (preview) preview->selectionMoved();
    if (!callbacks.onSelection) return;
    callbacks.onSelection(view_ ? itemsAt(view_->selectedRows()) : Items{});
}

// ---- Tiles

Tile& GridController::tile(std::size_t index) {
    // A tile is built once and then reused until dropTiles, promote or scrolled removes it.
    if (const auto found = tiles_.find(index); found != tiles_.end()) return found->second;
    Tile& t = tiles_[index];
    configure(index, t);
    return t;
}

void GridController::configure(std::size_t index, Tile& t) {
    const vitrine::Item& item = items_[index];
    const bool list = layout_.mode == GridLayout::Mode::list;
    t = Tile{};
    t.key = item.thumbKey();
    // One key leads to one row, and the tile configured last wins. Code that removes a key
    // therefore compares the row first.
    byKey_[t.key] = index;
    const Picture picture = pictures_.memory(t.key);
    t.style = layout_.mode;
    t.options = options_;
    t.fill = fill_;
    t.file = item;
    if (const auto group = variants_.find(item.path); group != variants_.end() && !group->second.empty()) {
        t.fileCount = static_cast<int>(group->second.size());
        t.formats = vitrine::Variants::formats(group->second);
    }
    t.failed = pictures_.failed(t.key);
    t.rating = ratingOf(callbacks, item.path);
    TileTexts texts = tileTexts(item, list);
    t.name = std::move(texts.name);
    t.ext = std::move(texts.ext);
    t.details = std::move(texts.details);
    // List rows show the mark for a cloud file whatever the option says.
    t.cloudMark = item.cloud && (options_.cloud || list);
    // Starts the tile without a picture, which is how it stays if show has to wait for the
    // backdrop.
    t.setImage(nullptr, false, now());
    show(index, t, picture, false);
    // Width over height, so 300 by 200 gives 1.5; the height test keeps a division by zero out.
    if (picture && picture->height > 0) noteShape(index, static_cast<double>(picture->width) / picture->height);
}

void GridController::show(std::size_t index, Tile& t, Picture picture, bool animated) {
    // Nothing needs judging when there is no picture or its backdrop is already known, so these
    // are set at once.
    if (!picture || picture->empty() || Backdrops::known(picture)) {
        t.setImage(std::move(picture), animated, now());
        // A tile being configured is being painted already.
        if (animated) tileChanged(index);
        return;
    }
    // Judging a new picture's backdrop takes about a millisecond: a screen
    // of new pictures would stall scrolling.
    pictures_.backdrop(backdrops_, picture, [this, index, key = t.key, picture, animated](vitrine::Backdrop) {
        // The tile is looked up again by row and key because it may have been dropped, or the row
        // given to another file, while the backdrop was being judged.
        const auto t = tiles_.find(index);
        if (t == tiles_.end() || t->second.key != key) return;
        t->second.setImage(picture, animated, now());
        tileChanged(index);
    });
}

void GridController::tileChanged(std::size_t index) {
    if (view_) view_->tileChanged(index);
}

void GridController::refreshVisible() {
    for (auto& [index, t] : tiles_) {
        // A tile can carry a row past the end of the list, where there is no path to look up a
        // rating for.
        if (index >= items_.size()) continue;
        t.rating = ratingOf(callbacks, items_[index].path);
        tileChanged(index);
    }
}

void GridController::thumbsArrived(const std::vector<vitrine::ThumbnailDelivery::Thumb>& batch) {
    for (const auto& thumb : batch) {
        const auto found = byKey_.find(thumb.key);
        // Thumbnails for files without a live tile are skipped; configure picks them up from
        // memory if they are still there when the tile is built.
        if (found == byKey_.end()) continue;
        const std::size_t index = found->second;
        const auto t = tiles_.find(index);
        if (t == tiles_.end() || t->second.key != thumb.key) continue;
        show(index, t->second, thumb.image, true);
        if (thumb.image && thumb.image->height > 0)
            noteShape(index, static_cast<double>(thumb.image->width) / thumb.image->height);
    }
}

void GridController::thumbFailed(std::int64_t key) {
    const auto found = byKey_.find(key);
    if (found == byKey_.end()) return;
    const std::size_t index = found->second;
    const auto t = tiles_.find(index);
    if (t == tiles_.end() || t->second.key != key) return;
    // The tile is marked first, then given the fixed shape for failed files, as no picture will
    // come to supply one.
    t->second.setFailed();
    tileChanged(index);
    noteShape(index, failedAspect);
}

// ---- Shapes

void GridController::loadAspects(std::vector<std::uint16_t> stored) {
    // Stored codes are aspects in thousandths, and 0 means unknown. Codes and keys are matched to
    // files by position, so either list is made again when its length differs from the number of
    // files.
    auto& aspects = layout_.aspects;
    const std::size_t n = items_.size();
    // Keys the owner did not hand over are hashed here, on a few threads for
    // a large list, and kept for the next pass over the same items.
    if (keys_.size() != n) {
        keys_.assign(n, 0);
        // hardware_concurrency may return 0, which the clamp turns into 1; more than 8 chunks are
        // never used. Each chunk writes only its own range of keys_, so no lock is needed.
        const std::size_t chunks = n >= largeList ? std::clamp(std::thread::hardware_concurrency(), 1u, 8u) : 1;
        platform::parallelChunks(n, chunks, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) keys_[i] = items_[i].thumbKey();
        });
    }
    if (stored.size() != n) {
        StoredShapes shapes = callbacks.aspectsFor ? callbacks.aspectsFor() : StoredShapes{};
        stored = shapes.codesOf(keys_);
        // A map made for this call alone goes with it.
        if (shapes.codes().size() >= largeList && shapes.shared().use_count() == 1) releaseLater(shapes.shared());
    }
    aspects.resize(n);
    std::vector<std::int64_t> missing;
    std::vector<std::size_t> missingAt;
    for (std::size_t i = 0; i < n; ++i) {
        if (stored[i] != 0) {
            // A code of 1500 becomes an aspect of 1.5.
            aspects[i] = stored[i] / 1000.0;
            continue;
        }
        // Unknown files start as squares until noteShape learns their real shape from a thumbnail.
        aspects[i] = 1.0;
        missing.push_back(keys_[i]);
        missingAt.push_back(i);
    }
    if (n >= largeList) releaseLater(std::move(stored));
    if (missing.empty()) return;
    // Asked once for all unknown files; failed ones take their final shape now and do not move the
    // layout later.
    const std::vector<bool> failed = pictures_.failed(missing);
    for (std::size_t j = 0; j < failed.size() && j < missingAt.size(); ++j)
        if (failed[j]) aspects[missingAt[j]] = failedAspect;
}

void GridController::noteShape(std::size_t index, double aspect) {
    if (layout_.mode != GridLayout::Mode::masonry || index >= layout_.aspects.size() || !std::isfinite(aspect)) return;
    aspect = std::clamp(aspect, minShape, maxShape);
    // Tiny differences, such as those from rounding thumbnail sizes, are not worth moving every
    // tile below.
    if (std::abs(aspect - layout_.aspects[index]) <= shapeTolerance) return;
    layout_.aspects[index] = aspect;
    if (relayoutPending_) return;
    // One delayed pass serves a whole burst: shapes that arrive while it is pending are already in
    // the aspects it will read.
    relayoutPending_ = true;
    main_.postAfter(relayoutDelay, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        relayoutPending_ = false;
        relayoutKeepingSelection();
    });
}

// Shapes that arrive re-place every tile after them, so the selected tile
// may land in another column; its height on screen stays, so the eye (and
// the keyboard) does not lose it.
void GridController::relayoutKeepingSelection() {
    std::optional<std::size_t> kept;
    double offset = 0;
    if (view_) {
        const GridRect visible = view_->visibleBounds();
        const auto selected = view_->selectedRows();
        const QModelIndex current = view_->currentIndex();
        std::vector<std::size_t> candidates;
        // The current row is tried first, so with several tiles selected the one under the
        // keyboard holds its place, provided it is selected and on screen.
        if (current.isValid() && std::ranges::find(selected, static_cast<std::size_t>(current.row())) != selected.end())
            candidates.push_back(static_cast<std::size_t>(current.row()));
        candidates.insert(candidates.end(), selected.begin(), selected.end());
        for (const std::size_t i : candidates) {
            const GridRect f = layout_.frame(i);
            if (i < items_.size() && f.maxY() > visible.minY() && f.minY() < visible.maxY()) {
                kept = i;
                // The distance from the top of the screen, taken before the layout moves. A tile
                // at 1200 with the view at 1000 gives 200; if it lands at 1500, the view scrolls
                // to 1300.
                offset = f.minY() - visible.minY();
                break;
            }
        }
    }
    relayout();
    // kept is set only when there is a view, so view_ needs no test of its own here.
    if (kept && *kept < items_.size()) view_->scrollToY(layout_.frame(*kept).minY() - offset);
}

void GridController::reshape(const vitrine::Item& item, double aspect) {
    if (layout_.mode != GridLayout::Mode::masonry || !std::isfinite(aspect)) return;
    // Only shown files are searched, so a hidden one changes nothing. Unlike noteShape, a match is
    // laid out at once, without tolerance or delay.
    const auto at = std::ranges::find(items_, item.path, &vitrine::Item::path);
    if (at == items_.end()) return;
    const auto index = static_cast<std::size_t>(at - items_.begin());
    if (index >= layout_.aspects.size()) return;
    layout_.aspects[index] = std::clamp(aspect, minShape, maxShape);
    relayout();
}

// ---- Want list

void GridController::scrolled() {
    thumbs_.noteScroll();
    if (!view_) return;
    const GridRect bounds = view_->visibleBounds();
    // Standing still counts as down, so a pass without movement loads the screen below.
    const bool down = bounds.y >= lastY_;
    lastY_ = bounds.y;
    GridRect ahead = bounds;
    // With the view at 1000 and 800 high, the area ahead starts at 1800 going down and at 200
    // going up.
    ahead.y += down ? bounds.height : -bounds.height;

    const auto below = [&](std::vector<std::size_t> v) {
        // The layout may still describe a longer list, so rows past the end are removed before
        // they are used to read items_.
        std::erase_if(v, [&](std::size_t i) { return i >= items_.size(); });
        return v;
    };
    const std::vector<std::size_t> visible = below(layout_.indexes(bounds));
    std::vector<std::size_t> next = below(layout_.indexes(ahead));
    // Going up, the rows nearest the screen are the last of that area, so the order is turned
    // round to ask for them first.
    if (!down) std::reverse(next.begin(), next.end());
    Items want;
    want.reserve(visible.size() + next.size());
    for (std::size_t i : visible) want.push_back(items_[i]);
    // A tile across the edge lies in both areas and is asked for once. The binary search relies on
    // the visible rows being in ascending order, as does the clean-up below.
    for (std::size_t i : next)
        if (!std::binary_search(visible.begin(), visible.end(), i)) want.push_back(items_[i]);
    thumbs_.want(std::move(want), wantSource);

    // Tiles that left the screen let go of their pictures.
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        if (std::binary_search(visible.begin(), visible.end(), it->first)) {
            ++it;
            continue;
        }
        if (const auto key = byKey_.find(it->second.key); key != byKey_.end() && key->second == it->first)
            byKey_.erase(key);
        it = tiles_.erase(it);
    }
}

// ---- Dragging and the desktop

bool GridController::mayDrag(const std::vector<std::size_t>& indexes) const {
    // Without a callback everything may be dragged. With one, a single refusal or a row past the
    // end stops the whole drag, while an empty list is allowed.
    if (!callbacks.canDragItem) return true;
    bool all = true;
    for (std::size_t i : indexes) {
        // Every file is asked before the answers are combined.
        if (i >= items_.size() || !callbacks.canDragItem(items_[i])) all = false;
    }
    return all;
}

bool GridController::onlineOnly(const vitrine::Item& item) const {
    // The cloud flag is tested first, so local files skip the isDataless check.
    return item.cloud && vitrine::CloudFile::isDataless(item.path, cloud_);
}

void GridController::runDesktop(std::function<void(platform::Desktop&)> work) { desktop_->run(std::move(work)); }

void GridController::flushDesktop() { desktop_->flush(); }

void GridController::flushPictures() { pictures_.waitIdle(); }

} // namespace quorvane
