/*
 * Changes an AppModel through its setters and checks what follows: how long the re-filter waits,
 * which tab, stash and filters remain, and what the fake grid was told. Much of it turns on the
 * stash: opening the collections tab or a collection moves folder, kinds and query there, showing
 * the library brings them back, and clearing the filters or filtering from the overview throws
 * them away. Waits run on the fixture's queue, so a test that needs a re-filter to land advances
 * that queue itself.
 */
#include "tests/Vitrine/Model/ModelFixture.h"

#include "VitrineCore/Colors.h"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;
using vitrine::ColorName;
using vitrine::Kind;
using Tab = AppModel::Tab;
using Menu = AppModel::DropMenu;
using Wait = std::optional<std::chrono::milliseconds>;

// One row of the table below. A wait of 0ms is not the same as none: it is a re-filter due at
// once.
struct EffectCase {
    std::string name;
    std::function<void(AppModel&)> change;
    Wait wait; // none: no re-filter
};

// Four groups of waits: 160 ms for typed text, 80 ms for the other filters, 0 ms where scope or
// grouping changes, and none where only the look, the indexing or the selection does. A query of
// blanks filters nothing, so it gets the 80 ms of the other filters.
TEST_F(ModelTest, EachSetterRefiltersAtOnceLaterOrNot) {
    const std::vector<EffectCase> cases = {
        {"query", [](AppModel& m) { m.filters().setQuery("logo"); }, 160ms},
        {"blank query", [](AppModel& m) { m.filters().setQuery(" \t "); }, 80ms},
        {"kinds", [](AppModel& m) { m.filters().setKinds({Kind::image}); }, 80ms},
        {"date", [](AppModel& m) { m.filters().setDate(DateRange::week); }, 80ms},
        {"colors", [](AppModel& m) { m.filters().setColors({ColorName::red}); }, 80ms},
        {"rating", [](AppModel& m) { m.filters().setMinRating(3); }, 80ms},
        {"tags", [](AppModel& m) { m.filters().setTags({"brand"}); }, 80ms},
        {"folder", [](AppModel& m) { m.filters().setFolder("/p"); }, 80ms},
        {"collection", [](AppModel& m) { m.filters().setCollection(9); }, 80ms},
        {"sort", [](AppModel& m) { m.filters().setSort(vitrine::Sorting::name); }, 80ms},
        {"content search", [](AppModel& m) { m.filters().setContentSearch(false); }, 80ms},
        {"group formats", [](AppModel& m) { m.display().setGroupFormats(false); }, 0ms},
        {"disabled roots", [](AppModel& m) { m.scope().setDisabledRoots({"/r"}); }, 0ms},
        {"private files", [](AppModel& m) { m.scope().setPrivateFiles({"/f.png"}); }, 0ms},
        {"shared drives", [](AppModel& m) { m.scope().setSharedDrivesWork(false); }, 0ms},
        {"fill tiles", [](AppModel& m) { m.display().setFillTiles(true); }, std::nullopt},
        {"tile scale", [](AppModel& m) { m.display().setTileScale(TileScale::large); }, std::nullopt},
        {"sidebar", [](AppModel& m) { m.display().setShowSidebar(false); }, std::nullopt},
        {"background PSD", [](AppModel& m) { m.indexing().setBackgroundPSD(true); }, std::nullopt},
        {"selection", [](AppModel& m) { m.navigation().setSelection({}); }, std::nullopt},
    };
    AppModel& m = make();
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(c.name);
        m.clearFilters();
        // clearFilters leaves an open collection open, so after the collection row it takes
        // showLibrary to close it. The stash is already gone by then, so no older filters come
        // back into the next row.
        m.showLibrary();
        EXPECT_EQ(refilterWait([&] { c.change(m); }), c.wait);
    }
}

// From the overview a new query leads back to the library and starts afresh: the stashed folder is
// dropped with the stash, not combined with the new text.
TEST_F(ModelTest, FilteringFromTheOverviewDropsTheStash) {
    AppModel& m = make();
    m.filters().setFolder("/p/F");
    m.filters().setQuery("Q");
    m.openCollectionsTab();
    EXPECT_EQ(m.navigation().tab(), Tab::collections);
    EXPECT_EQ(m.navigation().stash(), (AppModel::Stash{.folder = "/p/F", .kinds = {}, .query = "Q"}));
    EXPECT_FALSE(m.filters().folder());
    EXPECT_EQ(m.filters().query(), "");
    m.filters().setFolder(std::nullopt); // none keeps the stash
    // Stashing again here would save the filters that were just emptied, and the "Q" would be
    // lost.
    m.openCollectionsTab();    // already shown: the first stash stays
    EXPECT_EQ(m.navigation().stash()->query, "Q");

    m.filters().setQuery("new");
    EXPECT_EQ(m.navigation().tab(), Tab::library);
    EXPECT_FALSE(m.navigation().stash());
    EXPECT_FALSE(m.filters().folder());
    EXPECT_EQ(m.filters().query(), "new");
}

// Unlike in the overview, a filter set inside an open collection narrows that collection and does
// not leave the tab.
TEST_F(ModelTest, FiltersInsideAnOpenCollectionStayInIt) {
    AppModel& m = make();
    m.filters().setQuery("before");
    m.filters().setCollection(7);
    EXPECT_EQ(m.navigation().tab(), Tab::collections);
    EXPECT_EQ(m.navigation().stash()->query, "before");
    m.filters().setQuery("x");
    m.filters().setColors({ColorName::blue});
    m.filters().setMinRating(2);
    EXPECT_EQ(m.navigation().tab(), Tab::collections);
    EXPECT_EQ(m.filters().collection(), 7);
    // Clearing takes the filters away but not the collection, which counts as the place being
    // shown. It also drops the stash, so "before" does not return with the library.
    m.clearFilters();
    EXPECT_EQ(m.filters().collection(), 7);
    EXPECT_TRUE(m.filters().colors().empty());
    EXPECT_EQ(m.filters().minRating(), 0);
    EXPECT_FALSE(m.navigation().stash());

    // A folder closes the collection and shows the library.
    m.filters().setFolder("/p");
    // Folder and collection exclude each other: setting either one gives up the other.
    EXPECT_FALSE(m.filters().collection());
    EXPECT_EQ(m.navigation().tab(), Tab::library);
}

TEST_F(ModelTest, ShowLibraryRestoresTheStashWithoutAVanishedFolder) {
    AppModel& m = make();
    m.filters().setFolder("/p/gone");
    m.filters().setKinds({Kind::vector});
    m.filters().setQuery("mark");
    // Opening the collection moves the folder, kinds and query set above into the stash, from
    // which showLibrary takes them back below.
    m.filters().setCollection(3);
    m.showLibrary();
    EXPECT_EQ(m.navigation().tab(), Tab::library);
    EXPECT_FALSE(m.filters().collection());
    EXPECT_FALSE(m.navigation().stash());
    EXPECT_FALSE(m.filters().folder()); // no item in scope lives there
    EXPECT_EQ(m.filters().kinds(), KindSet{Kind::vector});
    EXPECT_EQ(m.filters().query(), "mark");
}

// A scope change within the same workspace gives up the selection and the shown items but keeps
// the search, the tags and the open menu. Switching to another workspace, tested further down,
// clears the search and closes the menu too.
TEST_F(ModelTest, ScopeChangeWithoutSwitchKeepsTheFilters) {
    AppModel& m = make();
    m.filters().setQuery("q");
    m.filters().setTags({"a"});
    m.navigation().setMenu(Menu::view);
    m.navigation().setSelection({vitrine::Item{.id = 1, .path = "/p/a.png"}});
    // Lets the re-filters asked for by the setters above pass first, so that the numbers taken
    // next change only through the scope change.
    queue.advance(1s);
    const auto generation = m.scopeGeneration();
    const int deselects = grid->deselects;
    grid->itemsSet = 0;

    m.scope().setHomeCamera(true);
    EXPECT_EQ(m.scopeGeneration(), generation + 1);
    EXPECT_TRUE(m.scoping());
    EXPECT_TRUE(m.dropEmptiedFilters());
    EXPECT_EQ(grid->deselects, deselects + 1);
    // The grid is emptied in the same call, before any re-filter has run, so files of the old
    // scope do not stay visible while the new one is worked out.
    EXPECT_EQ(grid->itemsSet, 1); // emptied at once
    EXPECT_TRUE(m.navigation().selection().empty());
    EXPECT_EQ(m.filters().query(), "q");
    EXPECT_EQ(m.filters().tags(), PathSet{"a"});
    EXPECT_EQ(m.navigation().menu(), Menu::view);
    // The immediate run; the counts that follow may drop the tag no file
    // has, which filters once more after its wait.
    settleAll();
    // Passes the wait of that possible second run. The settleAll before it lets the counts arrive
    // that may ask for it, and the one after lets its result land.
    queue.advance(1s);
    settleAll();
    // A lower bound, because the second run may not come: one call emptied the grid and at least
    // one more filled it from the new scope.
    EXPECT_GE(grid->itemsSet, 2);
    EXPECT_FALSE(m.scoping());
}

// Goes through four sizes of change, from none to a switch: the same value does nothing, a new
// name is stored and empties the counts, new sources also reset the scope, and another current
// workspace clears the filters as well.
TEST_F(ModelTest, WorkspaceChangesResetTheScopeOnlyWhenItsScopeChanges) {
    AppModel& m = make();
    int countsCleared = 0;
    QObject::connect(&m.counts(), &Counts::workspaceCountsChanged, [&] { ++countsCleared; });
    // The generation is 0 for a model just made, so its value is also the number of resets so far.
    const auto scopeResets = [&] { return m.scopeGeneration(); };

    // The same value: nothing written, nothing reset.
    const std::string stored = testing_support::readBytes(defaults().filePath());
    m.scope().setSpaces(m.scope().spaces());
    EXPECT_EQ(testing_support::readBytes(defaults().filePath()), stored);
    EXPECT_EQ(scopeResets(), 0);
    EXPECT_EQ(countsCleared, 0);

    // Renaming the current one: written, counts emptied, no reset.
    vitrine::Workspaces renamed = m.scope().spaces();
    // The change is made on a copy; the model learns of it only through setSpaces, which can then
    // compare old and new.
    renamed.update(renamed.currentID(), [](vitrine::Workspace& w) { w.name = "Studio"; });
    m.scope().setSpaces(renamed);
    EXPECT_EQ(defaults().dataValue("workspaces"), renamed.data());
    EXPECT_EQ(countsCleared, 1);
    EXPECT_EQ(scopeResets(), 0);

    // New sources for the current one: reset, filters kept.
    m.filters().setQuery("q");
    vitrine::Workspaces narrowed = m.scope().spaces();
    narrowed.update(narrowed.currentID(), [](vitrine::Workspace& w) {
        // With allSources off the workspace is limited to the listed sources. The current
        // workspace stays the same one, which is why the query survives this reset.
        w.allSources = false;
        w.sources = {"/p"};
    });
    m.scope().setSpaces(narrowed);
    EXPECT_EQ(scopeResets(), 1);
    EXPECT_EQ(m.filters().query(), "q");

    // Another current one: reset with switching clears the search and filters.
    m.navigation().setSearchOpen(true);
    m.navigation().setMenu(Menu::workspace);
    m.filters().setMinRating(4);
    vitrine::Workspaces other = m.scope().spaces();
    other.select(vitrine::Workspace::personalID);
    // If the personal workspace were already the current one, there would be no switch and the
    // checks below would prove nothing.
    ASSERT_NE(other.currentID(), m.scope().spaces().currentID());
    EXPECT_EQ(refilterWait([&] { m.scope().setSpaces(other); }), 0ms);
    EXPECT_EQ(scopeResets(), 2);
    EXPECT_EQ(m.filters().query(), "");
    EXPECT_EQ(m.filters().minRating(), 0);
    EXPECT_FALSE(m.navigation().searchOpen());
    EXPECT_FALSE(m.navigation().menu());
}

// Which files the grid gets depends on the mode only when formats are grouped and the change goes
// into or out of the list. Other changes of mode redraw the same result and need no re-filter.
TEST_F(ModelTest, DisplayModeRefiltersOnlyAcrossTheListWhileGrouping) {
    AppModel& m = make();
    // The order of the rows matters: each starts from the mode the row before it left, and the
    // first from masonry, the mode of a model just made.
    const std::vector<std::tuple<bool, GridLayout::Mode, Wait>> steps = {
        {true, GridLayout::Mode::grid, std::nullopt},     // masonry to grid
        {true, GridLayout::Mode::masonry, std::nullopt},  // grid to masonry
        {true, GridLayout::Mode::list, 0ms},              // into the list
        {true, GridLayout::Mode::list, std::nullopt},     // list to list
        {true, GridLayout::Mode::grid, 0ms},              // out of it
        {false, GridLayout::Mode::list, std::nullopt},    // no grouping
        {false, GridLayout::Mode::masonry, std::nullopt},
    };
    for (const auto& [grouping, mode, wait] : steps) {
        SCOPED_TRACE(std::string(GridLayout::rawValue(mode)) + (grouping ? " grouping" : ""));
        // Changing the grouping asks for a re-filter of its own. It is run here, so that
        // refilterWait does not take it for one caused by the mode.
        if (m.display().groupFormats() != grouping) {
            m.display().setGroupFormats(grouping);
            queue.runReady();
        }
        EXPECT_EQ(refilterWait([&] { m.display().setDisplayMode(mode); }), wait);
        // The grid and the stored setting follow the mode even in the rows that expect no
        // re-filter.
        EXPECT_EQ(grid->displays.back().mode, mode);
        EXPECT_EQ(defaults().stringValue("displayMode"), GridLayout::rawValue(mode));
    }
}

// A scale sets tile size and spacing together: small is 130 with 6, medium 176 with 10, large 280
// with 16. Comparing the whole display also shows that the fill and the options set before the
// loop are passed on unchanged.
TEST_F(ModelTest, TileScalesGiveTheGridTheirSizes) {
    AppModel& m = make();
    m.display().setFillTiles(true);
    const TileOptions options{.name = false, .badge = true, .cloud = true, .rating = false};
    m.display().setTileOptions(options);
    for (const auto& [scale, tile, spacing] : {std::tuple{TileScale::small, 130.0, 6.0},
                                               std::tuple{TileScale::medium, 176.0, 10.0},
                                               std::tuple{TileScale::large, 280.0, 16.0}}) {
        m.display().setTileScale(scale);
        EXPECT_EQ(grid->displays.back(),
                  (FakeGrid::Display{GridLayout::Mode::masonry, tile, true, 0, spacing, options}));
    }
}

// The filters pile up from step to step, so each new name shows which rule beats the ones before:
// a folder goes before a single kind, a single kind before tags, and tags before "All files".
TEST_F(ModelTest, PlaceNameTakesTheFirstRuleThatApplies) {
    AppModel& m = make();
    EXPECT_EQ(m.placeName(), "All files");
    // Two kinds give no name; only a single one does, as the step with model3d shows.
    m.filters().setKinds({Kind::image, Kind::video});
    EXPECT_EQ(m.placeName(), "All files");
    // Given as print, brand but named in sorted order.
    m.filters().setTags({"print", "brand"});
    EXPECT_EQ(m.placeName(), "brand, print");
    m.filters().setKinds({Kind::model3d});
    EXPECT_EQ(m.placeName(), "3D & CAD");
    m.filters().setFolder("/p/Brand kit");
    EXPECT_EQ(m.placeName(), "Brand kit");
    // An open collection that the list does not hold names nothing; opening
    // it put the folder and the kinds aside, the tags stay.
    m.filters().setCollection(12);
    EXPECT_EQ(m.placeName(), "brand, print");
}

TEST_F(ModelTest, SummariesCountOnlyWhatNarrows) {
    AppModel& m = make();
    m.filters().setQuery("   ");
    EXPECT_FALSE(m.anyFilter());
    m.filters().setKinds({Kind::image});
    EXPECT_TRUE(m.anyFilter());
    // Kinds count for anyFilter but not for filtersActive; the date set next counts for
    // filtersActive.
    EXPECT_FALSE(m.filtersActive());
    m.filters().setDate(DateRange::today);
    EXPECT_TRUE(m.filtersActive());

    m.scope().setHomeCamera(true);
    m.scope().setSharedDrivesWork(false);
    m.scope().setPrivateFolders({"/p"});
    // The same path twice must end up as one entry in the rules.
    m.scope().setPrivateFiles({"/p/a.png", "/p/a.png"});
    m.scope().setWorkFolders({"/w"});
    const vitrine::Privacy::Rules rules = m.homeRules();
    EXPECT_TRUE(rules.cameraPhotos);
    // sharedDrivesAreWork follows the setting turned off above; the other two were never turned on
    // here.
    EXPECT_FALSE(rules.folderNames || rules.children || rules.sharedDrivesAreWork);
    EXPECT_EQ(rules.homeFolders, std::vector<std::string>{"/p"});
    EXPECT_EQ(rules.workFolders, std::vector<std::string>{"/w"});
    EXPECT_EQ(rules.homeFiles.size(), 1u);

    m.indexing().setLeaveOutApp(false);
    m.indexing().setNeverIndex({"/n", "/n"});
    const vitrine::ScanRules scan = m.scanRules();
    // These two rules are on without being set, so turning off leaveOutApp changes only the app
    // rule.
    EXPECT_TRUE(scan.code && scan.tiny);
    EXPECT_FALSE(scan.app);
    EXPECT_EQ(scan.never, (std::set<std::string>{"/n"}));
    EXPECT_TRUE(scan.always.empty());
}

TEST_F(ModelTest, FindAndTheFiltersDropDown) {
    AppModel& m = make();
    m.navigation().setFocusing(true);
    // Focus mode refuses the search. The count of 1 further down shows that this call was not
    // recorded as a request either.
    m.startSearch();
    EXPECT_FALSE(m.navigation().searchOpen());
    m.navigation().setFocusing(false);

    m.openCollectionsTab();
    m.navigation().setMenu(Menu::view);
    m.startSearch();
    EXPECT_EQ(m.navigation().tab(), Tab::library);
    EXPECT_FALSE(m.navigation().menu());
    EXPECT_TRUE(m.navigation().searchOpen());
    EXPECT_EQ(m.navigation().searchRequests(), 1);

    m.navigation().setMenu(Menu::view);
    // Hiding the filters closes only their own drop-down; another open menu is left alone.
    m.setShowFilters(false);
    EXPECT_EQ(m.navigation().menu(), Menu::view);
    m.openCollectionsTab();
    // The overview has no files to filter, so showing the filters goes to the library first.
    m.setShowFilters(true);
    EXPECT_EQ(m.navigation().tab(), Tab::library);
    EXPECT_EQ(m.navigation().menu(), Menu::filters);
    m.setShowFilters(false);
    EXPECT_FALSE(m.navigation().menu());

    m.filters().setCollection(4); // inside a collection the drop-down opens over it
    m.setShowFilters(true);
    EXPECT_EQ(m.navigation().tab(), Tab::collections);
    EXPECT_EQ(m.navigation().menu(), Menu::filters);
}

} // namespace
} // namespace quorvane::testing
