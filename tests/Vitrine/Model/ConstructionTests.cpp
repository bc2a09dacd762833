/*
 * Checks what happens while a model is built: how the grid is wired, which settings are read
 * without acting on them, and how a damaged, blocked, full or write-protected library is reported.
 * Each test prepares the home folder or the settings first and then makes the model, since
 * construction is what opens the library and cache. When that fails, make returns null, one alert
 * is recorded and the exit code is 1. A damaged library is instead set aside and replaced, and the
 * user's data is restored where a backup exists. The last tests use the grid callbacks of a
 * finished model.
 */
#include "tests/Vitrine/Model/ModelFixture.h"

#include "Platform/Sql.h"
#include "VitrineCore/ThumbCache.h"
#include "tests/support/Unprivileged.h"

#include <filesystem>

namespace quorvane::testing {
namespace {

using testing_support::readBytes;
using testing_support::writeBytes;
using vitrine::Item;
namespace fs = std::filesystem;

// An item that needs no library behind it. The id, size and mtime are arbitrary constants; the
// callbacks in these tests are judged by the path.
Item itemAt(std::string path) { return Item{.id = 1, .path = std::move(path), .size = 10, .mtime = 5}; }

TEST_F(ModelTest, ConstructionWiresTheGridAndRunsNoChangeEffect) {
    // Stored before the model exists and different from what it would otherwise start with, as far
    // as the test can tell: loading them must not be taken for a change by the user.
    defaults().setString("displayMode", "list");
    defaults().setString("appearance", "dark");
    AppModel& m = make();

    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(exits.empty());
    EXPECT_EQ(m.counts().status(), "Opening library…");
    EXPECT_EQ(m.live().progress(), "");
    ASSERT_NE(grid, nullptr);
    // The margins and the preview come first, the shared callbacks before the display.
    EXPECT_EQ(grid->log, (std::vector<std::string>{"cloud preview", "insets 16 12", "display, common callbacks set"}));
    EXPECT_EQ(grid->displays.back().mode, GridLayout::Mode::list);
    EXPECT_TRUE(grid->callbacks.onSelection && grid->callbacks.metaFor);

    // Nothing of a change effect ran: no filter run, no appearance applied,
    // no setting written but the workspaces (and the allowed volumes).
    EXPECT_EQ(m.filterGen(), 0);
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(grid->itemsSet, 0);
    // The last two names were written by this test itself. Any other key would mean that
    // construction had saved a setting without a change.
    for (const std::string& key : defaults().keys()) {
        EXPECT_TRUE(key == "workspaces" || key == "allowedVolumes" || key == "displayMode" || key == "appearance")
            << key;
    }
    EXPECT_EQ(m.library().directory(), home.data() + "/co.vorlk.vitrine");
    // 2 GiB: 2 × 1024 × 1024 × 1024 bytes.
    EXPECT_EQ(m.cache().capBytes(), 2'147'483'648);
    // This marker is left by the pass over EPS thumbnails. The next test uses it to tell whether
    // the pass has already run.
    EXPECT_TRUE(fs::exists(m.cache().dir() + "/.refreshed-eps-renderer-1"));
}

TEST_F(ModelTest, DamagedLibraryIsKeptAndReportedAfterTheEpsPass) {
    const std::string libraryDir = home.data() + "/co.vorlk.vitrine";
    fs::create_directories(libraryDir);
    // An SQLite database starts with a fixed header text, which these bytes lack, so the file
    // can't be opened as one.
    const std::string damaged(8192, 'd');
    writeBytes(libraryDir + "/library.sqlite", damaged);
    bool passRanFirst = false;
    // Looks for the marker at the moment of the alert. After make has returned, the marker would
    // be there in either order.
    alerts.onMessage = [&](const std::string&, const std::string&) {
        passRanFirst = fs::exists(vitrine::ThumbCache::defaultDirectory() + "/.refreshed-eps-renderer-1");
    };

    AppModel& m = make();

    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].text, "Quorvane started a new library");
    EXPECT_TRUE(passRanFirst);
    const std::string& info = alerts.shown[0].informative;
    const std::string prefix = "The old one was damaged and couldn't be opened. It has been kept, not deleted, in:\n";
    ASSERT_EQ(info.rfind(prefix, 0), 0u) << info;
    // The folder's name is the line right after the prefix: it starts at prefix.size() and ends at
    // the next line break, so the length is the difference of the two positions.
    const std::string keptIn = info.substr(prefix.size(), info.find('\n', prefix.size()) - prefix.size());
    // The kept file must be the old one byte for byte, not a repaired or emptied copy.
    EXPECT_EQ(readBytes(keptIn + "/library.sqlite"), damaged);
    // Without a backup it names the kept file, the one place left to look.
    EXPECT_TRUE(info.ends_with("\n\nNo backup of your tags, ratings, notes and collections was found. Whatever of "
                               "them can still be read is in the kept file " +
                               keptIn + "/library.sqlite."))
        << info;
    EXPECT_TRUE(m.library().loadItems().empty());
    EXPECT_TRUE(exits.empty());
}

// The user's data comes back from the newest day's fullest backup before
// the first run, and the alert says from when.
TEST_F(ModelTest, ADamagedLibraryGetsTheUserDataBackFromItsNewestFullestBackup) {
    using namespace std::chrono;
    const std::string libraryDir = home.data() + "/co.vorlk.vitrine";
    // Noon is far from midnight on both sides, so a shift of a few hours doesn't change the date
    // that the alert prints.
    const auto on = [](unsigned day) { return sys_days{year{2026} / December / day} + 12h; };
    const auto meta = [](long rating, std::vector<std::string> tags = {}) {
        vitrine::Meta m;
        m.rating = rating;
        m.tags = std::move(tags);
        return m;
    };
    {
        // Lives only in this block, so the library is closed before its file is overwritten below
        // and the model opens the folder.
        vitrine::Library library(libraryDir);
        library.saveMeta({{"/a.png", meta(1)}, {"/b.png", meta(2)}, {"/c.png", meta(3)}});
        ASSERT_TRUE(library.backUpUserData(5, on(20))); // fuller, but older
        // Saving an empty meta removes the entry. From here on only a.png has one, so a restore
        // from the first backup would show by bringing back b.png and c.png.
        library.saveMeta({{"/b.png", {}}, {"/c.png", {}}});
        library.createCollection("Client", {"/a.png"});
        library.saveMeta({{"/a.png", meta(4, {"client"})}});
        ASSERT_TRUE(library.backUpUserData(5, on(26))); // the newest day's fullest
        library.saveMeta({{"/a.png", {}}});
        // The same day once more, but a.png has lost its meta by now. Taking simply the latest
        // backup would restore the collection without the rating 4 and the tag.
        ASSERT_TRUE(library.backUpUserData(5, on(26)));
    }
    // Damages only the database; the backups made above stay as they are.
    writeBytes(libraryDir + "/library.sqlite", std::string(8192, 'd'));

    AppModel& m = make();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_TRUE(alerts.shown[0].informative.ends_with(
        "\n\nYour tags, ratings, notes and collections were restored from the backup of December 26, 2026."))
        << alerts.shown[0].informative;
    // Exactly the second backup: the first would give three ratings, the third none.
    EXPECT_EQ(m.library().loadMeta(), (vitrine::MetaMap{{"/a.png", meta(4, {"client"})}}));
    const auto collections = m.library().loadCollections();
    ASSERT_EQ(collections.size(), 1u);
    EXPECT_EQ(collections[0].name, "Client");
    EXPECT_EQ(collections[0].paths, std::vector<std::string>{"/a.png"});
}

TEST_F(ModelTest, UnopenableLibraryOrCacheAlertsAndExitsWithOne) {
    for (const std::string blocked : {"data", "cache"}) {
        SCOPED_TRACE(blocked);
        // A new home for each round, so the file that blocks the data folder is not still in the
        // way when the cache folder is tried.
        XdgHome fresh;
        alerts.shown.clear();
        exits.clear();
        // Cleared so that the check at the end shows whether this round made a grid, and not a
        // pointer left from before.
        grid = nullptr;
        // A file where the folder must be.
        writeBytes((blocked == "data" ? fresh.data() : fresh.cache()) + "/co.vorlk.vitrine", "x");
        defaults_.reset();

        // Called directly, since a null result is what the test expects.
        EXPECT_EQ(AppModel::make(setup()), nullptr);
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].text, "Quorvane couldn't open its library.");
        EXPECT_FALSE(alerts.shown[0].informative.empty());
        EXPECT_EQ(exits, std::vector<int>{1});
        EXPECT_EQ(grid, nullptr);
    }
}

// At start a full disk is called so, not "disk I/O error".
TEST_F(ModelTest, AFullDiskAtStartIsCalledSo) {
    platform::sql::failWritesForTesting(true);
    EXPECT_EQ(AppModel::make(setup()), nullptr);
    // Switched back before the first ASSERT, which would leave the function on failure and let
    // writes go on failing for later tests.
    platform::sql::failWritesForTesting(false);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].text, "Quorvane couldn't open its library.");
    EXPECT_EQ(alerts.shown[0].informative, "The disk is full.\n\nFree some disk space, then open Quorvane again.");
    EXPECT_EQ(exits, std::vector<int>{1});
}

// A folder or file of the library that may not be written is named with its
// fix, at start and when a save fails; the disk is not blamed for it.
TEST_F(ModelTest, ARefusedLibraryIsNamedWithItsFix) {
    // Permission bits don't hold back root, so the body has to run as an ordinary user for the
    // refusals below to happen.
    testing_support::asUnprivileged(home.root, [&] {
        ::chmod(home.data().c_str(), 0500);
        // With mode 0500 the owner may list and enter the data folder but create nothing in it, so
        // the library's folder can't be made. The mode is put back before the assertions, which
        // may leave early.
        EXPECT_EQ(AppModel::make(setup()), nullptr);
        ::chmod(home.data().c_str(), 0700);
        ASSERT_EQ(alerts.shown.size(), 1u);
        const std::string& atStart = alerts.shown[0].informative;
        EXPECT_NE(atStart.find("Quorvane isn't allowed to write " + home.data() +
                               ". Give it its permissions back, "
                               "for example with chmod u+rwx \"" +
                               home.data() +
                               "\" in a terminal, then open "
                               "Quorvane again."),
                  std::string::npos)
            << atStart;
        EXPECT_EQ(atStart.find("disk"), std::string::npos) << atStart;

        // A library left read-only opens, and says so at the first save.
        alerts.shown.clear();
        const std::string desk = home.file("Desktop/a.png", 1'000);
        {
            // The first model creates the database and indexes the file while writing is still
            // allowed. It is closed again before the database becomes read-only.
            make();
            indexEarlier();
        }
        model.reset();
        const std::string file = home.data() + "/co.vorlk.vitrine/library.sqlite";
        ::chmod(file.c_str(), 0400);
        // Mode 0400 still permits reading, so the model comes up and the refusal appears only when
        // the rating is saved.
        make();
        startSettled();
        // Qualified because the itemAt of this file, which takes only a path, hides the fixture's
        // one from an unqualified call.
        model->rate({quorvane::testing::itemAt(*model, desk)}, 4);
        settleAll();
        ASSERT_FALSE(alerts.shown.empty());
        // The last alert is the one for the rating; earlier ones are allowed.
        const auto& saved = alerts.shown.back();
        EXPECT_EQ(saved.text, "Not saved");
        EXPECT_NE(saved.informative.find("Quorvane isn't allowed to write " + file + "."), std::string::npos)
            << saved.informative;
        EXPECT_EQ(saved.informative.find("Check that the disk isn't full"), std::string::npos) << saved.informative;
    });
}

TEST_F(ModelTest, SelectingShowsTheInspectorOnlyForAnItem) {
    defaults().setBool("showInspector", false);
    AppModel& m = make();
    grid->callbacks.onSelection({});
    EXPECT_FALSE(m.display().showInspector());
    // Either form is right after an empty selection: no stored value, or a stored false.
    EXPECT_FALSE(defaults().contains("showInspector") && *defaults().boolValue("showInspector"));

    grid->callbacks.onSelection({itemAt("/p/a.png")});
    EXPECT_EQ(m.navigation().selection().size(), 1u);
    EXPECT_TRUE(m.display().showInspector());
    // Opening the inspector through a selection is also saved, so it replaces the stored false.
    EXPECT_EQ(defaults().boolValue("showInspector"), true);
}

TEST_F(ModelTest, MarkingPrivateAndShowingTheFolderUseTheParentFolder) {
    AppModel& m = make();
    grid->callbacks.onMarkPrivate(itemAt("/p/q/a.png"));
    EXPECT_EQ(m.scope().privateFolders(), std::vector<std::string>{"/p/q"});
    EXPECT_EQ(defaults().stringList("privateFolders"), std::vector<std::string>{"/p/q"});
    // Kept to compare with after the second call, which names another file in the same folder
    // "/p/q" and so must not count as a new scope.
    const auto generation = m.scopeGeneration();
    EXPECT_EQ(generation, 1);

    // Already private: no change and no scope reset.
    grid->callbacks.onMarkPrivate(itemAt("/p/q/b.png"));
    EXPECT_EQ(m.scope().privateFolders().size(), 1u);
    EXPECT_EQ(m.scopeGeneration(), generation);
    // b.png was never marked itself; lying in a private folder is enough to take it out of the
    // home view.
    EXPECT_FALSE(grid->callbacks.isHomeFile(itemAt("/p/q/b.png")));

    // A path without "/" names no folder.
    grid->callbacks.onMarkPrivate(itemAt("loose.png"));
    grid->callbacks.onShowFolder(itemAt("loose.png"));
    EXPECT_EQ(m.scope().privateFolders().size(), 1u);
    EXPECT_FALSE(m.filters().folder());

    grid->callbacks.onShowFolder(itemAt("/p/q/a.png"));
    EXPECT_EQ(m.filters().folder(), "/p/q");
    // The last part of the folder's path, so "/p/q" shows as "q".
    EXPECT_EQ(m.placeName(), "q");
}

} // namespace
} // namespace quorvane::testing
