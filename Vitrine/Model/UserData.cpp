// The user's own metadata: ratings, tags, notes and Home marks. The
// in-memory change comes first, the write follows on the serial "user-data"
// queue, and a failed write is put back and reported once; the same queue
// makes the backups of the user's own data.
#include "Vitrine/Model/AppModel.h"

#include "Platform/Log.h"
#include "Platform/Text.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Variants.h"

#include <algorithm>
#include <exception>
#include <unordered_set>

namespace quorvane {

using vitrine::MetaMap;

namespace {

// How a read of a damaged file is described to the user.
constexpr const char* unreadableDescription = "The file couldn't be opened because it isn't in the correct format.";

} // namespace

// ---- Edits

std::string AppModel::newestPath(const std::string& path) const {
    // Items held since before a move still carry the old path, and this finds the one to use now.
    // It is a single lookup, so the map must lead straight to the latest path, not through a chain
    // of moves.
    const auto moved = movedPaths_.find(path);
    return moved == movedPaths_.end() ? path : moved->second;
}

Paths AppModel::newestPaths(const Items& items) const {
    Paths paths;
    paths.reserve(items.size());
    for (const vitrine::Item& item : items) paths.push_back(newestPath(item.path));
    return paths;
}

void AppModel::changeMeta(const Items& items, const std::function<void(vitrine::Meta&)>& change,
                          const std::optional<std::string>& note) {
    // Only the changed paths of the state before are ever put back.
    MetaMap changed, before;
    // Two items can lead to the same path; the change then runs again on the result of the first.
    for (const vitrine::Item& item : items) {
        const std::string path = newestPath(item.path);
        vitrine::Meta value;
        if (const auto found = userData_.meta_.find(path); found != userData_.meta_.end()) {
            // Recorded the first time a path is met, so before holds the state ahead of the whole
            // edit. A path with no row gets no entry, which on a failed save means it is to be
            // erased.
            if (!changed.contains(path)) before.emplace(path, found->second);
            value = found->second;
        }
        change(value);
        // The map keeps no empty rows, so a missing row and an empty one mean the same. The empty
        // value still goes into changed below, so that the save hears of the removal.
        if (value.isEmpty()) changingMeta().erase(path);
        else changingMeta().insert_or_assign(path, value);
        changed.insert_or_assign(path, std::move(value));
    }
    saveMeta(changed, before, note);
}

void AppModel::rate(const Items& items, int stars) {
    changeMeta(items, [stars](vitrine::Meta& meta) { meta.rating = stars; }, std::nullopt);
}

void AppModel::promptTags(const Items& items) {
    if (items.empty()) return;
    std::string placeholder;
    // The tags are sorted by use, so the hint shows up to three of the most common ones.
    for (std::size_t i = 0; i < std::min<std::size_t>(3, counts_.tagCounts_.size()); ++i)
        placeholder += (i > 0 ? ", " : "") + counts_.tagCounts_[i].first;
    const std::optional<std::string> typed = alerts_.prompt(
        {.text = "Add tags to " + (items.size() == 1 ? std::string(items.front().name())
                                                     : std::to_string(items.size()) + " files"),
         .informative = "Separate tags with commas.",
         .placeholder = placeholder,
         .initial = {},
         .accept = "Add"});
    if (!typed) return;
    Paths typedTags;
    // Splits at each comma and keeps the last piece too: "a, b,,c" gives "a", " b", "" and "c".
    // Spaces and blank pieces are dealt with in editTags.
    for (std::size_t start = 0;;) {
        const auto comma = typed->find(',', start);
        typedTags.push_back(typed->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    editTags(items, typedTags, {});
}

void AppModel::editTags(const Items& items, const Paths& add, const Paths& remove) {
    PathSet adding;
    // Trimmed, lowered and collected in a set: " Sea" and "sea" become one tag, and blank pieces
    // disappear.
    for (const std::string& tag : add)
        if (const auto text = trimmed(tag, spacesAndTabs); !text.empty()) adding.insert(platform::lowerText(text));
    if (adding.empty() && remove.empty()) return;
    // Capturing by reference is sound because changeMeta calls the function before it returns and
    // doesn't pass it on to the save queue.
    changeMeta(
        items,
        [&](vitrine::Meta& meta) {
            // Ascending by code point, as the filter chips order them.
            PathSet tags(meta.tags.begin(), meta.tags.end());
            tags.insert(adding.begin(), adding.end());
            // Removal comes last, so a tag in both lists ends up removed. Tags to remove are
            // matched exactly as given, without trimming or lowering.
            for (const std::string& tag : remove) tags.erase(tag);
            meta.tags.assign(tags.begin(), tags.end());
        },
        std::nullopt);
}

void AppModel::setNote(const vitrine::Item& item, std::string_view text) {
    const std::string note(trimmed(text, whiteSpace));
    const auto found = userData_.meta_.find(newestPath(item.path));
    // A missing row counts as an empty note, so leaving a note as it was, or clearing one that
    // isn't there, starts no save.
    if ((found == userData_.meta_.end() ? std::string() : found->second.note) == note) return;
    // The note is also passed along on its own so that the message about a failed save can quote
    // it.
    changeMeta({item}, [&note](vitrine::Meta& meta) { meta.note = note; }, note);
}

void AppModel::setHomeFiles(const Items& items, bool on) {
    PathSet paths;
    std::unordered_set<std::string> designs;
    for (const vitrine::Item& item : items) {
        paths.insert(item.path);
        // The lead of a group of formats shown in the main grid brings its
        // whole design.
        const auto under = grid_->hiddenUnder().find(item.path);
        // The groups are looked up by their lead, so a file hidden under another is first traced
        // to that one. A file in no group adds just its own path.
        const auto group = grid_->members().find(under == grid_->hiddenUnder().end() ? item.path : under->second);
        if (group == grid_->members().end() || group->second.empty()) continue;
        if (auto key = vitrine::Variants::key(item)) designs.insert(std::move(*key));
    }
    // The whole library is searched, not the grid, so formats of a chosen design that aren't on
    // display are included.
    if (!designs.empty())
        for (const vitrine::Item& item : *allItems_)
            if (const auto key = vitrine::Variants::key(item); key && designs.contains(*key)) paths.insert(item.path);

    // Works on a copy and hands it over in one piece at the end. New paths go to the back and the
    // existing order is kept.
    Paths files = scope_.privateFiles_;
    if (on) {
        for (const std::string& path : paths)
            if (std::ranges::find(files, path) == files.end()) files.push_back(path);
    } else {
        std::erase_if(files, [&](const std::string& path) { return paths.contains(path); });
    }
    scope_.setPrivateFiles(std::move(files));
}

// ---- Saves

void AppModel::saveMeta(const MetaMap& changed, const MetaMap& before, const std::optional<std::string>& note) {
    if (changed.empty()) return;
    // The job runs later, so it takes copies of the maps and of the unreadable flag as they are
    // now.
    saveQueue_.post([this, unreadable = userDataUnreadable_, changed, before, note] {
        // This first value is the one reported when the data was unreadable: nothing is written
        // then, and the job goes straight on to putting the edit back. A failed write replaces it.
        Failure error{unreadableDescription, std::string(failures::diskAdvice)};
        try {
            if (!unreadable) {
                // Only what the edit changed, over the row as stored now.
                MetaMap after = library_->saveMetaChanges(changed, before);
                // The stored rows may differ from what was asked for, so they go back to the main
                // thread to be compared there.
                main_.post([this, changed, after = std::move(after)] { adoptStored(changed, after); });
                return;
            }
        } catch (const std::exception& e) {
            error = failures::ofSave(e, library_->directory());
        }
        // After a failed write the stored rows are the best source for putting values back. The
        // optional tells a read that failed, where before is used instead, from one that found no
        // rows.
        std::optional<MetaMap> stored;
        if (!unreadable) {
            try {
                stored = library_->loadMeta();
            } catch (const std::exception&) {
            }
        }
        main_.post([this, changed, before, note, stored = std::move(stored), error] {
            for (const auto& [path, wrote] : changed) {
                // A path edited again since keeps its newer value.
                const auto now = userData_.meta_.find(path);
                // Compared with the value this job tried to write: if a rating of 3 failed but the
                // user has since chosen 4, the 4 stays. A missing row compares as an empty one.
                if ((now == userData_.meta_.end() ? vitrine::Meta{} : now->second) != wrote) continue;
                const MetaMap& source = stored ? *stored : before;
                // No row in the source means the file had no metadata, so the edit's row is
                // removed.
                if (const auto back = source.find(path); back != source.end()) changingMeta()[path] = back->second;
                else changingMeta().erase(path);
            }
            userData_.put(userData_.saveFailures_, userData_.saveFailures_ + 1, &UserData::saveFailuresChanged);
            // The old values are back on display before the alert opens.
            showMetaChange();
            std::string message = changed.size() == 1 ? std::string("Your change to this file wasn't saved.")
                                                      : "Your changes to " + std::to_string(changed.size()) +
                                                            " files weren't saved.";
            if (note && !note->empty()) message += "\n\nThe note was: " + *note;
            reportSaveFailure(message, error);
        });
    });
    // Runs as soon as the job is queued, so the edit shows without waiting for the disk.
    showMetaChange();
}

void AppModel::adoptStored(const MetaMap& wrote, const MetaMap& stored) {
    bool any = false;
    for (const auto& [path, row] : stored) {
        // A path edited again since keeps its newer value.
        const auto now = userData_.meta_.find(path);
        // One side of the choice is a temporary, so the result is a copy that lives as long as
        // this reference. It stays valid when the row is erased below.
        const vitrine::Meta& mine = now == userData_.meta_.end() ? vitrine::Meta{} : now->second;
        const auto asked = wrote.find(path);
        // Skips a path this save didn't write, one edited again since, and one where memory
        // already matches the store.
        if (asked == wrote.end() || mine != asked->second || mine == row) continue;
        if (row.isEmpty())
            changingMeta().erase(path);
        else
            changingMeta().insert_or_assign(path, row);
        any = true;
    }
    if (any) showMetaChange();
}

void AppModel::showMetaChange() {
    emit userData_.metaChanged();
    grid_->refreshVisible();
    refreshDerived();
    // An edit can move files in or out of a rating or tag filter; with neither set, the list is
    // left as it is.
    if (filters_.minRating_ >= 1 || !filters_.tags_.empty()) applyFilter(false);
}

void AppModel::reportSaveFailure(const std::string& message, const Failure& failure) {
    // Logged before the check, so a failure that arrives while an alert is open still leaves a
    // trace.
    platform::log::saveFailed(failure.description);
    if (reportingSaveFailure_) return; // one alert at a time
    reportingSaveFailure_ = true;
    alerts_.message("Not saved", message + "\n\n" + failure.text());
    reportingSaveFailure_ = false;
}

// Any thread. Once a run: every later setting fails the same way.
void AppModel::settingsNotSaved(const std::exception& error) {
    // The exchange is atomic, so if several threads fail at once just one of them goes on.
    if (settingsFailureSeen_.exchange(true)) return;
    // The text is made here because the exception may be gone by the time the handed-over function
    // runs.
    Failure failure = failures::ofSettings(error, defaults_.filePath());
    settingsHandoff_.poster()([failure = std::move(failure)](AppModel& model) {
        model.reportSaveFailure("Your settings couldn't be saved, so changes to them will be gone when you next open " +
                                    std::string(vitrine::Brand::name) + ".",
                                failure);
    });
}

void AppModel::backUpUserData() {
    if (userDataUnreadable_) return;
    // Saves posted earlier run first, so the backup comes after their edits.
    saveQueue_.post([this] { backUp(); });
}

// On the save queue.
void AppModel::backUp() const {
    try {
        // A failed backup is logged and not shown to the user; the exception must not leave the
        // queue's job.
        library_->backUpUserData(5, clock_.wallNow());
    } catch (const std::exception& e) {
        platform::log::backupFailed(e.what());
    }
}

} // namespace quorvane
