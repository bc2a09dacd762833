// Sets the model's published state the way its own background work would
// publish it, for tests and pictures of the views that read that state.
#pragma once

#include "Vitrine/Model/AppModel.h"

namespace quorvane {

// Works on private members of the model and its parts, so those classes have to grant it access.
// Most setters go through the owning part's put with the field, the new value and the matching
// change signal. Three write directly and name no signal: setStatus, setAllItems and bumpScope.
// After those, a test must bring about any refresh it needs by other means.
class ModelProbe {
public:
    // Field and signal are passed side by side and have to belong together; with the wrong signal,
    // views listening for this field would not be told.
    static void setFolderTree(AppModel& m, FolderTree tree) {
        m.counts_.put(m.counts_.folderTree_, std::move(tree), &Counts::folderTreeChanged);
    }
    static void setKindCounts(AppModel& m, KindCounts counts) {
        m.counts_.put(m.counts_.kindCounts_, std::move(counts), &Counts::kindCountsChanged);
    }
    static void setDenied(AppModel& m, Paths denied) {
        m.indexing_.put(m.indexing_.denied_, std::move(denied), &Indexing::deniedChanged);
    }
    static void setFirstRun(AppModel& m, bool on) {
        m.indexing_.put(m.indexing_.firstRun_, on, &Indexing::firstRunChanged);
    }
    static void setFirstRunIndexed(AppModel& m, bool on) {
        m.indexing_.put(m.indexing_.firstRunIndexed_, on, &Indexing::firstRunIndexedChanged);
    }
    static void setFirstRunFound(AppModel& m, std::int64_t n) {
        m.indexing_.put(m.indexing_.firstRunFound_, n, &Indexing::firstRunFoundChanged);
    }
    static void setFirstRunSources(AppModel& m, Paths names) {
        m.indexing_.put(m.indexing_.firstRunSources_, std::move(names), &Indexing::firstRunSourcesChanged);
    }
    static void setIndexFailure(AppModel& m, OptionalText failure) {
        m.indexing_.put(m.indexing_.failure_, std::move(failure), &Indexing::failureChanged);
    }
    static void setTagCounts(AppModel& m, TagCounts counts) {
        m.counts_.put(m.counts_.tagCounts_, std::move(counts), &Counts::tagCountsChanged);
    }
    static void setColorCounts(AppModel& m, ColorCounts counts) {
        m.counts_.put(m.counts_.colorCounts_, std::move(counts), &Counts::colorCountsChanged);
    }
    // A field of its own, apart from empty_ below: setting one leaves the other as it was, so a
    // test that needs both sets both.
    static void setLibraryEmpty(AppModel& m, bool on) {
        m.counts_.put(m.counts_.libraryEmpty_, on, &Counts::libraryEmptyChanged);
    }
    static void setEmpty(AppModel& m, bool on) { m.counts_.put(m.counts_.empty_, on, &Counts::emptyChanged); }
    static void setVisibleCount(AppModel& m, std::int64_t n) {
        m.counts_.put(m.counts_.visibleCount_, n, &Counts::visibleCountChanged);
    }
    static void setShownCount(AppModel& m, std::int64_t n) {
        m.counts_.put(m.counts_.shownCount_, n, &Counts::shownCountChanged);
    }
    static void setCollections(AppModel& m, Collections list) {
        m.userData_.put(m.userData_.collections_, std::move(list), &UserData::collectionsChanged);
    }
    static void setCards(AppModel& m, Cards cards) {
        m.userData_.put(m.userData_.cards_, std::move(cards), &UserData::cardsChanged);
    }
    // Changes the line without a signal, unlike its neighbours.
    static void setStatus(AppModel& m, std::string line) { m.counts_.status_ = std::move(line); }
    // The model loads a source list of its own, which can replace this one; let its queue go quiet
    // before calling.
    static void setAllSources(AppModel& m, SourceList sources) {
        m.counts_.put(m.counts_.allSources_, std::move(sources), &Counts::allSourcesChanged);
    }
    static void setWorkspaceCounts(AppModel& m, WorkspaceCounts counts) {
        m.counts_.put(m.counts_.workspaceCounts_, std::move(counts), &Counts::workspaceCountsChanged);
    }
    // The library's items without the re-filter a new list sets off.
    static void setAllItems(AppModel& m, Items items) { m.allItems_ = std::make_shared<const Items>(std::move(items)); }
    // Moves the generation on by one, so a value taken earlier no longer equals it. No new work is
    // started from here.
    static void bumpScope(AppModel& m) { ++m.scopeGeneration_; }
};

} // namespace quorvane
