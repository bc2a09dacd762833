// What a change of the parts sets off in the rest of the model: each row's
// effect of the settings table, and the steps that cross parts.
#include "Vitrine/Model/AppModel.h"

#include "VitrineCore/Thumbnails/ThumbnailService.h"

namespace quorvane {

void AppModel::settingChanged(settings::Effect effect) {
    using enum settings::Effect;
    switch (effect) {
    case none:
        return;
    case refilter:
        applyFilter(false);
        return;
    case refilterNow:
        applyFilter(true);
        return;
    case rescope:
        scopeChanged(false);
        return;
    case reindex:
        this->reindex();
        return;
    case rewatch:
        watchSources();
        this->reindex();
        return;
    case warm:
        // The flag is set before warm() so that the pass over all items starts with the new value.
        thumbs_->setBackgroundPSD(indexing_.backgroundPSD());
        thumbs_->warm(*allItems_);
        return;
    case redisplay:
        applyDisplay();
        return;
    case reappear:
        if (applyAppearance_) applyAppearance_(display_.appearance());
        return;
    }
}

void AppModel::folderChosen() {
    // The stash and any collection filter are cleared before the tab moves to the library, so
    // slots on tabChanged already find them gone.
    navigation_.stash_.reset();
    if (filters_.collection_) filters_.setCollection(std::nullopt);
    navigation_.put(navigation_.tab_, Tab::library, &Navigation::tabChanged);
}

void AppModel::collectionChosen() {
    if (navigation_.tab_ != Tab::collections) openCollectionsTab();
}

void AppModel::workspacesChanged(const vitrine::Workspaces& old) {
    // The counts are emptied on each change, but the scope is recomputed only if the current
    // workspace's scope differs. The argument is true when another workspace became current, and
    // false when the same one was edited.
    counts_.put(counts_.workspaceCounts_, WorkspaceCounts{}, &Counts::workspaceCountsChanged);
    const vitrine::Workspaces& now = scope_.spaces_;
    if (!old.current().sameScope(now.current())) scopeChanged(old.currentID() != now.currentID());
}

} // namespace quorvane
