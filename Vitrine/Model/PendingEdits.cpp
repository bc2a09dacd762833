// Edits of the user's metadata and the focus viewer's commands in the plain
// form the details column needs: each edit changes the entry in memory and
// saves it on the user-data queue. The fuller forms (moved paths followed,
// the design's other formats, the tag prompt, the focus viewer's own list)
// take this file's place.
#include "Vitrine/Model/AppModel.h"

#include "Platform/Text.h"
#include "Vitrine/Model/Inspector.h"

#include <algorithm>
#include <set>

namespace quorvane {

namespace {

constexpr std::string_view whiteSpace = " \t\r\n";

// The result is a view into `text`, so it must not outlive it. In "  a b " the first kept index is
// 2 and the last 4, so substr(2, 3) gives "a b". Text made up only of blanks returns early,
// because substr would throw on npos.
std::string_view trimmedText(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool emptyMeta(const vitrine::Meta& meta) { return meta.rating == 0 && meta.tags.empty() && meta.note.empty(); }

} // namespace

// Stars are clamped to 0 to 5, so 7 is kept as 5, and 0 takes the rating away. Tags and note are
// carried over from the entry already there.
void AppModel::rate(const Items& items, int stars) {
    vitrine::MetaMap changed, before;
    for (const vitrine::Item& item : items) {
        vitrine::Meta value;
        if (const auto found = meta_.find(item.path); found != meta_.end()) {
            // Only files that had an entry go into `before`; a path that is in `changed` but not
            // here had no metadata.
            before.emplace(item.path, found->second);
            value = found->second;
        }
        value.rating = std::clamp(stars, 0, 5);
        // An entry with nothing left is erased, so meta_ holds no empty ones, but `changed` still
        // carries the empty value so that the save covers the removal.
        if (emptyMeta(value)) meta_.erase(item.path);
        else meta_.insert_or_assign(item.path, value);
        changed.insert_or_assign(item.path, value);
    }
    saveMeta(changed, before, std::nullopt);
}

void AppModel::promptTags(const Items&) {}

void AppModel::editTags(const Items& items, const Paths& add, const Paths& remove) {
    // The set merges additions that become equal once trimmed and lowered, and blank ones are
    // dropped. If nothing is left and nothing is to be removed, no save is made.
    std::set<std::string> adding;
    for (const std::string& tag : add)
        if (const auto text = trimmedText(tag, " \t"); !text.empty()) adding.insert(platform::lowerText(text));
    if (adding.empty() && remove.empty()) return;
    vitrine::MetaMap changed, before;
    for (const vitrine::Item& item : items) {
        vitrine::Meta value;
        if (const auto found = meta_.find(item.path); found != meta_.end()) {
            before.emplace(item.path, found->second);
            value = found->second;
        }
        // Going through a set leaves the tags sorted and free of duplicates, whatever their order
        // was. Removal comes after adding and matches the exact text.
        std::set<std::string> tags(value.tags.begin(), value.tags.end());
        tags.insert(adding.begin(), adding.end());
        for (const std::string& tag : remove) tags.erase(tag);
        value.tags.assign(tags.begin(), tags.end());
        if (emptyMeta(value)) meta_.erase(item.path);
        else meta_.insert_or_assign(item.path, value);
        changed.insert_or_assign(item.path, value);
    }
    saveMeta(changed, before, std::nullopt);
}

void AppModel::setNote(const vitrine::Item& item, std::string_view text) {
    const std::string note(trimmedText(text, whiteSpace));
    vitrine::Meta value;
    vitrine::MetaMap before;
    if (const auto found = meta_.find(item.path); found != meta_.end()) {
        before.emplace(item.path, found->second);
        value = found->second;
    }
    // The comparison uses the trimmed text, so " hi " over a stored "hi" saves nothing, and
    // neither does blank text on a file without a note.
    if (value.note == note) return;
    value.note = note;
    if (emptyMeta(value)) meta_.erase(item.path);
    else meta_.insert_or_assign(item.path, value);
    saveMeta({{item.path, value}}, before, note);
}

void AppModel::setHomeFiles(const Items& items, bool on) {
    // The edit is made on a copy and handed over whole; a path already listed is not added twice.
    Paths files = stored_.privateFiles;
    for (const vitrine::Item& item : items) {
        const bool listed = std::ranges::find(files, item.path) != files.end();
        if (on && !listed) files.push_back(item.path);
        if (!on) std::erase(files, item.path);
    }
    setPrivateFiles(std::move(files));
}

void AppModel::newCollection(const Items&) {}

void AppModel::addToCollection(std::int64_t id, const Items& items) {
    Paths paths;
    for (const vitrine::Item& item : items) paths.push_back(item.path);
    if (paths.empty()) return;
    // The paths are captured by value, so the step does not depend on `items` staying alive.
    changeCollections("The files weren't added to the collection.",
                      [id, paths](vitrine::Library& library) { library.addToCollection(id, paths); });
}

void AppModel::removeFromCollection(std::int64_t id, const Items& items) {
    Paths paths;
    for (const vitrine::Item& item : items) paths.push_back(item.path);
    if (paths.empty()) return;
    changeCollections("The files weren't removed from the collection.",
                      [id, paths](vitrine::Library& library) { library.removeFromCollection(id, paths); });
}

void AppModel::enterFocus(const vitrine::Item& item) {
    // While focus is on, a second call leaves the shown item as it is.
    if (focusing_) return;
    inspector().show(item);
    setFocusing(true);
}

void AppModel::exitFocus() {
    if (!focusing_) return;
    setFocusing(false);
    // The inspector goes back to the first selected item, or to nothing when the selection is
    // empty.
    inspector().show(selection_.empty() ? std::nullopt : std::optional(selection_.front()));
}

void AppModel::moveFocus(int) {}

int AppModel::focusIndex() const { return 0; }

} // namespace quorvane
