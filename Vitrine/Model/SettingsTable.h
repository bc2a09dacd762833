// Every setting the program keeps, once: its key, the value a missing or
// unreadable entry reads as, and what a change sets off besides its write.
// The model's parts and the views read and write settings only through
// these rows, so no key is spelled anywhere else.
#pragma once

#include "Vitrine/Model/Grid.h"
#include "Vitrine/Model/Values.h"
#include "VitrineCore/Model.h"
#include "VitrineCore/Workspace.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Settings;
}

namespace quorvane::settings {

using Paths = std::vector<std::string>;
using PathSet = std::set<std::string>;

// What a change of a setting sets off in the model besides its write.
enum class Effect : std::uint8_t {
    none,
    refilter,    // filter again, after the typing wait
    refilterNow, // filter again at once
    rescope,     // reset the scope without switching workspace
    reindex,     // start an index run
    rewatch,     // point the folder watcher at the sources, then start an index run
    warm,        // hand the thumbnail service the new value and every item to warm
    redisplay,   // push the display to the grids
    reappear,    // apply the appearance to the program
};

// One row of the table. A stored value of another kind, or one the row's
// rule refuses, reads as `missing`.
template <typename T> struct Setting {
    std::string_view key;
    T missing;
    Effect effect = Effect::none;
    // The range rule of numbers; none: every value of the kind reads.
    bool (*accepts)(const T&) = nullptr;

    T read(const platform::Settings& store) const;
    // False, and logged, when the store could not be written; never throws.
    bool write(platform::Settings& store, const T& value) const;
    bool remove(platform::Settings& store) const;
};

// ---- Filters
extern const Setting<vitrine::Sorting> sort;
extern const Setting<bool> contentSearch;
// ---- Scope
extern const Setting<PathSet> disabledRoots;
extern const Setting<bool> homeCamera;
extern const Setting<bool> homeFolderNames;
extern const Setting<bool> homeChildren;
extern const Setting<bool> sharedDrivesWork;
extern const Setting<Paths> workFolders;
extern const Setting<Paths> privateFolders;
extern const Setting<Paths> privateFiles;
// ---- Indexing
extern const Setting<Paths> neverIndex;
extern const Setting<Paths> alwaysIndex;
extern const Setting<bool> backgroundPSD;
extern const Setting<bool> leaveOutCode;
extern const Setting<bool> leaveOutApp;
extern const Setting<bool> leaveOutTiny;
extern const Setting<Paths> customSources;
// ---- Display
extern const Setting<Appearance> appearance;
extern const Setting<bool> showSidebar;
extern const Setting<double> sidebarWidth;
extern const Setting<double> detailsWidth; // "previewWidth"
extern const Setting<bool> folderColumnClosed;
extern const Setting<bool> showInspector;
extern const Setting<GridLayout::Mode> displayMode;
extern const Setting<TileScale> tileScale;
extern const Setting<bool> fillTiles;
extern const Setting<bool> groupFormats;
extern const Setting<bool> tileName;
extern const Setting<bool> tileBadge;
extern const Setting<bool> tileCloud;
extern const Setting<bool> tileRating;
// ---- Previews
// Files downloaded only to be looked at give their local copy back.
extern const Setting<bool> freeUpAfterPreview;
// ---- Mini panel
extern const Setting<Paths> panelFolders;
extern const Setting<Paths> panelSearches;
extern const Setting<std::string> panelSet; // the set's key
extern const Setting<TileScale> panelTileScale;
extern const Setting<std::int64_t> panelHotKeyCode; // the design's virtual key code
extern const Setting<std::int64_t> panelHotKeyMods; // the design's modifier mask
extern const Setting<std::string> panelHotKeyLabel;
// The panel window's frame: "x y width height".
extern const Setting<std::string> panelFrame;
// ---- Bookkeeping
// The last link's receipt: an ISO 8601 time, a space and the outcome.
extern const Setting<std::string> lastLinkShow;

// The four tile keys as one value.
TileOptions readTileOptions(const platform::Settings& store);
bool writeTileOptions(platform::Settings& store, const TileOptions& options);

// "workspaces": the workspaces the model starts with, read from their stored
// data (or from the earlier version's "life" and "hideNSFW" when there is
// none), then written back in the current form; data that does not decode
// whole is kept under "workspaces.damaged" first.
vitrine::Workspaces loadWorkspaces(platform::Settings& store);
bool writeWorkspaces(platform::Settings& store, const vitrine::Workspaces& spaces);

// Every row, for checks over the whole table: its key, and whether the
// store's value reads as the row's `missing` value.
struct Row {
    std::string_view key;
    std::function<bool(platform::Settings&)> readsMissing;
};
std::vector<Row> rows();

} // namespace quorvane::settings
