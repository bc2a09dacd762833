/*
 * Checks the Library settings tab in both directions: model changes must reach its folder lists,
 * and its controls must write to the model and the stored defaults. Refreshes are coalesced, so
 * after a model change the tests call turn() before reading the tab again. Writes from a click are
 * checked straight away, without that wait.
 */
#include "Vitrine/Settings/LibrarySettings.h"

#include "tests/Vitrine/Settings/SettingsFixture.h"

namespace quorvane::testing {
namespace {

using Reason = vitrine::Skipped::Reason;

TEST_F(SettingsTest, BadgesCountTheFoldersOfEachReasonAlone) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // 1,234 entries share one path and each still counts, so the badge counts entries rather than
    // distinct paths.
    SkippedList many(1234, {.path = "/p", .reason = Reason::tinyImages, .files = 1});
    many.push_back({.path = "/c", .reason = Reason::codeProject, .files = 0});
    many.push_back({.path = "/n", .reason = Reason::never, .files = 9});
    // A reason with no entries gives an empty text instead of a zero, which is what keeps its
    // badge hidden.
    EXPECT_EQ(LibrarySettings::count({}, Reason::codeProject), "");
    // The code entry has 0 files and still counts as one folder; the file numbers play no part.
    EXPECT_EQ(LibrarySettings::count(many, Reason::codeProject), "1 folders");
    EXPECT_EQ(LibrarySettings::count(many, Reason::tinyImages), "1,234 folders");
    EXPECT_EQ(LibrarySettings::count(many, Reason::appParts), "");
}

TEST_F(SettingsTest, LibraryTabListsFoldersAndWritesEachControlBack) {
    AppModel& m = makeOnScreen();
    LibrarySettings tab(m, defaults());
    FormSection* never = section(tab.form(), "Never index");
    ASSERT_TRUE(never);
    EXPECT_TRUE(notes(never).contains(
        "No folders. Right-click a file and choose Never Index This Folder, or add one here."));
    // This section exists only while its list has entries, unlike Never index, which stays and
    // shows a note when empty.
    EXPECT_FALSE(section(tab.form(), "Always index (rules off inside these folders)"));
    for (SwitchRow* row : tab.switches()) EXPECT_TRUE(row->badge().isEmpty());

    m.indexing().setNeverIndex({"/a", "/b", "/a"});
    m.indexing().setAlwaysIndex({"/k"});
    turn();
    // Looked up again after the refresh instead of trusting the pointer from before it, since a
    // refresh may replace the section.
    never = section(tab.form(), "Never index");
    // A path listed twice is shown twice, in the order of the model's list.
    EXPECT_EQ(folderRows(never), (Paths{"/a", "/b", "/a"}));
    EXPECT_FALSE(notes(never).contains(
        "No folders. Right-click a file and choose Never Index This Folder, or add one here."));
    FormSection* always = section(tab.form(), "Always index (rules off inside these folders)");
    ASSERT_TRUE(always);
    EXPECT_EQ(folderRows(always), Paths{"/k"});

    // Removing a row takes every copy of its path.
    FolderRow* first = inside<FolderRow>(never).front();
    EXPECT_EQ(first->toolTip(), plainToolTip("/a"));
    EXPECT_EQ(first->removeButton()->toolTip(), plainToolTip("Remove from this list"));
    first->removeButton()->click();
    EXPECT_EQ(m.indexing().neverIndex(), Paths{"/b"});
    turn();
    EXPECT_EQ(folderRows(section(tab.form(), "Never index")), Paths{"/b"});

    // The appearance segments and the switches.
    QStringList segments;
    for (QAbstractButton* b : tab.appearanceButtons()) segments.push_back(b->text());
    EXPECT_EQ(segments, (QStringList{"System", "Light", "Dark"}));
    tab.appearanceButtons()[2]->click();
    EXPECT_EQ(m.display().appearance(), Appearance::dark);
    // The choice must also be applied, not just stored in the model.
    EXPECT_EQ(applied.back(), Appearance::dark);

    ASSERT_EQ(tab.switches().size(), 5u);
    EXPECT_TRUE(tab.switches()[0]->isOn()); // leave out code: on when never stored
    tab.switches()[0]->toggle()->click();
    EXPECT_FALSE(m.indexing().leaveOutCode());
    // A missing key would read as true here, so false shows that the click stored a value.
    EXPECT_FALSE(defaults().boolValue("leaveOutCode").value_or(true));

    // "Free up space after previewing" reads on without a key and writes the key itself.
    SwitchRow* freeUp = tab.switches()[4];
    EXPECT_EQ(freeUp->title(), "Free up space after previewing");
    EXPECT_TRUE(freeUp->isOn());
    freeUp->toggle()->click();
    // An absent value does not equal false, so this passes only when the key was written.
    EXPECT_EQ(defaults().boolValue("freeUpAfterPreview"), false);
}

} // namespace
} // namespace quorvane::testing
