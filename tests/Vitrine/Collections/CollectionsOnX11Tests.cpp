// A real drag under Xvfb: two tiles of the grid, dragged with the pointer
// that xdotool moves, onto a collection's sidebar row and onto "New
// collection". The suite runs under xvfb-run (see tests/CMakeLists.txt).
#include "Vitrine/Collections/CollectionViews.h"
#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "tests/Vitrine/Shell/WindowFixture.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QProcess>
#include <QStandardPaths>

namespace quorvane::testing {
namespace {

class CollectionsOnX11 : public WindowTest {
protected:
    // A skip here leaves the grid and window unset, and TearDown() still runs, so it has to cope
    // with null pointers.
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
        a = home.file("Desktop/a.png", 3'000);
        b = home.file("Desktop/b.png", 2'000);
        c = home.file("Desktop/c.png", 1'000);
        m();
        indexEarlier();
        startSettled();
    }
    // Adding the grid's view to the layout made it a child of the window, so the view and the
    // sidebar are deleted with the window while the controller still exists. Both go before the
    // base class tears down.
    void TearDown() override {
        window_.reset();
        grid_.reset();
        WindowTest::TearDown();
    }

    // The grid showing `shown`, all selected, beside the collections sidebar.
    void show(const Items& shown) {
        // The controller's main-thread work goes into the test's own queue and stands still until
        // pump() or waitFor() runs it.
        grid_ = std::make_unique<GridController>(model->thumbs(), GridController::Setup{.main = queue});
        grid_->setDisplay(GridLayout::Mode::grid, 140, false, 0, 10, TileOptions{});
        window_ = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(window_.get());
        row->setContentsMargins(0, 0, 0, 0);
        sidebar_ = new CollectionsSidebar(*model, window_.get());
        sidebar_->setFixedWidth(240);
        row->addWidget(sidebar_);
        row->addWidget(grid_->view(), 1);
        window_->resize(900, 600);
        window_->show();
        // The drag needs real screen positions, so the window must be on the screen before any are
        // worked out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        grid_->setItems(shown, {}, {});
        pump();
        // Selecting comes after a pump so that the items have had time to reach the view.
        grid_->view()->selectAll();
        pump();
    }

    // Alternates the queue and the event loop, as each can give the other work. It is a fixed 50
    // ms or so with no condition; use waitFor() where a result must be there.
    void pump() {
        for (int i = 0; i < 5; ++i) {
            queue.runReady();
            QTest::qWait(10);
        }
    }
    // Each round finishes the model's background work between two runs of the queue, so that its
    // results are delivered in the same round, then lets the views catch up before asking done().
    bool waitFor(const std::function<bool()>& done) {
        return testing_support::eventually([&] {
            queue.runReady();
            model->saveQueue().waitIdle();
            model->userWork().waitIdle();
            queue.runReady();
            QTest::qWait(20);
            return done();
        }, std::chrono::seconds(20));
    }

    // Presses on the first tile and lets go over `target`, moving in steps
    // as a hand does; the drag's own loop runs while xdotool moves.
    void dragFirstTileTo(QWidget* target) {
        GridView& view = *grid_->view();
        // visualRect() is in the viewport's coordinates, so the viewport and not the view maps it
        // to the screen.
        const QRect tile = view.visualRect(view.model()->index(0, 0));
        const QPoint from = view.viewport()->mapToGlobal(tile.center());
        const QPoint to = target->mapToGlobal(target->rect().center());
        // The whole gesture is one xdotool command, so it carries on by itself while the drag's
        // loop holds this thread.
        QStringList args{"mousemove", QString::number(from.x()), QString::number(from.y()), "sleep", "0.2",
                         "mousedown", "1"};
        for (int step = 1; step <= 8; ++step) {
            // Over a distance of 400 pixels each step is 50, and the eighth lands exactly on the
            // target's centre.
            const QPoint at = from + (to - from) * step / 8;
            args << "sleep" << "0.08" << "mousemove" << QString::number(at.x()) << QString::number(at.y());
        }
        // One pixel further gives a last motion event over the target before the release; moving
        // to the same point again would not.
        args << "sleep" << "0.3" << "mousemove" << QString::number(to.x() + 1) << QString::number(to.y())
             << "sleep" << "0.3" << "mouseup" << "1";
        auto* xdotool = new QProcess(window_.get());
        xdotool->start(QStringLiteral("xdotool"), args);
        ASSERT_TRUE(xdotool->waitForStarted());
        // Polls with qWait() because a blocking wait for the process would stop the event loop,
        // and the grid would never see the press.
        ASSERT_TRUE(testing_support::eventually([&] {
            QTest::qWait(20);
            return xdotool->state() == QProcess::NotRunning;
        }, std::chrono::seconds(20)));
        EXPECT_EQ(xdotool->exitCode(), 0);
    }

    // Returns null for a missing name, since waitFor() asks before the collection exists.
    const vitrine::FileCollection* named(const std::string& name) const {
        const auto found = std::ranges::find(model->userData().collections(), name, &vitrine::FileCollection::name);
        return found == model->userData().collections().end() ? nullptr : &*found;
    }

    std::string a, b, c;
    std::unique_ptr<GridController> grid_;
    std::unique_ptr<QWidget> window_;
    // Owned by the window, so it is valid only between show() and TearDown().
    CollectionsSidebar* sidebar_ = nullptr;
};

TEST_F(CollectionsOnX11, DraggingTwoTilesOntoACollectionAddsThemAndOntoNewCollectionMakesOne) {
    model->library().createCollection("Moodboard", {c});
    alerts.promptAnswers = {"Holder"};
    model->newCollection(Paths{c});
    ASSERT_TRUE(waitFor([&] { return named("Moodboard") && named("Holder"); }));

    show(itemsAt(*model, {a, b}));
    ASSERT_EQ(grid_->view()->selectionModel()->selectedIndexes().size(), 2);
    ASSERT_TRUE(waitFor([&] { return sidebar_->rows().size() == 2; }));
    // Rows are in name order, so Holder comes first although it was made second.
    CollectionSidebarRow* moodboard = sidebar_->rows()[1];
    ASSERT_EQ(moodboard->collection().name, "Moodboard");

    dragFirstTileTo(moodboard);
    ASSERT_TRUE(waitFor([&] { return named("Moodboard")->paths.size() == 3; }));
    EXPECT_EQ(named("Moodboard")->paths, (Paths{c, a, b}));
    EXPECT_FALSE(moodboard->targeted());

    // Queued before the drag, because the prompt may come up while the drag helper is still
    // running the event loop.
    alerts.promptAnswers = {"Dragged"};
    dragFirstTileTo(&sidebar_->newRow());
    ASSERT_TRUE(waitFor([&] { return named("Dragged") != nullptr; }));
    // Both tiles must still be selected after the first drag for this to say 2 files.
    EXPECT_EQ(alerts.prompts.back().text, "New collection with 2 files");
    EXPECT_EQ(named("Dragged")->paths, (Paths{a, b}));
}

} // namespace
} // namespace quorvane::testing
