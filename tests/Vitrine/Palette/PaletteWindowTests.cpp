// The palette attached to a window over the real model, wired as the main
// window wires it: Ctrl+K opens it, typing groups the results, the arrows
// move, Return acts, Escape closes and the grid has the keyboard back.
#include "Vitrine/Palette/PaletteView.h"

#include "Vitrine/Widgets/Controls.h"
#include "tests/Vitrine/Model/ScreenFakes.h"
#include "tests/Vitrine/support/ReducedMotion.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>

namespace quorvane::testing {
namespace {

// Runs the palette over the indexed model, with a plain widget in place of the main window.
class PaletteWindowTest : public ScreenModelTest {
protected:
    void SetUp() override {
        // Both files match "logo" and must exist before the indexing starts. Only the first path
        // is kept, as the hit expected on top.
        logo = home.file("Desktop/logo-final.png", 3'000);
        home.file("Desktop/Old/logo-draft.png", 2'000);
        makeOnScreen();
        startIndexed();
        host.resize(900, 700);
        view = PaletteView::attach(*model, &host);
        // The same keys open and close, so the shortcut asks the model which of the two is due.
        auto* toggle = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), &host);
        QObject::connect(toggle, &QShortcut::activated, [this] {
            if (model->navigation().paletteOpen())
                model->closePalette();
            else
                model->openPalette();
        });
        host.show();
        host.activateWindow();
        // Focus and shortcuts work only in an active window, so the tests can't start before this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    }
    // Each round moves the fake clock on by the typing delay, so a waiting search starts, and then
    // lets Qt deliver its events. Without both, the condition would never come true.
    bool until(const std::function<bool()>& done) {
        return ScreenModelTest::until([&] {
            queue.advance(PaletteModel::typingWait);
            QApplication::processEvents();
            return done();
        });
    }

    QWidget host;
    PaletteView* view = nullptr;
    std::string logo;
};

TEST_F(PaletteWindowTest, TheKeyboardRunsThePaletteFromOpeningToClosing) {
    QTest::keyClick(&host, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(model->navigation().paletteOpen());
    ASSERT_TRUE(until([&] { return model->palette().built() && view->isVisible(); }));
    EXPECT_TRUE(view->field()->hasFocus());

    QTest::keyClicks(view->field(), "logo");
    // Waits for the search to end and for both files, since earlier results may still be showing
    // while it runs.
    ASSERT_TRUE(until([&] {
        const PaletteModel& p = model->palette();
        return !p.searching() && view->headings().contains("Files") && p.files().size() == 2;
    }));
    EXPECT_TRUE(view->headings().contains("Actions"));
    EXPECT_EQ(model->palette().files()[0].id(), "f:" + logo);

    // Down and Up lead back to row 0, so only the navigated flag shows that the keys arrived. The
    // field's text is unchanged by them.
    QTest::keyClick(view->field(), Qt::Key_Down);
    QTest::keyClick(view->field(), Qt::Key_Up);
    EXPECT_EQ(model->palette().selected(), 0);
    EXPECT_TRUE(model->palette().navigated());
    EXPECT_EQ(view->field()->text(), "logo");
    // Return acts on the highlighted row, closes the palette and selects that file in the grid.
    QTest::keyClick(view->field(), Qt::Key_Return);
    EXPECT_FALSE(model->navigation().paletteOpen());
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(grid->selected.back().first, logo);

    // Open again, then Escape; the grid takes the keyboard each time.
    QTest::keyClick(&host, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(until([&] { return view->isVisible(); }));
    // Read while the palette is open, so that only Escape's own hand-back is counted.
    const int taken = grid->keyboardTaken;
    QTest::keyClick(view->field(), Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(grid->keyboardTaken, taken + 1);
    EXPECT_FALSE(view->filtering());
}

TEST_F(PaletteWindowTest, OpeningEasesThePaletteInOrShowsItAtOnceWithReducedMotion) {
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        // Lasts for one pass of the loop, so the setting can't leak into the next.
        const ReducedMotion motion(reduced);
        model->openPalette();
        ASSERT_TRUE(view->isVisible());
        // Looked at before any events run, while the fade is still near its start.
        const auto* fade = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
        if (reduced) EXPECT_EQ(fade, nullptr) << "fully there at once";
        else ASSERT_TRUE(fade && fade->opacity() < 1) << "easing in from transparent";
        // Landed: opaque, with no effect left to redraw it offscreen.
        EXPECT_TRUE(until([&] { return view->graphicsEffect() == nullptr; }));
        // Closing hides the view at once in both modes, and the next pass starts from a closed
        // palette.
        model->closePalette();
        EXPECT_FALSE(view->isVisible());
    }
}

} // namespace
} // namespace quorvane::testing
