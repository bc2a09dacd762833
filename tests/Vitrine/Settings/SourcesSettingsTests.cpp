/*
 * Drives the sources tab three ways: its static helpers on plain lists, a row's switch against the
 * scope model and the stored defaults, and the drive look-up against a folder of made-up volumes.
 * The tests that build the tab call turn() before they read rows or drives again. Look-up answers
 * are also handed in directly, with their numbers, to fix the order in which they end.
 */
#include "Vitrine/Settings/SourcesSettings.h"

#include "tests/Vitrine/Settings/SettingsFixture.h"

#include <unistd.h>

namespace quorvane::testing {
namespace {

TEST_F(SettingsTest, SourceRowsLeaveTheUsersOwnFoldersToTheirSection) {
    const SourceList all{{.path = "/home/me/Desktop", .label = "Desktop", .kind = "local", .online = true, .count = 1234},
                         {.path = "/srv/work", .label = "work", .kind = "custom", .online = true, .count = 3},
                         {.path = "/media/me/Disk", .label = "Disk", .kind = "volume", .online = false, .count = 7}};
    // The folder named in the second argument drops out and the rest keep their order, so Disk
    // moves from index 2 to 1. Being offline doesn't remove it.
    const SourceList own = SourcesSettings::ownSources(all, {"/srv/work"});
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[1].path, "/media/me/Disk");
    EXPECT_EQ(SourcesSettings::subtitle(all[0]), "1,234 files · /home/me/Desktop");
    // An offline source says so in place of its count; the 7 isn't shown.
    EXPECT_EQ(SourcesSettings::subtitle(all[2]), "Not connected · /media/me/Disk");
}

TEST_F(SettingsTest, SwitchingASourceOffAndOnLeavesTheSetAsItWas) {
    makeOnScreen();
    startSettled();
    SourcesSettings tab(*model, {home.root.dir("no-volumes")});
    turn();
    const std::string desktop = home.desktop();
    SwitchRow* row = tab.sourceRow(desktop);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isOn());
    EXPECT_EQ(row->title(), "Desktop");
    row->toggle()->click();
    EXPECT_EQ(model->scope().disabledRoots(), PathSet{desktop});
    // The switch reaches the stored defaults within the click, before any turn().
    EXPECT_EQ(defaults().stringList("disabledRoots"), Paths{desktop});
    turn();
    // The row is asked for again, so the test doesn't rely on the old pointer outliving a refresh.
    tab.sourceRow(desktop)->toggle()->click();
    EXPECT_TRUE(model->scope().disabledRoots().empty());
    EXPECT_EQ(defaults().stringList("disabledRoots"), Paths{});
    EXPECT_TRUE(notes(section(tab.form(), "Added by you")).contains("None yet."));
}

TEST_F(SettingsTest, DrivesToAddLeaveOutLinksHiddenAndBackupNamesAndTheNewestLookUpWins) {
    makeOnScreen();
    const std::string volumes = home.root.dir("volumes");
    for (const char* name : {"Disk", "Share", ".hidden", "GoogleDrive", "com.apple.TimeMachine.localsnapshots",
                             "Backup"})
        home.root.dir(std::string("volumes/") + name);
    ASSERT_EQ(::symlink((volumes + "/Disk").c_str(), (volumes + "/Link").c_str()), 0);
    vitrine::Sources::setAllowedVolumes({volumes + "/Share"}, defaults());

    SourcesSettings tab(*model, {volumes});
    EXPECT_TRUE(notes(section(tab.form(), "Other drives and network shares")).contains("None connected."));
    tab.findDrives();
    turn();
    // Share is missing because it was already allowed above; what is left comes sorted by path.
    EXPECT_EQ(tab.drives(), (Paths{volumes + "/Backup", volumes + "/Disk"}));
    FormSection* others = section(tab.form(), "Other drives and network shares");
    EXPECT_TRUE(notes(others).contains("Disk"));
    EXPECT_TRUE(button(others, "Add to Library"));

    // A mount change looks again.
    home.root.dir("volumes/Card");
    model->volumesChanged();
    turn();
    EXPECT_EQ(tab.drives(), (Paths{volumes + "/Backup", volumes + "/Card", volumes + "/Disk"}));

    // An older look-up's answer that ends last is dropped.
    const std::int64_t newest = tab.lookups() + 2;
    tab.lookupEnded(newest, {volumes + "/Card"});
    tab.lookupEnded(newest - 1, {volumes + "/Disk"});
    EXPECT_EQ(tab.drives(), Paths{volumes + "/Card"});
}

} // namespace
} // namespace quorvane::testing
