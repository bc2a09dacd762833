// Collections: every change runs on the save queue after the writes before
// it, and the list is read again there, so reloads land in the order of the
// changes.
#include "Vitrine/Model/AppModel.h"

#include <algorithm>
#include <exception>

namespace quorvane {

namespace {

// "“name”" with typographic quotes.
std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

// The name typed into a prompt; none when cancelled or left blank.
std::optional<std::string> typedName(const std::optional<std::string>& typed) {
    if (!typed) return std::nullopt;
    std::string name(trimmed(*typed, whiteSpace));
    if (name.empty()) return std::nullopt;
    return name;
}

} // namespace

void AppModel::newCollection(const Items& items) {
    // One item is named in the prompt, three give "New collection with 3 files", and none leaves
    // the bare "New collection".
    std::string text = "New collection";
    if (items.size() == 1) text += " with " + std::string(items.front().name());
    else if (items.size() > 1) text += " with " + std::to_string(items.size()) + " files";
    const auto name =
        typedName(alerts_.prompt({.text = std::move(text),
                                  .informative = "Files stay where they are; a collection only remembers them.",
                                  .placeholder = "Name",
                                  .initial = {},
                                  .accept = "Create"}));
    if (!name) return;
    changeCollections("The collection wasn't created.",
                      [name = *name, paths = newestPaths(items)](vitrine::Library& library) {
                          library.createCollection(name, paths);
                      });
}

void AppModel::addToCollection(std::int64_t id, const Items& items) {
    Paths paths;
    paths.reserve(items.size());
    for (const vitrine::Item& item : items) paths.push_back(item.path);
    // The paths go on as the items hold them; the overload for paths turns each into its newest
    // path.
    addToCollection(id, paths);
}

void AppModel::addToCollection(std::int64_t id, const Paths& paths) {
    // With nothing to add, neither a write nor a reload is queued.
    if (paths.empty()) return;
    Paths newest;
    newest.reserve(paths.size());
    for (const std::string& path : paths) newest.push_back(newestPath(path));
    changeCollections("The files weren't added to the collection.",
                      [id, paths = std::move(newest)](vitrine::Library& library) {
                          library.addToCollection(id, paths);
                      });
}

void AppModel::removeFromCollection(std::int64_t id, const Items& items) {
    changeCollections("The files weren't removed from the collection.",
                      [id, paths = newestPaths(items)](vitrine::Library& library) {
                          library.removeFromCollection(id, paths);
                      });
}

void AppModel::renameCollection(const vitrine::FileCollection& collection) {
    const auto name = typedName(alerts_.prompt({.text = "Rename " + quoted(collection.name),
                                                .informative = {},
                                                .placeholder = {},
                                                .initial = collection.name,
                                                .accept = "Rename"}));
    if (!name) return;
    // The change runs later on the save queue, when the caller's collection may be gone, so it
    // takes copies of the id and the name.
    changeCollections("The collection wasn't renamed.", [id = collection.id, name = *name](vitrine::Library& library) {
        library.renameCollection(id, name);
    });
}

void AppModel::deleteCollection(const vitrine::FileCollection& collection) {
    if (!alerts_.confirm({.text = "Delete the collection " + quoted(collection.name) + "?",
                          .informative = "Only the collection goes. Its files stay where they are.",
                          .accept = "Delete Collection"}))
        return;
    // The window leaves it at once, before the library has deleted it.
    if (filters_.collection_ == collection.id) filters_.setCollection(std::nullopt);
    // Should the delete fail, the reload still lists the collection and the failure is reported,
    // but the window does not go back to it.
    changeCollections("The collection wasn't deleted.",
                      [id = collection.id](vitrine::Library& library) { library.deleteCollection(id); });
}

// ---- Changes and reloads

void AppModel::changeCollections(std::string message, std::function<void(vitrine::Library&)> change) {
    // The change and the reading back are one job, and a single post carries both outcomes to the
    // main thread. `change` runs on the queue's thread, so it should work only with the library it
    // is given and with what it captured by value.
    saveQueue_.post([this, message = std::move(message), change = std::move(change)] {
        std::optional<Failure> error;
        try {
            change(*library_);
        } catch (const std::exception& e) {
            // The exception ends with this block, so it is turned into a value that can travel to
            // the main thread.
            error = failures::ofSave(e, library_->directory());
        }
        std::optional<Collections> loaded;
        try {
            // The list is read even after a failed change, so the model shows what the library
            // really holds.
            loaded = reads_->collections();
        } catch (const std::exception&) {
            // The model keeps the list it has.
        }
        main_.post([this, message, error, loaded = std::move(loaded)]() mutable {
            // The two outcomes are independent: a failed write followed by a good read both
            // reports and reloads, while a good write followed by a failed read does neither and
            // leaves the old list in place.
            if (error) reportSaveFailure(message, *error);
            if (loaded) reloadCollections(std::move(*loaded));
        });
    });
}

void AppModel::reloadCollections(Collections loaded) {
    // The new list goes in first, because refreshCards() copies it and the search below looks
    // through it.
    userData_.put(userData_.collections_, std::move(loaded), &UserData::collectionsChanged);
    refreshCards();
    if (!filters_.collection_) return;
    // The filter holds only an id, which the new list may no longer have. With collection 7 open
    // and only 3 and 9 loaded, the window leaves 7; were 7 still listed, its files would be
    // filtered again.
    if (std::ranges::find(userData_.collections_, *filters_.collection_, &vitrine::FileCollection::id) !=
        userData_.collections_.end())
        applyFilter(false); // its members may have changed
    else
        filters_.setCollection(std::nullopt);
}

} // namespace quorvane
