// Sets the model's published state the way its own background work would
// publish it, for tests and pictures of the views that read that state.
#pragma once

#include "Vitrine/Model/AppModel.h"

namespace quorvane {

class ModelProbe {
public:
    static void setFolderTree(AppModel& m, FolderTree tree) {
        m.put(m.folderTree_, std::move(tree), &AppModel::folderTreeChanged);
    }
    static void setKindCounts(AppModel& m, KindCounts counts) {
        m.put(m.kindCounts_, std::move(counts), &AppModel::kindCountsChanged);
    }
    static void setDenied(AppModel& m, Paths denied) { m.put(m.denied_, std::move(denied), &AppModel::deniedChanged); }
    static void setFirstRun(AppModel& m, bool on) { m.put(m.firstRun_, on, &AppModel::firstRunChanged); }
    static void setFirstRunIndexed(AppModel& m, bool on) {
        m.put(m.firstRunIndexed_, on, &AppModel::firstRunIndexedChanged);
    }
    static void setFirstRunFound(AppModel& m, std::int64_t n) {
        m.put(m.firstRunFound_, n, &AppModel::firstRunFoundChanged);
    }
    static void setFirstRunSources(AppModel& m, Paths names) {
        m.put(m.firstRunSources_, std::move(names), &AppModel::firstRunSourcesChanged);
    }
    static void setTagCounts(AppModel& m, TagCounts counts) {
        m.put(m.tagCounts_, std::move(counts), &AppModel::tagCountsChanged);
    }
    static void setColorCounts(AppModel& m, ColorCounts counts) {
        m.put(m.colorCounts_, std::move(counts), &AppModel::colorCountsChanged);
    }
    static void setLibraryEmpty(AppModel& m, bool on) { m.put(m.libraryEmpty_, on, &AppModel::libraryEmptyChanged); }
    static void setEmpty(AppModel& m, bool on) { m.put(m.empty_, on, &AppModel::emptyChanged); }
    static void setVisibleCount(AppModel& m, std::int64_t n) {
        m.put(m.visibleCount_, n, &AppModel::visibleCountChanged);
    }
    static void setShownCount(AppModel& m, std::int64_t n) { m.put(m.shownCount_, n, &AppModel::shownCountChanged); }
    static void setCollections(AppModel& m, Collections list) {
        m.put(m.collections_, std::move(list), &AppModel::collectionsChanged);
    }
    static void setCards(AppModel& m, Cards cards) { m.put(m.cards_, std::move(cards), &AppModel::cardsChanged); }
    static void setStatus(AppModel& m, std::string line) { m.status_ = std::move(line); }
    static void setAllSources(AppModel& m, SourceList sources) {
        m.put(m.allSources_, std::move(sources), &AppModel::allSourcesChanged);
    }
    static void setWorkspaceCounts(AppModel& m, WorkspaceCounts counts) {
        m.put(m.workspaceCounts_, std::move(counts), &AppModel::workspaceCountsChanged);
    }
    // The library's items without the re-filter a new list sets off.
    static void setAllItems(AppModel& m, Items items) { m.allItems_ = std::make_shared<const Items>(std::move(items)); }
    static void bumpScope(AppModel& m) { ++m.scopeGeneration_; }
};

} // namespace quorvane
