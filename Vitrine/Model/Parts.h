// The parts of the application model's state, each with its values and a
// change signal per value: the filters and the search, the scope and the
// workspaces, the sources and the index runs, the user's own data, the
// navigation, the display, the derived counts and the mini panel's sets. A
// view takes the parts it shows. A setter stores, signals, writes a
// persisted value through the settings table, then runs its change effect,
// which reaches the rest of the model through PartEffects. Main thread only.
#pragma once

#include "Vitrine/Model/Grid.h"
#include "Vitrine/Model/SettingsTable.h"
#include "Vitrine/Model/Values.h"
#include "VitrineCore/Colors.h"
#include "VitrineCore/Folders.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Model.h"
#include "VitrineCore/Scanner.h"
#include "VitrineCore/Workspace.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
class Settings;
}

namespace quorvane {

using Paths = std::vector<std::string>;
using PathSet = std::set<std::string>;
using KindSet = std::set<vitrine::Kind>;
using ColorSet = std::set<vitrine::ColorName>;
using OptionalPath = std::optional<std::string>;
using OptionalText = std::optional<std::string>;
using OptionalId = std::optional<std::int64_t>;
using Collections = std::vector<vitrine::FileCollection>;
using KindCounts = std::map<vitrine::Kind, std::int64_t>;
using ColorCounts = std::map<vitrine::ColorName, std::int64_t>;
using TagCounts = std::vector<std::pair<std::string, std::int64_t>>;
using WorkspaceCounts = std::map<std::string, std::int64_t>;
using Cards = std::map<std::int64_t, CollectionCard>;
using SourceList = std::vector<SourceInfo>;
using FolderTree = std::vector<vitrine::FolderNode>;
using SkippedList = std::vector<vitrine::Skipped>;

// What a part's change sets off in the rest of the model; the model is the
// one implementation.
class PartEffects {
public:
    // A persisted setting changed: its row's effect.
    virtual void settingChanged(settings::Effect effect) = 0;
    // A filter was set that narrows the library: the collections overview closes.
    virtual void narrowed() = 0;
    // A folder was chosen: the stash goes, an open collection closes, the library page shows.
    virtual void folderChosen() = 0;
    // A collection was opened: the collections page shows.
    virtual void collectionChosen() = 0;
    // The workspaces changed (never to an equal value).
    virtual void workspacesChanged(const vitrine::Workspaces& old) = 0;

protected:
    ~PartEffects() = default;
};

// What every part shares: the settings store, the effects, and how values
// are stored and announced. The model and the tests' probe set values
// directly, without effects.
class ModelPart : public QObject {
    Q_OBJECT
public:
    ModelPart(const ModelPart&) = delete;
    ModelPart& operator=(const ModelPart&) = delete;

protected:
    ModelPart(platform::Settings& store, PartEffects& effects) : store_(store), effects_(effects) {}

    // Stores a value and signals it; no effect.
    template <typename Part, typename T, typename U> void put(T& field, U&& value, void (Part::*changed)()) {
        field = std::forward<U>(value);
        emit(static_cast<Part*>(this)->*changed)();
    }
    // The same, only when the value differs.
    template <typename Part, typename T, typename U> void update(T& field, U&& value, void (Part::*changed)()) {
        if (field == value) return;
        put(field, std::forward<U>(value), changed);
    }
    // Stores and signals a persisted value, writes it, then runs its effect.
    template <typename Part, typename T, typename U>
    void store(const settings::Setting<T>& setting, T& field, U&& value, void (Part::*changed)()) {
        put(field, std::forward<U>(value), changed);
        setting.write(store_, field);
        effects_.settingChanged(setting.effect);
    }

    platform::Settings& store_;
    PartEffects& effects_;

    friend class AppModel;
    friend class ModelProbe;
};

// ---- Filters and search; a change filters again.
class Filters final : public ModelPart {
    Q_OBJECT
public:
    Filters(platform::Settings& store, PartEffects& effects);

    const std::string& query() const { return query_; }
    void setQuery(std::string query);
    const KindSet& kinds() const { return kinds_; }
    void setKinds(KindSet kinds);
    DateRange date() const { return date_; }
    void setDate(DateRange date);
    const ColorSet& colors() const { return colors_; }
    void setColors(ColorSet colors);
    int minRating() const { return minRating_; }
    void setMinRating(int stars);
    const PathSet& tags() const { return tags_; }
    void setTags(PathSet tags);
    const OptionalPath& folder() const { return folder_; }
    void setFolder(OptionalPath folder);
    OptionalId collection() const { return collection_; }
    void setCollection(OptionalId collection);
    vitrine::Sorting sort() const { return sort_; }
    void setSort(vitrine::Sorting sort);
    bool contentSearch() const { return contentSearch_; }
    void setContentSearch(bool on);

signals:
    void queryChanged();
    void kindsChanged();
    void dateChanged();
    void colorsChanged();
    void minRatingChanged();
    void tagsChanged();
    void folderChanged();
    void collectionChanged();
    void sortChanged();
    void contentSearchChanged();

private:
    friend class AppModel;
    friend class ModelProbe;
    // A filter that narrows the library leaves the collections overview.
    void filtered(bool narrows);

    std::string query_;
    KindSet kinds_;
    DateRange date_ = DateRange::any;
    ColorSet colors_;
    int minRating_ = 0;
    PathSet tags_;
    OptionalPath folder_;
    OptionalId collection_;
    vitrine::Sorting sort_;
    bool contentSearch_;
};

// ---- Scope and workspaces; a change resets the scope.
class Scope final : public ModelPart {
    Q_OBJECT
public:
    Scope(platform::Settings& store, PartEffects& effects);

    const PathSet& disabledRoots() const { return disabledRoots_; }
    void setDisabledRoots(PathSet roots);
    const vitrine::Workspaces& spaces() const { return spaces_; }
    // Nothing but the signal when equal; otherwise written, and the scope is
    // reset only when the current workspace's scope changed.
    void setSpaces(vitrine::Workspaces spaces);
    bool homeCamera() const { return homeCamera_; }
    void setHomeCamera(bool on);
    bool homeFolderNames() const { return homeFolderNames_; }
    void setHomeFolderNames(bool on);
    bool homeChildren() const { return homeChildren_; }
    void setHomeChildren(bool on);
    bool sharedDrivesWork() const { return sharedDrivesWork_; }
    void setSharedDrivesWork(bool on);
    const Paths& workFolders() const { return workFolders_; }
    void setWorkFolders(Paths folders);
    const Paths& privateFolders() const { return privateFolders_; }
    void setPrivateFolders(Paths folders);
    const Paths& privateFiles() const { return privateFiles_; }
    void setPrivateFiles(Paths files);

signals:
    void disabledRootsChanged();
    void spacesChanged();
    void homeCameraChanged();
    void homeFolderNamesChanged();
    void homeChildrenChanged();
    void sharedDrivesWorkChanged();
    void workFoldersChanged();
    void privateFoldersChanged();
    void privateFilesChanged();

private:
    friend class AppModel;
    friend class ModelProbe;

    PathSet disabledRoots_;
    vitrine::Workspaces spaces_;
    bool homeCamera_;
    bool homeFolderNames_;
    bool homeChildren_;
    bool sharedDrivesWork_;
    Paths workFolders_;
    Paths privateFolders_;
    Paths privateFiles_;
};

// ---- Sources and index runs: the indexing settings, and what the runs found.
class Indexing final : public ModelPart {
    Q_OBJECT
public:
    Indexing(platform::Settings& store, PartEffects& effects);

    const Paths& neverIndex() const { return neverIndex_; }
    void setNeverIndex(Paths folders);
    const Paths& alwaysIndex() const { return alwaysIndex_; }
    void setAlwaysIndex(Paths folders);
    bool leaveOutCode() const { return leaveOutCode_; }
    void setLeaveOutCode(bool on);
    bool leaveOutApp() const { return leaveOutApp_; }
    void setLeaveOutApp(bool on);
    bool leaveOutTiny() const { return leaveOutTiny_; }
    void setLeaveOutTiny(bool on);
    const Paths& customSources() const { return customSources_; }
    void setCustomSources(Paths folders);
    bool backgroundPSD() const { return backgroundPSD_; }
    void setBackgroundPSD(bool on);

    const SkippedList& skipped() const { return skipped_; }
    // Sources the last run was refused access to.
    const Paths& denied() const { return denied_; }
    bool firstRun() const { return firstRun_; }
    // The first-run screen's dismissal writes false.
    void setFirstRun(bool on);
    const Paths& firstRunSources() const { return firstRunSources_; }
    bool firstRunIndexed() const { return firstRunIndexed_; }
    std::int64_t firstRunFound() const { return firstRunFound_; }
    // An index run is going.
    bool running() const { return running_; }
    // What the last run could not do ("Quorvane couldn't save the library:
    // the disk is full."); none after a run that worked.
    const OptionalText& failure() const { return failure_; }

signals:
    void neverIndexChanged();
    void alwaysIndexChanged();
    void leaveOutCodeChanged();
    void leaveOutAppChanged();
    void leaveOutTinyChanged();
    void customSourcesChanged();
    void backgroundPSDChanged();
    void skippedChanged();
    void deniedChanged();
    void firstRunChanged();
    void firstRunSourcesChanged();
    void firstRunIndexedChanged();
    void firstRunFoundChanged();
    void failureChanged();
    // The allowed volumes are about to change.
    void allowedVolumesChanging();
    // A file system was mounted or unmounted.
    void mountsChanged();

private:
    friend class AppModel;
    friend class ModelProbe;

    Paths neverIndex_;
    Paths alwaysIndex_;
    bool leaveOutCode_;
    bool leaveOutApp_;
    bool leaveOutTiny_;
    Paths customSources_;
    bool backgroundPSD_;
    SkippedList skipped_;
    Paths denied_;
    bool firstRun_ = false;
    Paths firstRunSources_;
    bool firstRunIndexed_ = false;
    std::int64_t firstRunFound_ = 0;
    bool running_ = false;
    OptionalText failure_;
};

// ---- The user's own data: metadata, collections and their cards, failed saves.
class UserData final : public ModelPart {
    Q_OBJECT
public:
    UserData(platform::Settings& store, PartEffects& effects) : ModelPart(store, effects) {}

    const vitrine::MetaMap& meta() const { return meta_; }
    const Collections& collections() const { return collections_; }
    const Cards& cards() const { return cards_; }
    std::int64_t saveFailures() const { return saveFailures_; }

signals:
    void metaChanged();
    void collectionsChanged();
    void cardsChanged();
    void saveFailuresChanged();

private:
    friend class AppModel;
    friend class ModelProbe;

    vitrine::MetaMap meta_;
    Collections collections_;
    Cards cards_;
    std::int64_t saveFailures_ = 0;
};

// ---- Navigation and the window: pages, drop-downs, the search field, the
// selection and the viewers that are open.
class Navigation final : public ModelPart {
    Q_OBJECT
public:
    enum class Tab { library, collections };
    enum class DropMenu { filters, view, workspace };
    using OptionalMenu = std::optional<DropMenu>;
    // The library's scope put aside while the collections page is shown.
    struct Stash {
        OptionalPath folder;
        KindSet kinds;
        std::string query;
        bool operator==(const Stash&) const = default;
    };

    Navigation(platform::Settings& store, PartEffects& effects) : ModelPart(store, effects) {}

    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    const std::optional<Stash>& stash() const { return stash_; }
    const OptionalMenu& menu() const { return menu_; }
    void setMenu(OptionalMenu menu);
    bool searchOpen() const { return searchOpen_; }
    void setSearchOpen(bool open);
    // Raised to ask the search field to take the keyboard focus.
    std::int64_t searchRequests() const { return searchRequests_; }
    void setSearchRequests(std::int64_t count);
    const OptionalPath& editingWorkspace() const { return editingWorkspace_; }
    void setEditingWorkspace(OptionalPath id);
    const PathSet& expandedFolders() const { return expandedFolders_; }
    void setExpandedFolders(PathSet folders);
    const Items& selection() const { return selection_; }
    void setSelection(Items items);
    bool paletteOpen() const { return paletteOpen_; }
    void setPaletteOpen(bool open);
    bool focusing() const { return focusing_; }
    void setFocusing(bool open);
    // Where the main grid was scrolled to when the viewer opened.
    ScrollPoint focusOrigin() const { return focusOrigin_; }
    // Selected and scrolled to when the next filter result is applied.
    const OptionalPath& pendingReveal() const { return pendingReveal_; }
    bool fullScreen() const { return fullScreen_; }
    void setFullScreen(bool on);
    double windowHeight() const { return windowHeight_; }
    void setWindowHeight(double points);

signals:
    void tabChanged();
    void menuChanged();
    void searchOpenChanged();
    void searchRequestsChanged();
    void editingWorkspaceChanged();
    void expandedFoldersChanged();
    void selectionChanged();
    void paletteOpenChanged();
    void focusingChanged();
    void fullScreenChanged();
    void windowHeightChanged();

private:
    friend class AppModel;
    friend class ModelProbe;

    Tab tab_ = Tab::library;
    std::optional<Stash> stash_;
    OptionalMenu menu_;
    bool searchOpen_ = false;
    std::int64_t searchRequests_ = 0;
    OptionalPath editingWorkspace_;
    PathSet expandedFolders_;
    Items selection_;
    bool paletteOpen_ = false;
    bool focusing_ = false;
    ScrollPoint focusOrigin_;
    OptionalPath pendingReveal_;
    bool fullScreen_ = false;
    double windowHeight_ = 900;
};

// ---- The display settings: appearance, columns and tiles.
class Display final : public ModelPart {
    Q_OBJECT
public:
    Display(platform::Settings& store, PartEffects& effects);

    Appearance appearance() const { return appearance_; }
    void setAppearance(Appearance appearance);
    bool showSidebar() const { return showSidebar_; }
    void setShowSidebar(bool on);
    double sidebarWidth() const { return sidebarWidth_; }
    void setSidebarWidth(double points);
    double detailsWidth() const { return detailsWidth_; }
    void setDetailsWidth(double points);
    bool folderColumnClosed() const { return folderColumnClosed_; }
    void setFolderColumnClosed(bool closed);
    bool showInspector() const { return showInspector_; }
    void setShowInspector(bool on);
    GridLayout::Mode displayMode() const { return displayMode_; }
    // Leaving or entering the list also filters again while formats are grouped.
    void setDisplayMode(GridLayout::Mode mode);
    TileScale tileScale() const { return tileScale_; }
    void setTileScale(TileScale scale);
    bool fillTiles() const { return fillTiles_; }
    void setFillTiles(bool on);
    bool groupFormats() const { return groupFormats_; }
    void setGroupFormats(bool on);
    TileOptions tileOptions() const { return tileOptions_; }
    void setTileOptions(TileOptions options);

signals:
    void appearanceChanged();
    void showSidebarChanged();
    void sidebarWidthChanged();
    void detailsWidthChanged();
    void folderColumnClosedChanged();
    void showInspectorChanged();
    void displayModeChanged();
    void tileScaleChanged();
    void fillTilesChanged();
    void groupFormatsChanged();
    void tileOptionsChanged();

private:
    friend class AppModel;
    friend class ModelProbe;

    Appearance appearance_;
    bool showSidebar_;
    double sidebarWidth_;
    double detailsWidth_;
    bool folderColumnClosed_;
    bool showInspector_;
    GridLayout::Mode displayMode_;
    TileScale tileScale_;
    bool fillTiles_;
    bool groupFormats_;
    TileOptions tileOptions_;
};

// ---- Derived counts and the status: what the background counts found.
class Counts final : public ModelPart {
    Q_OBJECT
public:
    Counts(platform::Settings& store, PartEffects& effects) : ModelPart(store, effects) {}

    std::int64_t shownCount() const { return shownCount_; }
    std::int64_t visibleCount() const { return visibleCount_; }
    const PathSet& visibleDirs() const { return visibleDirs_; }
    // Every source that is reachable or still has files, with its count of all files.
    const SourceList& allSources() const { return allSources_; }
    const SourceList& sources() const { return sources_; }
    const FolderTree& folderTree() const { return folderTree_; }
    const KindCounts& kindCounts() const { return kindCounts_; }
    const TagCounts& tagCounts() const { return tagCounts_; }
    const ColorCounts& colorCounts() const { return colorCounts_; }
    const WorkspaceCounts& workspaceCounts() const { return workspaceCounts_; }
    // Files of the whole library that count as personal under the Home rules.
    std::int64_t personalCount() const { return personalCount_; }
    // Files of the whole library flagged explicit at the last colour count.
    std::int64_t nsfwCount() const { return nsfwCount_; }
    // The library has loaded, holds no file, and no index run is going.
    bool libraryEmpty() const { return libraryEmpty_; }
    // The grid shows nothing although the library has files and no scope change waits.
    bool empty() const { return empty_; }
    // Why the local copy of an online-only file had to stay, for the banner.
    const OptionalText& freeUpNotice() const { return freeUpNotice_; }
    void setFreeUpNotice(OptionalText notice);
    // The full status line, the status pill's tooltip.
    const std::string& status() const { return status_; }

signals:
    void shownCountChanged();
    void visibleCountChanged();
    void visibleDirsChanged();
    void allSourcesChanged();
    void sourcesChanged();
    void folderTreeChanged();
    void kindCountsChanged();
    void tagCountsChanged();
    void colorCountsChanged();
    void workspaceCountsChanged();
    void personalCountChanged();
    void libraryEmptyChanged();
    void emptyChanged();
    void freeUpNoticeChanged();

private:
    friend class AppModel;
    friend class ModelProbe;

    std::int64_t shownCount_ = 0;
    std::int64_t visibleCount_ = 0;
    PathSet visibleDirs_;
    SourceList allSources_;
    SourceList sources_;
    FolderTree folderTree_;
    KindCounts kindCounts_;
    TagCounts tagCounts_;
    ColorCounts colorCounts_;
    WorkspaceCounts workspaceCounts_;
    std::int64_t personalCount_ = 0;
    std::int64_t nsfwCount_ = 0;
    bool libraryEmpty_ = false;
    bool empty_ = false;
    OptionalText freeUpNotice_;
    std::string status_;
};

// ---- The mini panel's pinned folders and kept searches.
class PanelSets final : public ModelPart {
    Q_OBJECT
public:
    PanelSets(platform::Settings& store, PartEffects& effects);

    const Paths& panelFolders() const { return panelFolders_; }
    void setPanelFolders(Paths folders);
    const Paths& panelSearches() const { return panelSearches_; }
    void setPanelSearches(Paths searches);
    // Appends the text unless the list holds it; nothing is written then.
    void pinPanelFolder(const std::string& path);
    // Removes every equal entry and stores the list, also when none was there.
    void unpinPanelFolder(const std::string& path);
    void pinPanelSearch(const std::string& text);
    void unpinPanelSearch(const std::string& text);

signals:
    void panelFoldersChanged();
    void panelSearchesChanged();

private:
    friend class AppModel;
    friend class ModelProbe;

    Paths panelFolders_;
    Paths panelSearches_;
};

} // namespace quorvane
