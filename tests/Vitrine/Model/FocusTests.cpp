// The focus viewer over the main grid: opening, the keys while it is open,
// closing back to the grid, the preview windows and the grid's callbacks.
#include "Vitrine/Model/KeyCodes.h"
#include "tests/Vitrine/Model/ScreenFakes.h"

namespace quorvane::testing {
namespace {

// Six pictures are indexed and on the grid before a test starts, so it can step from one end of
// the list to the other. Tests name files by their place in the grid, through at(), and so don't
// depend on how the grid sorts them.
class FocusTest : public ScreenModelTest {
protected:
    void SetUp() override {
        for (int i = 0; i < 6; ++i) home.file("Desktop/" + std::to_string(i) + ".png", 1'000 + i);
        makeOnScreen();
        startIndexed();
        ASSERT_EQ(grid->items.size(), 6u);
        model->focus(); // made on first use; the tests script it before
    }
    // This refers into the grid's current list. A test that makes the grid's items change has to
    // copy the item first, as the Find Similar test does.
    const vitrine::Item& at(std::size_t i) const { return grid->items[i]; }
    void press(int code, int times = 1) {
        for (int i = 0; i < times; ++i) model->focusKey(static_cast<std::uint16_t>(code));
    }
    // With no item in the viewer this is the empty string, so a comparison fails instead of
    // dereferencing nothing.
    std::string shownPath() const { return focus->item() ? focus->item()->path : ""; }
};

TEST_F(FocusTest, OpeningRecordsTheScrollAndClosesWhatCoversTheGrid) {
    // An item whose path is not in the grid has no place to open at, so the viewer must stay
    // closed.
    vitrine::Item gone = at(0);
    gone.path += ".gone";
    model->enterFocus(gone);
    EXPECT_FALSE(model->navigation().focusing());

    // The scroll, a preview and a menu are set up first, so the checks below can tell that opening
    // recorded the one and closed the others.
    grid->origin = {0, 420};
    grid->preview = true;
    model->navigation().setMenu(AppModel::DropMenu::view);
    model->enterFocus(at(2));
    EXPECT_TRUE(model->navigation().focusing());
    EXPECT_FALSE(grid->preview);
    EXPECT_EQ(model->navigation().focusOrigin(), (ScrollPoint{0, 420}));
    EXPECT_FALSE(model->navigation().menu());
    // The place counts from 0 and the total from 1: the third picture is 2 of 6.
    EXPECT_EQ(focus->shown.back(), (FakeFocus::Shown{at(2).path, 2, 6}));
    EXPECT_EQ(inspector->item()->path, at(2).path);

    // Open already: nothing.
    model->enterFocus(at(4));
    // One show in all: neither the unknown item before nor at(4) now reached the viewer.
    EXPECT_EQ(focus->shown.size(), 1u);
}

TEST_F(FocusTest, KeysMoveWithinTheEndsAndClosingReturnsToTheGrid) {
    grid->origin = {0, 300};
    model->enterFocus(at(0));
    // At the first item left and up have nowhere to go, so the viewer is not asked to show
    // anything again.
    press(keys::left);
    press(keys::up);
    EXPECT_EQ(focus->shown.size(), 1u);

    grid->origin = {0, 900}; // the grid scrolls under the viewer
    // Two rights, a down and a space go one item each, from 0 to 4. Space steps on because no file
    // here is marked as a video.
    press(keys::right, 2);
    press(keys::down);
    press(keys::space);
    EXPECT_EQ(shownPath(), at(4).path);
    EXPECT_EQ(inspector->item()->path, at(4).path);
    // Only the first of the three moves, from 4 to 5. With the opening and the four steps before,
    // that makes six shows.
    press(keys::right, 3);
    EXPECT_EQ(shownPath(), at(5).path);
    EXPECT_EQ(focus->shown.size(), 6u);
    press(keys::space); // the last picture: nothing
    EXPECT_EQ(focus->shown.size(), 6u);
    EXPECT_EQ(focus->toggled, 0);

    press(keys::escape);
    EXPECT_FALSE(model->navigation().focusing());
    EXPECT_EQ(focus->closed, 1);
    // The scroll is the 300 recorded at opening, not the 900 set since, while the selection is the
    // last file viewed, not the one opened.
    EXPECT_EQ(grid->origin, (ScrollPoint{0, 300}));
    EXPECT_EQ(grid->selected.back(), std::make_pair(at(5).path, false));
    EXPECT_EQ(inspector->item()->path, at(5).path);
    EXPECT_EQ(grid->keyboardTaken, 1);

    // F closes too; closed, Escape does nothing more.
    model->enterFocus(at(1));
    press(keys::f);
    EXPECT_FALSE(model->navigation().focusing());
    press(keys::escape);
    // One close by Escape and one by F. The Escape pressed after F must not add a third.
    EXPECT_EQ(focus->closed, 2);
}

TEST_F(FocusTest, SpacePlaysAVideoAndReturnOpensOnlyALocalFile) {
    // The fake viewer is told by path which files are videos and which are online only.
    focus->videos.insert(at(1).path);
    focus->onlineOnly.insert(at(2).path);
    model->enterFocus(at(1));
    press(keys::space);
    EXPECT_EQ(focus->toggled, 1);
    EXPECT_EQ(shownPath(), at(1).path);
    press(keys::returnKey);
    press(keys::enter);
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{at(1).path, at(1).path}));
    // This moves to at(2), the online-only file, where Return must leave the count of opened files
    // at two.
    press(keys::right);
    press(keys::returnKey);
    EXPECT_EQ(desktop.opened.size(), 2u);
    press(keys::o); // not a focus key
    EXPECT_TRUE(model->navigation().focusing());
}

TEST_F(FocusTest, PreviewsCloseOnBothGridsAndTheMiniPanelGetsTheItems) {
    // The main grid's online-only preview holder, which shows nothing, is reset.
    ASSERT_NE(grid->cloud, nullptr);
    grid->cloud->model().setItem(at(0));
    model->closePreviews();
    EXPECT_EQ(grid->previewsClosed, 0);
    EXPECT_FALSE(grid->cloud->model().item());

    auto made = std::make_unique<FakePanel>();
    // The model takes ownership below, so the test keeps a reference to look at the panel
    // afterwards.
    FakePanel& panel = *made;
    model->setPanel(std::move(made));
    grid->preview = panel.panelGrid.preview = true;
    model->closePreviews();
    EXPECT_EQ(grid->previewsClosed, 1);
    EXPECT_EQ(panel.panelGrid.previewsClosed, 1);
    // The panel's grid has no such holder, so closing previews has to work without one.
    EXPECT_EQ(panel.panelGrid.cloud, nullptr);

    grid->callbacks.onItemsChanged({at(3)});
    ASSERT_EQ(panel.changes.size(), 1u);
    EXPECT_EQ(paths(panel.changes[0]), Paths{at(3).path});
}

TEST_F(FocusTest, FindSimilarOnlyForAFileTheWorkspaceShows) {
    // This is a copy because the scope changes below may replace the grid's items while the test
    // still needs the file.
    const vitrine::Item shown = at(0);
    model->display().setShowInspector(false);
    model->scope().setPrivateFiles({shown.path});
    // The workspaces are changed in a copy and set back whole. The file is now private in a
    // workspace that hides private files, so it is not shown.
    vitrine::Workspaces spaces = model->scope().spaces();
    spaces.update(spaces.currentID(), [](vitrine::Workspace& w) { w.personal = vitrine::Workspace::Personal::hide; });
    model->scope().setSpaces(spaces);
    grid->callbacks.onFindSimilar(shown);
    EXPECT_FALSE(model->display().showInspector());
    // The inspector may not exist while its column is hidden, hence the check before the anchor is
    // read.
    EXPECT_FALSE(inspector && inspector->anchor);

    // The workspace still hides private files, but this one no longer counts as private, so the
    // same call now goes through.
    model->scope().setPrivateFiles({});
    grid->callbacks.onFindSimilar(shown);
    EXPECT_TRUE(model->display().showInspector());
    ASSERT_TRUE(inspector->anchor);
    EXPECT_EQ(inspector->anchor->path, shown.path);
}

// The main grid's items read in place reach the mini panel only while it is
// on screen, as copies; a hidden panel costs no copy.
TEST_F(FocusTest, TheMiniPanelGetsTheItemsReadInPlaceOnlyWhileShown) {
    class ShownPanel final : public Panel {
    public:
        void show(std::optional<PanelSet>) override {}
        void hide() override {}
        void toggle() override {}
        bool shown() const override { return on; }
        void clear() override {}
        Grid& grid() override { return panelGrid; }
        void mainChanged(const Items& items) override { changes.push_back(items); }
        void reload(bool) override {}
        bool on = false;
        FakeGrid panelGrid;
        std::vector<Items> changes;
    };
    auto made = std::make_unique<ShownPanel>();
    ShownPanel& panel = *made;
    model->setPanel(std::move(made));
    ASSERT_TRUE(grid->callbacks.onShownChanged);

    const auto list = std::make_shared<const Items>(grid->items);
    // The numbers are places in the shared list and their order counts: the panel must later
    // receive item 4, then item 1.
    grid->callbacks.onShownChanged(ShownItems(list, {4, 1}));
    EXPECT_TRUE(panel.changes.empty());

    panel.on = true;
    grid->callbacks.onShownChanged(ShownItems(list, {4, 1}));
    grid->callbacks.onShownChanged(ShownItems(Items{at(2)}));
    ASSERT_EQ(panel.changes.size(), 2u);
    EXPECT_EQ(paths(panel.changes[0]), (Paths{at(4).path, at(1).path}));
    EXPECT_EQ(paths(panel.changes[1]), Paths{at(2).path});
}

} // namespace
} // namespace quorvane::testing
