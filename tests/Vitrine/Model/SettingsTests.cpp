#include "tests/Vitrine/Model/ModelFixture.h"

#include "VitrineCore/Thumbnails/ThumbnailService.h"

namespace quorvane::testing {
namespace {

using Stored = AppModel::StoredSettings;
using vitrine::Sorting;
using vitrine::Workspaces;

struct ReadCase {
    std::string key;
    std::string json; // the stored value
    std::function<void(Stored&)> expect;
};

TEST(StoredSettings, EveryKeyReadsWithItsRule) {
    const std::vector<ReadCase> cases = {
        {"sort", "7", [](Stored&) {}},
        {"sort", "-1", [](Stored&) {}},
        {"sort", "\"2\"", [](Stored&) {}},
        {"sort", "2", [](Stored& s) { s.sort = Sorting::largest; }},
        {"displayMode", "\"Masonry\"", [](Stored&) {}},
        {"displayMode", "\"Grid\"", [](Stored&) {}},
        {"displayMode", "\"list\"", [](Stored& s) { s.displayMode = GridLayout::Mode::list; }},
        {"tileScale", "\"Large\"", [](Stored&) {}},
        {"tileScale", "\"large\"", [](Stored& s) { s.tileScale = TileScale::large; }},
        {"appearance", "\"Dark\"", [](Stored&) {}},
        {"appearance", "\"dark\"", [](Stored& s) { s.appearance = Appearance::dark; }},
        // Switches that default to on take only a stored Boolean.
        {"leaveOutCode", "\"no\"", [](Stored&) {}},
        {"leaveOutCode", "false", [](Stored& s) { s.leaveOutCode = false; }},
        {"sharedDrivesWork", "0", [](Stored&) {}},
        {"contentSearch", "false", [](Stored& s) { s.contentSearch = false; }},
        {"tileRating", "false", [](Stored& s) { s.tileOptions.rating = false; }},
        // Switches that default to off.
        {"homeCamera", "\"true\"", [](Stored&) {}},
        {"homeCamera", "true", [](Stored& s) { s.homeCamera = true; }},
        {"fillTiles", "1", [](Stored&) {}},
        // Widths only from numbers.
        {"sidebarWidth", "\"300\"", [](Stored&) {}},
        {"sidebarWidth", "300.5", [](Stored& s) { s.sidebarWidth = 300.5; }},
        {"previewWidth", "true", [](Stored&) {}},
        {"previewWidth", "280", [](Stored& s) { s.detailsWidth = 280; }},
        // Lists only when every member is a text.
        {"disabledRoots", "[\"/b\", 3]", [](Stored&) {}},
        {"disabledRoots", "[\"/b\", \"/a\"]", [](Stored& s) { s.disabledRoots = {"/a", "/b"}; }},
        {"privateFiles", "\"/a.png\"", [](Stored&) {}},
        {"panelSearches", "[\"logo\"]", [](Stored& s) { s.panelSearches = {"logo"}; }},
    };
    XdgHome home;
    {
        platform::Settings missing(home.config() + "/missing.json");
        const Stored d = Stored::read(missing);
        EXPECT_TRUE(d == Stored{});
        // The value of every key that is missing.
        EXPECT_EQ(d.sort, Sorting::newest);
        EXPECT_TRUE(d.disabledRoots.empty() && d.neverIndex.empty() && d.alwaysIndex.empty() &&
                    d.workFolders.empty() && d.privateFolders.empty() && d.privateFiles.empty() &&
                    d.customSources.empty() && d.panelFolders.empty() && d.panelSearches.empty());
        EXPECT_FALSE(d.backgroundPSD || d.homeCamera || d.homeFolderNames || d.homeChildren ||
                     d.folderColumnClosed || d.fillTiles);
        EXPECT_TRUE(d.leaveOutCode && d.leaveOutApp && d.leaveOutTiny && d.sharedDrivesWork && d.contentSearch &&
                    d.showSidebar && d.groupFormats && d.showInspector);
        EXPECT_EQ(d.tileOptions, (TileOptions{.name = true, .badge = true, .cloud = true, .rating = true}));
        EXPECT_EQ(d.sidebarWidth, 260);
        EXPECT_EQ(d.detailsWidth, 304);
        EXPECT_EQ(d.displayMode, GridLayout::Mode::masonry);
        EXPECT_EQ(d.tileScale, TileScale::medium);
        EXPECT_EQ(d.appearance, Appearance::system);
        EXPECT_EQ(d.spaces.currentID(), vitrine::Workspace::workID);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ReadCase& c = cases[i];
        SCOPED_TRACE(c.key + " = " + c.json);
        platform::Settings file(home.config() + "/case" + std::to_string(i) + ".json");
        file.setJson(c.key, c.json);
        Stored expected;
        c.expect(expected);
        EXPECT_TRUE(Stored::read(file) == expected);
    }
}

TEST(StoredSettings, WorkspacesAreWrittenBackAndDamagedDataKept) {
    XdgHome home;
    {
        // Nothing stored: the starters of the earlier version's values, written.
        platform::Settings file(home.config() + "/none.json");
        file.setString("life", "home");
        const Workspaces spaces = AppModel::loadWorkspaces(file);
        EXPECT_EQ(spaces.currentID(), vitrine::Workspace::personalID);
        EXPECT_EQ(file.dataValue("workspaces"), spaces.data());
        EXPECT_FALSE(file.contains("workspaces.damaged"));
        EXPECT_EQ(file.stringValue("life"), "home"); // never removed
    }
    {
        // One entry of two decodes: it is kept, the whole stored data too.
        Workspaces two({}, "work");
        std::string data = two.data();
        const auto name = data.find("\"name\"");
        ASSERT_NE(name, std::string::npos);
        data.replace(name, 6, "\"name\":{},\"x\"");
        ASSERT_FALSE(Workspaces::readsWhole(data));
        platform::Settings file(home.config() + "/damaged.json");
        file.setData("workspaces", data);

        const Workspaces spaces = AppModel::loadWorkspaces(file);
        EXPECT_EQ(file.dataValue("workspaces.damaged"), data);
        EXPECT_EQ(file.dataValue("workspaces"), spaces.data());
        EXPECT_TRUE(Workspaces::readsWhole(spaces.data()));
        EXPECT_EQ(spaces.list().size(), two.list().size() - 1);
    }
    {
        // Not a data value at all: kept as it stands.
        platform::Settings file(home.config() + "/text.json");
        file.setJson("workspaces", "\"hand-written\"");
        AppModel::loadWorkspaces(file);
        EXPECT_EQ(file.jsonValue("workspaces.damaged"), "\"hand-written\"");
        EXPECT_TRUE(file.dataValue("workspaces").has_value());
    }
}

TEST_F(ModelTest, EveryAssignmentWritesWhatTheNextStartReads) {
    AppModel& m = make();
    m.setDisabledRoots({"/r"});
    m.setSort(Sorting::rating);
    m.setNeverIndex({"/n"});
    m.setAlwaysIndex({"/a"});
    m.setBackgroundPSD(true);
    m.setLeaveOutCode(false);
    m.setLeaveOutApp(false);
    m.setLeaveOutTiny(false);
    m.setHomeCamera(true);
    m.setHomeFolderNames(true);
    m.setHomeChildren(true);
    m.setSharedDrivesWork(false);
    m.setWorkFolders({"/w"});
    m.setContentSearch(false);
    m.setPrivateFolders({"/p"});
    m.setPrivateFiles({"/p/f.png"});
    m.setCustomSources({"/c"});
    m.setAppearance(Appearance::light);
    m.setShowSidebar(false);
    m.setSidebarWidth(222.5);
    m.setDetailsWidth(333);
    m.setFolderColumnClosed(true);
    m.setDisplayMode(GridLayout::Mode::grid);
    m.setTileScale(TileScale::small);
    m.setFillTiles(true);
    m.setGroupFormats(false);
    m.setTileOptions({.name = false, .badge = true, .cloud = false, .rating = true});
    m.setShowInspector(false);
    m.setPanelFolders({"/pf"});
    m.setPanelSearches({"q"});
    Workspaces spaces = m.spaces();
    spaces.update("work", [](vitrine::Workspace& w) { w.name = "Studio"; });
    m.setSpaces(spaces);

    platform::Settings reread(defaults().filePath());
    const Stored stored = Stored::read(reread);
    EXPECT_TRUE(stored == Stored::read(defaults()));
    EXPECT_EQ(stored.spaces, spaces);
    EXPECT_EQ(stored.sidebarWidth, 222.5);
    EXPECT_EQ(stored.tileOptions, m.tileOptions());
    // The stored forms the connector and earlier versions read.
    EXPECT_EQ(reread.intValue("sort"), 3);
    EXPECT_EQ(reread.stringValue("displayMode"), "grid");
    EXPECT_EQ(reread.stringValue("tileScale"), "small");
    EXPECT_EQ(reread.stringValue("appearance"), "light");
    EXPECT_EQ(reread.doubleValue("previewWidth"), 333);
    EXPECT_EQ(reread.stringList("disabledRoots"), std::vector<std::string>{"/r"});
    EXPECT_EQ(applied, std::vector<Appearance>{Appearance::light});
}

TEST_F(ModelTest, SameValueStillWritesAndRefilters) {
    AppModel& m = make();
    defaults().remove("sort");
    EXPECT_EQ(refilterWait([&] { m.setSort(m.sort()); }), std::chrono::milliseconds(80));
    EXPECT_EQ(defaults().intValue("sort"), 0);
}

TEST_F(ModelTest, BackgroundPsdReachesTheThumbnailServiceWithoutAnIndexRun) {
    AppModel& m = make();
    m.setBackgroundPSD(true);
    EXPECT_TRUE(m.thumbs().backgroundPSD());
    m.setBackgroundPSD(false);
    EXPECT_FALSE(m.thumbs().backgroundPSD());
    EXPECT_EQ(defaults().boolValue("backgroundPSD"), false);
}

} // namespace
} // namespace quorvane::testing
