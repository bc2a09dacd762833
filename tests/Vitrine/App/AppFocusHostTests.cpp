// The focus viewer over the application model: keys on the view move the
// model's focus through the grid, Escape closes back to the grid; its
// details are the inspector on the shown file, its bar carries the
// appearance switch and, in a frameless window, the window's own buttons.
#include "Vitrine/App/AppFocusHost.h"

#include "Vitrine/Viewers/FocusView.h"
#include "Vitrine/Viewers/InspectorView.h"
#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Widgets/ThemeSwitch.h"
#include "Vitrine/Widgets/WindowFrame.h"
#include "tests/Vitrine/Model/ScreenFakes.h"

#include <QApplication>
#include <QTest>

namespace quorvane::testing {
namespace {

class AppFocusHostTest : public ScreenModelTest {
protected:
    void SetUp() override {
        for (int i = 0; i < 4; ++i) home.file("Desktop/" + std::to_string(i) + ".png", 1'000 + i);
        AppModel::Setup s = setup();
        s.desktop = &desktop;
        s.makeFocus = [this](vitrine::ThumbnailService& thumbs, vitrine::CloudFile::KeptLocalCopyObservers&) {
            return std::make_unique<FocusModel>(thumbs, FocusModel::Setup{
                .main = queue,
                .defaults = defaults(),
                .makePlayer = {},
                .fullDir = home.cache() + "/focus-full",
                .sweepEvery = std::chrono::milliseconds(0),
                .full = [](const vitrine::Item&) { return std::nullopt; },
                .route = {},
                .probe = [](const std::string&) -> std::optional<vitrine::ContentReads::Video> { return std::nullopt; },
                .freeUp = [](const vitrine::Item&) {}});
        };
        model = AppModel::make(std::move(s));
        ASSERT_TRUE(model);
        startIndexed();
        ASSERT_EQ(grid->items.size(), 4u);
        host = std::make_unique<AppFocusHost>(*model);
        view = std::make_unique<FocusView>(*host);
        view->resize(1200, 800);
    }
    void TearDown() override {
        view.reset();
        if (model) host->focus().waitIdle();
    }

    std::unique_ptr<AppFocusHost> host;
    std::unique_ptr<FocusView> view;
};

TEST_F(AppFocusHostTest, KeysOnTheViewMoveThroughTheGridAndEscapeReturnsToIt) {
    grid->origin = {0, 250};
    model->enterFocus(grid->items[1]);
    ASSERT_TRUE(model->navigation().focusing());
    FocusModel& focus = host->focus();
    EXPECT_EQ(focus.item()->path, grid->items[1].path);
    EXPECT_EQ(focus.count(), 4u);

    QTest::keyClick(&view->keys(), Qt::Key_Right);
    QTest::keyClick(&view->keys(), Qt::Key_Right);
    EXPECT_EQ(focus.index(), 3u);
    QTest::keyClick(&view->keys(), Qt::Key_Right); // the last file
    EXPECT_EQ(focus.item()->path, grid->items[3].path);
    QTest::keyClick(&view->keys(), Qt::Key_Left);
    EXPECT_EQ(focus.index(), 2u);
    settle();

    grid->origin = {0, 900};
    QTest::keyClick(&view->keys(), Qt::Key_Escape);
    EXPECT_FALSE(model->navigation().focusing());
    EXPECT_FALSE(focus.item());
    EXPECT_EQ(grid->origin, (ScrollPoint{0, 250}));
    EXPECT_EQ(grid->selected.back(), std::make_pair(grid->items[2].path, false));
}

TEST_F(AppFocusHostTest, TheDetailsAreTheInspectorOnTheShownFileAndTheBarSwitchesTheAppearance) {
    model->display().setShowInspector(true);
    model->enterFocus(grid->items[1]);
    view->refresh();
    QApplication::processEvents();
    auto* details = dynamic_cast<InspectorView*>(&view->details());
    ASSERT_NE(details, nullptr) << "the details panel is not the inspector";
    EXPECT_EQ(details->width(), 304);
    details->refreshNow();
    EXPECT_EQ(details->panel(), InspectorView::Panel::one);
    ASSERT_TRUE(details->inspector().item());
    EXPECT_EQ(details->inspector().item()->path, grid->items[1].path);
    QTest::keyClick(&view->keys(), Qt::Key_Right);
    details->refreshNow();
    EXPECT_EQ(details->inspector().item()->path, grid->items[2].path) << "the inspector follows the viewer";

    auto* themes = qobject_cast<ThemeSwitch*>(view->bar().themeSwitch());
    ASSERT_NE(themes, nullptr) << "the bar has no appearance switch";
    // Control 7 of the bar: 10 points left of the 28-point details toggle at the right end.
    EXPECT_EQ(themes->geometry().right() + 1 + 10, view->bar().width() - 16 - 28);
    themes->dark()->click();
    EXPECT_EQ(model->display().appearance(), Appearance::dark);
    themes->light()->click();
    EXPECT_EQ(model->display().appearance(), Appearance::light);
}

// The viewer covers the window's top bar, so in a frameless window its own
// bar draws the window's buttons where the top bar has them, and acts as its title bar.
TEST_F(AppFocusHostTest, InAFramelessWindowTheBarHasTheWindowsButtonsAndMovesIt) {
    model->enterFocus(grid->items[0]);
    QWidget frame(nullptr, Qt::Window | Qt::FramelessWindowHint);
    frame.resize(1200, 800);
    auto* viewer = new FocusView(*host, &frame);
    viewer->resize(frame.size());
    frame.show();
    QApplication::processEvents();
    ViewerBar& bar = viewer->bar();
    const std::vector<WindowButton*>& buttons = bar.windowButtons();
    ASSERT_EQ(buttons.size(), 3u);
    for (const auto& [i, x] : std::vector<std::pair<std::size_t, int>>{{0, 18}, {1, 38}, {2, 58}}) {
        EXPECT_TRUE(buttons[i]->isVisible()) << x;
        EXPECT_EQ(buttons[i]->x(), x);
        EXPECT_EQ(buttons[i]->y() * 2 + buttons[i]->height(), 56);
    }
    EXPECT_EQ(buttons[0]->role(), WindowButton::Role::close);
    // The empty middle of the bar is its title-bar area.
    const QPoint empty(bar.width() / 2, 6);
    ASSERT_EQ(bar.childAt(empty), &bar.area());
    QTest::mouseDClick(&bar.area(), Qt::LeftButton, {}, empty);
    EXPECT_TRUE(frame.isMaximized());
    QTest::mouseDClick(&bar.area(), Qt::LeftButton, {}, empty);
    EXPECT_FALSE(frame.isMaximized());
    buttons[0]->click();
    EXPECT_FALSE(frame.isVisible()) << "the close button closes the window";

    // A framed window has the system's buttons; the viewer's stay away.
    EXPECT_TRUE(view->bar().windowButtons()[0]->isHidden());
}

} // namespace
} // namespace quorvane::testing
