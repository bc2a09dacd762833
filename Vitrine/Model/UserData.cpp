// User-data saves: the in-memory change first, the write on the serial
// "user-data" queue, a failed write put back and reported once; and the
// backups of the user's own data.
#include "Vitrine/Model/AppModel.h"

#include "Platform/Log.h"

#include <exception>

namespace quorvane {

using vitrine::MetaMap;

namespace {

// How a read of a damaged file is described to the user.
constexpr const char* unreadableDescription = "The file couldn't be opened because it isn't in the correct format.";

} // namespace

void AppModel::saveMeta(const MetaMap& changed, const MetaMap& before, const std::optional<std::string>& note) {
    if (changed.empty()) return;
    saveQueue_.post([this, unreadable = userDataUnreadable_, changed, before, note] {
        std::string error;
        try {
            if (!unreadable) {
                library_->saveMeta(changed);
                return;
            }
            error = unreadableDescription;
        } catch (const std::exception& e) {
            error = e.what();
        }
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
                const auto now = meta_.find(path);
                if ((now == meta_.end() ? vitrine::Meta{} : now->second) != wrote) continue;
                const MetaMap& source = stored ? *stored : before;
                if (const auto back = source.find(path); back != source.end()) meta_[path] = back->second;
                else meta_.erase(path);
            }
            ++saveFailures_;
            emit saveFailuresChanged();
            showMetaChange();
            std::string message = changed.size() == 1 ? std::string("Your change to this file wasn't saved.")
                                                      : "Your changes to " + std::to_string(changed.size()) +
                                                            " files weren't saved.";
            if (note && !note->empty()) message += "\n\nThe note was: " + *note;
            reportSaveFailure(message, error);
        });
    });
    showMetaChange();
}

void AppModel::showMetaChange() {
    emit metaChanged();
    grid_->refreshVisible();
    refreshDerived();
    if (minRating_ >= 1 || !tags_.empty()) applyFilter(false);
}

void AppModel::reportSaveFailure(const std::string& message, const std::string& description) {
    platform::log::saveFailed(description);
    if (reportingSaveFailure_) return; // one alert at a time
    reportingSaveFailure_ = true;
    alerts_.message("Not saved", message + "\n\n" + description + "\n\nCheck that the disk isn't full, then try again.");
    reportingSaveFailure_ = false;
}

void AppModel::backUpUserData() {
    if (userDataUnreadable_) return;
    saveQueue_.post([this] { backUp(); });
}

// On the save queue.
void AppModel::backUp() const {
    try {
        library_->backUpUserData(5, clock_.wallNow());
    } catch (const std::exception& e) {
        platform::log::backupFailed(e.what());
    }
}

} // namespace quorvane
