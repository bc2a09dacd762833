// The commands that change the sources and the left-out folders, and the
// short form of paths.
#include "VitrineCore/Volumes.h"
#include "tests/Vitrine/Model/ScreenFakes.h"

#include <filesystem>
#include <fstream>

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;
using vitrine::Sources;
using vitrine::Workspace;

// Compares whole paths, so a root above or below the given folder does not count.
bool hasRoot(const vitrine::Library& library, const std::string& path) {
    const auto roots = library.roots();
    return std::ranges::any_of(roots, [&](const auto& root) { return root.path == path; });
}

// Follows one folder between the two lists. Leaving it out takes it from the always list, stores
// it in the never list and clears a folder filter inside it; indexing it anyway undoes the middle
// step alone.
TEST_F(ScreenModelTest, LeavingOutMovesAFolderOutOfAlwaysIndexOnceAndLeavesTheScopeOfIt) {
    AppModel& m = makeOnScreen();
    const std::string clients = home.documents() + "/Clients";
    m.indexing().setAlwaysIndex({clients, "/elsewhere"});
    // A folder inside the one left out, to show that the filter goes for subfolders too.
    m.filters().setFolder(clients + "/Acme");
    m.addNeverIndex(clients);
    EXPECT_EQ(m.indexing().neverIndex(), Paths{clients});
    EXPECT_EQ(m.indexing().alwaysIndex(), Paths{"/elsewhere"});
    EXPECT_EQ(defaults().stringList("neverIndex"), Paths{clients});
    EXPECT_FALSE(m.filters().folder());

    // A second time changes nothing; a sibling with the same beginning keeps its scope.
    m.filters().setFolder(clients + "2");
    // The filter is now on Clients2, which starts with the same text but is not inside Clients. A
    // bare prefix test would clear it.
    m.addNeverIndex(clients);
    EXPECT_EQ(m.indexing().neverIndex(), Paths{clients});
    EXPECT_EQ(m.filters().folder(), clients + "2");

    // For a folder on the never list it is enough to take it off; it does not come back to the
    // always list, as the check after the loop shows.
    m.indexAnyway({.path = clients, .reason = vitrine::Skipped::Reason::never, .files = 0});
    EXPECT_TRUE(m.indexing().neverIndex().empty());
    for (int twice = 0; twice < 2; ++twice)
        m.indexAnyway({.path = "/p", .reason = vitrine::Skipped::Reason::tinyImages, .files = 3});
    // Two calls for /p leave one entry, added at the end.
    EXPECT_EQ(m.indexing().alwaysIndex(), (Paths{"/elsewhere", "/p"}));

    // Leaving out through the picker, in its order; cancelling does nothing.
    picker.answer = Paths{"/a", "/b"};
    m.chooseNeverIndex();
    EXPECT_EQ(m.indexing().neverIndex(), (Paths{"/a", "/b"}));
    EXPECT_EQ(picker.asked.back().first, "Never Index");
    picker.answer.reset();
    m.chooseNeverIndex();
    EXPECT_EQ(m.indexing().neverIndex(), (Paths{"/a", "/b"}));
}

// One answer of four folders brings out each outcome: one is taken and three are refused for their
// own reasons. The refusals are gathered into a single alert.
TEST_F(ScreenModelTest, AddingSourcesRejectsOverlapsAndBackupsInOneAlert) {
    AppModel& m = makeOnScreen();
    const std::string x = home.root.dir("Work/x");
    // Picked after its parent x, so it overlaps a source accepted a moment earlier from the same
    // answer, not one that was there before.
    const std::string xy = home.root.dir("Work/x/y");
    const std::string backup = home.root.dir("Disk/Backups.backupdb/Mac/Latest");
    const std::string clients = home.root.dir("home/Documents/Clients");
    picker.answer = Paths{clients, x, xy, backup};
    m.addSources();
    EXPECT_EQ(picker.asked.back(),
              std::make_pair(std::string("Add Source"),
                             std::string("Choose folders to add to the library. The vitrine reads them; nothing is "
                                         "moved or changed.")));
    EXPECT_EQ(m.indexing().customSources(), Paths{x});
    EXPECT_EQ(defaults().stringList("customSources"), Paths{x});
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].text, "Not added");
    // Folders are named by their last part, in the order picked, with the source they overlap. The
    // path ending in Work/x/y becomes "y (overlaps x)".
    EXPECT_EQ(alerts.shown[0].informative,
              "These folders are already covered by a source, or are backups, so they weren't added:\n\n"
              "Clients (overlaps Documents)\ny (overlaps x)\nLatest (a Time Machine backup)");

    // Cancelled: nothing changes.
    picker.answer.reset();
    // After a cancel neither the sources nor the number of alerts may change.
    m.addSources();
    EXPECT_EQ(m.indexing().customSources(), Paths{x});
    EXPECT_EQ(alerts.shown.size(), 1u);
}

// Picks folders while a workspace lists its own sources. A folder that an existing source covers
// is then useful and not an error: it is switched on in that workspace, without becoming a custom
// source.
TEST_F(ScreenModelTest, AWorkspaceOfChosenSourcesSwitchesOnWhatWasPickedWithoutAnAlert) {
    AppModel& m = makeOnScreen();
    const std::string clients = home.root.dir("home/Documents/Clients");
    const std::string archive = home.root.dir("Archive");

    // The current workspace shows chosen sources: the overlapping folder is switched on there.
    vitrine::Workspaces spaces = m.scope().spaces();
    // With allSources off, the workspace shows just the folders in its own list.
    spaces.update(spaces.currentID(), [&](Workspace& w) {
        w.allSources = false;
        w.sources = {home.desktop()};
    });
    m.scope().setSpaces(spaces);
    picker.answer = Paths{clients};
    m.addSources();
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(m.indexing().customSources().empty());
    // Clients lies in Documents, which is a source already, so it joins this list behind the
    // desktop while the custom sources stay empty.
    EXPECT_EQ(m.scope().spaces().current().sources, (Paths{home.desktop(), clients}));

    // Named workspace: only it changes, and rejections stay silent.
    spaces = m.scope().spaces();
    const std::string other = spaces.list().back().id;
    // The next part proves something only if the last workspace isn't the current one.
    ASSERT_NE(other, spaces.currentID());
    spaces.update(other, [](Workspace& w) {
        w.allSources = false;
        w.sources = {};
    });
    // Replaces the whole set. The copy was therefore read again after the first addSources(); the
    // older one would drop the folder just added to the current workspace.
    m.scope().setSpaces(spaces);
    picker.answer = Paths{archive, clients};
    // Archive is new and becomes a custom source as well; Clients is covered and is just switched
    // on. Both land in the named workspace.
    m.addSources(other);
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(m.indexing().customSources(), Paths{archive});
    EXPECT_EQ(m.scope().spaces()[other]->sources, (Paths{archive, clients}));
    EXPECT_EQ(m.scope().spaces().current().sources, (Paths{home.desktop(), clients}));
}

// Forgetting a source must clear the traces it left elsewhere, above all its entry among the
// disabled roots: left there, the folder would still be switched off if it were added again.
TEST_F(ScreenModelTest, RemovingASourceOrAVolumeForgetsItAndSwitchesItOnAgain) {
    const std::string custom = home.root.dir("Custom");
    home.fileAt("Custom/logo.png", 1'000);
    // Stored before the model is made, so the model starts with this source and the first index
    // run takes it in.
    defaults().setStringList("customSources", {custom});
    AppModel& m = makeOnScreen();
    startIndexed();
    ASSERT_TRUE(hasRoot(m.library(), custom));
    // One entry for the source and one for the volume, so each removal can be seen to take its own
    // and leave the other.
    m.scope().setDisabledRoots({custom, "/media/u/Disk"});
    m.filters().setFolder(custom + "/logos");
    m.removeSource(custom);
    EXPECT_TRUE(m.indexing().customSources().empty());
    EXPECT_EQ(m.scope().disabledRoots(), PathSet{"/media/u/Disk"});
    EXPECT_FALSE(m.filters().folder());
    // Checked without settle(): the root must be gone from the library when the call returns.
    EXPECT_FALSE(hasRoot(m.library(), custom));

    Sources::setAllowedVolumes({"/media/u/Disk", "/media/u/Other"}, defaults());
    int announced = 0;
    // Counts the announcements in a local variable, so the signal must not fire after the test has
    // returned.
    QObject::connect(&m.indexing(), &Indexing::allowedVolumesChanging, [&] { ++announced; });
    m.removeVolume("/media/u/Disk");
    EXPECT_TRUE(m.scope().disabledRoots().empty());
    // The other volume stays allowed; just the removed one goes.
    EXPECT_EQ(Sources::allowedVolumes(defaults()), Paths{"/media/u/Other"});
    EXPECT_EQ(announced, 1);
}

TEST_F(ScreenModelTest, AddingAVolumeRefusesABackupAndTakesOverTheCustomSourcesOnIt) {
    const std::string backup = home.root.dir("media/TimeMachine");
    // The folder's name alone is not meant to decide. This file marks it as a backup, and the
    // single letter in it shows that its content need not be valid.
    std::ofstream(backup + "/backup_manifest.plist") << "x";
    const std::string disk = home.root.dir("media/Disk");
    const std::string onDisk = home.root.dir("media/Disk/Projects");
    const std::string elsewhere = home.root.dir("Elsewhere");
    AppModel& m = makeOnScreen();
    // One folder on the disk and one outside it, so the check can tell taking over from clearing
    // the list.
    m.indexing().setCustomSources({onDisk, elsewhere});

    m.addVolume(backup);
    // The alert is checked after the queue has run, as the outcome may come later than the call.
    settle();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].text, "That's a Time Machine backup");
    EXPECT_EQ(alerts.shown[0].informative, "Quorvane never indexes backups.");
    EXPECT_TRUE(Sources::allowedVolumes(defaults()).empty());

    // The second round adds a volume that is allowed already, which must neither list it twice nor
    // raise an alert.
    for (int twice = 0; twice < 2; ++twice) {
        m.addVolume(disk);
        settle();
    }
    // Projects lies on the disk and is covered by the volume now, so its own entry goes.
    EXPECT_EQ(m.indexing().customSources(), Paths{elsewhere});
    EXPECT_EQ(Sources::allowedVolumes(defaults()), Paths{disk});
    EXPECT_EQ(alerts.shown.size(), 1u);
}

// The home folder becomes ~ only where a whole path part ends, so /home/anastasia/x stays as it
// is. Below a Drive account folder the account is left out; the account folder itself shows the
// account. The match minds case, so googledrive-x is shortened as an ordinary folder under home.
TEST(ShortPath, DriveAccountsAndTheHomeFolderAreShortened) {
    const std::string cloud = "/home/ana/CloudStorage";
    const std::pair<std::string, std::string> cases[] = {
        {cloud + "/GoogleDrive-ana@studio.com/My Drive/Logos", "Drive \u203A My Drive/Logos"},
        {cloud + "/GoogleDrive-ana@studio.com", "Drive \u203A ana@studio.com"},
        {"/home/ana/Desktop/Work", "~/Desktop/Work"},
        {"/home/ana", "~"},
        {"/home/anastasia/x", "/home/anastasia/x"},
        {"/media/ana/Archive/2021", "/media/ana/Archive/2021"},
        {"/home/ana/CloudStorage/googledrive-x/a", "~/CloudStorage/googledrive-x/a"},
    };
    for (const auto& [path, shown] : cases) EXPECT_EQ(AppModel::shortPath(path, "/home/ana", cloud), shown) << path;
    // The id is a word for the reason followed by the path as it stands, slash included: tiny and
    // /p give tiny/p. The number of files has no part in it.
    EXPECT_EQ(AppModel::skippedID({.path = "/p", .reason = vitrine::Skipped::Reason::tinyImages, .files = 2}), "tiny/p");
    EXPECT_EQ(AppModel::skippedID({.path = "/Users/a/Old", .reason = vitrine::Skipped::Reason::never, .files = 0}),
              "never/Users/a/Old");
}

} // namespace
} // namespace quorvane::testing
