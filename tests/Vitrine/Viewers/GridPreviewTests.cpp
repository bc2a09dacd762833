#include "Vitrine/Viewers/GridPreview.h"

#include "Platform/Settings.h"
#include "tests/Vitrine/Grid/GridFixture.h"
#include "tests/Vitrine/support/Viewing.h"
#include "tests/support/Eventually.h"

#include <QKeyEvent>
#include <QTest>

#include <condition_variable>
#include <filesystem>

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;

// The preview window as a recording: it asks its source as the real one does.
class FakeSeat final : public PreviewSeat {
public:
    bool visible() const override { return shown; }
    void openFor(Source& s) override {
        // A source that loses the window to another is told so before the switch. The same source
        // opening again gets no such call.
        if (source_ && source_ != &s) source_->previewEnded();
        source_ = &s;
        shown = true;
        reload();
    }
    void closePreview() override {
        shown = false;
        item.reset();
        // The pointer is cleared before the callback, so a source that looks at the window from
        // previewEnded() finds it hidden and without a source.
        Source* was = std::exchange(source_, nullptr);
        if (was) was->previewEnded();
    }
    Source* source() const override { return source_; }
    void reload() override {
        count = source_ ? source_->previewCount() : 0;
        // A shorter list can leave the index past its end: at index 1 with a count that drops from
        // 2 to 1, the index falls back to 0.
        if (current >= count) current = 0;
        ask();
    }
    int currentIndex() const override { return current; }
    void setCurrentIndex(int index) override {
        current = index;
        ask();
    }
    std::optional<PreviewItem> currentItem() const override { return item; }
    // Counts calls made through this method alone; a reload or a change of index asks again
    // without adding to it. Tests can therefore tell that a finished download or render asked for
    // the refresh.
    void refreshCurrent() override {
        ++refreshes;
        ask();
    }
    // Every item of the source in order, as the window lists them.
    std::vector<std::string> titles() {
        // Needs an open source: closePreview() leaves count as it was but clears source_, which
        // the loop dereferences.
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i)
            if (auto it = source_->previewItem(i)) out.push_back(it->title);
        return out;
    }
    // Hands the press straight to the source, without Qt's event queue, and returns whether the
    // source took it. With no source the answer is false.
    bool key(Qt::Key key) {
        const QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        return source_ && source_->previewKey(press);
    }

    bool shown = false;
    int count = 0;
    int current = 0;
    int refreshes = 0;
    std::optional<PreviewItem> item;

private:
    void ask() { item = source_ ? source_->previewItem(current) : std::nullopt; }
    Source* source_ = nullptr;
};

// Puts a GridPreview over six files and the recorded window. Worker threads meet the test at two
// points, the cloud's gates for downloads and renderLock for renders.
class QuickLookTest : public GridTest {
protected:
    void SetUp() override {
        make();
        grid->setDisplay(GridLayout::Mode::grid, 120, false, 0, 10, TileOptions{});
        shown = {item(0), item(1, "psd"), item(2), item(3, "jpg", true), item(4, "psb", true), item(5, "jpg", true)};
        // Files 1 and 4 are the ones that need a render, and 3, 4 and 5 the ones that need a
        // download, so file 4 needs both, one after the other.
        shown[1].kind = shown[4].kind = vitrine::Kind::design;
        for (const int online : {3, 4, 5}) cloud2.online(shown[online].path);
        grid->setItems(shown, {}, {});
        paint();
        look = std::make_unique<GridPreview>(*grid, seat, GridPreview::Setup{
            .main = main,
            .defaults = defaults,
            .cloud = &cloud2,
            .render = [this](const vitrine::Item&) -> std::optional<platform::Image> {
                std::unique_lock g(renderLock);
                // Counted before the wait, so a test can see that a render has begun while it is
                // still held. The wait gives up the lock, which lets the test read the count.
                ++renders;
                renderWake.wait(g, [&] { return !holdRenders; });
                return platform::Image::blank(40, 30, false);
            },
            .renders = &folder,
            .giveBack = [this](std::vector<vitrine::Item> items) { givenBack.push_back(paths(items)); }});
    }
    void TearDown() override {
        // Both holds are lifted before the preview is destroyed, so that no worker is still stuck
        // at one of them.
        releaseRenders();
        cloud2.gates.releaseAll();
        look.reset();
    }
    void select(std::initializer_list<int> rows) {
        // The selection is emptied and then grows row by row, so an open preview can see the
        // states in between.
        view().clearSelection();
        for (const int row : rows)
            view().selectionModel()->select(view().model()->index(row, 0), QItemSelectionModel::Select);
    }
    void releaseRenders() {
        {
            std::lock_guard g(renderLock);
            holdRenders = false;
        }
        renderWake.notify_all();
    }
    void settleLook() {
        // First the background work ends, then the results it queued are handled on the main
        // queue. In the other order a late result would stay in the queue. One call covers one leg
        // of work only.
        look->waitIdle();
        main.runReady();
    }
    std::vector<std::string> renderFiles() const {
        std::vector<std::string> out;
        // A directory iterator throws on a missing folder, and a close may have deleted this one,
        // so a missing folder counts as empty.
        if (fs::exists(folder.path()))
            for (const auto& e : fs::directory_iterator(folder.path())) out.push_back(e.path().filename().string());
        return out;
    }

    Items shown;
    FakeSeat seat;
    ScriptedCloud cloud2;
    platform::Settings defaults{tmp / "defaults.json"};
    platform::CheckedFolder folder{tmp / "renders"};
    // Guards holdRenders and renders, which the render callback uses on its worker thread.
    std::mutex renderLock;
    std::condition_variable renderWake;
    bool holdRenders = false;
    int renders = 0;
    // One inner list for each giveBack call, so a test sees the batches as well as the paths.
    std::vector<std::vector<std::string>> givenBack;
    // Its callbacks capture the fixture and its setup points at cloud2 and folder. Declared last,
    // it is destroyed before them.
    std::unique_ptr<GridPreview> look;
};

TEST_F(QuickLookTest, ListsTheSelectionInGridOrderAndFollowsTheArrows) {
    view().togglePreview();
    EXPECT_FALSE(seat.shown) << "nothing selected: nothing opens";

    // Chosen in reverse, yet the window must list p0 before p2.
    select({2, 0});
    QTest::keyClick(&view(), Qt::Key_Space);
    ASSERT_TRUE(seat.shown);
    EXPECT_EQ(seat.count, 2);
    EXPECT_EQ(seat.titles(), (std::vector<std::string>{"p0.png", "p2.png"}));

    // An arrow in the window moves the grid's selection; the window shows its first file.
    seat.setCurrentIndex(1);
    EXPECT_TRUE(seat.key(Qt::Key_Right));
    EXPECT_EQ(paths(view().selectedItems()).size(), 1u);
    // The window stood at index 1 of 2. The arrow leaves one selected file, so the index has to be
    // 0 again.
    EXPECT_EQ(seat.current, 0);
    EXPECT_EQ(seat.count, 1);
    ASSERT_TRUE(seat.item);
    EXPECT_EQ(seat.item->url, view().selectedItems().front().path);

    EXPECT_FALSE(seat.key(Qt::Key_Escape)) << "other keys are the window's own";
    EXPECT_TRUE(grid->previewShown()) << "the model asks the grid";
    EXPECT_TRUE(seat.key(Qt::Key_Space));
    EXPECT_FALSE(seat.shown);
    EXPECT_FALSE(grid->previewShown());

    // The model's close for good goes through the grid.
    grid->togglePreview();
    ASSERT_TRUE(grid->previewShown());
    grid->closePreview();
    EXPECT_FALSE(seat.shown);
    EXPECT_FALSE(seat.source());

    // Hidden, the window ignores the selection.
    select({0});
    // A reload without a source would have set the count to 0, so the 1 left from before the close
    // shows that none came.
    EXPECT_EQ(seat.count, 1);
    EXPECT_FALSE(seat.item);
}

TEST_F(QuickLookTest, OneDownloadAtATimeAndTheOldCopyGivenBack) {
    // With both downloads held, the states in the middle of each one can be checked.
    cloud2.gates.hold(shown[3].path);
    cloud2.gates.hold(shown[5].path);
    select({3});
    look->togglePreview();
    // The download starts on another thread, so the test polls until it has reached the gate.
    ASSERT_TRUE(eventually([&] { return cloud2.gates.waiting(shown[3].path); }));
    EXPECT_TRUE(look->downloads().contains(shown[3].path));
    EXPECT_EQ(seat.item->url, shown[3].path) << "the file itself while it downloads";

    // The next online-only file cancels the first download and gives its copy back.
    select({5});
    EXPECT_FALSE(look->downloads().contains(shown[3].path));
    EXPECT_TRUE(look->downloads().contains(shown[5].path));
    EXPECT_EQ(givenBack, (std::vector<std::vector<std::string>>{{shown[3].path}}));

    // Done while shown: the window asks for the file again.
    const int before = seat.refreshes;
    cloud2.gates.release(shown[5].path);
    settleLook();
    EXPECT_TRUE(look->downloads().empty());
    EXPECT_EQ(seat.refreshes, before + 1);
    EXPECT_TRUE(look->fetchedForPreview().contains(shown[5].path));

    look->togglePreview();
    EXPECT_EQ(givenBack.back(), std::vector<std::string>{shown[5].path});
    EXPECT_TRUE(look->fetchedForPreview().empty());
}

TEST_F(QuickLookTest, WithTheSettingOffDownloadedCopiesStay) {
    defaults.setBool("freeUpAfterPreview", false);
    select({3});
    look->togglePreview();
    // Settling after each selection lets both downloads finish, so there are two complete copies
    // that could be given back.
    settleLook();
    select({5});
    settleLook();
    look->togglePreview();
    EXPECT_TRUE(givenBack.empty());
    EXPECT_TRUE(look->fetchedForPreview().empty()) << "forgotten all the same";
}

TEST_F(QuickLookTest, APhotoshopFileShowsItselfThenItsRenderWhichIsKept) {
    select({1});
    look->togglePreview();
    ASSERT_TRUE(seat.item);
    EXPECT_TRUE(seat.item->file) << "the file itself first";
    settleLook();
    EXPECT_EQ(seat.refreshes, 1);
    ASSERT_TRUE(seat.item);
    EXPECT_FALSE(seat.item->file);
    EXPECT_EQ(seat.item->title, "p1.psd");
    // The kept picture's name is derived from the item, so the test can work out the path by
    // itself.
    EXPECT_EQ(seat.item->url, folder.path() + "/" + GridPreview::renderName(shown[1]));
    EXPECT_TRUE(fs::exists(seat.item->url));

    // Setting the index makes the window ask for the item once more, though the index stays the
    // same.
    seat.setCurrentIndex(0);
    settleLook();
    EXPECT_EQ(renders, 1) << "asked again, the recorded picture is reused";

    look->togglePreview();
    EXPECT_FALSE(fs::exists(folder.path())) << "a close after a render deletes the folder";

    // An online-only Photoshop file is downloaded first, then rendered.
    cloud2.gates.hold(shown[4].path);
    select({4});
    look->togglePreview();
    ASSERT_TRUE(eventually([&] { return cloud2.gates.waiting(shown[4].path); }));
    EXPECT_EQ(renders, 1) << "nothing is rendered before the download";
    cloud2.gates.release(shown[4].path);
    // Two legs need two calls: the first ends the download and starts the render, the second ends
    // the render.
    settleLook();
    settleLook();
    EXPECT_EQ(renders, 2);
    ASSERT_TRUE(seat.item);
    EXPECT_EQ(seat.item->title, "p4.psb");
    EXPECT_FALSE(seat.item->file);
}

TEST_F(QuickLookTest, ClosingDuringARenderDropsItAndLeavesNoFile) {
    // Set before the preview opens, so the render cannot slip through before the close.
    holdRenders = true;
    select({1});
    look->togglePreview();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard g(renderLock);
        return renders == 1;
    }));
    look->togglePreview();
    // The callback is still blocked here; the close alone takes the file off the list of renders.
    // Its late picture must then be dropped, with no record and no file.
    EXPECT_FALSE(look->rendering(shown[1].path));
    releaseRenders();
    settleLook();
    EXPECT_TRUE(look->rendered().empty());
    EXPECT_TRUE(renderFiles().empty());

    // Another grid's turn ends this one's: the window is shared.
    GridController other(*thumbs, GridController::Setup{main, &runner, &cloud, [this] { return now; }});
    // The second grid holds its own files, from p10 on, so the titles show which grid the window
    // is listing.
    other.setItems(items(10, 12), {}, {});
    other.view()->selectionModel()->select(other.view()->model()->index(0, 0), QItemSelectionModel::Select);
    GridPreview otherLook(other, seat, GridPreview::Setup{.main = main, .defaults = defaults, .cloud = &cloud2,
                                                      .render = [](const vitrine::Item&) { return std::nullopt; },
                                                      .renders = &folder,
                                                      .giveBack = [](std::vector<vitrine::Item>) {}});
    select({0});
    look->togglePreview();
    ASSERT_EQ(seat.source(), look.get());
    // The first toggle finds the window open for the other grid and just closes it; it takes a
    // second one to open it here.
    otherLook.togglePreview();
    EXPECT_FALSE(seat.shown) << "Space in either grid closes the one window";
    otherLook.togglePreview();
    EXPECT_EQ(seat.source(), &otherLook);
    EXPECT_EQ(seat.titles(), std::vector<std::string>{"p10.png"});
}

} // namespace
} // namespace quorvane::testing
