// The first-run screen: its two phases, the sources it names, the count
// it found and how it counts up, the notice, the refused folders, the
// preview progress and Return; over a frameless window, the window's own
// buttons and title-bar strip.
#include "Vitrine/Shell/FirstRunView.h"
#include "Vitrine/Shell/TopBar.h"
#include "Vitrine/Widgets/Motion.h"
#include "tests/Vitrine/Shell/WindowFixture.h"

#include <QProgressBar>
#include <QAbstractButton>
#include <QLineEdit>

#include <algorithm>
#include <set>

namespace quorvane::testing {
namespace {

TEST_F(WindowTest, SettingUpNamesSixSourcesAndCountsWhatItFound) {
    ModelProbe::setFirstRun(m(), true);
    ModelProbe::setFirstRunSources(m(), {"Desktop", "Documents", "Downloads", "Pictures", "Drive", "Work", "Archive", "Old"});
    ModelProbe::setFirstRunFound(m(), 1234);
    FirstRunView view(m(), desktop);
    view.resize(1000, 700);
    view.show();
    settleViews();
    EXPECT_EQ(view.title().text(), "Setting up your library");
    EXPECT_EQ(view.found().text(), "Finding design files… " + QLocale().toString(1234) + " so far");
    EXPECT_EQ(view.sources().text(),
              "Looking in " + QLocale().createSeparatedList({"Desktop", "Documents", "Downloads", "Pictures", "Drive", "Work"}));
    EXPECT_EQ(FirstRunView::sourcesLine({}), "Looking in ");
    EXPECT_TRUE(view.notice().isVisible());
    EXPECT_EQ(view.notice().text(), "Quorvane only reads files to make previews. External drives and network shares "
                                    "are left alone until you add them in Settings › Sources.");
    EXPECT_LE(view.notice().width(), 460);
    EXPECT_FALSE(view.startBrowsing().isVisible());
    QTest::keyClick(&view, Qt::Key_Return); // nothing to dismiss yet
    EXPECT_TRUE(m().indexing().firstRun());
}

TEST_F(WindowTest, TheReadyScreenReportsRefusedFoldersAndReturnDismissesIt) {
    ModelProbe::setFirstRun(m(), true);
    ModelProbe::setFirstRunIndexed(m(), true);
    ModelProbe::setFirstRunFound(m(), 1234);
    FirstRunView view(m(), desktop);
    view.resize(1000, 700);
    view.show();
    settleViews();
    EXPECT_EQ(view.title().text(), "Your library is ready");
    EXPECT_EQ(view.found().text(), QLocale().toString(1234) + " files found");
    EXPECT_FALSE(view.sources().isVisible());
    EXPECT_FALSE(view.notice().isVisible());
    EXPECT_FALSE(view.denied().isVisible());
    EXPECT_FALSE(view.showFolder().isVisible());
    EXPECT_FALSE(view.previewsBlock().isVisible()); // no planned previews
    ASSERT_TRUE(view.startBrowsing().isVisible());

    ModelProbe::setDenied(m(), {"/home/me/Private"});
    settleViews();
    EXPECT_TRUE(view.denied().isVisible());
    EXPECT_TRUE(view.denied().text().endsWith("Check the folder's permissions."));
    EXPECT_TRUE(view.showFolder().isVisible());
    EXPECT_TRUE(view.tryAgain().isVisible());
    view.showFolder().click();
    EXPECT_TRUE(revealed("/home/me/Private"));

    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_FALSE(m().indexing().firstRun());

    for (const auto& [done, total, shown] : {std::tuple{0, 0, false}, {3, 10, true}, {10, 10, false}, {12, 10, false}})
        EXPECT_EQ(FirstRunView::previewsShown(std::min(done, total), total), shown) << done << " of " << total;
}

// The found count counts up through the numbers between, in digits of one
// width; a smaller count and reduced motion land at once.
TEST_F(WindowTest, TheFoundCountCountsUpInDigitsOfOneWidth) {
    ModelProbe::setFirstRun(m(), true);
    ModelProbe::setFirstRunFound(m(), 100);
    FirstRunView view(m(), desktop);
    view.resize(1000, 700);
    view.show();
    settleViews();
    const auto shown = [&] {
        const QString digits = view.found().text().section(QStringLiteral("… "), 1).section(' ', 0, 0);
        return QLocale().toLongLong(digits);
    };
    EXPECT_EQ(shown(), 100) << "a new screen starts at the count, not at 0";

    ModelProbe::setFirstRunFound(m(), 1900);
    settleViews();
    EXPECT_EQ(view.found().count(), 1900);
    EXPECT_LT(shown(), 1900) << "the count jumped";
    view.refresh(); // another change of the model redraws the screen
    EXPECT_LT(shown(), 1900) << "a redraw cut the count-up short";
    std::vector<qlonglong> seen{shown()};
    EXPECT_TRUE(testing_support::eventually([&] {
        QCoreApplication::processEvents();
        seen.push_back(shown());
        return seen.back() == 1900;
    }));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "the count went down on its way up";
    EXPECT_GT(std::set<qlonglong>(seen.begin(), seen.end()).size(), 2u) << "no numbers between";

    ModelProbe::setFirstRunFound(m(), 50);
    settleViews();
    EXPECT_EQ(shown(), 50);
    setReducedMotion(true);
    ModelProbe::setFirstRunFound(m(), 5000);
    settleViews();
    EXPECT_EQ(shown(), 5000);
    setReducedMotion(false);

    // Equal-width digits: 1,111 is as wide as 8,888.
    ModelProbe::setFirstRunIndexed(m(), true);
    ModelProbe::setFirstRunFound(m(), 1111);
    settleViews();
    const int ones = view.found().sizeHint().width();
    ModelProbe::setFirstRunFound(m(), 8888);
    setReducedMotion(true);
    settleViews();
    setReducedMotion(false);
    EXPECT_EQ(view.found().text(), QLocale().toString(8888) + " files found");
    EXPECT_EQ(view.found().sizeHint().width(), ones);
}

// The screen covers the top bar: in a frameless window its top strip keeps
// the window's buttons where the bar has them, moves and zooms the window,
// and its close button closes it, before "Start Browsing" as after.
TEST_F(WindowTest, OverAFramelessWindowTheScreenKeepsTheWindowsButtonsAndTitleStrip) {
    ModelProbe::setFirstRun(m(), true);
    WindowViews parts;
    parts.firstRun = [this](QWidget* parent) -> QWidget* { return new FirstRunView(m(), desktop, parent); };
    MainWindow& w = makeWindow(std::move(parts), {1000, 700});
    ASSERT_TRUE(w.frameless());
    const std::vector<QWidget*> overlays = w.content().overlays();
    ASSERT_EQ(overlays.size(), 1u);
    auto* screen = qobject_cast<FirstRunView*>(overlays.front());
    ASSERT_NE(screen, nullptr);
    const std::vector<WindowButton*>& buttons = screen->windowButtons();
    ASSERT_EQ(buttons.size(), 3u);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const WindowButton* under = w.content().topBar().windowButton(buttons[i]->role());
        EXPECT_TRUE(buttons[i]->isVisible()) << i;
        EXPECT_EQ(buttons[i]->mapTo(&w, QPoint()), under->mapTo(&w, QPoint())) << i;
    }
    const QPoint strip(500, 20);
    ASSERT_EQ(screen->childAt(strip), &screen->area());
    EXPECT_EQ(screen->area().height(), 56);
    QTest::mouseDClick(&screen->area(), Qt::LeftButton, {}, strip);
    EXPECT_TRUE(w.isMaximized());
    QTest::mouseDClick(&screen->area(), Qt::LeftButton, {}, strip);
    EXPECT_FALSE(w.isMaximized());

    w.showFullScreen();
    settleViews();
    EXPECT_FALSE(buttons[0]->isVisible()) << "in full screen there are no window buttons";
    w.showNormal();
    settleViews();
    ASSERT_TRUE(buttons[0]->isVisible());
    buttons[0]->click();
    EXPECT_FALSE(w.isVisible()) << "the close button did nothing";
}

// A first index that failed is not called ready: the screen says why and
// offers to try again.
TEST_F(WindowTest, AFailedFirstRunSaysWhyAndOffersToTryAgain) {
    ModelProbe::setFirstRun(m(), true);
    ModelProbe::setIndexFailure(m(), "Quorvane couldn't save the library: the disk is full.");
    FirstRunView view(m(), desktop);
    view.resize(1000, 700);
    view.show();
    settleViews();
    EXPECT_EQ(view.title().text(), "Setting up your library");
    EXPECT_EQ(view.failure().text(), "Quorvane couldn't save the library: the disk is full.");
    EXPECT_TRUE(view.retry().isVisible());
    EXPECT_FALSE(view.found().isVisible());
    EXPECT_FALSE(view.startBrowsing().isVisible());
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(m().indexing().firstRun());
}

// The ready screen's button takes the keyboard from the screen, never from a
// field opened over it, such as the palette's.
TEST_F(WindowTest, TheReadyScreenLeavesTheKeyboardToAFieldOverIt) {
    ModelProbe::setFirstRun(m(), true);
    ModelProbe::setFirstRunIndexed(m(), true);
    QWidget window;
    window.resize(1000, 700);
    auto* view = new FirstRunView(m(), desktop, &window);
    view->resize(1000, 700);
    auto* field = new QLineEdit(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settleViews();
    EXPECT_TRUE(view->startBrowsing().hasFocus());
    field->raise();
    field->setFocus();
    ModelProbe::setFirstRunFound(m(), 42); // the model changes: the screen redraws
    view->refresh();
    settleViews();
    EXPECT_TRUE(field->hasFocus()) << "the screen took the keyboard from the field over it";
}

} // namespace
} // namespace quorvane::testing
