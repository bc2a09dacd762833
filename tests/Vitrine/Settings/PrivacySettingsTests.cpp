/*
 * Checks the Personal settings tab against the scope part of the model: the starting switches, the
 * sections that come and go with their lists, and folders added through a picker. The picker is a
 * fake whose answer is set before each click and which records what it was asked. Model changes
 * need turn() before the tab shows them, while clicks reach the model at once.
 */
#include "Vitrine/Settings/PrivacySettings.h"

#include "tests/Vitrine/Settings/SettingsFixture.h"

namespace quorvane::testing {
namespace {

TEST_F(SettingsTest, PersonalTabStartsFromTheDefaultsAndShowsFilesOnlyWhenThereAreSome) {
    AppModel& m = makeOnScreen();
    PrivacySettings tab(m);
    EXPECT_FALSE(tab.switchRow("Phone and camera photos")->isOn());
    EXPECT_FALSE(tab.switchRow("Photos of babies and children")->isOn());
    EXPECT_FALSE(tab.switchRow("Folders with personal names")->isOn());
    EXPECT_TRUE(tab.switchRow("Google Shared drives are never personal")->isOn());
    // Kept in a variable because its detail text is built from a fixed explanation followed by a
    // running count, and both ends are checked.
    SwitchRow* content = tab.switchRow("Search what's in the picture");
    EXPECT_TRUE(content->isOn());
    EXPECT_TRUE(content->detail().startsWith("Type what you're after (\"dog on a beach\", \"red logo\", \"invoice\")"));
    EXPECT_TRUE(content->detail().endsWith(" 0 files read so far."));
    EXPECT_TRUE(section(tab.form(), "Personal includes")->footer().startsWith("0 files count as personal."));
    EXPECT_FALSE(section(tab.form(), "Personal files"));
    const QStringList all = notes(&tab.form());
    // Which note is right depends on whether this build has the detection model, so the expected
    // text is chosen by asking the model.
    EXPECT_TRUE(all.contains(m.nsfwReady() ? "Hiding not-safe-for-work images is set for each workspace, in Workspace "
                                             "settings. Images are checked on this computer; skin, swimwear and "
                                             "fashion work stay visible."
                                           : "The detection model for not-safe-for-work images is missing from this "
                                             "build."));
    EXPECT_TRUE(all.contains("Nothing leaves this computer."));

    // The repeated path tests removal: one click on the first row takes both copies of /p/a.jpg
    // and leaves only /p/b.jpg.
    m.scope().setPrivateFiles({"/p/a.jpg", "/p/b.jpg", "/p/a.jpg"});
    turn();
    FormSection* files = section(tab.form(), "Personal files");
    ASSERT_TRUE(files);
    inside<FolderRow>(files).front()->removeButton()->click();
    EXPECT_EQ(m.scope().privateFiles(), Paths{"/p/b.jpg"});
    // Emptying the list must take the whole section away again, not leave an empty one.
    m.scope().setPrivateFiles({});
    turn();
    EXPECT_FALSE(section(tab.form(), "Personal files"));

    tab.switchRow("Phone and camera photos")->toggle()->click();
    EXPECT_TRUE(m.scope().homeCamera());
    // The switch has to reach the stored defaults as well as the running model.
    EXPECT_EQ(defaults().boolValue("homeCamera"), true);
}

TEST_F(SettingsTest, ChosenFoldersJoinTheirListInOrderSkippingThoseListed) {
    AppModel& m = makeOnScreen();
    m.scope().setPrivateFolders({"/a"});
    PrivacySettings tab(m);
    // /a is already listed, so it keeps its place and only /b and /c are appended, in the order
    // picked.
    picker.answer = Paths{"/b", "/a", "/c"};
    button(section(tab.form(), "Personal folders"), "Add Folder…")->click();
    EXPECT_EQ(picker.asked.back().first, "Add to Personal");
    EXPECT_EQ(m.scope().privateFolders(), (Paths{"/a", "/b", "/c"}));

    // The same folder twice in one pick: the second copy must be skipped because the first has
    // just joined the list.
    picker.answer = Paths{"/w", "/w"};
    button(section(tab.form(), "Never personal"), "Add Work Folder…")->click();
    EXPECT_EQ(picker.asked.back().first, "Add to Work");
    EXPECT_EQ(m.scope().workFolders(), Paths{"/w"});

    // Cancelling changes nothing.
    picker.answer.reset();
    // An empty answer stands for a cancelled dialog. The callback must not run at all, not even
    // with an empty list, so reaching it is a failure.
    m.chooseFolders("Add to Work", [&](const Paths&) { ADD_FAILURE() << "a cancelled pick chose folders"; });
    EXPECT_EQ(m.scope().workFolders(), Paths{"/w"});
}

} // namespace
} // namespace quorvane::testing
