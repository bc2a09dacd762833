/*
 * Checks how settings are read, written and reported when they fail. The first tests work on the
 * settings table alone: they put raw JSON into files of their own in a temporary home and read it
 * back through the table's rows. The tests on the model fixture go the other way, calling the
 * model's setters and then looking at the stored file, the thumbnail service or the alerts. Alerts
 * about failed writes arrive through the main queue, so those tests must call settle() before they
 * count them.
 */
#include "tests/Vitrine/Model/ModelFixture.h"

#include "Platform/AtomicWrite.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "tests/support/Unprivileged.h"

#include <sys/stat.h>

#include <fstream>

namespace quorvane::testing {
namespace {

using vitrine::Sorting;
using vitrine::Workspaces;
namespace table = settings;

// One stored value and the check on what it reads as. The check is a function, so keys of
// different types fit into one list.
struct ReadCase {
    std::string key;
    std::string json; // the stored value
    std::function<bool(const platform::Settings&)> reads;
};

// Goes through single values first prepared as a list, then a file with nothing in it, then the
// list. A value of the wrong kind or out of range must read like a missing one: sort holds a
// number, so 7, -1 and the text "2" give newest, while the number 2 gives largest.
TEST(SettingsTable, EveryKeyReadsWithItsRule) {
    // Words are matched with their case: "Large" falls back to medium, "large" is taken. The hot
    // key case 4294967296 is 2 to the power of 32, one more than 32 bits hold, so the code falls
    // back to 5; -1 falls back to 6400 in the same way.
    const std::vector<ReadCase> cases = {
        {"sort", "7", [](auto& s) { return table::sort.read(s) == Sorting::newest; }},
        {"sort", "-1", [](auto& s) { return table::sort.read(s) == Sorting::newest; }},
        {"sort", "\"2\"", [](auto& s) { return table::sort.read(s) == Sorting::newest; }},
        {"sort", "2", [](auto& s) { return table::sort.read(s) == Sorting::largest; }},
        {"displayMode", "\"Masonry\"", [](auto& s) { return table::displayMode.read(s) == GridLayout::Mode::masonry; }},
        {"displayMode", "\"Grid\"", [](auto& s) { return table::displayMode.read(s) == GridLayout::Mode::masonry; }},
        {"displayMode", "\"list\"", [](auto& s) { return table::displayMode.read(s) == GridLayout::Mode::list; }},
        {"tileScale", "\"Large\"", [](auto& s) { return table::tileScale.read(s) == TileScale::medium; }},
        {"tileScale", "\"large\"", [](auto& s) { return table::tileScale.read(s) == TileScale::large; }},
        {"appearance", "\"Dark\"", [](auto& s) { return table::appearance.read(s) == Appearance::system; }},
        {"appearance", "\"dark\"", [](auto& s) { return table::appearance.read(s) == Appearance::dark; }},
        // Switches that default to on take only a stored Boolean.
        {"leaveOutCode", "\"no\"", [](auto& s) { return table::leaveOutCode.read(s); }},
        {"leaveOutCode", "false", [](auto& s) { return !table::leaveOutCode.read(s); }},
        {"sharedDrivesWork", "0", [](auto& s) { return table::sharedDrivesWork.read(s); }},
        {"contentSearch", "false", [](auto& s) { return !table::contentSearch.read(s); }},
        {"tileRating", "false", [](auto& s) { return !table::readTileOptions(s).rating; }},
        // Switches that default to off.
        {"homeCamera", "\"true\"", [](auto& s) { return !table::homeCamera.read(s); }},
        {"homeCamera", "true", [](auto& s) { return table::homeCamera.read(s); }},
        {"fillTiles", "1", [](auto& s) { return !table::fillTiles.read(s); }},
        // Widths only from numbers.
        {"sidebarWidth", "\"300\"", [](auto& s) { return table::sidebarWidth.read(s) == 260; }},
        {"sidebarWidth", "300.5", [](auto& s) { return table::sidebarWidth.read(s) == 300.5; }},
        {"previewWidth", "true", [](auto& s) { return table::detailsWidth.read(s) == 304; }},
        {"previewWidth", "280", [](auto& s) { return table::detailsWidth.read(s) == 280; }},
        // Lists only when every member is a text.
        {"disabledRoots", "[\"/b\", 3]", [](auto& s) { return table::disabledRoots.read(s).empty(); }},
        {"disabledRoots", "[\"/b\", \"/a\"]",
         [](auto& s) {
             // Stored as /b, /a and still equal, since the order in the file does not count for
             // this set. One member that isn't a text, as in the case before, empties the whole
             // list.
             return table::disabledRoots.read(s) == PathSet{"/a", "/b"};
         }},
        {"privateFiles", "\"/a.png\"", [](auto& s) { return table::privateFiles.read(s).empty(); }},
        {"panelSearches", "[\"logo\"]", [](auto& s) { return table::panelSearches.read(s) == Paths{"logo"}; }},
        // The hot key's numbers hold 32 bits.
        {"panelHotKeyCode", "4294967296", [](auto& s) { return table::panelHotKeyCode.read(s) == 5; }},
        {"panelHotKeyMods", "-1", [](auto& s) { return table::panelHotKeyMods.read(s) == 6400; }},
        {"panelHotKeyCode", "12", [](auto& s) { return table::panelHotKeyCode.read(s) == 12; }},
    };
    XdgHome home;
    {
        // Nothing has been written to this path, so each lookup below meets a missing key.
        platform::Settings missing(home.config() + "/missing.json");
        for (const table::Row& row : table::rows()) EXPECT_TRUE(row.readsMissing(missing)) << row.key;
        // The value of every key that is missing.
        EXPECT_EQ(table::sort.read(missing), Sorting::newest);
        // Switches that default to off, joined with "or": a single one that reads true fails the
        // line.
        EXPECT_FALSE(table::backgroundPSD.read(missing) || table::homeCamera.read(missing) ||
                     table::homeFolderNames.read(missing) || table::homeChildren.read(missing) ||
                     table::folderColumnClosed.read(missing) || table::fillTiles.read(missing));
        // Switches that default to on, joined with "and": a single one that reads false fails the
        // line.
        EXPECT_TRUE(table::leaveOutCode.read(missing) && table::leaveOutApp.read(missing) &&
                    table::leaveOutTiny.read(missing) && table::sharedDrivesWork.read(missing) &&
                    table::contentSearch.read(missing) && table::showSidebar.read(missing) &&
                    table::groupFormats.read(missing) && table::showInspector.read(missing) &&
                    table::freeUpAfterPreview.read(missing));
        EXPECT_EQ(table::readTileOptions(missing),
                  (TileOptions{.name = true, .badge = true, .cloud = true, .rating = true}));
        EXPECT_EQ(table::sidebarWidth.read(missing), 260);
        EXPECT_EQ(table::detailsWidth.read(missing), 304);
        EXPECT_EQ(table::displayMode.read(missing), GridLayout::Mode::masonry);
        EXPECT_EQ(table::tileScale.read(missing), TileScale::medium);
        EXPECT_EQ(table::appearance.read(missing), Appearance::system);
        // With nothing stored at all the work workspace is current; a stored "life" value changes
        // that, as the workspace test below shows.
        EXPECT_EQ(table::loadWorkspaces(missing).currentID(), vitrine::Workspace::workID);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ReadCase& c = cases[i];
        SCOPED_TRACE(c.key + " = " + c.json);
        // A file of its own for each case, case0.json onwards, so no value left by an earlier case
        // can answer for a later one.
        platform::Settings file(home.config() + "/case" + std::to_string(i) + ".json");
        // Stores the JSON as written, which lets a case hold a kind of value that the key's own
        // setter would not produce.
        file.setJson(c.key, c.json);
        EXPECT_TRUE(c.reads(file));
    }
}

// A settings file written by hand, every key holding a value of the wrong
// kind: each reads as its value when missing, and the file covers the table.
TEST(SettingsTable, EveryKeyOfTheTableReadsWrongKindsAsItsDefault) {
    XdgHome home;
    const std::string path = home.config() + "/hand-written.json";
    // The stream is a temporary, so it is closed and its text is on disk at the end of this
    // statement, before the settings open the file.
    std::ofstream(path) << R"({
        "sort": "newest", "contentSearch": "on", "disabledRoots": "/a", "homeCamera": 1,
        "homeFolderNames": "yes", "homeChildren": [true], "sharedDrivesWork": null, "workFolders": {"a": 1},
        "privateFolders": [1, 2], "privateFiles": true, "neverIndex": "/n", "alwaysIndex": 7,
        "backgroundPSD": "true", "leaveOutCode": 0, "leaveOutApp": [], "leaveOutTiny": {},
        "customSources": [null], "appearance": 2, "showSidebar": "false", "sidebarWidth": "wide",
        "previewWidth": [304], "folderColumnClosed": "closed", "showInspector": 0, "displayMode": 1,
        "tileScale": "huge", "fillTiles": "no", "groupFormats": [], "tileName": 1, "tileBadge": "x",
        "tileCloud": null, "tileRating": {}, "freeUpAfterPreview": "sometimes", "panelFolders": "/p",
        "panelSearches": [3], "panelSet": 4, "panelTileScale": "tiny", "panelHotKeyCode": "G",
        "panelHotKeyMods": 1.5, "panelHotKeyLabel": ["Ctrl"], "QuorvaneMiniPanel": 10, "lastLinkShow": false,
        "workspaces": "hand-written"
    })";
    platform::Settings file(path);
    for (const table::Row& row : table::rows()) {
        // Guards the check after it: a key added to the table but not to the text above would be
        // missing from the file, read as missing, and pass without having been tested.
        EXPECT_TRUE(file.contains(row.key)) << row.key << " has no case in the hand-written file";
        EXPECT_TRUE(row.readsMissing(file)) << row.key;
    }
}

// Loading workspaces also writes. Three files show what is stored afterwards: one without
// workspaces, one where a single entry is broken, and one whose value is of the wrong kind. In the
// last two the old value moves to workspaces.damaged before a readable one takes its place.
TEST(SettingsTable, WorkspacesAreWrittenBackAndDamagedDataKept) {
    XdgHome home;
    {
        // Nothing stored: the starters of the earlier version's values, written.
        platform::Settings file(home.config() + "/none.json");
        // A value of the earlier form. It makes the personal workspace the current one, where an
        // empty file gives work.
        file.setString("life", "home");
        const Workspaces spaces = table::loadWorkspaces(file);
        EXPECT_EQ(spaces.currentID(), vitrine::Workspace::personalID);
        // The load has stored its result already, so the next one finds the key and does not start
        // from the earlier values again.
        EXPECT_EQ(file.dataValue("workspaces"), spaces.data());
        EXPECT_FALSE(file.contains("workspaces.damaged"));
        EXPECT_EQ(file.stringValue("life"), "home"); // never removed
    }
    {
        // One entry of two decodes: it is kept, the whole stored data too.
        Workspaces two({}, "work");
        // Breaks one entry and keeps the JSON well formed. The six characters of "name" become
        // "name":{},"x", so the name turns into an object and its old value lands under x. Only
        // the first match is replaced, which leaves the other entry whole.
        std::string data = two.data();
        const auto name = data.find("\"name\"");
        ASSERT_NE(name, std::string::npos);
        data.replace(name, 6, "\"name\":{},\"x\"");
        // Makes sure the edit did its damage; otherwise the checks below would pass through the
        // path for good data.
        ASSERT_FALSE(Workspaces::readsWhole(data));
        platform::Settings file(home.config() + "/damaged.json");
        file.setData("workspaces", data);

        const Workspaces spaces = table::loadWorkspaces(file);
        EXPECT_EQ(file.dataValue("workspaces.damaged"), data);
        EXPECT_EQ(file.dataValue("workspaces"), spaces.data());
        EXPECT_TRUE(Workspaces::readsWhole(spaces.data()));
        // The broken entry is dropped and nothing is put in its place: two entries become one.
        EXPECT_EQ(spaces.list().size(), two.list().size() - 1);
    }
    {
        // Not a data value at all: kept as it stands.
        platform::Settings file(home.config() + "/text.json");
        // A plain JSON text under a key that should hold data. The copy is therefore compared as
        // JSON, with its quotes.
        file.setJson("workspaces", "\"hand-written\"");
        // The result is not needed; the load is run for what it writes.
        table::loadWorkspaces(file);
        EXPECT_EQ(file.jsonValue("workspaces.damaged"), "\"hand-written\"");
        EXPECT_TRUE(file.dataValue("workspaces").has_value());
    }
}

// Calls the setters with values that differ from the defaults, such as false for switches that
// start on, so a value that was not stored shows up as the default when read again. The file is
// then checked as a whole, through the table, and in its raw form.
TEST_F(ModelTest, EveryAssignmentWritesWhatTheNextStartReads) {
    AppModel& m = make();
    m.scope().setDisabledRoots({"/r"});
    m.filters().setSort(Sorting::rating);
    m.indexing().setNeverIndex({"/n"});
    m.indexing().setAlwaysIndex({"/a"});
    m.indexing().setBackgroundPSD(true);
    m.indexing().setLeaveOutCode(false);
    m.indexing().setLeaveOutApp(false);
    m.indexing().setLeaveOutTiny(false);
    m.scope().setHomeCamera(true);
    m.scope().setHomeFolderNames(true);
    m.scope().setHomeChildren(true);
    m.scope().setSharedDrivesWork(false);
    m.scope().setWorkFolders({"/w"});
    m.filters().setContentSearch(false);
    m.scope().setPrivateFolders({"/p"});
    m.scope().setPrivateFiles({"/p/f.png"});
    m.indexing().setCustomSources({"/c"});
    m.display().setAppearance(Appearance::light);
    m.display().setShowSidebar(false);
    m.display().setSidebarWidth(222.5);
    m.display().setDetailsWidth(333);
    m.display().setFolderColumnClosed(true);
    m.display().setDisplayMode(GridLayout::Mode::grid);
    m.display().setTileScale(TileScale::small);
    m.display().setFillTiles(true);
    m.display().setGroupFormats(false);
    m.display().setTileOptions({.name = false, .badge = true, .cloud = false, .rating = true});
    m.display().setShowInspector(false);
    m.panelSets().setPanelFolders({"/pf"});
    m.panelSets().setPanelSearches({"q"});
    // A changed copy is handed back through setSpaces(); editing the copy alone would not reach
    // the model or the file.
    Workspaces spaces = m.scope().spaces();
    spaces.update("work", [](vitrine::Workspace& w) { w.name = "Studio"; });
    m.scope().setSpaces(spaces);

    // A second reader on the same path, so the comparisons see what is on disk and not what the
    // model's own settings hold in memory.
    platform::Settings reread(defaults().filePath());
    // Shows that file and memory agree, key by key. A key that neither of them holds would agree
    // too, which is why values are checked one by one below.
    for (const table::Row& row : table::rows())
        EXPECT_EQ(reread.jsonValue(row.key), defaults().jsonValue(row.key)) << row.key;
    EXPECT_EQ(table::loadWorkspaces(reread), spaces);
    EXPECT_EQ(table::sidebarWidth.read(reread), 222.5);
    EXPECT_EQ(table::readTileOptions(reread), m.display().tileOptions());
    // The stored forms the connector and earlier versions read.
    EXPECT_EQ(reread.intValue("sort"), 3);
    EXPECT_EQ(reread.stringValue("displayMode"), "grid");
    EXPECT_EQ(reread.stringValue("tileScale"), "small");
    EXPECT_EQ(reread.stringValue("appearance"), "light");
    // The details width is stored under the key previewWidth, so the key must not be renamed along
    // with the setter.
    EXPECT_EQ(reread.doubleValue("previewWidth"), 333);
    EXPECT_EQ(reread.stringList("disabledRoots"), std::vector<std::string>{"/r"});
    // One entry: setting the appearance applied it once, and none of the other setters applied it
    // again.
    EXPECT_EQ(applied, std::vector<Appearance>{Appearance::light});
}

TEST_F(ModelTest, SameValueStillWritesAndRefilters) {
    AppModel& m = make();
    // Without the key in the file, finding it later proves that the setter wrote it, although the
    // value did not change.
    defaults().remove("sort");
    // Setting the sort to what it already is must still start a new filter run, after a wait of 80
    // milliseconds.
    EXPECT_EQ(refilterWait([&] { m.filters().setSort(m.filters().sort()); }), std::chrono::milliseconds(80));
    EXPECT_EQ(defaults().intValue("sort"), 0);
}

TEST_F(ModelTest, BackgroundPsdReachesTheThumbnailServiceWithoutAnIndexRun) {
    AppModel& m = make();
    // The service is asked straight after the setter returns, with no settle() between, so the
    // flag must be passed on at once.
    m.indexing().setBackgroundPSD(true);
    EXPECT_TRUE(m.thumbs().backgroundPSD());
    m.indexing().setBackgroundPSD(false);
    EXPECT_FALSE(m.thumbs().backgroundPSD());
    EXPECT_EQ(defaults().boolValue("backgroundPSD"), false);
}

// A settings file that cannot be read is reset, and the user hears it once
// with where the damaged copy is; the next start is quiet.
TEST_F(ModelTest, ADamagedSettingsFileIsReportedOnceWithItsKeptCopy) {
    // The damaged text must lie at the path the model will open, and be there before make(), since
    // the settings are read as the model is built.
    const std::string file = platform::Settings::pathFor(vitrine::Brand::bundleID);
    std::filesystem::create_directories(home.config());
    // The JSON stops in the middle of a text, so it cannot be parsed, though its first key looks
    // whole.
    testing_support::writeBytes(file, "{\"appearance\": \"dark\", \"customSources\": [\"/Volumes/Cl");
    make();
    // Fatal, because the next lines index the first alert.
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].text, "Quorvane couldn't read its settings");
    EXPECT_TRUE(alerts.shown[0].informative.ends_with("kept, not deleted, as:\n" + file + ".damaged"))
        << alerts.shown[0].informative;
    // Byte for byte what was written above, broken end included.
    EXPECT_EQ(testing_support::readBytes(file + ".damaged"),
              "{\"appearance\": \"dark\", \"customSources\": [\"/Volumes/Cl");

    // The first model goes before the file is opened again, so the new reader stands for the next
    // start.
    model.reset();
    alerts.shown.clear();
    platform::Settings again(file);
    EXPECT_FALSE(again.foundDamaged());
}

// A setting that cannot be written tells the user once, in the "Not saved"
// alert, with what happened and what to do: a full disk, or the folder that
// refuses.
TEST_F(ModelTest, ASettingThatCannotBeWrittenSaysSoOnce) {
    // The shared beginning of the alert. What follows it depends on why the write failed.
    const std::string next = "Your settings couldn't be saved, so changes to them will be gone when you next open "
                             "Quorvane.\n\n";
    {
        AppModel& m = make();
        // With 0 the next write already fails. The switch is global to the process, so it must be
        // set back before anything else is meant to be saved.
        platform::failAtomicWritesAfterForTesting(0);
        m.filters().setSort(Sorting::rating);
        // A second failed write before the main queue has run; both must end in one alert.
        m.display().setTileScale(TileScale::small);
        platform::failAtomicWritesAfterForTesting(std::nullopt);
        EXPECT_TRUE(alerts.shown.empty()) << "the alert waits for the main queue";
        settle();
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].text, "Not saved");
        EXPECT_TRUE(alerts.shown[0].informative.starts_with(next)) << alerts.shown[0].informative;
        EXPECT_TRUE(alerts.shown[0].informative.ends_with("Check that the disk isn't full, then try again."))
            << alerts.shown[0].informative;
        // Writes work again here, and the count must stay at one.
        m.display().setShowSidebar(false);
        settle();
        EXPECT_EQ(alerts.shown.size(), 1u);
    }
    // The first model must be gone before another is made over the same home.
    model.reset();
    // Root may write regardless of mode bits, so the refusal can be tested only as an ordinary
    // user. Mode 0500 leaves the folder readable but takes away the right to create files in it,
    // and 0700 gives it back.
    testing_support::asUnprivileged(home.root, [&] {
        alerts.shown.clear();
        AppModel& m = make();
        ::chmod(home.config().c_str(), 0500);
        // Has to stand between the two chmod calls: the write is tried while the folder refuses
        // it.
        m.filters().setSort(Sorting::name);
        ::chmod(home.config().c_str(), 0700);
        settle();
        ASSERT_EQ(alerts.shown.size(), 1u);
        // Advice about a full disk would mislead here, so the text must name the folder instead.
        EXPECT_EQ(alerts.shown[0].informative.find("Check that the disk"), std::string::npos);
        EXPECT_NE(alerts.shown[0].informative.find("Quorvane isn't allowed to write " + home.config() + "."),
                  std::string::npos)
            << alerts.shown[0].informative;
        // Ends the model inside the callback, while the process still runs as the ordinary user it
        // was made under.
        model.reset();
    });
}

} // namespace
} // namespace quorvane::testing
