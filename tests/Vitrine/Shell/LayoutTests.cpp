// The main window's columns and how they give way, the two dividers, and
// the overlays laid over everything while their model flag holds.
#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Widgets/EscapeCloses.h"
#include "Vitrine/Shell/FileColumn.h"
#include "Vitrine/Shell/FolderColumn.h"
#include "Vitrine/Shell/Sidebar.h"
#include "tests/Vitrine/Shell/WindowFixture.h"

#include <QDialog>
#include <QTimer>

#include "Vitrine/Widgets/Motion.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>

#include <functional>

namespace quorvane::testing {
namespace {

using Menu = AppModel::DropMenu;

// Shares one starting layout and one way to drag, so the tests' sums all begin from the same
// numbers.
class LayoutTest : public WindowTest {
protected:
    // Sidebar 260, details 304, and a folder with subfolders chosen.
    Columns& everythingWanted(double width, WindowViews parts = {}) {
        // Set whatever the caller passed, because these tests count on a details column. The two
        // width checks below pin the stored values that the tests calculate with.
        parts.inspector = stand("inspector");
        ModelProbe::setFolderTree(m(), studioTree());
        m().filters().setFolder("/w/Studio/Clients");
        EXPECT_EQ(m().display().sidebarWidth(), 260);
        EXPECT_EQ(m().display().detailsWidth(), 304);
        return makeContent(std::move(parts), QSize(static_cast<int>(width), 700)).columns();
    }

    // A drag of the divider's strip by `dx` points.
    static void drag(ColumnDivider& divider, double dx) {
        // The move comes in two steps, both measured from the press. For dx = 30 they are 15 and
        // 30, so a divider that added up the steps would end at 45 instead of 30.
        QWidget* strip = divider.strip();
        const QPointF at(4, 100);
        mouse(strip, QEvent::MouseButtonPress, at);
        mouse(strip, QEvent::MouseMove, at + QPointF(dx / 2, 0));
        mouse(strip, QEvent::MouseMove, at + QPointF(dx, 0));
        mouse(strip, QEvent::MouseButtonRelease, at + QPointF(dx, 0));
    }
};

TEST_F(LayoutTest, At800WideTheFolderColumnGoesAndTheOthersShrinkToTheirMinimum) {
    Columns& c = everythingWanted(800);
    // The shares are 200 + 0 + 240, which leaves 800 - 440 = 360 for the files. The sidebar and
    // details views are each one point narrower than their share.
    EXPECT_EQ(c.shown(), (vitrine::ColumnLayout{200, 0, 240}));
    EXPECT_EQ(c.librarySidebar().width(), 199);
    EXPECT_FALSE(c.folderColumn().isVisible());
    EXPECT_EQ(c.fileColumn().width(), 360);
    EXPECT_EQ(c.details().width(), 239);
    EXPECT_EQ(c.details().objectName(), "inspector");

    // With room again the stored 260 and 304 come back, so the squeeze changed only what is shown.
    // The three side columns take 816 of the 1400.
    content->resize(1400, 700);
    settleViews();
    EXPECT_EQ(c.shown(), (vitrine::ColumnLayout{260, 252, 304}));
    EXPECT_TRUE(c.folderColumn().isVisible());
    EXPECT_EQ(c.fileColumn().x(), 260 + 252);
    EXPECT_TRUE(c.fileColumn().folderColumnShown());
}

TEST_F(LayoutTest, TheSidebarDividerStartsFromTheWidthOnScreenAndClamps) {
    Columns& c = everythingWanted(800);
    // The drag counts from the 200 on screen: 200 + 30 = 230. Counting from the stored 260 would
    // give 290, and the divider would jump under the pointer.
    drag(c.sidebarDivider(), 30); // squeezed to 200 from a stored 260
    EXPECT_EQ(m().display().sidebarWidth(), 230);
    EXPECT_EQ(defaults().doubleValue("sidebarWidth"), 230);
    // Both long drags run far past the range, so the results are its two ends, 340 and 200.
    drag(c.sidebarDivider(), 900);
    EXPECT_EQ(m().display().sidebarWidth(), 340);
    drag(c.sidebarDivider(), -900);
    EXPECT_EQ(m().display().sidebarWidth(), 200);
}

TEST_F(LayoutTest, TheDetailsDividerLeavesTheGridItsMinimum) {
    // Without the folder column the sum is simple: 1000 - 260 - 304 leaves 436 for the files.
    m().display().setFolderColumnClosed(true);
    Columns& c = everythingWanted(1000);
    ASSERT_EQ(c.shown(), (vitrine::ColumnLayout{260, 0, 304}));
    drag(c.detailsDivider(), -20); // leftwards widens
    EXPECT_EQ(m().display().detailsWidth(), 324);
    // Stops at 380, which leaves 1000 - 260 - 380 = 360, the same width the file column has in the
    // narrowest window.
    drag(c.detailsDivider(), -900);
    EXPECT_EQ(m().display().detailsWidth(), 380);
    drag(c.detailsDivider(), 900);
    EXPECT_EQ(m().display().detailsWidth(), 240);

    content->resize(800, 700);
    settleViews();
    // At 800 the sidebar is down to 200 and the files to 360, so 240 is all that is left and the
    // drag changes nothing.
    drag(c.detailsDivider(), -100); // too narrow for more
    EXPECT_EQ(m().display().detailsWidth(), 240);
}

// Goes from the collection cards to an open collection and then to a selection in it; only the
// last step brings the details column in.
TEST_F(LayoutTest, TheDetailsColumnNeedsTheLibraryOrASelection) {
    WindowViews parts{.collectionCards = stand("cards")};
    Columns& c = everythingWanted(1280, parts);
    m().openCollectionsTab();
    settleViews();
    EXPECT_EQ(c.shown().details, 0);
    EXPECT_EQ(c.centre().objectName(), "cards");

    m().filters().setCollection(7); // open, nothing selected
    settleViews();
    EXPECT_EQ(c.shown().details, 0);
    // Compares addresses: opening a collection puts the file column itself in the centre, where
    // the cards were.
    EXPECT_EQ(&c.centre(), &c.fileColumn());
    vitrine::Item picked;
    picked.path = "/w/a.png";
    m().navigation().setSelection({picked});
    settleViews();
    EXPECT_EQ(c.shown().details, 304);
}

TEST_F(LayoutTest, TheContentIsNeverSmallerThan800By500) {
    ContentView& view = makeContent();
    // 800 is just what the columns need at their narrowest: 200 + 360 + 240.
    EXPECT_EQ(view.minimumSize(), QSize(800, 500));
}

// ---- Overlays

TEST_F(LayoutTest, OverlaysComeAndGoWithTheirFlagsInTheirOrder) {
    ContentView& view = makeContent({.firstRun = stand("first run"), .focus = stand("focus"),
                                     .palette = stand("palette")});
    EXPECT_TRUE(view.overlays().empty());
    // The palette is opened before the focus viewer, yet it comes last in the list below. The
    // order is fixed and does not follow the order of opening.
    ModelProbe::setFirstRun(m(), true);
    m().navigation().setPaletteOpen(true);
    m().navigation().setFocusing(true);
    settleViews();
    std::vector<QString> names;
    for (QWidget* o : view.overlays()) names.push_back(o->objectName());
    EXPECT_EQ(names, (std::vector<QString>{"first run", "focus", "palette"}));
    EXPECT_EQ(view.overlays().front()->geometry(), view.rect());

    m().navigation().setPaletteOpen(false);
    settleViews();
    EXPECT_EQ(view.overlays().size(), 2u);
}

// The first-run screen and the focus viewer fade in; on their way out the
// view goes at once and only its picture fades. The palette just appears;
// with reduced motion nothing fades.
TEST_F(LayoutTest, TheFirstRunScreenAndTheFocusViewerFadeInAndOut) {
    ContentView& view = makeContent({.firstRun = stand("first run"), .focus = stand("focus"),
                                     .palette = stand("palette")});
    // Counts labels directly under the view, where the fading picture of a closed overlay is
    // expected. Labels deeper down belong to other views and are left out.
    const auto pictures = [&] { return view.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(); };
    // A widget without an opacity effect is drawn in full, so no effect counts as 1.0.
    const auto opacity = [](QWidget* w) -> double {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    struct Case {
        const char* name;
        std::function<void(bool)> set;
        bool fades;
    };
    const std::vector<Case> cases = {
        {"first run", [&](bool on) { ModelProbe::setFirstRun(m(), on); }, true},
        {"focus", [&](bool on) { m().navigation().setFocusing(on); }, true},
        {"palette", [&](bool on) { m().navigation().setPaletteOpen(on); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(true);
        settleViews();
        ASSERT_EQ(view.overlays().size(), 1u);
        QWidget* shown = view.overlays().front();
        EXPECT_TRUE(shown->isVisible());
        if (c.fades) {
            EXPECT_LT(opacity(shown), 1.0) << "it came without a fade";
            // The end of the fade is known by the effect being taken off the widget. Events have
            // to be processed while waiting, or the animation would stand still.
            EXPECT_TRUE(testing_support::eventually([&] {
                QCoreApplication::processEvents();
                return shown->graphicsEffect() == nullptr;
            })) << "the fade in did not end";
        } else {
            EXPECT_EQ(opacity(shown), 1.0);
        }
        // Taken just before closing, so that only a label added by the way out makes a difference.
        const auto before = pictures();
        c.set(false);
        settleViews();
        EXPECT_TRUE(view.overlays().empty()) << "the view stays on its way out";
        EXPECT_EQ(pictures(), before + (c.fades ? 1 : 0));
        EXPECT_TRUE(testing_support::eventually([&] {
            QCoreApplication::processEvents();
            // processEvents() leaves deferred deletions waiting here, so they are sent by hand;
            // otherwise a picture dropped with deleteLater() would go on being counted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return pictures() == before;
        })) << "the picture stays";
    }

    // Switched back on the last line. The checks between are EXPECTs, so a failed one does not
    // return early and skip that.
    setReducedMotion(true);
    ModelProbe::setFirstRun(m(), true);
    settleViews();
    EXPECT_EQ(opacity(view.overlays().front()), 1.0);
    const auto before = pictures();
    ModelProbe::setFirstRun(m(), false);
    settleViews();
    EXPECT_EQ(pictures(), before);
    setReducedMotion(false);
}

TEST_F(LayoutTest, DropDownsSitAtTheirInsetsAndOnlyTheWorkspaceMenuShowsOverTheFocusViewer) {
    ContentView& view = makeContent({.dropMenus = {{Menu::filters, stand("filters")},
                                                   {Menu::workspace, stand("workspace")}},
                                     .inspector = stand("inspector")},
                                    {1280, 800});
    m().navigation().setMenu(Menu::filters);
    settleViews();
    ASSERT_TRUE(view.dropLayer());
    QWidget* menu = view.dropLayer()->findChild<QWidget*>("filters");
    ASSERT_TRUE(menu);
    // x is 1280 - 304 - 16 - 200 = 760, so the filters menu keeps clear of the details column. The
    // workspace menu's sum below has no 304 in it: 1280 - 140 - 200 = 940.
    EXPECT_EQ(menu->geometry().topLeft(), QPoint(1280 - 304 - 16 - 200, 108));

    // The focus viewer takes the filters menu off the screen but leaves the model's menu set, so
    // being open and being shown are two separate things.
    m().navigation().setFocusing(true);
    settleViews();
    EXPECT_FALSE(view.dropLayer()); // waits, still open
    EXPECT_EQ(m().navigation().menu(), Menu::filters);
    m().navigation().setMenu(Menu::workspace);
    settleViews();
    ASSERT_TRUE(view.dropLayer());
    EXPECT_EQ(view.dropLayer()->findChild<QWidget*>("workspace")->geometry().topLeft(), QPoint(1280 - 140 - 200, 48));
}

TEST_F(LayoutTest, AClickOutsideTheDropDownClosesItWithoutReachingBeneath) {
    ContentView& view = makeContent({.dropMenus = {{Menu::view, stand("view")}}});
    m().navigation().setMenu(Menu::view);
    settleViews();
    int clicked = 0;
    // Counts presses of a sidebar row, to notice a click that the layer lets through.
    view.columns().librarySidebar().allFiles()->setAction([&] { ++clicked; });
    QTest::mouseClick(view.dropLayer(), Qt::LeftButton, {}, QPoint(100, 200));
    EXPECT_FALSE(m().navigation().menu());
    EXPECT_EQ(clicked, 0);
}

TEST_F(LayoutTest, EscapeClosesTheDropDownButLeavesModalWindowsAndOtherKeysAlone) {
    ContentView& view = makeContent({.dropMenus = {{Menu::view, stand("view")}}});
    m().navigation().setMenu(Menu::view);
    settleViews();
    QWidget* target = view.dropLayer()->findChild<QWidget*>("view");

    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    // An ordinary key must leave the menu open, so the close further down is due to Escape and not
    // to just any key.
    QApplication::sendEvent(target, &other);
    EXPECT_EQ(m().navigation().menu(), Menu::view);

    // With an alert up, Esc is the alert's.
    QDialog alert;
    alert.setModal(true);
    bool stillOpen = false;
    // exec() blocks in its own event loop, so the check is queued to run inside it. The result is
    // carried out in stillOpen, and reject() ends the loop; without it the test would hang.
    QTimer::singleShot(0, &alert, [&] {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &esc);
        stillOpen = m().navigation().menu() == Menu::view;
        alert.reject();
    });
    alert.exec();
    EXPECT_TRUE(stillOpen);

    // The same key on the same widget, now with no modal window up, does close the menu.
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_FALSE(m().navigation().menu());
    settleViews();
    EXPECT_FALSE(view.dropLayer());
}

} // namespace
} // namespace quorvane::testing
