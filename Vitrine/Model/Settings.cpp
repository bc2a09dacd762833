// The persisted settings: how each key reads, how it is written, and what an
// assignment of its property sets off.
#include "Vitrine/Model/AppModel.h"

#include "Platform/Log.h"
#include "Platform/Settings.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include <algorithm>
#include <exception>

namespace quorvane {

using vitrine::Workspaces;

namespace {

Paths list(const platform::Settings& s, std::string_view key) { return s.stringList(key).value_or(Paths{}); }
// A switch; anything but a stored Boolean reads as the default.
bool flag(const platform::Settings& s, std::string_view key, bool otherwise) {
    return s.boolValue(key).value_or(otherwise);
}
double number(const platform::Settings& s, std::string_view key, double otherwise) {
    return s.doubleValue(key).value_or(otherwise);
}
vitrine::Sorting sortOrder(std::int64_t raw) {
    constexpr auto orders = vitrine::sortings::allCases;
    return raw >= 0 && raw < static_cast<std::int64_t>(orders.size()) ? orders[static_cast<std::size_t>(raw)]
                                                                       : vitrine::Sorting::newest;
}

} // namespace

AppModel::StoredSettings AppModel::StoredSettings::read(platform::Settings& s) {
    StoredSettings r;
    const Paths roots = list(s, "disabledRoots");
    r.disabledRoots = PathSet(roots.begin(), roots.end());
    r.sort = sortOrder(s.intValue("sort").value_or(0));
    r.neverIndex = list(s, "neverIndex");
    r.alwaysIndex = list(s, "alwaysIndex");
    r.backgroundPSD = flag(s, "backgroundPSD", false);
    r.leaveOutCode = flag(s, "leaveOutCode", true);
    r.leaveOutApp = flag(s, "leaveOutApp", true);
    r.leaveOutTiny = flag(s, "leaveOutTiny", true);
    r.spaces = loadWorkspaces(s);
    r.homeCamera = flag(s, "homeCamera", false);
    r.homeFolderNames = flag(s, "homeFolderNames", false);
    r.homeChildren = flag(s, "homeChildren", false);
    r.sharedDrivesWork = flag(s, "sharedDrivesWork", true);
    r.workFolders = list(s, "workFolders");
    r.contentSearch = flag(s, "contentSearch", true);
    r.privateFolders = list(s, "privateFolders");
    r.privateFiles = list(s, "privateFiles");
    r.customSources = list(s, "customSources");
    r.appearance = appearances::saved(s);
    r.showSidebar = flag(s, "showSidebar", true);
    r.sidebarWidth = number(s, "sidebarWidth", 260);
    r.detailsWidth = number(s, "previewWidth", 304);
    r.folderColumnClosed = flag(s, "folderColumnClosed", false);
    r.displayMode = GridLayout::fromRaw(s.stringValue("displayMode").value_or("")).value_or(GridLayout::Mode::masonry);
    r.tileScale = tileScales::fromRaw(s.stringValue("tileScale").value_or("")).value_or(TileScale::medium);
    r.fillTiles = flag(s, "fillTiles", false);
    r.groupFormats = flag(s, "groupFormats", true);
    r.tileOptions = {.name = flag(s, "tileName", true),
                     .badge = flag(s, "tileBadge", true),
                     .cloud = flag(s, "tileCloud", true),
                     .rating = flag(s, "tileRating", true)};
    r.showInspector = flag(s, "showInspector", true);
    r.panelFolders = list(s, "panelFolders");
    r.panelSearches = list(s, "panelSearches");
    return r;
}

Workspaces AppModel::loadWorkspaces(platform::Settings& s) {
    const std::optional<std::string> data = s.dataValue("workspaces");
    Workspaces spaces = Workspaces::load(data, s.stringValue("life"), s.boolValue("hideNSFW").value_or(false));
    try {
        if (data && !Workspaces::readsWhole(*data)) {
            s.setData("workspaces.damaged", *data);
        } else if (!data && s.contains("workspaces")) {
            // Not data at all: kept as it stands before the starters replace it.
            s.setJson("workspaces.damaged", s.jsonValue("workspaces").value_or("null"));
        }
        s.setData("workspaces", spaces.data());
    } catch (const std::exception& e) {
        platform::log::error(std::string("settings: cannot write the workspaces: ") + e.what());
    }
    return spaces;
}

// ---- Writing

namespace {

template <typename Write> void guarded(std::string_view key, Write&& write) {
    try {
        write();
    } catch (const std::exception& e) {
        platform::log::error("settings: cannot write \"" + std::string(key) + "\": " + e.what());
    }
}

} // namespace

void AppModel::save(std::string_view key, bool value) {
    guarded(key, [&] { defaults_.setBool(key, value); });
}
void AppModel::save(std::string_view key, double value) {
    guarded(key, [&] { defaults_.setDouble(key, value); });
}
void AppModel::save(std::string_view key, const Paths& list) {
    guarded(key, [&] { defaults_.setStringList(key, list); });
}
void AppModel::save(std::string_view key, const PathSet& set) { save(key, Paths(set.begin(), set.end())); }
void AppModel::saveInt(std::string_view key, std::int64_t value) {
    guarded(key, [&] { defaults_.setInt(key, value); });
}
void AppModel::saveText(std::string_view key, std::string_view text) {
    guarded(key, [&] { defaults_.setString(key, text); });
}
void AppModel::saveData(std::string_view key, std::string_view bytes) {
    guarded(key, [&] { defaults_.setData(key, bytes); });
}

template <typename T> void AppModel::putStored(T& field, T value, std::string_view key, Signal changed) {
    put(field, std::move(value), changed);
    save(key, field);
}

// ---- Filters that are stored

void AppModel::setSort(vitrine::Sorting sort) {
    put(stored_.sort, sort, &AppModel::sortChanged);
    saveInt("sort", static_cast<std::int64_t>(sort));
    applyFilter(false);
}

void AppModel::setContentSearch(bool on) {
    putStored(stored_.contentSearch, on, "contentSearch", &AppModel::contentSearchChanged);
    applyFilter(false);
}

// ---- Scope

void AppModel::setDisabledRoots(PathSet roots) {
    putStored(stored_.disabledRoots, std::move(roots), "disabledRoots", &AppModel::disabledRootsChanged);
    scopeChanged(false);
}

void AppModel::setSpaces(Workspaces spaces) {
    const Workspaces old = stored_.spaces;
    put(stored_.spaces, std::move(spaces), &AppModel::spacesChanged);
    if (old == stored_.spaces) return;
    saveData("workspaces", stored_.spaces.data());
    put(workspaceCounts_, WorkspaceCounts{}, &AppModel::workspaceCountsChanged);
    if (!old.current().sameScope(stored_.spaces.current())) scopeChanged(old.currentID() != stored_.spaces.currentID());
}

void AppModel::setHomeCamera(bool on) {
    putStored(stored_.homeCamera, on, "homeCamera", &AppModel::homeCameraChanged);
    scopeChanged(false);
}

void AppModel::setHomeFolderNames(bool on) {
    putStored(stored_.homeFolderNames, on, "homeFolderNames", &AppModel::homeFolderNamesChanged);
    scopeChanged(false);
}

void AppModel::setHomeChildren(bool on) {
    putStored(stored_.homeChildren, on, "homeChildren", &AppModel::homeChildrenChanged);
    scopeChanged(false);
}

void AppModel::setSharedDrivesWork(bool on) {
    putStored(stored_.sharedDrivesWork, on, "sharedDrivesWork", &AppModel::sharedDrivesWorkChanged);
    scopeChanged(false);
}

void AppModel::setWorkFolders(Paths folders) {
    putStored(stored_.workFolders, std::move(folders), "workFolders", &AppModel::workFoldersChanged);
    scopeChanged(false);
}

void AppModel::setPrivateFolders(Paths folders) {
    putStored(stored_.privateFolders, std::move(folders), "privateFolders", &AppModel::privateFoldersChanged);
    scopeChanged(false);
}

void AppModel::setPrivateFiles(Paths files) {
    putStored(stored_.privateFiles, std::move(files), "privateFiles", &AppModel::privateFilesChanged);
    scopeChanged(false);
}

// ---- Indexing settings

void AppModel::setNeverIndex(Paths folders) {
    putStored(stored_.neverIndex, std::move(folders), "neverIndex", &AppModel::neverIndexChanged);
    reindex();
}

void AppModel::setAlwaysIndex(Paths folders) {
    putStored(stored_.alwaysIndex, std::move(folders), "alwaysIndex", &AppModel::alwaysIndexChanged);
    reindex();
}

void AppModel::setLeaveOutCode(bool on) {
    putStored(stored_.leaveOutCode, on, "leaveOutCode", &AppModel::leaveOutCodeChanged);
    reindex();
}

void AppModel::setLeaveOutApp(bool on) {
    putStored(stored_.leaveOutApp, on, "leaveOutApp", &AppModel::leaveOutAppChanged);
    reindex();
}

void AppModel::setLeaveOutTiny(bool on) {
    putStored(stored_.leaveOutTiny, on, "leaveOutTiny", &AppModel::leaveOutTinyChanged);
    reindex();
}

void AppModel::setCustomSources(Paths folders) {
    putStored(stored_.customSources, std::move(folders), "customSources", &AppModel::customSourcesChanged);
    watchSources();
    reindex();
}

void AppModel::setBackgroundPSD(bool on) {
    putStored(stored_.backgroundPSD, on, "backgroundPSD", &AppModel::backgroundPSDChanged);
    thumbs_->setBackgroundPSD(on);
    thumbs_->warm(*allItems_);
}

// ---- Display settings

void AppModel::setAppearance(Appearance appearance) {
    put(stored_.appearance, appearance, &AppModel::appearanceChanged);
    saveText("appearance", appearances::rawValue(appearance));
    if (applyAppearance_) applyAppearance_(appearance);
}

void AppModel::setShowSidebar(bool on) { putStored(stored_.showSidebar, on, "showSidebar", &AppModel::showSidebarChanged); }

void AppModel::setSidebarWidth(double points) {
    putStored(stored_.sidebarWidth, points, "sidebarWidth", &AppModel::sidebarWidthChanged);
}

void AppModel::setDetailsWidth(double points) {
    putStored(stored_.detailsWidth, points, "previewWidth", &AppModel::detailsWidthChanged);
}

void AppModel::setFolderColumnClosed(bool closed) {
    putStored(stored_.folderColumnClosed, closed, "folderColumnClosed", &AppModel::folderColumnClosedChanged);
}

void AppModel::setShowInspector(bool on) {
    putStored(stored_.showInspector, on, "showInspector", &AppModel::showInspectorChanged);
}

void AppModel::setDisplayMode(GridLayout::Mode mode) {
    const GridLayout::Mode old = stored_.displayMode;
    put(stored_.displayMode, mode, &AppModel::displayModeChanged);
    saveText("displayMode", GridLayout::rawValue(mode));
    applyDisplay();
    // Formats are never grouped in the list, so grouping changes with it.
    const bool listChanged = (old == GridLayout::Mode::list) != (mode == GridLayout::Mode::list);
    if (stored_.groupFormats && listChanged) applyFilter(true);
}

void AppModel::setTileScale(TileScale scale) {
    put(stored_.tileScale, scale, &AppModel::tileScaleChanged);
    saveText("tileScale", tileScales::rawValue(scale));
    applyDisplay();
}

void AppModel::setFillTiles(bool on) {
    putStored(stored_.fillTiles, on, "fillTiles", &AppModel::fillTilesChanged);
    applyDisplay();
}

void AppModel::setGroupFormats(bool on) {
    putStored(stored_.groupFormats, on, "groupFormats", &AppModel::groupFormatsChanged);
    applyFilter(true);
}

void AppModel::setTileOptions(TileOptions options) {
    put(stored_.tileOptions, options, &AppModel::tileOptionsChanged);
    save("tileName", options.name);
    save("tileBadge", options.badge);
    save("tileCloud", options.cloud);
    save("tileRating", options.rating);
    applyDisplay();
}

// ---- Mini panel

void AppModel::setPanelFolders(Paths folders) {
    putStored(stored_.panelFolders, std::move(folders), "panelFolders", &AppModel::panelFoldersChanged);
}

void AppModel::setPanelSearches(Paths searches) {
    putStored(stored_.panelSearches, std::move(searches), "panelSearches", &AppModel::panelSearchesChanged);
}

} // namespace quorvane
