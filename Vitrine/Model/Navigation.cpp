// Pages, drop-downs, the search field, the filters and the scope: what
// moving around the library changes, and the display the main grid gets.
#include "Vitrine/Model/AppModel.h"

#include "Vitrine/Model/Inspector.h"

#include <algorithm>

namespace quorvane {

namespace {

struct TileSize {
    double tile;
    double spacing;
};

TileSize tileSize(TileScale scale) {
    switch (scale) {
    case TileScale::small: return {130, 6};
    case TileScale::medium: return {176, 10};
    case TileScale::large: return {280, 16};
    }
    // Reached only by a value outside the enumerators, which then gets the medium size.
    return {176, 10};
}

} // namespace

// ---- Pages

void AppModel::leaveCards() {
    // The cards are on show only while no collection is open. The stash is dropped rather than
    // restored, so unlike showLibrary() the folder, kinds and query set aside earlier do not come
    // back.
    if (navigation_.tab_ != Tab::collections || filters_.collection_) return;
    navigation_.stash_.reset();
    navigation_.put(navigation_.tab_, Tab::library, &Navigation::tabChanged);
}

void AppModel::openCollectionsTab() {
    // A second call must not get past here: it would overwrite the stash with the filters the
    // first call had already emptied.
    if (navigation_.tab_ == Tab::collections) return;
    navigation_.stash_ = Stash{.folder = filters_.folder_, .kinds = filters_.kinds_, .query = filters_.query_};
    navigation_.put(navigation_.tab_, Tab::collections, &Navigation::tabChanged);
    navigation_.setSearchOpen(false);
    filters_.setFolder(std::nullopt);
    filters_.setKinds({});
    filters_.setQuery({});
    refreshCards();
}

void AppModel::showLibrary() {
    if (navigation_.tab_ == Tab::library) return;
    navigation_.put(navigation_.tab_, Tab::library, &Navigation::tabChanged);
    // Taken out of the member before the filters are set, so one stash is restored at most once.
    const std::optional<Stash> stashed = std::exchange(navigation_.stash_, std::nullopt);
    if (filters_.collection_) filters_.setCollection(std::nullopt);
    // Without a stash, as after clearFilters() on the collections tab, the filters stay as they
    // are.
    if (!stashed) return;
    // A folder that no longer holds anything in scope is not brought back.
    const bool folderShown = stashed->folder && counts_.visibleDirs_.contains(*stashed->folder);
    filters_.setFolder(folderShown ? stashed->folder : std::nullopt);
    filters_.setKinds(stashed->kinds);
    filters_.setQuery(stashed->query);
}

// An open collection is left alone. The stash goes too, or a later showLibrary() would bring back
// the folder, kinds and query cleared here.
void AppModel::clearFilters() {
    filters_.setQuery({});
    navigation_.setSearchOpen(false);
    filters_.setFolder(std::nullopt);
    filters_.setKinds({});
    filters_.setDate(DateRange::any);
    filters_.setColors({});
    filters_.setMinRating(0);
    filters_.setTags({});
    navigation_.stash_.reset();
}

void AppModel::setShowFilters(bool show) {
    if (show) {
        // From the cards this restores the stashed filters before the menu opens over the library.
        if (navigation_.tab_ == Tab::collections && !filters_.collection_) showLibrary();
        navigation_.setMenu(DropMenu::filters);
    } else if (navigation_.menu_ == DropMenu::filters) {
        // Reached only when the filters menu is the open one, so hiding it leaves another
        // drop-down open.
        navigation_.setMenu(std::nullopt);
    }
}

void AppModel::startSearch() {
    if (navigation_.focusing_ || navigation_.paletteOpen_) return;
    leaveCards();
    navigation_.setMenu(std::nullopt);
    navigation_.setSearchOpen(true);
    // Counted up rather than set, so a request made while the field is already open still changes
    // the value.
    navigation_.setSearchRequests(navigation_.searchRequests_ + 1);
}

// ---- The folder column

namespace {

// The folder itself or one below it: the prefix always ends with "/", so a
// sibling whose name merely extends the node's is not inside it.
bool holds(const vitrine::FolderNode& node, const std::string& folder) {
    // For the node "/a/pics" the character at index 7 decides: "/a/pics/x" has "/" there and is
    // inside, "/a/pics2" has "2" and is not.
    return folder == node.path || (folder.size() > node.path.size() && folder.starts_with(node.path) &&
                                   folder[node.path.size()] == '/');
}

// The result points into `nodes`, so it must not be kept once that list is replaced.
const vitrine::FolderNode* holding(const std::vector<vitrine::FolderNode>& nodes, const std::string& folder) {
    const auto found = std::ranges::find_if(nodes, [&](const vitrine::FolderNode& n) { return holds(n, folder); });
    return found == nodes.end() ? nullptr : &*found;
}

} // namespace

// Null without a folder filter, and also when no top node holds the folder, as after
// scopeChanged() has emptied the tree.
const vitrine::FolderNode* AppModel::folderRoot() const {
    return filters_.folder_ ? holding(counts_.folderTree_, *filters_.folder_) : nullptr;
}

bool AppModel::hasFolderColumn() const {
    if (navigation_.tab_ != Tab::library) return false;
    const vitrine::FolderNode* root = folderRoot();
    return root != nullptr && root->kids.has_value();
}

// Walks down from the top node, at each level taking the kid that holds the folder, until there
// are no kids or none holds it. With "/a" whose only kid is the merged "/a/b/c", the folder "/a/b"
// stops the walk at "/a" and is then added as the last crumb.
std::vector<AppModel::Crumb> AppModel::breadcrumb() const {
    if (!filters_.folder_) return {};
    const std::string& folder = *filters_.folder_;
    const auto last = Crumb{std::string(vitrine::fileName(folder)), folder};
    const vitrine::FolderNode* node = folderRoot();
    if (node == nullptr) return {last};
    std::vector<Crumb> crumbs{{node->label, node->path}};
    while (node->kids) {
        node = holding(*node->kids, folder);
        if (node == nullptr) break;
        crumbs.push_back({node->label, node->path});
    }
    // A folder inside a merged chain is no node of its own.
    if (crumbs.back().path != folder) crumbs.push_back(last);
    return crumbs;
}

void AppModel::toggleFolder(const std::string& path) {
    PathSet open = navigation_.expandedFolders_;
    // erase() returns 0 when the path was not open, and only then is it inserted.
    if (!open.erase(path)) open.insert(path);
    navigation_.setExpandedFolders(std::move(open));
}

// ---- Scope

void AppModel::scopeChanged(bool switched) {
    // First, so that every background result started before now is dropped.
    ++scopeGeneration_;
    scoping_ = true;
    // Drops a reveal asked for under the old scope; one meant for the new scope has to be set
    // after this has run.
    navigation_.pendingReveal_.reset();
    if (navigation_.paletteOpen_) closePalette();
    palette_->reset();
    closePreviews();
    exitFocus();

    grid_->deselectAll();
    navigation_.setSelection({});
    // The member is tested instead of calling inspectorModel(), which would make an inspector just
    // to reset it.
    if (inspectorModel_) inspectorModel_->reset();
    if (panel_) panel_->clear();

    // A switch of workspace starts with no filters and no stash; any other change of scope keeps
    // both.
    if (switched) {
        clearFilters();
        navigation_.setSearchOpen(false);
        navigation_.setMenu(std::nullopt);
    } else {
        dropEmptiedFilters_ = true;
    }

    // Everything counted under the old scope is emptied before the new run is asked for, so old
    // files and numbers do not stay on show meanwhile. While visibleDirs_ is empty, showLibrary()
    // restores no stashed folder.
    grid_->setItems({}, {}, {});
    counts_.put(counts_.shownCount_, 0, &Counts::shownCountChanged);
    counts_.put(counts_.visibleCount_, 0, &Counts::visibleCountChanged);
    counts_.put(counts_.visibleDirs_, PathSet{}, &Counts::visibleDirsChanged);
    counts_.put(counts_.kindCounts_, KindCounts{}, &Counts::kindCountsChanged);
    counts_.put(counts_.sources_, SourceList{}, &Counts::sourcesChanged);
    counts_.put(counts_.folderTree_, FolderTree{}, &Counts::folderTreeChanged);
    counts_.put(counts_.tagCounts_, TagCounts{}, &Counts::tagCountsChanged);
    counts_.put(counts_.colorCounts_, ColorCounts{}, &Counts::colorCountsChanged);
    counts_.put(counts_.workspaceCounts_, WorkspaceCounts{}, &Counts::workspaceCountsChanged);
    userData_.put(userData_.cards_, Cards{}, &UserData::cardsChanged);

    refreshCards();
    applyFilter(true);
    refreshDerived();
}

// ---- Display

void AppModel::applyDisplay() {
    const TileSize size = tileSize(display_.tileScale_);
    grid_->setDisplay(display_.displayMode_, size.tile, display_.fillTiles_, 0, size.spacing, display_.tileOptions_);
}

// ---- Summaries

bool AppModel::filtersActive() const {
    // Folder, kinds and query are left out here; anyFilter() counts them as well.
    return filters_.date_ != DateRange::any || !filters_.colors_.empty() || filters_.minRating_ > 0 ||
           !filters_.tags_.empty();
}

bool AppModel::anyFilter() const {
    // A query of only spaces and tabs is trimmed to nothing and does not count as a filter.
    return filters_.folder_ || !filters_.kinds_.empty() || filters_.date_ != DateRange::any ||
           !filters_.colors_.empty() || filters_.minRating_ >= 1 || !filters_.tags_.empty() ||
           !trimmed(filters_.query_, spacesAndTabs).empty();
}

// The first match names the place: open collection, folder, a single kind, then the tags, as in
// "a, b". Two kinds without tags give "All files", and date, colours, rating and query never show
// in the name.
std::string AppModel::placeName() const {
    if (filters_.collection_) {
        const auto open =
            std::ranges::find(userData_.collections_, *filters_.collection_, &vitrine::FileCollection::id);
        // An id that is no longer in the list falls through to the filters below.
        if (open != userData_.collections_.end()) return open->name;
    }
    if (filters_.folder_) return std::string(vitrine::fileName(*filters_.folder_));
    if (filters_.kinds_.size() == 1) return std::string(vitrine::kinds::label(*filters_.kinds_.begin()));
    if (filters_.tags_.empty()) return "All files";
    std::string joined;
    for (const std::string& tag : filters_.tags_) {
        if (!joined.empty()) joined += ", ";
        joined += tag;
    }
    return joined;
}

// Built afresh from the scope on every call, so rules already handed out do not follow a later
// change of settings.
vitrine::Privacy::Rules AppModel::homeRules() const {
    vitrine::Privacy::Rules rules;
    rules.cameraPhotos = scope_.homeCamera_;
    rules.folderNames = scope_.homeFolderNames_;
    rules.children = scope_.homeChildren_;
    rules.sharedDrivesAreWork = scope_.sharedDrivesWork_;
    rules.homeFolders = scope_.privateFolders_;
    rules.workFolders = scope_.workFolders_;
    rules.homeFiles = {scope_.privateFiles_.begin(), scope_.privateFiles_.end()};
    return rules;
}

// A copy like homeRules(): the never and always lists are copied, so the result does not depend on
// the settings staying unchanged.
vitrine::ScanRules AppModel::scanRules() const {
    return {.code = indexing_.leaveOutCode_,
            .app = indexing_.leaveOutApp_,
            .tiny = indexing_.leaveOutTiny_,
            .never = {indexing_.neverIndex_.begin(), indexing_.neverIndex_.end()},
            .always = {indexing_.alwaysIndex_.begin(), indexing_.alwaysIndex_.end()}};
}

} // namespace quorvane
