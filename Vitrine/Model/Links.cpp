// Requests from other programs to show a file.
#include "Vitrine/Model/AppModel.h"

#include <algorithm>

namespace quorvane {

void AppModel::showInVitrine(const std::string& path) {
    if (allItems_->empty()) {
        pendingShow_ = path; // replayed by the next new item list
        return;
    }
    if (std::ranges::find(*allItems_, path, &vitrine::Item::path) == allItems_->end()) return;
    pendingReveal_ = path;
    applyFilter(true);
}

} // namespace quorvane
