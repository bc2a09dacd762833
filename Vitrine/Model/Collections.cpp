// Collections: every change runs on the save queue after the writes before
// it, and the list is read again there, so reloads land in the order of the
// changes.
#include "Vitrine/Model/AppModel.h"

#include <algorithm>
#include <exception>

namespace quorvane {

void AppModel::changeCollections(std::string message, std::function<void(vitrine::Library&)> change) {
    saveQueue_.post([this, message = std::move(message), change = std::move(change)] {
        std::optional<std::string> error;
        try {
            change(*library_);
        } catch (const std::exception& e) {
            error = e.what();
        }
        std::optional<Collections> loaded;
        try {
            loaded = reads_->collections();
        } catch (const std::exception&) {
            // The model keeps the list it has.
        }
        main_.post([this, message, error, loaded = std::move(loaded)]() mutable {
            if (error) reportSaveFailure(message, *error);
            if (loaded) reloadCollections(std::move(*loaded));
        });
    });
}

void AppModel::reloadCollections(Collections loaded) {
    put(collections_, std::move(loaded), &AppModel::collectionsChanged);
    if (!collection_) return;
    if (std::ranges::find(collections_, *collection_, &vitrine::FileCollection::id) != collections_.end())
        applyFilter(false); // its members may have changed
    else
        setCollection(std::nullopt);
}

} // namespace quorvane
