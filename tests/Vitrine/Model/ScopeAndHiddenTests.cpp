// What leaves the screen when the scope changes or a file becomes hidden:
// the focus viewer, the previews, the inspector and the selection; and what
// a sharper picture and the derived counts hand on.
#include "tests/Vitrine/Model/ScreenFakes.h"

#include "VitrineCore/Privacy.h"
#include "VitrineCore/ThumbCache.h"

namespace quorvane::testing {
namespace {

class ScopeAndHiddenTest : public ScreenModelTest {
protected:
    void SetUp() override {
        for (int i = 0; i < 4; ++i) home.file("Desktop/" + std::to_string(i) + ".png", 1'000 + i);
        makeOnScreen();
        startIndexed();
        ASSERT_EQ(grid->items.size(), 4u);
    }
    const vitrine::Item& at(std::size_t i) const { return grid->items[i]; }
    // Past the typing wait, then every result and count.
    void flush() {
        queue.advance(std::chrono::milliseconds(200));
        settleAll();
    }
    void switchWorkspace() {
        vitrine::Workspaces spaces = model->scope().spaces();
        const std::string other(spaces.currentID() == vitrine::Workspace::workID ? vitrine::Workspace::personalID
                                                                                : vitrine::Workspace::workID);
        spaces.select(other);
        model->scope().setSpaces(spaces);
    }
};

TEST_F(ScopeAndHiddenTest, AScopeChangeClosesTheFocusViewerAndThePreviews) {
    for (const bool switched : {false, true}) {
        SCOPED_TRACE(switched ? "another workspace" : "a source switched off");
        model->enterFocus(at(1));
        ASSERT_TRUE(model->navigation().focusing());
        grid->preview = true;
        const int closed = focus->closed;
        if (switched) switchWorkspace();
        else model->scope().setDisabledRoots({"/nowhere"});
        EXPECT_FALSE(model->navigation().focusing());
        EXPECT_EQ(focus->closed, closed + 1);
        EXPECT_FALSE(focus->item());
        EXPECT_FALSE(grid->preview) << "the preview window stays open over another scope";
        if (switched) break;
        model->scope().setDisabledRoots({});
        flush();
        ASSERT_EQ(grid->items.size(), 4u);
    }
}

TEST_F(ScopeAndHiddenTest, AFileThatBecomesHiddenLeavesTheViewerTheInspectorAndTheSelection) {
    // The current workspace hides explicit files.
    vitrine::Workspaces spaces = model->scope().spaces();
    spaces.update(spaces.currentID(), [](vitrine::Workspace& w) { w.hideNSFW = true; });
    model->scope().setSpaces(spaces);
    settleAll();
    ASSERT_EQ(grid->items.size(), 4u);
    const vitrine::Item hidden = at(1), kept = at(2);
    grid->callbacks.onSelection({hidden, kept});
    model->enterFocus(hidden);
    ASSERT_EQ(inspector->item()->path, hidden.path);

    // Its thumbnail comes back flagged: the next colour count finds one more
    // explicit file.
    model->cache().store(hidden.thumbKey(), platform::Image::blank(64, 64, false), 1, 0,
                         vitrine::Privacy::checked | vitrine::Privacy::nsfwChecked | vitrine::Privacy::nsfw);
    queue.advance(std::chrono::seconds(10));
    settleAll();
    flush();
    EXPECT_FALSE(model->navigation().focusing());
    EXPECT_FALSE(inspector->item());
    EXPECT_EQ(paths(model->navigation().selection()), Paths{kept.path});
    EXPECT_EQ(std::ranges::count(paths(grid->items), hidden.path), 0);
}

TEST_F(ScopeAndHiddenTest, ARunDuringAScopeChangeStillScrollsToTheTop) {
    const int before = grid->scrolledToTop;
    model->scope().setDisabledRoots({"/nowhere"});
    ASSERT_TRUE(model->scoping());
    // Typed before the scope's first result; the temporary folder's random name may hold any digit.
    model->filters().setQuery("1.png");
    settleAll();
    EXPECT_FALSE(model->scoping());
    EXPECT_EQ(paths(grid->items), Paths{at(0).path});
    EXPECT_GT(grid->scrolledToTop, before);
}

TEST_F(ScopeAndHiddenTest, ASharperPictureReshapesTheTileAndSharpensTheInspector) {
    ASSERT_TRUE(focus->sharpened) << "the model gives the viewer no callback for its sharper pictures";
    grid->callbacks.onSelection({at(2)});
    auto picture = std::make_shared<const platform::Image>(platform::Image::blank(300, 200, false));
    focus->sharpened(at(2), picture);
    ASSERT_FALSE(grid->reshaped.empty());
    EXPECT_EQ(grid->reshaped.back(), std::make_pair(at(2).path, 1.5));
    EXPECT_EQ(inspector->thumbs.size(), 1u);
    // Another file's picture leaves the inspector alone.
    focus->sharpened(at(3), picture);
    EXPECT_EQ(inspector->thumbs.size(), 1u);
}

TEST_F(ScopeAndHiddenTest, TheMiniPanelReloadsOnceTheDerivedCountsAreIn) {
    auto made = std::make_unique<FakePanel>();
    FakePanel& panel = *made;
    model->setPanel(std::move(made));
    model->scope().setDisabledRoots({"/nowhere"});
    settleAll();
    ASSERT_FALSE(panel.reloads.empty());
    EXPECT_FALSE(panel.reloads.back()) << "reloaded from the top";
}

} // namespace
} // namespace quorvane::testing
