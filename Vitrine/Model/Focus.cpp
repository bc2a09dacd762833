// The focus viewer over the main grid: when it opens and closes, which file
// it shows, the keys that move through the grid while it is open; the
// preview windows; and the main grid's callbacks that hand files to the
// mini panel and the inspector.
#include "Vitrine/Model/AppModel.h"

#include "Vitrine/Model/KeyCodes.h"

#include <algorithm>

namespace quorvane {

namespace {

// What the viewer shows when no view supplies one (no screen).
class PlainFocus final : public FocusViewer {
public:
    void show(const vitrine::Item& item, std::size_t index, std::size_t) override {
        item_ = item;
        index_ = index;
    }
    void close() override { item_.reset(); }
    void togglePlay() override {}
    const std::optional<vitrine::Item>& item() const override { return item_; }
    std::size_t index() const override { return index_; }
    bool online() const override { return item_ && item_->cloud; }
    bool hasPlayer() const override { return false; }

private:
    std::optional<vitrine::Item> item_;
    std::size_t index_ = 0;
};

} // namespace

FocusViewer& AppModel::focus() {
    if (!focus_) focus_ = makeFocus_ ? makeFocus_(*thumbs_, keptLocalCopies_) : std::make_unique<PlainFocus>();
    return *focus_;
}

// ---- Opening, closing, moving

void AppModel::enterFocus(const vitrine::Item& item) {
    if (navigation_.focusing_) return;
    const Items& items = grid_->shown();
    const auto found = std::ranges::find(items, item.path, &vitrine::Item::path);
    if (found == items.end()) return;
    if (grid_->previewShown()) grid_->togglePreview();
    navigation_.focusOrigin_ = grid_->scrollOrigin();
    focus().show(*found, static_cast<std::size_t>(found - items.begin()), items.size());
    navigation_.setMenu(std::nullopt);
    inspector().show(*found);
    navigation_.setFocusing(true);
}

void AppModel::exitFocus() {
    if (!navigation_.focusing_) return;
    const std::optional<vitrine::Item> shown = focus().item();
    focus().close();
    navigation_.setFocusing(false);
    grid_->scrollTo(navigation_.focusOrigin_);
    if (shown) grid_->select(shown->path, false);
    // The first selected file in grid order; a position past the end is stale.
    const Items& items = grid_->shown();
    std::optional<vitrine::Item> first;
    std::vector<std::size_t> selected = grid_->selectedIndexes();
    std::ranges::sort(selected);
    for (const std::size_t at : selected)
        if (at < items.size()) {
            first = items[at];
            break;
        }
    inspector().show(first);
    grid_->takeKeyboard();
}

void AppModel::moveFocus(int step) {
    const Items& items = grid_->shown();
    if (items.empty()) return;
    const auto last = static_cast<std::int64_t>(items.size()) - 1;
    const auto target =
        static_cast<std::size_t>(std::clamp(static_cast<std::int64_t>(focus().index()) + step, std::int64_t{0}, last));
    const std::optional<vitrine::Item>& shown = focus().item();
    if (target == focus().index() && shown && shown->path == items[target].path) return;
    focus().show(items[target], target, items.size());
    inspector().show(items[target]);
}

void AppModel::focusKey(std::uint16_t code) {
    switch (code) {
    case keys::space:
        if (focus().hasPlayer()) focus().togglePlay();
        else moveFocus(1);
        break;
    case keys::escape:
    case keys::f: exitFocus(); break;
    case keys::returnKey:
    case keys::enter:
        if (const auto& shown = focus().item(); shown && !focus().online() && desktop_) desktop_->open(shown->path);
        break;
    case keys::right:
    case keys::down: moveFocus(1); break;
    case keys::left:
    case keys::up: moveFocus(-1); break;
    default: break;
    }
}

void AppModel::closePreviews() {
    for (Grid* grid : {grid_.get(), panel_ ? &panel_->grid() : nullptr}) {
        if (!grid) continue;
        if (grid->previewShown()) grid->closePreview();
        if (PreviewPanel* preview = grid->cloudPreview()) preview->model().reset();
    }
}

// ---- The main grid's callbacks

void AppModel::wireFocus(Grid& grid) {
    Grid::Callbacks& c = grid.callbacks;
    c.onFocus = [this](const vitrine::Item& item) { enterFocus(item); };
    c.onItemsChanged = [this](const Items& items) {
        if (panel_) panel_->mainChanged(items);
    };
    // A hidden panel reads nothing of the main grid's items: none are copied for it.
    c.onShownChanged = [this](const ShownItems& items) {
        if (!panel_ || !panel_->shown()) return;
        if (const Items* whole = items.whole())
            panel_->mainChanged(*whole);
        else
            panel_->mainChanged(items.copied());
    };
    c.onFindSimilar = [this](const vitrine::Item& item) {
        if (!workspaceFilter(std::nullopt, false).allows(item)) return;
        display_.setShowInspector(true);
        inspector().show(item);
        inspector().setSimilarAnchor(inspector().item());
    };
}

} // namespace quorvane
