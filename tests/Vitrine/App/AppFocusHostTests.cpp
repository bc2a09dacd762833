// The focus viewer over the application model: keys on the view move the
// model's focus through the grid, Escape closes back to the grid.
#include "Vitrine/App/AppFocusHost.h"

#include "Vitrine/Viewers/FocusView.h"
#include "tests/Vitrine/Model/ScreenFakes.h"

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

} // namespace
} // namespace quorvane::testing
