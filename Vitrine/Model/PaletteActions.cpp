// The model's side of the command palette: opening it, its keys, and what
// choosing a result does.
#include "Vitrine/Model/AppModel.h"

#include "Vitrine/Model/KeyCodes.h"

#include <charconv>

namespace quorvane {

namespace {

// The palette's view of the model's published lists.
class ModelPaletteSource final : public PaletteSource {
public:
    explicit ModelPaletteSource(AppModel& m) : m_(m) {}
    std::shared_ptr<const std::vector<vitrine::Item>> paletteItems() const override { return m_.sharedItems(); }
    std::function<bool(const vitrine::Item&)> paletteFilter() const override { return m_.privacyFilter(); }
    const std::vector<vitrine::FileCollection>& collections() const override { return m_.userData().collections(); }
    const std::map<std::int64_t, CollectionCard>& cards() const override { return m_.userData().cards(); }
    const std::vector<std::pair<std::string, std::int64_t>>& tagCounts() const override {
        return m_.counts().tagCounts();
    }
    const vitrine::Workspaces& spaces() const override { return m_.scope().spaces(); }
    const std::vector<SourceInfo>& sources() const override { return m_.counts().sources(); }

private:
    // The lists are asked for through the model at each call, so a keystroke matches against the
    // current collections, tags and sources.
    AppModel& m_;
};

// The kind of a "kind:" place: decimal digits only, 0 to 6.
std::optional<vitrine::Kind> placeKind(std::string_view digits) {
    unsigned value = 0;
    // from_chars takes no sign or leading space for an unsigned value, and `end` must reach the
    // end of the text. "3" gives the fourth kind; "", "-1", "3x" and "7" give none.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || value > 255 ||
        value >= vitrine::kinds::allCases.size())
        return std::nullopt;
    return vitrine::kinds::allCases[value];
}

} // namespace

void AppModel::openPalette() {
    if (navigation_.focusing_) exitFocus();
    navigation_.setEditingWorkspace(std::nullopt);
    // A drop-down left open would sit over the palette.
    navigation_.setMenu(std::nullopt);
    if (!paletteSource_) paletteSource_ = std::make_unique<ModelPaletteSource>(*this);
    // reset() takes the source away and open() builds nothing without one, so it is set before
    // each opening. The source object itself is made once and reused.
    palette_->setApp(paletteSource_.get());
    palette_->open();
    navigation_.setPaletteOpen(true);
}

// Returns true when the key was used here. The caller has to deal with the key otherwise, for
// instance a letter meant for the text.
bool AppModel::paletteKey(const KeyPress& key) {
    if (!navigation_.paletteOpen_ || !key.code) return false;
    // A copy of the joined rows; `row` points into it and is valid only within this call. It is
    // null when the lists are empty, although the selected row is then 0.
    const PaletteModel::Hits all = palette_->all();
    const int selected = palette_->selected();
    const PaletteHit* row = selected >= 0 && selected < std::ssize(all) ? &all[static_cast<std::size_t>(selected)] : nullptr;

    switch (*key.code) {
    case keys::c: {
        if (!key.commandAlone() || !row) return false;
        std::string path;
        if (const auto* file = row->as<PaletteHit::File>()) path = file->item.path;
        else if (const auto* folder = row->as<PaletteHit::Folder>()) path = folder->path;
        else return false;
        // Without a desktop nothing is copied, but the key still counts as used.
        if (desktop_) desktop_->copyText(path);
        return true;
    }
    case keys::returnKey:
    case keys::enter:
        // A Return typed before the last keystroke's search lands acts on
        // that search's rows, not on the rows of the text before.
        palette_->whenSearched([this, command = key.commandAlone()] {
            // The search can land after the palette has been closed, and the Return is then
            // dropped.
            if (!navigation_.paletteOpen_) return;
            // Rows and selection are read again, because those taken at the key press may belong
            // to the earlier text. Whether Command was held is kept from the key press.
            const PaletteModel::Hits now = palette_->all();
            const int at = palette_->selected();
            if (at >= 0 && at < std::ssize(now)) paletteAct(now[static_cast<std::size_t>(at)], command);
        });
        return true;
    case keys::space: {
        const auto* file = row ? row->as<PaletteHit::File>() : nullptr;
        // Space belongs to the text until an arrow key has been used; changing the text clears
        // `navigated` and gives it back. It previews only a file row.
        if (!palette_->navigated() || key.commandAlone() || !file) return false;
        const vitrine::Item item = file->item;
        closePalette();
        reveal(item, [this] { grid_->togglePreview(); });
        return true;
    }
    case keys::escape:
        closePalette();
        return true;
    case keys::down:
        // Stops at the last row: with four rows, row 3 stays 3. With none, min gives -1 and max
        // brings it back to 0.
        palette_->setSelected(std::max(std::min(selected + 1, static_cast<int>(all.size()) - 1), 0));
        palette_->setNavigated(true);
        return true;
    case keys::up:
        // Stops at the first row and does not wrap to the last.
        palette_->setSelected(std::max(selected - 1, 0));
        palette_->setNavigated(true);
        return true;
    default:
        return false;
    }
}

// `command` makes a file, folder or source open through the desktop instead of being shown in the
// app; for the other hits it changes nothing. Each kind of hit closes the palette.
void AppModel::paletteAct(const PaletteHit& hit, bool command) {
    const auto open = [this](const std::string& path) {
        if (desktop_) desktop_->open(path);
    };
    if (const auto* file = hit.as<PaletteHit::File>()) {
        const vitrine::Item item = file->item;
        if (command) {
            open(item.path);
            closePalette();
        } else {
            closePalette();
            reveal(item);
        }
    } else if (const auto* folder = hit.as<PaletteHit::Folder>()) {
        if (command) open(folder->path);
        else
            filters_.setFolder(folder->path);
        closePalette();
    } else if (const auto* collection = hit.as<PaletteHit::Collection>()) {
        filters_.setCollection(collection->id);
        closePalette();
    } else if (const auto* tag = hit.as<PaletteHit::Tag>()) {
        filters_.setTags({tag->tag});
        closePalette();
    } else if (const auto* place = hit.as<PaletteHit::Place>()) {
        // The ids are those built by PaletteModel::places(). The numbers cut off are the prefix
        // lengths, so "src:/a/b" gives "/a/b"; a changed prefix has to be changed here too.
        const std::string id = place->id;
        if (id == "all") {
            showLibrary();
            clearFilters();
        } else if (id.starts_with("space:")) {
            switchWorkspace(id.substr(6));
        } else if (id.starts_with("kind:")) {
            // A number that placeKind() refuses leaves the filter as it was, and the palette still
            // closes.
            if (const auto kind = placeKind(std::string_view(id).substr(5))) filters_.setKinds({*kind});
        } else if (id.starts_with("src:")) {
            if (command) open(id.substr(4));
            else
                filters_.setFolder(id.substr(4));
        }
        closePalette();
    } else if (const auto* action = hit.as<PaletteHit::Action>()) {
        if (action->id == "new") {
            closePalette();
            newCollection(Items{});
        } else if (action->id == "filters") {
            closePalette();
            // The collections tab is left only when no collection is chosen; with one chosen the
            // filters menu opens over it.
            if (navigation_.tab_ == Tab::collections && !filters_.collection_) showLibrary();
            navigation_.setMenu(DropMenu::filters);
        } else {
            // Any id but "new" and "filters" ends here, which among the rows of
            // PaletteModel::actions() is "grid". The text is taken before closing, so it does not
            // depend on what closing does to the palette, and is trimmed the same way as for the
            // search.
            const std::string text(trimmed(palette_->query(), spacesAndTabs));
            closePalette();
            showLibrary();
            filters_.setQuery(text);
            navigation_.setSearchOpen(true);
        }
    }
}

} // namespace quorvane
