/*
 * Drives a GridView with synthetic mouse, key and wheel events and checks what the user would get
 * from it: the selected rows, the callbacks fired and the programs the desktop is asked to run.
 * SetUp lays twelve files out in four columns, and centre() turns a tile index into a point to
 * click. From there results come back by three routes: selections from the fixture holds the
 * reported selection changes, log holds the callback texts, and desktop() turns the child process
 * arguments into short lines. Tests that count such reports clear the record first, so that what
 * is left belongs to the step under test.
 */
#include "tests/Vitrine/Grid/GridFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>

using namespace quorvane;
using namespace quorvane::testing;
using Mode = GridLayout::Mode;

namespace {

// The centre of tile i in the view, in grid mode at 800 wide (four columns).
QPoint centre(int i) { return {12 + (i % 4) * 196 + 93, 12 + (i / 4) * 218 + 93}; }

} // namespace

// Rows are indexes into the list shown, so a file named p7.png sits at row 7 and its tile at
// column 3 of the second row (7 % 4 and 7 / 4).
class GridViewTest : public GridTest {
protected:
    // make() has to come first because grid is used right after it. The second display option is
    // off here, so a hovered single file gets no format badge unless a test turns it on.
    void SetUp() override {
        make();
        grid->setDisplay(Mode::grid, 168, false, 0, 10, {true, false, true, true});
        auto& c = grid->callbacks;
        c.onRate = [this](const Items& files, int stars) { log.push_back("rate " + std::to_string(stars) + " " + names(files)); };
        c.onAddTags = [this](const Items& files) { log.push_back("tags " + names(files)); };
        c.onFocus = [this](const vitrine::Item& file) { log.push_back("focus " + file.path); };
        show(items(0, 12));
    }
    // Keeps a copy of the list so tests can name expected files by index. The selections are
    // cleared last, after the ready work has run, so that nothing reported while loading counts in
    // a test.
    void show(Items list) {
        shown = std::move(list);
        grid->setItems(shown, {}, {});
        main.runReady();
        selections.clear();
    }
    // Joins the file names with commas in the order given, for example "p2.png,p5.png", so a log
    // line also proves the order the callback received. An empty list gives an empty string.
    static std::string names(const Items& files) {
        std::string out;
        for (const auto& f : files) out += (out.empty() ? "" : ",") + std::string(f.name());
        return out;
    }
    // Mouse events go to the viewport, whose coordinates centre() uses, while the tests send key
    // events to the view itself.
    void click(int i, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(view().viewport(), Qt::LeftButton, mods, centre(i));
    }
    // The plain first click replaces any earlier selection and the Ctrl-clicks add to it. Give
    // each row once: Ctrl toggles, so a repeated row would drop out again.
    void selectRows(std::initializer_list<int> rows) {
        bool first = true;
        for (int r : rows) {
            click(r, first ? Qt::NoModifier : Qt::ControlModifier);
            first = false;
        }
    }
    // What the desktop was asked to do, one line per child process.
    std::vector<std::string> desktop() {
        // Requests still held back by the grid must go out before the runner is read, or they
        // would be missing from the result.
        grid->flushDesktop();
        std::vector<std::string> out;
        for (const auto& argv : runner.taken()) {
            // An open request carries one path as its first argument. Any other command is taken
            // for a request to show files, whose tenth argument is the list of file URLs, so a
            // shorter command must not reach this branch.
            if (argv.front() == "xdg-open") out.push_back("open " + argv[1]);
            else out.push_back("show " + argv[9]);
        }
        return out;
    }

    Items shown;
    std::vector<std::string> log;
};

TEST_F(GridViewTest, KeysActOnTheSelection) {
    QSignalSpy previews(&view(), &GridView::previewToggled);
    // Clicked in the order 5, 2 so that the next check can tell grid order from click order.
    selectRows({5, 2});
    EXPECT_EQ(selections.back(), paths({shown[2], shown[5]})); // grid order
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* logged; // "" for nothing
    };
    // Digits 0 to 5 are ratings, with or without the keypad modifier, so 6 is the first digit that
    // does nothing. Ctrl and Alt turn a digit into something other than a rating, while Shift
    // makes no difference to T. F reports one file, the first selected, even though two are.
    const Case cases[] = {
        {Qt::Key_3, Qt::NoModifier, "rate 3 p2.png,p5.png"},
        {Qt::Key_0, Qt::NoModifier, "rate 0 p2.png,p5.png"},
        {Qt::Key_1, Qt::KeypadModifier, "rate 1 p2.png,p5.png"},
        {Qt::Key_6, Qt::NoModifier, ""},
        {Qt::Key_1, Qt::ControlModifier, ""},
        {Qt::Key_1, Qt::AltModifier, ""},
        {Qt::Key_T, Qt::NoModifier, "tags p2.png,p5.png"},
        {Qt::Key_T, Qt::ShiftModifier, "tags p2.png,p5.png"},
        {Qt::Key_F, Qt::NoModifier, "focus /pics/p2.png"},
    };
    // The log is emptied for each key, so a key that should do nothing is proved by an empty log
    // and not by a leftover line.
    for (const Case& c : cases) {
        log.clear();
        QTest::keyClick(&view(), c.key, c.mods);
        EXPECT_EQ(log, *c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{}) << c.logged;
    }
    // None of the keys so far, handled or not, may have moved or reduced the selection.
    EXPECT_EQ(view().selectedRows(), (std::vector<std::size_t>{2, 5}));

    // Return, Enter, Ctrl+O and Ctrl+Down open; Ctrl+Alt+O does not.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> opening[] = {
        {Qt::Key_Return, Qt::NoModifier},   {Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier},
        {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_O, Qt::ControlModifier},
        {Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier}, {Qt::Key_Down, Qt::ControlModifier},
    };
    for (const auto& [key, mods] : opening) QTest::keyClick(&view(), key, mods);
    QTest::keyClick(&view(), Qt::Key_O, Qt::ControlModifier | Qt::AltModifier);
    std::vector<std::string> opened;
    // Six key presses open two files each, twelve lines in all. Had Ctrl+Alt+O opened them too,
    // there would be fourteen.
    for (int i = 0; i < 6; ++i) opened.insert(opened.end(), {"open /pics/p2.png", "open /pics/p5.png"});
    EXPECT_EQ(desktop(), opened);

    // Space whatever the modifiers.
    QTest::keyClick(&view(), Qt::Key_Space, Qt::NoModifier);
    QTest::keyClick(&view(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(previews.count(), 2);

    // Nothing selected: digits and letters are the view's own.
    grid->deselectAll();
    log.clear();
    QTest::keyClick(&view(), Qt::Key_3);
    QTest::keyClick(&view(), Qt::Key_F);
    EXPECT_TRUE(log.empty());
}

TEST_F(GridViewTest, ArrowsMoveAndShiftExtendsInGridOrder) {
    click(5);
    QTest::keyClick(&view(), Qt::Key_Down);
    EXPECT_EQ(view().selectedRows(), (std::vector<std::size_t>{9}));
    // Down went from 5 to 9, one row of four further. Row 9 is now the fixed end: Shift+Left moves
    // the other end to 8 and Shift+Up moves it to 4, which leaves 4 to 9 selected.
    QTest::keyClick(&view(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&view(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(view().selectedRows(), (std::vector<std::size_t>{4, 5, 6, 7, 8, 9}));
    // A Shift-click selects the run of files between, not the rectangle.
    click(1);
    // Tiles 1 and 6 are the corners of a rectangle holding only 1, 2, 5 and 6. The run adds 3 and
    // 4, which lie outside it.
    click(6, Qt::ShiftModifier);
    EXPECT_EQ(view().selectedRows(), (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));
    click(9, Qt::ControlModifier);
    EXPECT_EQ(view().selectedRows(), (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 9}));
    EXPECT_EQ(selections.back().size(), 7u);
}

TEST_F(GridViewTest, ARubberBandSelectsTheTilesItTouches) {
    QWidget* port = view().viewport();
    // Builds the events by hand so the left button stays down between moves. Following Qt's
    // convention, a move names no button of its own but lists the held one, and a release lists
    // none.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, port->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(port, &e);
    };
    send(QEvent::MouseButtonPress, {4, 4}, Qt::LeftButton); // the margin above the first row
    send(QEvent::MouseMove, {60, 60}, Qt::LeftButton);
    send(QEvent::MouseMove, {300, 300}, Qt::LeftButton);
    // Checked before the release, so the selection has to follow the band while it is dragged. At
    // 300, 300 the band has passed the left edge of column 1 (208) but not of column 2 (404), and
    // the top of row 1 (230) but not of row 2 (448).
    EXPECT_EQ(view().selectedRows(), (std::vector<std::size_t>{0, 1, 4, 5}));
    send(QEvent::MouseButtonRelease, {300, 300}, Qt::NoButton);
    EXPECT_EQ(selections.back(), paths({shown[0], shown[1], shown[4], shown[5]}));
    // A click on empty space clears the selection.
    QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, {4, 300});
    EXPECT_TRUE(view().selectedRows().empty());
}

TEST_F(GridViewTest, HoverFollowsThePointer) {
    // Turns the second option on, which the single file's "PNG" badge below depends on.
    grid->setDisplay(Mode::grid, 168, false, 0, 10, {true, true, true, true});
    paint();
    QTest::mouseMove(view().viewport(), centre(3));
    // The view's index and the tile's own flag are separate state and must change together, both
    // on entering a tile and on leaving for the left margin.
    EXPECT_EQ(view().hovered(), 3u);
    EXPECT_TRUE(grid->tile(3).hovering);
    EXPECT_EQ(badgeText(grid->tile(3)), "PNG");
    QTest::mouseMove(view().viewport(), {4, 300});
    EXPECT_FALSE(view().hovered());
    EXPECT_FALSE(grid->tile(3).hovering);
}

TEST_F(GridViewTest, TheWheelScrollsAndTheThinBarShowsWhileItDoes) {
    // A hundred files make 25 rows instead of three, so there is something to scroll.
    show(items(0, 100));
    // An angle of -120 is one wheel notch towards the user, which scrolls down. The pixel delta is
    // left empty.
    QWheelEvent wheel({400, 300}, view().viewport()->mapToGlobal(QPoint(400, 300)), {}, {0, -120}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view().viewport(), &wheel);
    EXPECT_GT(view().verticalScrollBar()->value(), 0);
    const auto bars = view().findChildren<QScrollBar*>();
    // Looks for a second scroll bar among the view's children: visible, and at the same value as
    // the view's own bar.
    EXPECT_TRUE(std::ranges::any_of(bars, [&](QScrollBar* b) {
        return b != view().verticalScrollBar() && b->isVisible() && b->value() == view().verticalScrollBar()->value();
    }));
    EXPECT_EQ(view().viewport()->width(), 800); // the bar lies over the tiles
}

// The file reported is the first of the selection in grid order, not the one under the pointer: 6
// is double-clicked but 2 is focused. Ctrl is held so that both stay selected.
TEST_F(GridViewTest, DoubleClickFocusesTheFirstSelectedFile) {
    click(6);
    QTest::mouseClick(view().viewport(), Qt::LeftButton, Qt::ControlModifier, centre(2));
    QTest::mouseDClick(view().viewport(), Qt::LeftButton, Qt::ControlModifier, centre(6));
    // The two clicks toggled 6 off and on again: 2 and 6 stay, 2 comes first.
    EXPECT_EQ(view().selectedRows(), (std::vector<std::size_t>{2, 6}));
    EXPECT_EQ(log, (std::vector<std::string>{"focus /pics/p2.png"}));
}

TEST_F(GridViewTest, OpenOpensLocalFilesOnlyAndAtMostTwenty) {
    Items list = items(0, 30);
    list[1].cloud = list[2].cloud = true;
    list[3].cloud = true; // online-only when indexed, downloaded since
    // The state at the time of opening decides, not the cloud flag in the list: file 3 has the
    // flag but is not listed here, so it counts as local and 28 of 30 remain.
    cloud.dataless = {list[1].path, list[2].path};
    grid->setItems(list, {}, {});
    view().selectAll();
    ASSERT_EQ(view().selectedItems().size(), 30u);
    EXPECT_EQ(view().localSelection().size(), 28u);
    view().openSelected();
    std::vector<std::string> want;
    for (const auto& it : view().localSelection()) {
        // The limit applies after online-only files are left out. The twenty are 0 and then 3 to
        // 21, which is why p21 comes last.
        if (want.size() < 20) want.push_back("open " + it.path);
    }
    EXPECT_EQ(desktop(), want);
    EXPECT_EQ(want.back(), "open /pics/p21.png");

    // Only online-only files: Return shows them instead.
    grid->select(list[1].path, false);
    // Adds the second online-only file to the first, leaving no local file in the selection.
    QTest::mouseClick(view().viewport(), Qt::LeftButton, Qt::ControlModifier, centre(2));
    QTest::keyClick(&view(), Qt::Key_Return);
    // Both files go into a single request as one list, unlike opening, which starts one process
    // per file.
    EXPECT_EQ(desktop().back(), "show ['file:///pics/p1.png', 'file:///pics/p2.png']");
}

TEST_F(GridViewTest, ShowingInTheFileManagerTakesAtMostFifty) {
    grid->setItems(items(0, 60), {}, {});
    view().selectAll();
    view().revealSelected();
    const auto asked = desktop();
    ASSERT_EQ(asked.size(), 1u);
    // Sixty files are selected and the request ends with the fiftieth, p49. The closing quote in
    // the text makes sure the whole URL was written.
    EXPECT_NE(asked[0].find("file:///pics/p49.png'"), std::string::npos);
    EXPECT_EQ(asked[0].find("p50.png"), std::string::npos);
}

TEST_F(GridViewTest, ContextMenuSelectsTheClickedTileAndTellsTheOwner) {
    selectRows({1, 2, 3});
    // Cleared here and not again, so the single entry expected further down also proves that a
    // menu on an already selected tile reports no change.
    selections.clear();
    // On a selected tile: the three stay.
    auto menu = view().contextMenuAt(centre(2));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(view().selectedRows(), (std::vector<std::size_t>{1, 2, 3}));
    // Actions are picked by position, separators included if there are any, so adding or moving a
    // menu entry shifts the indexes used in these tests.
    EXPECT_EQ(menu->actions()[3]->text(), "Copy 3 Paths");
    menu->actions()[3]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/pics/p1.png\n/pics/p2.png\n/pics/p3.png");

    // On another tile: it alone, told like any other selection change.
    QTest::mousePress(view().viewport(), Qt::RightButton, Qt::NoModifier, centre(7));
    QTest::mouseRelease(view().viewport(), Qt::RightButton, Qt::NoModifier, centre(7));
    EXPECT_EQ(view().selectedRows(), (std::vector<std::size_t>{1, 2, 3})); // the press alone changes nothing
    // The selection moves when the menu is asked for, and before the menu is built, since its text
    // already speaks of one path.
    menu = view().contextMenuAt(centre(7));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(view().selectedRows(), (std::vector<std::size_t>{7}));
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections.back(), std::vector<std::string>{"/pics/p7.png"});
    EXPECT_EQ(menu->actions()[3]->text(), "Copy Path");
    menu->actions()[3]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/pics/p7.png");

    // Empty space: the menu of the selection, or none without one.
    EXPECT_NE(view().contextMenuAt({4, 300}), nullptr);
    // Until now tile 7 was still selected, which is why empty space gave a menu.
    grid->deselectAll();
    EXPECT_EQ(view().contextMenuAt({4, 300}), nullptr);
}

TEST_F(GridViewTest, TheMenuOfAnOnlineOnlyFileShowsItInsteadOfOpening) {
    Items list = items(0, 4);
    list[2].cloud = true;
    cloud.dataless = {list[2].path};
    std::vector<std::string> similar;
    grid->callbacks.onFindSimilar = [&](const vitrine::Item& it) { similar.push_back(it.path); };
    grid->setItems(list, {}, {});
    // Nothing is selected beforehand; asking for the menu selects the file it then acts on.
    auto menu = view().contextMenuAt(centre(2));
    ASSERT_NE(menu, nullptr);
    QAction* open = menu->actions()[0];
    EXPECT_EQ(open->text(), "Open (online-only: show it in the file manager instead)");
    EXPECT_FALSE(open->isEnabled());
    EXPECT_EQ(menu->actions()[2]->text(), "Show in File Manager");
    menu->actions()[2]->trigger();
    menu->actions()[4]->trigger(); // Find Similar
    // Exactly one request, from the Show action. The Open entry only explains itself and stays
    // disabled.
    EXPECT_EQ(desktop(), (std::vector<std::string>{"show ['file:///pics/p2.png']"}));
    EXPECT_EQ(similar, (std::vector<std::string>{list[2].path}));
}
