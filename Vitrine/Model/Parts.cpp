/*
 * Holds the setters and constructors of the model's parts. Persisted fields are read from the
 * settings store once, at construction and without signals; from then on the fields are the live
 * values. Session values go through put(), values with a settings row through store(), and
 * workspaces and tile options use their own write functions. Neither put() nor store() compares
 * old with new, so setting an equal value still signals, and a slot that sets the same field again
 * must compare first.
 */
#include "Vitrine/Model/Parts.h"

#include <algorithm>
#include <iterator>

namespace quorvane {

namespace s = settings;

// ---- Filters

Filters::Filters(platform::Settings& store, PartEffects& effects)
    : ModelPart(store, effects), sort_(s::sort.read(store)), contentSearch_(s::contentSearch.read(store)) {}

// Closing the overview comes before the request to filter again. Clearing a filter passes false:
// the results still have to be worked out again, but the overview may stay open.
void Filters::filtered(bool narrows) {
    if (narrows) effects_.narrowed();
    effects_.settingChanged(s::Effect::refilter);
}

void Filters::setQuery(std::string query) {
    put(query_, std::move(query), &Filters::queryChanged);
    // Tests the field, not the parameter, which was moved from in the line above and no longer has
    // a known content.
    filtered(!query_.empty());
}

void Filters::setKinds(KindSet kinds) {
    put(kinds_, std::move(kinds), &Filters::kindsChanged);
    filtered(!kinds_.empty());
}

void Filters::setDate(DateRange date) {
    put(date_, date, &Filters::dateChanged);
    // DateRange::any is the unfiltered state, so going back to it counts as clearing.
    filtered(date_ != DateRange::any);
}

void Filters::setColors(ColorSet colors) {
    put(colors_, std::move(colors), &Filters::colorsChanged);
    filtered(!colors_.empty());
}

void Filters::setMinRating(int stars) {
    put(minRating_, stars, &Filters::minRatingChanged);
    // Zero stars means no rating filter: setting 3 narrows, setting 0 only filters again.
    filtered(minRating_ > 0);
}

void Filters::setTags(PathSet tags) {
    put(tags_, std::move(tags), &Filters::tagsChanged);
    filtered(!tags_.empty());
}

// Folders don't go through filtered(), since choosing one has wider effects on navigation. Those
// run before the request to filter again; clearing the folder skips them and leaves the page as it
// is.
void Filters::setFolder(OptionalPath folder) {
    put(folder_, std::move(folder), &Filters::folderChanged);
    if (folder_) effects_.folderChosen();
    effects_.settingChanged(s::Effect::refilter);
}

void Filters::setCollection(OptionalId collection) {
    put(collection_, collection, &Filters::collectionChanged);
    // Only opening a collection switches pages. Passing none drops the collection filter and
    // filters again.
    if (collection_) effects_.collectionChosen();
    effects_.settingChanged(s::Effect::refilter);
}

// Sorting is persisted, so its effect comes from the settings row rather than from a fixed
// refilter here. The same holds for content search below.
void Filters::setSort(vitrine::Sorting sort) { store(s::sort, sort_, sort, &Filters::sortChanged); }

void Filters::setContentSearch(bool on) { store(s::contentSearch, contentSearch_, on, &Filters::contentSearchChanged); }

// ---- Scope

Scope::Scope(platform::Settings& store, PartEffects& effects)
    : ModelPart(store, effects), disabledRoots_(s::disabledRoots.read(store)), spaces_(s::loadWorkspaces(store)),
      homeCamera_(s::homeCamera.read(store)), homeFolderNames_(s::homeFolderNames.read(store)),
      homeChildren_(s::homeChildren.read(store)), sharedDrivesWork_(s::sharedDrivesWork.read(store)),
      workFolders_(s::workFolders.read(store)), privateFolders_(s::privateFolders.read(store)),
      privateFiles_(s::privateFiles.read(store)) {}

void Scope::setDisabledRoots(PathSet roots) {
    store(s::disabledRoots, disabledRoots_, std::move(roots), &Scope::disabledRootsChanged);
}

void Scope::setSpaces(vitrine::Workspaces spaces) {
    // Copied before put() overwrites the field, because the old value is needed twice: for the
    // comparison and for the effect, which works out what changed.
    const vitrine::Workspaces old = spaces_;
    put(spaces_, std::move(spaces), &Scope::spacesChanged);
    // The signal has already gone out by now; an equal value stops here, so it causes neither a
    // write nor a scope change.
    if (old == spaces_) return;
    // Written before the effect runs, so that anything reading the store during the effect finds
    // the new workspaces.
    s::writeWorkspaces(store_, spaces_);
    effects_.workspacesChanged(old);
}

void Scope::setHomeCamera(bool on) { store(s::homeCamera, homeCamera_, on, &Scope::homeCameraChanged); }
void Scope::setHomeFolderNames(bool on) {
    store(s::homeFolderNames, homeFolderNames_, on, &Scope::homeFolderNamesChanged);
}
void Scope::setHomeChildren(bool on) { store(s::homeChildren, homeChildren_, on, &Scope::homeChildrenChanged); }
void Scope::setSharedDrivesWork(bool on) {
    store(s::sharedDrivesWork, sharedDrivesWork_, on, &Scope::sharedDrivesWorkChanged);
}
// List setters replace the whole list and don't merge. To add one folder, pass the existing
// entries together with the new one.
void Scope::setWorkFolders(Paths folders) {
    store(s::workFolders, workFolders_, std::move(folders), &Scope::workFoldersChanged);
}
void Scope::setPrivateFolders(Paths folders) {
    store(s::privateFolders, privateFolders_, std::move(folders), &Scope::privateFoldersChanged);
}
void Scope::setPrivateFiles(Paths files) {
    store(s::privateFiles, privateFiles_, std::move(files), &Scope::privateFilesChanged);
}

// ---- Indexing

Indexing::Indexing(platform::Settings& store, PartEffects& effects)
    : ModelPart(store, effects), neverIndex_(s::neverIndex.read(store)), alwaysIndex_(s::alwaysIndex.read(store)),
      leaveOutCode_(s::leaveOutCode.read(store)), leaveOutApp_(s::leaveOutApp.read(store)),
      leaveOutTiny_(s::leaveOutTiny.read(store)), customSources_(s::customSources.read(store)),
      backgroundPSD_(s::backgroundPSD.read(store)) {}

// Entries are stored as given, with no check for duplicates or for a folder that is also in the
// always-index list.
void Indexing::setNeverIndex(Paths folders) {
    store(s::neverIndex, neverIndex_, std::move(folders), &Indexing::neverIndexChanged);
}
void Indexing::setAlwaysIndex(Paths folders) {
    store(s::alwaysIndex, alwaysIndex_, std::move(folders), &Indexing::alwaysIndexChanged);
}
void Indexing::setLeaveOutCode(bool on) { store(s::leaveOutCode, leaveOutCode_, on, &Indexing::leaveOutCodeChanged); }
void Indexing::setLeaveOutApp(bool on) { store(s::leaveOutApp, leaveOutApp_, on, &Indexing::leaveOutAppChanged); }
void Indexing::setLeaveOutTiny(bool on) { store(s::leaveOutTiny, leaveOutTiny_, on, &Indexing::leaveOutTinyChanged); }
void Indexing::setCustomSources(Paths folders) {
    store(s::customSources, customSources_, std::move(folders), &Indexing::customSourcesChanged);
}
void Indexing::setBackgroundPSD(bool on) {
    store(s::backgroundPSD, backgroundPSD_, on, &Indexing::backgroundPSDChanged);
}
// Uses put(), so the flag is not persisted by this call and no effect runs; whoever depends on it
// must listen to the signal.
void Indexing::setFirstRun(bool on) { put(firstRun_, on, &Indexing::firstRunChanged); }

// ---- Navigation

void Navigation::setTab(Tab tab) { put(tab_, tab, &Navigation::tabChanged); }
// The navigation setters use put() alone: they signal but neither write a setting nor filter
// again.
void Navigation::setMenu(OptionalMenu menu) { put(menu_, menu, &Navigation::menuChanged); }
void Navigation::setSearchOpen(bool open) { put(searchOpen_, open, &Navigation::searchOpenChanged); }
// The count matters only as a change to react to. Callers pass the full new count, such as
// searchRequests() + 1, as nothing is added here.
void Navigation::setSearchRequests(std::int64_t count) {
    put(searchRequests_, count, &Navigation::searchRequestsChanged);
}
void Navigation::setEditingWorkspace(OptionalPath id) {
    put(editingWorkspace_, std::move(id), &Navigation::editingWorkspaceChanged);
}
void Navigation::setExpandedFolders(PathSet folders) {
    put(expandedFolders_, std::move(folders), &Navigation::expandedFoldersChanged);
}
void Navigation::setSelection(Items items) { put(selection_, std::move(items), &Navigation::selectionChanged); }
void Navigation::setPaletteOpen(bool open) { put(paletteOpen_, open, &Navigation::paletteOpenChanged); }
void Navigation::setFocusing(bool open) { put(focusing_, open, &Navigation::focusingChanged); }
void Navigation::setFullScreen(bool on) { put(fullScreen_, on, &Navigation::fullScreenChanged); }
void Navigation::setWindowHeight(double points) { put(windowHeight_, points, &Navigation::windowHeightChanged); }

// ---- Display

Display::Display(platform::Settings& store, PartEffects& effects)
    : ModelPart(store, effects), appearance_(s::appearance.read(store)), showSidebar_(s::showSidebar.read(store)),
      sidebarWidth_(s::sidebarWidth.read(store)), detailsWidth_(s::detailsWidth.read(store)),
      folderColumnClosed_(s::folderColumnClosed.read(store)), showInspector_(s::showInspector.read(store)),
      displayMode_(s::displayMode.read(store)), tileScale_(s::tileScale.read(store)),
      fillTiles_(s::fillTiles.read(store)), groupFormats_(s::groupFormats.read(store)),
      tileOptions_(s::readTileOptions(store)) {}

void Display::setAppearance(Appearance appearance) {
    store(s::appearance, appearance_, appearance, &Display::appearanceChanged);
}
void Display::setShowSidebar(bool on) { store(s::showSidebar, showSidebar_, on, &Display::showSidebarChanged); }
// No limits are applied to the width here, and each call writes the setting, so a drag that calls
// this for every step also writes for every step.
void Display::setSidebarWidth(double points) {
    store(s::sidebarWidth, sidebarWidth_, points, &Display::sidebarWidthChanged);
}
void Display::setDetailsWidth(double points) {
    store(s::detailsWidth, detailsWidth_, points, &Display::detailsWidthChanged);
}
void Display::setFolderColumnClosed(bool closed) {
    store(s::folderColumnClosed, folderColumnClosed_, closed, &Display::folderColumnClosedChanged);
}
void Display::setShowInspector(bool on) { store(s::showInspector, showInspector_, on, &Display::showInspectorChanged); }

void Display::setDisplayMode(GridLayout::Mode mode) {
    // Read before store() replaces the field; afterwards old and new would look the same and no
    // switch would be noticed.
    const GridLayout::Mode old = displayMode_;
    store(s::displayMode, displayMode_, mode, &Display::displayModeChanged);
    // Formats are never grouped in the list, so grouping changes with it.
    const bool listChanged = (old == GridLayout::Mode::list) != (mode == GridLayout::Mode::list);
    // Runs after the new mode is stored, so the filter sees it. Going from the list to another
    // mode with grouping on filters again; going between two modes that aren't the list, or with
    // grouping off, doesn't.
    if (groupFormats_ && listChanged) effects_.settingChanged(s::Effect::refilterNow);
}

void Display::setTileScale(TileScale scale) { store(s::tileScale, tileScale_, scale, &Display::tileScaleChanged); }
void Display::setFillTiles(bool on) { store(s::fillTiles, fillTiles_, on, &Display::fillTilesChanged); }
void Display::setGroupFormats(bool on) { store(s::groupFormats, groupFormats_, on, &Display::groupFormatsChanged); }

// The options span more than one settings row, while store() handles a single row, so its steps
// are done here by hand in the same order: signal, write, effect.
void Display::setTileOptions(TileOptions options) {
    put(tileOptions_, options, &Display::tileOptionsChanged);
    s::writeTileOptions(store_, tileOptions_);
    // One row's effect stands for the whole group and runs once per call, however many options
    // changed. A tile option that needs a different effect would not get it from here.
    effects_.settingChanged(s::tileName.effect);
}

// ---- Counts

void Counts::setFreeUpNotice(OptionalText notice) {
    // The notice lasts for the session only; passing none clears it.
    put(freeUpNotice_, std::move(notice), &Counts::freeUpNoticeChanged);
}

// ---- Panel sets

namespace {

// Works on a copy because the setters take a complete new list. The new entry goes last, so pins
// keep the order in which they were added.
Paths appended(const Paths& list, const std::string& text) {
    Paths out = list;
    out.push_back(text);
    return out;
}

// Keeps the order of the rest and drops all equal entries: {a, b, a} without a gives {b}.
Paths without(const Paths& list, const std::string& text) {
    Paths out;
    std::ranges::copy_if(list, std::back_inserter(out), [&](const std::string& entry) { return entry != text; });
    return out;
}

// Compares the exact text, so "/a" and "/a/" count as two different folders and searches differ by
// letter case.
bool holds(const Paths& list, const std::string& text) { return std::ranges::find(list, text) != list.end(); }

} // namespace

PanelSets::PanelSets(platform::Settings& store, PartEffects& effects)
    : ModelPart(store, effects), panelFolders_(s::panelFolders.read(store)),
      panelSearches_(s::panelSearches.read(store)) {}

// Takes the list as it is, duplicates included; the check against pinning twice is in
// pinPanelFolder().
void PanelSets::setPanelFolders(Paths folders) {
    store(s::panelFolders, panelFolders_, std::move(folders), &PanelSets::panelFoldersChanged);
}
void PanelSets::setPanelSearches(Paths searches) {
    store(s::panelSearches, panelSearches_, std::move(searches), &PanelSets::panelSearchesChanged);
}

// A folder that is already pinned keeps its place, and no signal is sent.
void PanelSets::pinPanelFolder(const std::string& path) {
    if (!holds(panelFolders_, path)) setPanelFolders(appended(panelFolders_, path));
}
// The path may refer to an entry of the list itself: the shorter list is complete before the field
// is replaced, and the path isn't used after that.
void PanelSets::unpinPanelFolder(const std::string& path) { setPanelFolders(without(panelFolders_, path)); }
void PanelSets::pinPanelSearch(const std::string& text) {
    if (!holds(panelSearches_, text)) setPanelSearches(appended(panelSearches_, text));
}
// Runs the full store even if the text wasn't pinned, so listeners must cope with a signal for an
// unchanged list.
void PanelSets::unpinPanelSearch(const std::string& text) { setPanelSearches(without(panelSearches_, text)); }

} // namespace quorvane
