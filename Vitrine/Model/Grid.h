// What the model asks of a file grid, and the callbacks a grid calls back
// with when the user acts on its tiles. The grid views implement it; tests
// use a recording fake.
#pragma once

#include "Vitrine/Model/ShownItems.h"
#include "VitrineCore/Model.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvane {

class PreviewPanel;
class Pictures;

struct GridLayout {
    enum class Mode { grid, masonry, list };
    static std::string_view rawValue(Mode m);
    // Exact match of "grid", "masonry" or "list".
    static std::optional<Mode> fromRaw(std::string_view raw);
};

// Which labels tiles show.
struct TileOptions {
    bool name = true;
    bool badge = true;
    bool cloud = true;
    bool rating = true;
    bool operator==(const TileOptions&) const = default;
};

using Items = std::vector<vitrine::Item>;
// Shown item's path to the items of its format group.
using VariantMembers = std::unordered_map<std::string, Items>;
// Hidden member's path to the path of the item shown for it.
using HiddenUnder = std::unordered_map<std::string, std::string>;
using CollectionRef = std::pair<std::int64_t, std::string>; // id, name

// Where the visible part of a grid's content starts, in points.
struct ScrollPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ScrollPoint&) const = default;
};

// The stored shapes (aspect codes by thumbnail key) a masonry grid reads,
// held shared: handing a whole library's over copies no map. A map given
// by value becomes one of its own.
class StoredShapes {
public:
    using Codes = std::unordered_map<std::int64_t, std::uint16_t>;
    StoredShapes() = default;
    StoredShapes(Codes codes) : codes_(std::make_shared<const Codes>(std::move(codes))) {}
    StoredShapes(std::shared_ptr<const Codes> codes) : codes_(std::move(codes)) {}

    const Codes& codes() const {
        static const Codes none;
        return codes_ ? *codes_ : none;
    }
    const std::shared_ptr<const Codes>& shared() const { return codes_; }
    // The code of each key, in their order; 0 for a key without one. A
    // large list is looked up on a few threads.
    std::vector<std::uint16_t> codesOf(std::span<const std::int64_t> keys) const;

private:
    std::shared_ptr<const Codes> codes_;
};

// What was read of the shown items off the main thread, in their order:
// their thumbnail keys and, for a masonry, their stored shape codes as
// StoredShapes::codesOf() gives them. Either may be empty.
struct ShownShapes {
    std::vector<std::int64_t> keys;
    std::vector<std::uint16_t> codes;
};

class Grid {
public:
    // Each is optional; the grid calls it on the main thread when the user
    // does the action, and an unset one makes the action do nothing.
    struct Callbacks {
        // Every grid of the model.
        std::function<std::optional<vitrine::Meta>(const std::string& path)> metaFor;
        std::function<StoredShapes()> aspectsFor;
        std::function<void(const Items&, int stars)> onRate;
        std::function<void(const Items&)> onAddTags;
        std::function<void(const Items&, const std::string& tag)> onRemoveTag;
        std::function<void(const vitrine::Item&)> onMarkPrivate;
        std::function<void(const Items&, bool on)> onHomeFiles;
        std::function<bool(const vitrine::Item&)> isHomeFile;
        std::function<std::vector<CollectionRef>()> collectionsMenu;
        std::function<void(const Items&, std::optional<std::int64_t> collection)> onAddToCollection;
        std::function<void(const vitrine::Item&)> onNeverIndex;
        // The main grid only.
        std::function<void(const Items&)> onSelection;
        std::function<void(const vitrine::Item&)> onShowFolder;
        std::function<void(const vitrine::Item&)> onFocus;
        std::function<std::optional<CollectionRef>()> currentCollection;
        std::function<void(const Items&, std::int64_t collection)> onRemoveFromCollection;
        std::function<void(const Items&)> onItemsChanged;
        // When set, called in place of onItemsChanged with the items read in
        // place, so a new list costs no copy a listener does not ask for.
        std::function<void(const ShownItems&)> onShownChanged;
        std::function<void(const vitrine::Item&)> onFindSimilar;
        // Asked once for every dragged file before a drag starts; the drag
        // starts only when all may go. The callee may start work for a
        // refused file. Unset: every file may be dragged.
        std::function<bool(const vitrine::Item&)> canDragItem;
    };

    virtual ~Grid() = default;

    // Then lays out again; `columns` 0 takes the columns from the tile size.
    virtual void setDisplay(GridLayout::Mode mode, double tile, bool fill, int columns, double spacing,
                            TileOptions options) = 0;
    // Replaces the items, reloads and asks for their thumbnails.
    virtual void setItems(Items shown, VariantMembers variants, HiddenUnder hiddenUnder) = 0;
    // The same with the items read in place and what was read of them
    // beforehand, so the grid need not read it again. A grid that keeps
    // copies of its own takes them copied; one with no use for the shapes
    // drops them, and a part of another length than `shown` is not read.
    virtual void setShown(ShownItems shown, ShownShapes shapes, VariantMembers variants, HiddenUnder hiddenUnder) {
        (void)shapes;
        setItems(shown.copied(), std::move(variants), std::move(hiddenUnder));
    }
    // What the last setItems() gave: the items in display order, the members
    // of each format group by its shown item, and the hidden members.
    virtual const Items& shown() const = 0;
    virtual const VariantMembers& members() const = 0;
    virtual const HiddenUnder& hiddenUnder() const = 0;
    // How many files the grid holds: the shown items and the hidden members.
    virtual std::size_t fileCount() const { return shown().size() + hiddenUnder().size(); }
    virtual void deselectAll() = 0;
    // Selects the file alone (a hidden format variant becomes the shown
    // item), centring it or scrolling only as far as needed, and reports the
    // selection; false when the grid does not hold the file.
    virtual bool select(const std::string& path, bool scroll) = 0;
    // Scrolls back to the first row.
    virtual void scrollToTop() = 0;
    // The visible tiles read their ratings again after metadata changed.
    virtual void refreshVisible() = 0;
    // The outer and the top margin, in points; then lays out again.
    virtual void setInsets(double inset, double topInset) = 0;
    // The holder of a large preview of online-only files, which the grid only
    // keeps (the main grid's; the mini panel's has none).
    virtual void setCloudPreview(PreviewPanel* preview) = 0;
    virtual PreviewPanel* cloudPreview() const = 0;
    // The shape (width / height) of a file's picture, once it is known.
    virtual void reshape(const vitrine::Item& item, double aspect) = 0;

    // ---- What the focus viewer and the previews need
    virtual ScrollPoint scrollOrigin() const = 0;
    virtual void scrollTo(ScrollPoint origin) = 0;
    // Positions of the selected tiles, ascending.
    virtual std::vector<std::size_t> selectedIndexes() const = 0;
    // The grid takes the keyboard in its window.
    virtual void takeKeyboard() = 0;
    // The preview of the selection (Space): whether it is on screen, and a
    // switch that opens or closes it.
    virtual bool previewShown() const = 0;
    virtual void togglePreview() = 0;
    // Closes the preview for good: its pending downloads are cancelled and
    // what it downloaded or rendered is freed.
    virtual void closePreview() = 0;

    Callbacks callbacks;
};

// Makes a grid over the views' pictures (the views' grid; a fake in tests).
using GridMaker = std::function<std::unique_ptr<Grid>(Pictures&)>;

} // namespace quorvane
