// The menu bar's commands: their titles, shortcuts and enabled states, and
// what is absent until the view it would open exists.
#include "Vitrine/Shell/Menus.h"
#include "Vitrine/Platform/Shortcuts.h"
#include "tests/Vitrine/Shell/WindowFixture.h"

#include <QMenu>
#include <QMenuBar>

namespace quorvane::testing {
namespace {

// Lists one menu's own entries in order. Separators have no title worth comparing, and submenus
// are not entered.
QStringList titles(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) out << a->text();
    return out;
}

// Starts at medium, so one step up reaches one end and two steps down reach the other.
TEST_F(WindowTest, TileSizesStepOneAtATimeAndTheEndsAreDisabled) {
    Menus& menus = makeWindow().menus();
    QAction* larger = menus.action("Larger Tiles");
    QAction* smaller = menus.action("Smaller Tiles");
    ASSERT_TRUE(larger && smaller);
    EXPECT_EQ(larger->shortcut(), shortcuts::largerTiles());
    EXPECT_EQ(smaller->shortcut(), shortcuts::smallerTiles());

    ASSERT_EQ(m().display().tileScale(), TileScale::medium);
    EXPECT_TRUE(larger->isEnabled() && smaller->isEnabled());
    larger->trigger();
    settleViews();
    EXPECT_EQ(m().display().tileScale(), TileScale::large);
    // Needs the settleViews() above, since the enabled state is checked once the menus have caught
    // up with the model.
    EXPECT_FALSE(larger->isEnabled());
    larger->trigger(); // disabled: nothing
    EXPECT_EQ(m().display().tileScale(), TileScale::large);

    // Two steps from large: the first gives medium, the second small.
    smaller->trigger();
    smaller->trigger();
    settleViews();
    EXPECT_EQ(m().display().tileScale(), TileScale::small);
    EXPECT_FALSE(smaller->isEnabled());
    EXPECT_TRUE(larger->isEnabled());
    // The size is saved as a word, so renaming it would lose what users have stored.
    EXPECT_EQ(defaults().stringValue("tileScale"), "small");
}

TEST_F(WindowTest, OnlyTheFirstNineWorkspacesHaveNumberShortcutsAndChoosingTheCurrentKeepsIt) {
    std::vector<vitrine::Workspace> list;
    for (int i = 1; i <= 10; ++i) {
        // Copies a workspace the model already has, so that only the id and the name differ.
        // front() needs that list not to be empty.
        vitrine::Workspace w = m().scope().spaces().list().front();
        w.id = "w" + std::to_string(i);
        w.name = "Space & " + std::to_string(i);
        list.push_back(w);
    }
    // Done before the window is made, so the menus start out with all ten and w1 as the current
    // one.
    m().scope().setSpaces(vitrine::Workspaces(list, "w1"));
    Menus& menus = makeWindow().menus();

    const std::vector<QAction*>& toggles = menus.workspaceActions();
    ASSERT_EQ(toggles.size(), 10u);
    // Actions count from 0 and shortcuts from 1: toggles[0] has shortcut 1 and toggles[8] has
    // shortcut 9. The tenth gets none.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(toggles[i]->shortcut(), shortcuts::workspace(i + 1)) << i;
    EXPECT_TRUE(toggles[9]->shortcut().isEmpty());
    // Qt reads a single & in an action's text as the mark for a mnemonic, so the name's own & has
    // to be doubled.
    EXPECT_EQ(toggles[0]->text(), "Space && 1"); // a name, never a mnemonic
    EXPECT_TRUE(toggles[0]->isChecked());

    // Triggering a checkable action that is on would normally switch it off. The menu has to leave
    // the current workspace checked even though the model did not change.
    toggles[0]->trigger();
    settleViews();
    EXPECT_EQ(m().scope().spaces().currentID(), "w1");
    EXPECT_TRUE(toggles[0]->isChecked());

    toggles[3]->trigger();
    settleViews();
    EXPECT_EQ(m().scope().spaces().currentID(), "w4");
    EXPECT_TRUE(toggles[3]->isChecked());
    EXPECT_FALSE(toggles[0]->isChecked());
}

TEST_F(WindowTest, SidebarAndDetailsTitlesFollowTheStateAndTheKeysToggleThem) {
    // Starts with the details hidden, so the title begins as "Show Details" and the first key
    // press turns them on.
    m().display().setShowInspector(false);
    MainWindow& w = makeWindow({.inspector = stand("inspector")});
    // Shortcuts reach only an active window, so the test waits for that before it sends any keys.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Menus& menus = w.menus();
    EXPECT_TRUE(menus.action("Show Details"));
    EXPECT_TRUE(menus.action("Hide Sidebar"));

    QTest::keySequence(&w, shortcuts::details());
    settleViews();
    EXPECT_TRUE(m().display().showInspector());
    EXPECT_EQ(defaults().boolValue("showInspector"), true);
    EXPECT_TRUE(menus.action("Hide Details"));
    // It is one command whose title changes, so looking it up by the old title must find nothing.
    EXPECT_FALSE(menus.action("Show Details"));

    QTest::keySequence(&w, shortcuts::sidebar());
    settleViews();
    EXPECT_FALSE(m().display().showSidebar());
    EXPECT_EQ(defaults().boolValue("showSidebar"), false);
    EXPECT_TRUE(menus.action("Show Sidebar"));
}

TEST_F(WindowTest, CommandsForViewsNotThereAreAbsentNotDead) {
    // This window is given no views at all, so the commands that would open one have no target.
    Menus& bare = makeWindow().menus();
    QStringList all;
    for (QAction* top : bare.bar()->actions()) all << titles(top->menu());
    // Both details titles are listed because which one would appear depends on the state; checking
    // one alone could miss the command.
    for (const char* absent : {"Check for Updates…", "Pop Out to Mini Panel", "Go to…", "Find…", "Show Filters",
                               "Workspace Settings…", "Show Details", "Hide Details"})
        EXPECT_FALSE(all.contains(absent)) << absent;
    for (const char* present : {"Re-index", "Clear Filters", "Larger Tiles", "Enter Full Screen", "Quit Quorvane"})
        EXPECT_TRUE(all.contains(present)) << present;
    // Closes the first window before the second is made. The reference bare is dead from here on.
    window.reset();

    MainWindow& w = makeWindow({.dropMenus = {{AppModel::DropMenu::filters, stand("filters")}},
                                .workspaceDialog = stand("dialog"),
                                .palette = stand("palette")});
    QAction* filters = w.menus().action("Show Filters");
    ASSERT_TRUE(filters);
    EXPECT_EQ(filters->shortcut(), shortcuts::filters());
    filters->trigger();
    settleViews();
    EXPECT_EQ(m().navigation().menu(), AppModel::DropMenu::filters);
    // The title has changed with the state, so the action is looked up again by its new name.
    EXPECT_TRUE(w.menus().action("Hide Filters"));
    w.menus().action("Hide Filters")->trigger();
    EXPECT_FALSE(m().navigation().menu());

    QAction* goTo = w.menus().action("Go to…");
    ASSERT_TRUE(goTo);
    EXPECT_EQ(goTo->shortcut(), shortcuts::palette());
    goTo->trigger();
    EXPECT_TRUE(m().navigation().paletteOpen());
    // The same action closes the palette again, so it toggles rather than only opening.
    goTo->trigger();
    EXPECT_FALSE(m().navigation().paletteOpen());

    w.menus().action("Workspace Settings…")->trigger();
    EXPECT_EQ(m().navigation().editingWorkspace(), m().scope().spaces().currentID());
}

TEST_F(WindowTest, TheLibraryCommandsActOnTheModel) {
    Menus& menus = makeWindow().menus();
    EXPECT_EQ(menus.action("Re-index")->shortcut(), shortcuts::reindex());
    // Sets a filter first, or "Clear Filters" would have nothing to show for itself.
    m().filters().setKinds({vitrine::Kind::image});
    menus.action("Clear Filters")->trigger();
    EXPECT_TRUE(m().filters().kinds().empty());
    menus.action("Re-index")->trigger();
    // Checks only that indexing has started; the test does not wait for it to end.
    EXPECT_TRUE(m().indexing().running());
}

TEST_F(WindowTest, AltAloneShowsTheBarAtTheTopAndHidesItAgain) {
    MainWindow& w = makeWindow();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QMenuBar* bar = w.menus().bar();
    // A native bar is drawn by the system outside the window, so the visibility and geometry
    // checks below would mean nothing for one.
    ASSERT_FALSE(bar->isNativeMenuBar());
    EXPECT_FALSE(bar->isVisible());
    // One full tap of Alt. The release carries no modifiers, as Alt is no longer held by then, so
    // the window has to know the key from the event itself.
    const auto alt = [&](Qt::KeyboardModifiers held) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, held);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
        QApplication::sendEvent(&w, &press);
        QApplication::sendEvent(&w, &release);
    };
    alt(Qt::AltModifier);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(bar->width(), w.width());
    alt(Qt::AltModifier);
    EXPECT_FALSE(bar->isVisible());

    // Alt as part of a shortcut shows nothing.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    // Another key between the press and the release makes Alt part of a shortcut. The release
    // looks the same as in a plain tap, so the window must remember what came before it.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_I, Qt::AltModifier | Qt::ControlModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    for (QKeyEvent* e : {&press, &other, &release}) QApplication::sendEvent(&w, e);
    EXPECT_FALSE(bar->isVisible());
}

} // namespace
} // namespace quorvane::testing
