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
    return {176, 10};
}

} // namespace

// ---- Filters

void AppModel::setQuery(std::string query) {
    put(query_, std::move(query), &AppModel::queryChanged);
    if (!query_.empty()) leaveCards();
    applyFilter(false);
}

void AppModel::setKinds(KindSet kinds) {
    put(kinds_, std::move(kinds), &AppModel::kindsChanged);
    if (!kinds_.empty()) leaveCards();
    applyFilter(false);
}

void AppModel::setDate(DateRange date) {
    put(date_, date, &AppModel::dateChanged);
    if (date_ != DateRange::any) leaveCards();
    applyFilter(false);
}

void AppModel::setColors(ColorSet colors) {
    put(colors_, std::move(colors), &AppModel::colorsChanged);
    if (!colors_.empty()) leaveCards();
    applyFilter(false);
}

void AppModel::setMinRating(int stars) {
    put(minRating_, stars, &AppModel::minRatingChanged);
    if (minRating_ > 0) leaveCards();
    applyFilter(false);
}

void AppModel::setTags(PathSet tags) {
    put(tags_, std::move(tags), &AppModel::tagsChanged);
    if (!tags_.empty()) leaveCards();
    applyFilter(false);
}

void AppModel::setFolder(OptionalPath folder) {
    put(folder_, std::move(folder), &AppModel::folderChanged);
    if (folder_) {
        stash_.reset();
        if (collection_) setCollection(std::nullopt);
        put(tab_, Tab::library, &AppModel::tabChanged);
    }
    applyFilter(false);
}

void AppModel::setCollection(OptionalId collection) {
    put(collection_, collection, &AppModel::collectionChanged);
    if (collection_ && tab_ != Tab::collections) openCollectionsTab();
    applyFilter(false);
}

// ---- Navigation and window state without effects

void AppModel::setTab(Tab tab) { put(tab_, tab, &AppModel::tabChanged); }
void AppModel::setFirstRun(bool on) { put(firstRun_, on, &AppModel::firstRunChanged); }
void AppModel::setMenu(OptionalMenu menu) { put(menu_, menu, &AppModel::menuChanged); }
void AppModel::setSearchOpen(bool open) { put(searchOpen_, open, &AppModel::searchOpenChanged); }
void AppModel::setSearchRequests(std::int64_t count) { put(searchRequests_, count, &AppModel::searchRequestsChanged); }
void AppModel::setEditingWorkspace(OptionalPath id) {
    put(editingWorkspace_, std::move(id), &AppModel::editingWorkspaceChanged);
}
void AppModel::setExpandedFolders(PathSet folders) {
    put(expandedFolders_, std::move(folders), &AppModel::expandedFoldersChanged);
}
void AppModel::setSelection(Items items) { put(selection_, std::move(items), &AppModel::selectionChanged); }
void AppModel::setPaletteOpen(bool open) { put(paletteOpen_, open, &AppModel::paletteOpenChanged); }
void AppModel::setFocusing(bool open) { put(focusing_, open, &AppModel::focusingChanged); }
void AppModel::setFullScreen(bool on) { put(fullScreen_, on, &AppModel::fullScreenChanged); }
void AppModel::setWindowHeight(double points) { put(windowHeight_, points, &AppModel::windowHeightChanged); }
void AppModel::setFreeUpNotice(OptionalText notice) {
    put(freeUpNotice_, std::move(notice), &AppModel::freeUpNoticeChanged);
}

// ---- Pages

void AppModel::leaveCards() {
    if (tab_ != Tab::collections || collection_) return;
    stash_.reset();
    put(tab_, Tab::library, &AppModel::tabChanged);
}

void AppModel::openCollectionsTab() {
    if (tab_ == Tab::collections) return;
    stash_ = Stash{.folder = folder_, .kinds = kinds_, .query = query_};
    put(tab_, Tab::collections, &AppModel::tabChanged);
    setSearchOpen(false);
    setFolder(std::nullopt);
    setKinds({});
    setQuery({});
    refreshCards();
}

void AppModel::showLibrary() {
    if (tab_ == Tab::library) return;
    put(tab_, Tab::library, &AppModel::tabChanged);
    const std::optional<Stash> stashed = std::exchange(stash_, std::nullopt);
    if (collection_) setCollection(std::nullopt);
    if (!stashed) return;
    // A folder that no longer holds anything in scope is not brought back.
    const bool folderShown = stashed->folder && visibleDirs_.contains(*stashed->folder);
    setFolder(folderShown ? stashed->folder : std::nullopt);
    setKinds(stashed->kinds);
    setQuery(stashed->query);
}

void AppModel::clearFilters() {
    setQuery({});
    setSearchOpen(false);
    setFolder(std::nullopt);
    setKinds({});
    setDate(DateRange::any);
    setColors({});
    setMinRating(0);
    setTags({});
    stash_.reset();
}

void AppModel::setShowFilters(bool show) {
    if (show) {
        if (tab_ == Tab::collections && !collection_) showLibrary();
        setMenu(DropMenu::filters);
    } else if (menu_ == DropMenu::filters) {
        setMenu(std::nullopt);
    }
}

void AppModel::startSearch() {
    if (focusing_ || paletteOpen_) return;
    leaveCards();
    setMenu(std::nullopt);
    setSearchOpen(true);
    setSearchRequests(searchRequests_ + 1);
}

// ---- The folder column

namespace {

// The folder itself or one below it: the prefix always ends with "/", so a
// sibling whose name merely extends the node's is not inside it.
bool holds(const vitrine::FolderNode& node, const std::string& folder) {
    return folder == node.path || (folder.size() > node.path.size() && folder.starts_with(node.path) &&
                                   folder[node.path.size()] == '/');
}

const vitrine::FolderNode* holding(const std::vector<vitrine::FolderNode>& nodes, const std::string& folder) {
    const auto found = std::ranges::find_if(nodes, [&](const vitrine::FolderNode& n) { return holds(n, folder); });
    return found == nodes.end() ? nullptr : &*found;
}

} // namespace

const vitrine::FolderNode* AppModel::folderRoot() const {
    return folder_ ? holding(folderTree_, *folder_) : nullptr;
}

bool AppModel::hasFolderColumn() const {
    if (tab_ != Tab::library) return false;
    const vitrine::FolderNode* root = folderRoot();
    return root != nullptr && root->kids.has_value();
}

std::vector<AppModel::Crumb> AppModel::breadcrumb() const {
    if (!folder_) return {};
    const std::string& folder = *folder_;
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
    PathSet open = expandedFolders_;
    if (!open.erase(path)) open.insert(path);
    setExpandedFolders(std::move(open));
}

// ---- Scope

void AppModel::scopeChanged(bool switched) {
    // First, so that every background result started before now is dropped.
    ++scopeGeneration_;
    scoping_ = true;
    if (paletteOpen_) closePalette();
    palette_->reset();
    pendingReveal_.reset();

    grid_->deselectAll();
    setSelection({});
    if (inspectorModel_) inspectorModel_->reset();
    if (panel_) panel_->clear();

    if (switched) {
        clearFilters();
        setSearchOpen(false);
        setMenu(std::nullopt);
    } else {
        dropEmptiedFilters_ = true;
    }

    grid_->setItems({}, {}, {});
    put(shownCount_, 0, &AppModel::shownCountChanged);
    put(visibleCount_, 0, &AppModel::visibleCountChanged);
    put(visibleDirs_, PathSet{}, &AppModel::visibleDirsChanged);
    put(kindCounts_, KindCounts{}, &AppModel::kindCountsChanged);
    put(sources_, SourceList{}, &AppModel::sourcesChanged);
    put(folderTree_, FolderTree{}, &AppModel::folderTreeChanged);
    put(tagCounts_, TagCounts{}, &AppModel::tagCountsChanged);
    put(colorCounts_, ColorCounts{}, &AppModel::colorCountsChanged);
    put(workspaceCounts_, WorkspaceCounts{}, &AppModel::workspaceCountsChanged);
    put(cards_, Cards{}, &AppModel::cardsChanged);

    refreshCards();
    applyFilter(true);
    refreshDerived();
}

// ---- Display

void AppModel::applyDisplay() {
    const TileSize size = tileSize(stored_.tileScale);
    grid_->setDisplay(stored_.displayMode, size.tile, stored_.fillTiles, 0, size.spacing, stored_.tileOptions);
}

// ---- Summaries

bool AppModel::filtersActive() const {
    return date_ != DateRange::any || !colors_.empty() || minRating_ > 0 || !tags_.empty();
}

bool AppModel::anyFilter() const {
    return folder_ || !kinds_.empty() || date_ != DateRange::any || !colors_.empty() || minRating_ >= 1 ||
           !tags_.empty() || !trimmed(query_, spacesAndTabs).empty();
}

std::string AppModel::placeName() const {
    if (collection_) {
        const auto open = std::ranges::find(collections_, *collection_, &vitrine::FileCollection::id);
        if (open != collections_.end()) return open->name;
    }
    if (folder_) return std::string(vitrine::fileName(*folder_));
    if (kinds_.size() == 1) return std::string(vitrine::kinds::label(*kinds_.begin()));
    if (tags_.empty()) return "All files";
    std::string joined;
    for (const std::string& tag : tags_) {
        if (!joined.empty()) joined += ", ";
        joined += tag;
    }
    return joined;
}

vitrine::Privacy::Rules AppModel::homeRules() const {
    vitrine::Privacy::Rules rules;
    rules.cameraPhotos = stored_.homeCamera;
    rules.folderNames = stored_.homeFolderNames;
    rules.children = stored_.homeChildren;
    rules.sharedDrivesAreWork = stored_.sharedDrivesWork;
    rules.homeFolders = stored_.privateFolders;
    rules.workFolders = stored_.workFolders;
    rules.homeFiles = {stored_.privateFiles.begin(), stored_.privateFiles.end()};
    return rules;
}

vitrine::ScanRules AppModel::scanRules() const {
    return {.code = stored_.leaveOutCode,
            .app = stored_.leaveOutApp,
            .tiny = stored_.leaveOutTiny,
            .never = {stored_.neverIndex.begin(), stored_.neverIndex.end()},
            .always = {stored_.alwaysIndex.begin(), stored_.alwaysIndex.end()}};
}

} // namespace quorvane
