// The one model object of the desktop program: a facade over the parts of
// its state (Parts.h), which views read and observe, and the operations that
// every window, menu command and background result goes through. It owns the
// library, the thumbnails, the grids' model side and the background pools,
// and runs the effects the parts' changes set off. Main thread only.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/Settings.h"
#include "Vitrine/Model/Alerts.h"
#include "Vitrine/Model/Failures.h"
#include "Vitrine/Model/FolderPicker.h"
#include "Vitrine/Model/Grid.h"
#include "Vitrine/Model/LibraryReads.h"
#include "Vitrine/Model/LiveStatus.h"
#include "Vitrine/Model/MainHandoff.h"
#include "Vitrine/Model/PacedSetting.h"
#include "Vitrine/Model/Panel.h"
#include "Vitrine/Model/PanelSet.h"
#include "Vitrine/Model/Palette.h"
#include "Vitrine/Model/Parts.h"
#include "Vitrine/Model/PreviewModel.h"
#include "Vitrine/Model/Pictures.h"
#include "Vitrine/Model/Values.h"
#include "Vitrine/Model/Viewers.h"
#include "Vitrine/Model/Windows.h"
#include "VitrineCore/CloudFile.h"
#include "VitrineCore/Colors.h"
#include "VitrineCore/Content/ClipModels.h"
#include "VitrineCore/Folders.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Model.h"
#include "VitrineCore/OnFirstUse.h"
#include "VitrineCore/Privacy.h"
#include "VitrineCore/Privacy/NSFWModel.h"
#include "VitrineCore/Scanner.h"
#include "VitrineCore/SearchIndex.h"
#include "VitrineCore/Volumes.h"
#include "VitrineCore/Watch.h"
#include "VitrineCore/Workspace.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
class Settings;
}

namespace vitrine {
class RenderProcesses;
class ThumbCache;
class ThumbnailService;
} // namespace vitrine

namespace quorvane {

using ItemsByKey = std::unordered_map<std::int64_t, vitrine::Item>;
using ItemTest = std::function<bool(const vitrine::Item&)>;

class GiveBackQueue;
class ListForms;
class MountWatch;
class InspectorModel;

class AppModel final : public QObject, private PartEffects {
    Q_OBJECT

public:
    using Tab = Navigation::Tab;
    using DropMenu = Navigation::DropMenu;
    using OptionalMenu = Navigation::OptionalMenu;
    using Stash = Navigation::Stash;

    // What the model is built with: the settings store, the main thread's
    // queue and clock, and everything with a screen.
    struct Setup {
        platform::Settings& defaults;
        platform::MainQueue& main;
        platform::Clock& clock;
        Alerts& alerts;
        GridMaker makeGrid;
        std::function<void(Appearance)> applyAppearance;
        // Ends the process; in tests it records the status and returns.
        std::function<void(int status)> exit;
        // Writes one line of standard output, from any thread; standard
        // output itself when empty.
        std::function<void(const std::string& line)> print = {};
        // What the load and the index runs read; the library's own reads when empty.
        std::function<std::unique_ptr<LibraryReads>(vitrine::Library&)> reads = {};
        // The folder watcher's event streams; inotify when empty.
        vitrine::FolderWatcher::StreamFactory watchStreams = {};
        // ---- Sources, links and the focus viewer; each may be left out
        // where nothing is on screen.
        // Asks for folders; without one every choice counts as cancelled.
        FolderPicker* folderPicker = nullptr;
        // Brings the main window forward for a link.
        Windows* windows = nullptr;
        // Opens files in their applications; nothing is opened without one.
        Desktop* desktop = nullptr;
        // The focus viewer's and the inspector's models, made on first use.
        // Without makeFocus the viewer is a plain holder of the file shown;
        // without makeInspector the model makes the inspector's own.
        // The focus viewer tells the model's list when a copy had to stay.
        std::function<std::unique_ptr<FocusViewer>(vitrine::ThumbnailService&,
                                                   vitrine::CloudFile::KeptLocalCopyObservers& kept)>
            makeFocus = {};
        std::function<std::unique_ptr<Inspector>(vitrine::ThumbnailService&)> makeInspector = {};
        // The library's load starts as make() opens it, not at start(), for
        // a caller that writes nothing to the library in between.
        bool loadAtOpen = false;
    };

    // Builds the model: reads the settings, opens the library and the
    // thumbnail cache and service, makes the main grid and wires it. When the
    // library or the cache cannot be opened it alerts, calls `exit(1)` and
    // returns none.
    static std::unique_ptr<AppModel> make(Setup setup);
    ~AppModel() override;

    // ---- The parts of its state, each with its own change signals
    Filters& filters() { return filters_; }
    const Filters& filters() const { return filters_; }
    Scope& scope() { return scope_; }
    const Scope& scope() const { return scope_; }
    Indexing& indexing() { return indexing_; }
    const Indexing& indexing() const { return indexing_; }
    UserData& userData() { return userData_; }
    const UserData& userData() const { return userData_; }
    Navigation& navigation() { return navigation_; }
    const Navigation& navigation() const { return navigation_; }
    Display& display() { return display_; }
    const Display& display() const { return display_; }
    Counts& counts() { return counts_; }
    const Counts& counts() const { return counts_; }
    PanelSets& panelSets() { return panelSets_; }
    const PanelSets& panelSets() const { return panelSets_; }

    // ---- Library data
    const Items& allItems() const { return *allItems_; }
    // The same list, shared with background work.
    std::shared_ptr<const Items> sharedItems() const { return allItems_; }
    const vitrine::PathMoves& movedPaths() const { return movedPaths_; }
    // Online-only items of allItems().
    std::int64_t cloudCount() const { return cloudCount_; }

    // ---- Start-up and shutdown
    // Connects the model to the system and loads the library; only the first
    // call does anything.
    void start();
    bool started() const { return started_; }
    // A link that arrived before the start: start() shows it (the last one kept).
    void showAtStart(std::string path) { launchShow_ = std::move(path); }
    // The last user-data backup (after every queued write) and the thumbnail
    // cache's flush; runs once, on the main thread, as the program quits.
    void willTerminate();
    // Main-thread clock seconds when the first load was published; none before.
    std::optional<double> gridReadyAt() const { return gridReadyAt_; }
    // The user data could not be read at start: edits are refused for this run.
    bool userDataUnreadable() const { return userDataUnreadable_; }
    bool watchingMounts() const { return mountWatch_ != nullptr; }
    // A volume was mounted or unmounted.
    void volumesChanged();

    // ---- Index runs and the folder watcher
    // Starts an index run, or marks one to follow the running run.
    void reindex();
    // The same, asked by the user after a run failed: a new failure alerts again.
    void retryIndex();
    // Points the folder watcher at the current sources.
    void watchSources();
    // The running run's scanner, for its progress; none between runs.
    const vitrine::Scanner* activeScanner() const { return activeScanner_.get(); }
    // The last run's result for the status line; empty before the first.
    const std::string& lastIndex() const { return lastIndex_; }
    // "indexed in 2.4s (+12 ~3 -0)", or "index failed" without statistics.
    static std::string indexSummary(const std::optional<vitrine::IndexStats>& stats);

    // ---- Link requests
    // Brings the main window forward and shows the file when a workspace
    // may show it, switching workspace or switching its sources back on as
    // needed; until the library has loaded the request waits. The outcome
    // is only recorded (linkResult).
    void showInVitrine(const std::string& path);
    const OptionalPath& pendingShow() const { return pendingShow_; }
    // A link arrived: its receipt is stored with the time under "lastLinkShow".
    void linkReceived();
    // Logs the outcome of a link and stores it with the time under "lastLinkShow".
    void linkResult(const std::string& outcome);
    // "lastLinkShow": the moment in ISO 8601 (UTC, whole seconds), a space
    // and the outcome; a failed write is logged. The model paces its own
    // outcomes, and once started the receipts written through here, to one
    // write a second: the newest wins, and what waits is written at quit.
    static void writeLinkShow(platform::Settings& defaults, std::chrono::system_clock::time_point now,
                              std::string_view outcome);
    // Selects and scrolls to the file in the main grid, then runs `then`;
    // when the grid does not show it, returns to the unfiltered library and
    // tries once more 0.6 s later.
    void reveal(const vitrine::Item& item, std::function<void()> then = {});
    // Closes the command palette; the keyboard goes back to the grid.
    void closePalette();
    // ---- The command palette
    PaletteModel& palette() const { return *palette_; }
    // Closes the focus viewer, the workspace settings and any drop-down, then
    // opens the palette on a fresh build.
    void openPalette();
    // A key-down while the palette shows; true when it was used.
    bool paletteKey(const KeyPress& key);
    // Carries out a result; `command` asks for its Command variant (open in its application).
    void paletteAct(const PaletteHit& hit, bool command);

    // ---- Sources and left-out folders
    void addNeverIndex(const std::string& folder);
    void indexAnyway(const vitrine::Skipped& skipped);
    // Asks for folders to leave out.
    void chooseNeverIndex();
    // Asks for folders to add as sources; those of them that are new and
    // overlap nothing become custom sources. They are also switched on in
    // the workspace `to` (none: the current one) unless it shows every source.
    void addSources(const OptionalPath& to = std::nullopt);
    void removeSource(const std::string& path);
    // Asks off the main thread whether the volume is a backup first.
    void addVolume(const std::string& volume);
    void removeVolume(const std::string& volume);
    // The volumes the user added to the library ("allowedVolumes").
    Paths allowedVolumes() const;
    // Asks for folders with `prompt` on the confirm button and hands the
    // chosen ones to `then`; nothing when the user cancels.
    void chooseFolders(const std::string& prompt, const std::function<void(const Paths&)>& then);
    // A path as the views show it: "Drive › " and the path inside a Google
    // Drive account, "~" for the home folder, otherwise unchanged.
    static std::string shortPath(std::string_view path);
    // The same with the home folder and the folder of the Drive accounts given.
    static std::string shortPath(std::string_view path, std::string_view home, std::string_view cloudStorage);
    // A left-out folder's identity in lists: the reason's text, then the path.
    static std::string skippedID(const vitrine::Skipped& skipped);

    // ---- The focus viewer and the previews
    FocusViewer& focus();
    Inspector& inspector();
    void enterFocus(const vitrine::Item& item);
    void exitFocus();
    // +1 the next file, -1 the previous; nothing past either end.
    void moveFocus(int step);
    // A key pressed while the viewer is open, by its code in the key table.
    void focusKey(std::uint16_t code);
    // Closes the preview windows of the main grid and the mini panel.
    void closePreviews();

    // ---- User-data saves
    // Queues a backup after every queued write, unless the user data was unreadable.
    void backUpUserData();
    // Logs; shows one "Not saved" alert at a time: the message, what
    // happened and what to do.
    void reportSaveFailure(const std::string& message, const Failure& failure);

    // ---- Generations and flags
    // Raised by every scope change; background results apply only while unchanged.
    std::int64_t scopeGeneration() const { return scopeGeneration_; }
    // A scope change waits for its first filter result.
    bool scoping() const { return scoping_; }
    // A scope change kept the filters; the next counts drop tags no longer found.
    bool dropEmptiedFilters() const { return dropEmptiedFilters_; }
    std::int64_t filterGen() const { return filterGen_; }

    // ---- Mini panel
    // The title of a set, for the panel's window, header and set menu.
    std::string panelSetName(const PanelSet& set) const;
    // The files of a folder, collection or search set in the workspace, over
    // the list, filters and name index as they are now, worked out on the
    // user-initiated pool and handed to `done` on the main thread. The
    // current view is the main grid's; it gives none here.
    void panelItems(const PanelSet& set, std::function<void(Items)> done);
    // What the program gives: the panel's maker and the global hot key,
    // which start() gives the action that toggles the panel.
    void setPanelMaker(PanelMaker make) { panelMaker_ = std::move(make); }
    void setHotKey(HotKey* hotKey) { hotKey_ = hotKey; }
    HotKey* hotKey() const { return hotKey_; }
    // The one panel once made; none before.
    Panel* panelIfMade() const { return panel_.get(); }
    // A panel is made or can be.
    bool hasPanel() const { return panel_ || panelMaker_; }
    // Makes the panel on first use; none without a maker.
    Panel* panel();
    // Takes this panel in place of the maker's.
    void setPanel(std::unique_ptr<Panel> panel);

    // ---- Owned objects, alive as long as the model
    LiveStatus& live() { return live_; }
    vitrine::Library& library() const { return *library_; }
    vitrine::ThumbCache& cache() const { return *cache_; }
    vitrine::ThumbnailService& thumbs() const { return *thumbs_; }
    // The views' pictures: memory, our disk cache and users' files, off the main thread.
    Pictures& pictures() const { return *pictures_; }
    Grid& grid() const { return *grid_; }
    platform::SerialQueue& saveQueue() { return saveQueue_; }
    // The user-initiated pool: the load, the filter runs, the first index run.
    platform::WorkerPool& userWork() { return userWork_; }
    // The explicit-content model is available on this computer; waits for its load.
    bool nsfwReady() const { return nsfw_.get() != nullptr; }
    // Told when a local copy had to stay; what gives copies back posts here.
    vitrine::CloudFile::KeptLocalCopyObservers& keptLocalCopy() { return keptLocalCopies_; }

    // Runs `work` once on the user-initiated pool and hands its result to
    // `done` on the main thread. A started job always runs to its end.
    template <typename Work, typename Done> void offMain(Work work, Done done) {
        offMain(userWork_, std::move(work), std::move(done));
    }

    // ---- Pages, drop-downs and the search field
    void openCollectionsTab();
    // Restores the stashed scope, without a folder that is no longer shown.
    void showLibrary();
    // Clears the search and every filter; the page and the collection stay.
    void clearFilters();
    // Opens (true) or closes (false) the filters drop-down.
    void setShowFilters(bool show);
    // "Find…": opens the search field and gives it the keyboard focus.
    void startSearch();

    // ---- Summaries of the current view
    // A filter of the filters drop-down is set (kinds, folder and query aside).
    bool filtersActive() const;
    // Anything narrows the library.
    bool anyFilter() const;
    // The title of the current place.
    std::string placeName() const;
    vitrine::Privacy::Rules homeRules() const;
    vitrine::ScanRules scanRules() const;

    // ---- Filters for other views
    // The visibility test of a workspace (none: the current one) with the
    // switched-off sources applied unless `ignoringDisabled`.
    vitrine::WorkspaceFilter workspaceFilter(const std::optional<vitrine::Workspace>& workspace,
                                             bool ignoringDisabled) const;
    // The current workspace's test, callable from any thread.
    ItemTest privacyFilter() const;
    // Every filter of a run but the query and the kinds (date, folder,
    // collection, workspace, colours, rating, tags) as one test, callable
    // from any thread.
    ItemTest extraFilter() const;
    // Takes files the current workspace no longer shows out of the focus
    // viewer, the inspector and the selection.
    void dropHidden();
    // Every allowed item by its thumbnail key, handed to `done` on the main thread.
    void similarCandidates(std::function<void(ItemsByKey)> done);

    // Sets the callbacks every grid of the model shares; the model outlives
    // every grid.
    void wireCommon(Grid& grid);

    // ---- The inspector
    // The inspector's model, made on first use unless
    // the setup supplied another kind; none then. It lives as long as the model.
    InspectorModel* inspectorModel();

    // ---- The folder column and the path to the current folder
    // One step of the path from a source down to the current folder.
    struct Crumb {
        std::string label;
        std::string path;
        bool operator==(const Crumb&) const = default;
    };
    // The top-level node of the current folder's source, inside folderTree();
    // none without a folder or when no source holds it.
    const vitrine::FolderNode* folderRoot() const;
    // On the library page, while the current folder's source lists subfolders.
    bool hasFolderColumn() const;
    // From the source down to the current folder; empty without a folder.
    std::vector<Crumb> breadcrumb() const;
    // Opens a closed folder row, closes an open one.
    void toggleFolder(const std::string& path);

    // ---- Workspaces
    // Closes the drop-down and makes the workspace with this id current.
    void switchWorkspace(const std::string& id);
    // Opens the workspace settings on a workspace, the current one for none.
    void showWorkspaceSettings(const OptionalPath& id);
    // Closes the workspace settings and gives the keyboard back to the grid.
    void closeWorkspaceSettings();
    // Appends a new workspace (the current one stays) and opens its settings.
    void addWorkspace();
    // Asks, then deletes; refused without an alert while fewer than two exist.
    void deleteWorkspace(const vitrine::Workspace& workspace);
    // Counts the files each workspace shows, in the background; the result is
    // kept only while the list and the scope are still those it counted.
    void countWorkspaces();
    // The name of a source folder or of a folder below one.
    std::string sourceName(const std::string& path) const;
    // One line that sums a workspace up, for lists of them.
    std::string workspaceSubtitle(const vitrine::Workspace& workspace) const;

    // ---- More derived counts, and the user's own data
    // The utility pool: the derived counts and the index runs after the first.
    platform::WorkerPool& utilityWork() { return utilityWork_; }

    // Edits of the user's metadata, each under the file's newest path: in
    // memory at once, then written on the save queue. 0 stars clears the rating.
    void rate(const Items& items, int stars);
    // Asks for tags separated by commas and adds them.
    void promptTags(const Items& items);
    // Tags to add are trimmed of spaces and tabs and lower-cased; tags to
    // remove must match exactly.
    void editTags(const Items& items, const Paths& add, const Paths& remove);
    // Trimmed of white space and line breaks; a blank note clears it.
    void setNote(const vitrine::Item& item, std::string_view text);
    // Marks (on) or unmarks files as Home, every format of a grouped design with them.
    void setHomeFiles(const Items& items, bool on);

    // Collections: every change runs on the save queue and the list is read
    // again after it there. The prompts cancel on an empty name.
    void newCollection(const Items& items);
    void addToCollection(std::int64_t id, const Items& items);
    // Nothing when `paths` is empty.
    void addToCollection(std::int64_t id, const Paths& paths);
    void removeFromCollection(std::int64_t id, const Items& items);
    void renameCollection(const vitrine::FileCollection& collection);
    // Asks first; the open collection is closed at once.
    void deleteCollection(const vitrine::FileCollection& collection);
    // A collection of the library's files among `paths` that the workspace
    // shows, in the library's order; the naming prompt opens even for none.
    void newCollection(const Paths& paths);
    // Recounts every collection and picks its cover off the main thread;
    // only the newest refresh publishes.
    void refreshCards();
    std::int64_t cardsGeneration() const { return cardsGeneration_; }

private:
    // Tests and pictures of the views set the published state directly.
    friend class ModelProbe;

    // Steps 1 and 2 of the construction: initial values and the settings.
    explicit AppModel(Setup setup);
    // The rest of the construction; false when the model could not open.
    bool open();
    void wireMain(Grid& grid);
    // Fresh thumbnails of the file the inspector shows reach it.
    void watchInspectorThumbs();

    // PartEffects
    void settingChanged(settings::Effect effect) override;
    void narrowed() override { leaveCards(); }
    void folderChosen() override;
    void collectionChosen() override;
    void workspacesChanged(const vitrine::Workspaces& old) override;

    // Resets after a change of scope; `switched` when the current workspace changed.
    void scopeChanged(bool switched);
    // Leaves the collections overview for the library page.
    void leaveCards();
    void applyDisplay();
    template <typename Work, typename Done> void offMain(platform::WorkerPool& pool, Work work, Done done) {
        pool.post([this, work = std::move(work), done = std::move(done)](std::stop_token) mutable {
            main_.post([done = std::move(done), result = work()]() mutable { done(std::move(result)); });
        });
    }
    // One line of standard output, from any thread.
    void print(const std::string& line) const;

    // Start-up: what the load read, and its publication.
    struct Loaded;
    static Loaded load(LibraryReads& reads);
    void publishLoad(Loaded loaded);
    // The load begun by make(): what it read, kept until start() publishes it.
    void beginLoad();
    bool loadBegun_ = false;
    std::shared_ptr<Loaded> loadedEarly_;
    void installMountWatch();
    // Takes over a new list of all items.
    void setAll(Items items);

    // Index runs: marked as going, then started.
    bool beginIndex();
    void launchIndex();
    struct IndexOutcome;
    IndexOutcome indexRun(vitrine::Scanner& scanner);
    void finishIndex(IndexOutcome outcome);
    void followMoves(const vitrine::PathMoves& moves, const Items& items);

    // Re-filters: at once, or after the typing wait.
    void applyFilter(bool immediate);
    struct FilterRun;
    struct FilterResult;
    struct Leads;
    FilterRun captureFilter(bool immediate);
    std::optional<FilterResult> runFilter(const FilterRun& run, std::stop_token stop) const;
    void applyFilterResult(FilterResult result);
    // extraFilter()'s tests; `meta` is a snapshot of the metadata when the
    // caller has one.
    struct ExtraTest;
    std::shared_ptr<const ExtraTest> extraTest(std::shared_ptr<const vitrine::MetaMap> meta = nullptr) const;

    // Derived counts and the status line.
    void refreshDerived();
    void refreshStatus();
    void refreshColorCounts();

    // Mini panel: start()'s part, the hot key's action and registration.
    void startHotKey();
    // Announces, stores the allowed volumes, then watches and indexes again.
    void storeAllowedVolumes(const Paths& volumes);
    // The main grid's callbacks of the focus viewer and find-similar.
    void wireFocus(Grid& grid);

    // User-data saves.
    void saveMeta(const vitrine::MetaMap& changed, const vitrine::MetaMap& before, const std::optional<std::string>& note);
    void showMetaChange();
    void backUp() const;
    void changeCollections(std::string message, std::function<void(vitrine::Library&)> change);
    void reloadCollections(std::vector<vitrine::FileCollection> loaded);

    // ---- More derived counts, and the user's own data
    // Every source an index run scans, volumes included; may touch slow disks.
    static std::vector<vitrine::Root> discoverSources(const platform::Settings& defaults);
    struct Derived;
    struct ColorTally;
    // Off the main thread, over copies taken on it.
    Derived derive(const Items& items, const vitrine::WorkspaceFilter& filter, const vitrine::MetaMap& meta,
                   const vitrine::Workspace& workspace) const;
    void applyDerived(Derived derived);
    void applyColorTally(ColorTally tally);
    // Where index runs found the file last; the path itself when it did not move.
    std::string newestPath(const std::string& path) const;
    Paths newestPaths(const Items& items) const;
    // Changes the in-memory entry of each item's newest path and saves them.
    void changeMeta(const Items& items, const std::function<void(vitrine::Meta&)>& change,
                    const std::optional<std::string>& note);

    // Raised by each request of the derived counts and of the colour counts:
    // tasks may end out of order, and only the newest result is applied.
    std::int64_t derivedRequest_ = 0;
    std::int64_t colorRequest_ = 0;

    platform::Settings& defaults_;
    platform::MainQueue& main_;
    platform::Clock& clock_;
    // A flood of links is one write of "lastLinkShow" a second.
    PacedSetting linkShow_{defaults_, main_, clock_, settings::lastLinkShow, std::chrono::seconds(1)};
    Alerts& alerts_;
    GridMaker makeGrid_;
    std::function<void(Appearance)> applyAppearance_;
    std::function<void(int)> exit_;
    FolderPicker* folderPicker_;
    Windows* windows_;
    Desktop* desktop_;
    std::function<std::unique_ptr<FocusViewer>(vitrine::ThumbnailService&, vitrine::CloudFile::KeptLocalCopyObservers&)>
        makeFocus_;
    std::function<std::unique_ptr<Inspector>(vitrine::ThumbnailService&)> makeInspector_;
    std::function<std::unique_ptr<LibraryReads>(vitrine::Library&)> makeReads_;
    bool loadAtOpen_;
    vitrine::FolderWatcher::StreamFactory watchStreams_;

    // A setting that cannot be written tells the user once, in the "Not
    // saved" alert, on the main thread; set up before the parts, which write
    // as they are made, and taken down before the store could outlive us.
    struct SettingsWatch {
        SettingsWatch(platform::Settings& store, platform::Settings::WriteFailed seen) : store(store) {
            store.onWriteFailed(std::move(seen));
        }
        ~SettingsWatch() { store.onWriteFailed({}); }
        SettingsWatch(const SettingsWatch&) = delete;
        SettingsWatch& operator=(const SettingsWatch&) = delete;
        platform::Settings& store;
    };
    void settingsNotSaved(const std::exception& error);
    // Takes the rows as stored after a save (merged with another writer's
    // edits) for the paths not edited again since.
    void adoptStored(const vitrine::MetaMap& wrote, const vitrine::MetaMap& stored);
    std::optional<std::string> restoreUserData();
    std::atomic<bool> settingsFailureSeen_ = false;
    MainHandoff<AppModel> settingsHandoff_{*this, main_};
    SettingsWatch settingsWatch_{defaults_, [this](const std::exception& e) { settingsNotSaved(e); }};

    // The parts, each reading its settings as it is made, in this order.
    Filters filters_;
    Indexing indexing_;
    Scope scope_;
    Display display_;
    PanelSets panelSets_;
    Navigation navigation_;
    UserData userData_;
    Counts counts_;

    // Library data; the list is shared with the filter runs, never changed in place.
    std::shared_ptr<const Items> allItems_ = std::make_shared<const Items>();
    std::int64_t cloudCount_ = 0;
    // One copy of the metadata for the background work, shared until it changes.
    mutable std::shared_ptr<const vitrine::MetaMap> metaSnapshot_;
    std::shared_ptr<const vitrine::MetaMap> metaSnapshot() const;
    // The only way the metadata is changed: it drops the shared copy.
    vitrine::MetaMap& changingMeta() {
        metaSnapshot_.reset();
        return userData_.meta_;
    }
    vitrine::PathMoves movedPaths_;
    std::int64_t cardsGeneration_ = 0;

    // Tasks, generations and flags
    std::int64_t scopeGeneration_ = 0;
    bool scoping_ = false;
    bool dropEmptiedFilters_ = false;
    std::int64_t filterGen_ = 0;
    std::optional<platform::MainQueue::TimerId> filterTask_;
    std::shared_ptr<std::atomic<bool>> filterCancelled_;
    // Which files lead their format group, as the runs over one list and
    // one metadata snapshot found them.
    std::shared_ptr<Leads> leads_;
    // What the filter runs read of allItems_, made once per list.
    std::shared_ptr<const ListForms> forms_;

    // Start-up and shutdown
    bool started_ = false;
    bool terminated_ = false;
    std::optional<double> gridReadyAt_;
    // The thumbnail warm pass of the load waits for the first result shown.
    bool warmPending_ = false;
    bool userDataUnreadable_ = false;
    bool reportingSaveFailure_ = false;
    OptionalPath pendingShow_;
    OptionalPath launchShow_;
    std::optional<platform::MainQueue::TimerId> revealRetry_;
    std::vector<platform::MainQueue::TimerId> timers_;
    vitrine::CloudFile::KeptLocalCopyObservers keptLocalCopies_;
    vitrine::CloudFile::KeptLocalCopyObservers::Subscription keptLocalCopy_;

    // Index runs and watching
    bool reindexAgain_ = false;
    // A failed run alerted; the next failures only show in the status.
    bool indexFailureShown_ = false;
    std::shared_ptr<vitrine::Scanner> activeScanner_;
    std::string lastIndex_;
    std::int64_t watchGeneration_ = 0;

    // Owned objects, made in this order and destroyed in reverse, so the
    // queues stop before what their work uses.
    LiveStatus live_;
    // The render processes and the picture models, handed to the thumbnail
    // service and through it to the viewers; the models load on first use.
    std::shared_ptr<vitrine::RenderProcesses> renders_;
    vitrine::OnFirstUse<vitrine::ClipModels> clip_{[] { return vitrine::ClipModels::load(); }};
    vitrine::OnFirstUse<vitrine::NSFWModel> nsfw_{&vitrine::NSFWModel::loadInstalled};
    std::unique_ptr<vitrine::Library> library_;
    std::unique_ptr<vitrine::ThumbCache> cache_;
    std::unique_ptr<vitrine::ThumbnailService> thumbs_;
    // The main grid's single-file preview of online-only files and its holder.
    std::unique_ptr<GiveBackQueue> previewGiveBack_;
    std::unique_ptr<PreviewModel> previewModel_;
    std::unique_ptr<PreviewPanel> previewPanel_;
    // Outlives every view's grid and panel; its pools stop before the service goes.
    std::unique_ptr<Pictures> pictures_;
    std::unique_ptr<Grid> grid_;
    std::unique_ptr<FocusViewer> focus_;
    std::unique_ptr<Inspector> inspector_;
    // The same as inspector_ when the model made its own.
    InspectorModel* inspectorModel_ = nullptr;
    // Made on first use; goes before the grid and the thumbnails it uses.
    std::unique_ptr<Panel> panel_;
    PanelMaker panelMaker_;
    HotKey* hotKey_ = nullptr;
    // The hot key's action holds the model through it, weakly.
    std::shared_ptr<AppModel*> self_ = std::make_shared<AppModel*>(this);
    std::unique_ptr<LibraryReads> reads_;
    std::unique_ptr<vitrine::FolderWatcher> watcher_;
    std::unique_ptr<MountWatch> mountWatch_;
    std::function<void(const std::string&)> print_;
    platform::SerialQueue saveQueue_;
    // Makes each list's forms, two parts at a time; outlives the filter runs
    // that wait for them.
    platform::WorkerPool listWork_{"list-forms", 2, platform::Priority::userInitiated};
    platform::WorkerPool userWork_;
    platform::WorkerPool utilityWork_;
    platform::WorkerPool backgroundWork_;
    // The palette reads the model through paletteSource_.
    std::unique_ptr<PaletteSource> paletteSource_;
    std::unique_ptr<PaletteModel> palette_ = std::make_unique<PaletteModel>(main_, userWork_);
};

// A workspace's name as lists show it: "Untitled" when only blanks are left.
std::string shownName(const vitrine::Workspace& workspace);

} // namespace quorvane
