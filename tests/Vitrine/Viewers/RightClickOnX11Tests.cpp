// A real right-click under Xvfb on a tile that is not selected: the tile is
// selected and the inspector shows its file while the menu is open, so the
// menu acts on what the inspector shows. The suite runs under xvfb-run.
#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/Model/Inspector.h"
#include "Vitrine/Viewers/InspectorView.h"
#include "tests/Vitrine/Shell/WindowFixture.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace quorvane::testing {
namespace {

// Needs a real X server and the xdotool command, because the click has to arrive through the
// window system and not as an event sent to the widget.
class RightClickOnX11 : public WindowTest {
protected:
    void SetUp() override {
        // A skip leaves SetUp at once with nothing built. TearDown still runs then, and resetting
        // the empty window_ does nothing.
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
        home.file("Desktop/a.png", 3'000);
        home.file("Desktop/b.png", 2'000);
        home.file("Desktop/c.png", 1'000);
        AppModel::Setup s = setup();
        // The factory hands ownership to its caller and keeps a plain pointer in grid_, which
        // stays null until the factory has run and must not be deleted here.
        s.makeGrid = [this](vitrine::ThumbnailService& thumbs) {
            auto made = std::make_unique<GridController>(thumbs, GridController::Setup{.main = queue});
            grid_ = made.get();
            return made;
        };
        model = AppModel::make(std::move(s));
        ASSERT_TRUE(model);
        indexEarlier();
        startSettled();
    }
    void TearDown() override {
        // The inspector inside the window holds references to the model, so the window goes before
        // the base class tears down.
        window_.reset();
        WindowTest::TearDown();
    }

    GridController* grid_ = nullptr;
    std::unique_ptr<QWidget> window_;
};

TEST_F(RightClickOnX11, TheInspectorShowsTheRightClickedTileBeforeTheMenuActs) {
    window_ = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(window_.get());
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(grid_->view(), 1);
    auto* inspector = new InspectorView(*model, *model->inspectorModel(), InspectorView::threeColumns(), window_.get());
    inspector->setFixedWidth(304);
    row->addWidget(inspector);
    window_->resize(1000, 600);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // Alternates between the test's own queue and Qt's event loop, because work in one can lead to
    // work in the other.
    for (int i = 0; i < 5; ++i) {
        queue.runReady();
        QTest::qWait(10);
    }
    GridView& view = *grid_->view();
    ASSERT_EQ(grid_->items().size(), 3u);
    // Starts with tile 0 selected, so the later checks can pass only if the right-click itself
    // moves the selection to tile 2.
    grid_->select(grid_->items()[0].path, false);
    settleAll();
    ASSERT_EQ(model->inspectorModel()->item()->path, grid_->items()[0].path);

    // While the menu is up: what the inspector shows, then Escape.
    const std::string clicked = grid_->items()[2].path;
    // Empty means no menu was seen yet, while an empty string means a menu was open with no item
    // in the inspector.
    std::optional<std::string> shownWithMenuOpen;
    QTimer poll;
    // A timer makes the check, so it still runs if the menu holds control in an event loop of its
    // own.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        queue.runReady();
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup || !qobject_cast<QMenu*>(popup)) return;
        const auto& item = model->inspectorModel()->item();
        shownWithMenuOpen = item ? item->path : "";
        popup->close();
    });
    poll.start(20);
    // xdotool takes screen positions, so the tile's centre is mapped from the viewport to global
    // coordinates.
    const QPoint at = view.viewport()->mapToGlobal(view.visualRect(view.model()->index(2, 0)).center());
    QProcess xdotool;
    // The pointer moves first and rests for 0.2 seconds on the tile. Button 3 is the right button
    // in X.
    xdotool.start(QStringLiteral("xdotool"),
                  {"mousemove", QString::number(at.x()), QString::number(at.y()), "sleep", "0.2", "click", "3"});
    ASSERT_TRUE(xdotool.waitForStarted());
    ASSERT_TRUE(testing_support::eventually(
        [&] {
            // Waiting this way keeps events flowing, which both the click and the poll timer
            // depend on.
            QTest::qWait(20);
            return shownWithMenuOpen.has_value();
        },
        std::chrono::seconds(20)))
        << "no context menu came up";
    xdotool.waitForFinished();
    EXPECT_EQ(*shownWithMenuOpen, clicked);
    // Exactly one row: the click replaces the selection and does not add to it.
    EXPECT_EQ(view.selectedRows(), (std::vector<std::size_t>{2}));
    EXPECT_EQ(paths(model->navigation().selection()), Paths{clicked});
}

} // namespace
} // namespace quorvane::testing
