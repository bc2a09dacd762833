#include "tests/Vitrine/Grid/GridFixture.h"

#include <QTest>

#include <numeric>

using namespace quorvane;
using namespace quorvane::testing;
using Mode = GridLayout::Mode;

namespace {

constexpr TileOptions names{true, false, true, true};

std::vector<std::string> pathsOf(const Items& list, const std::vector<int>& at) {
    std::vector<std::string> out;
    for (int i : at) out.push_back(list[static_cast<std::size_t>(i)].path);
    return out;
}

std::vector<int> range(int from, int to) {
    std::vector<int> out(static_cast<std::size_t>(to - from));
    std::iota(out.begin(), out.end(), from);
    return out;
}

std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// 800 x 600 in grid mode: four columns, rows 218 apart, rows 0-2 on screen.
class GridControllerTest : public GridTest {
protected:
    void SetUp() override {
        make();
        grid->setDisplay(Mode::grid, 168, false, 0, 10, names);
        list = items(0, 100);
        grid->setItems(list, {}, {});
        main.runReady();
    }
    Items list;
};

TEST_F(GridControllerTest, WantListIsTheScreenThenTheScreenAheadInTheScrollDirection) {
    EXPECT_EQ(queuedLocal(), pathsOf(list, range(0, 24)));

    scrollTo(1000); // down: rows 4-7, then 7-10 without the visible ones
    EXPECT_EQ(queuedLocal(), pathsOf(list, range(16, 44)));

    scrollTo(500); // up: rows 2-4, then the rows above nearest first
    std::vector<int> above = range(0, 8);
    std::reverse(above.begin(), above.end());
    EXPECT_EQ(queuedLocal(), pathsOf(list, join(range(8, 20), above)));

    grid->scrolled(); // no movement counts as down
    EXPECT_EQ(queuedLocal(), pathsOf(list, range(8, 32)));
}

TEST_F(GridControllerTest, TheSameDisplayAgainReloadsNothingScrollsNowhereAndWantsNothing) {
    scrollTo(700);
    paint();
    const std::size_t shown = grid->tiles().size();
    ASSERT_GT(shown, 0u);
    const std::int64_t firstKey = grid->tiles().begin()->second.key;
    const std::size_t firstIndex = grid->tiles().begin()->first;
    grid->tile(firstIndex).hovering = true; // a reload would lose it

    grid->setDisplay(Mode::grid, 168, false, 0, 10, names);
    EXPECT_EQ(main.pendingCount(), 0u);
    EXPECT_EQ(view().verticalScrollBar()->value(), 700);
    EXPECT_EQ(grid->tiles().size(), shown);
    EXPECT_EQ(grid->tile(firstIndex).key, firstKey);
    EXPECT_TRUE(grid->tile(firstIndex).hovering);

    grid->setDisplay(Mode::grid, 168, true, 0, 10, names); // one value differs
    EXPECT_TRUE(grid->tiles().empty());
    EXPECT_GT(main.pendingCount(), 0u); // a want list follows
}

TEST_F(GridControllerTest, AModeChangeKeepsTheSelectionAndItsPlace) {
    ASSERT_TRUE(grid->select(list[30].path, false));
    grid->setDisplay(Mode::list, 168, false, 0, 10, names);
    EXPECT_EQ(view().selectedRows(), (std::vector<std::size_t>{30}));
    // The selected row starts one top inset below the top of the view.
    EXPECT_EQ(view().verticalScrollBar()->value(), 12 + 30 * 44 - 12);

    // Without a selection, the first tile that was visible: row 29 of the
    // list is file 29, in grid row 7.
    grid->deselectAll();
    grid->setDisplay(Mode::grid, 168, false, 0, 10, names);
    EXPECT_EQ(view().verticalScrollBar()->value(), 12 + 7 * 218 - 12);

    // A first-row anchor scrolls to the very top.
    scrollTo(0);
    grid->setDisplay(Mode::masonry, 168, false, 0, 10, names);
    EXPECT_EQ(view().verticalScrollBar()->value(), 0);
}

TEST_F(GridControllerTest, SelectingAHiddenFormatBringsItForward) {
    const vitrine::Item shown = item(500, "ai"), pdf = item(500, "pdf"), png = item(500, "png");
    Items withGroup = items(0, 5);
    withGroup.insert(withGroup.begin() + 2, shown);
    grid->setItems(withGroup, {{shown.path, {shown, pdf, png}}}, {{pdf.path, shown.path}, {png.path, shown.path}});
    paint();
    selections.clear();

    ASSERT_TRUE(grid->select(pdf.path, false));
    EXPECT_EQ(grid->items()[2].path, pdf.path);
    EXPECT_EQ(grid->index(shown.path), 2u);
    EXPECT_EQ(grid->index(pdf.path), 2u);
    EXPECT_EQ(paths(grid->formats(shown.path)), paths({shown, pdf, png}));
    EXPECT_EQ(paths(grid->formats(png.path)), paths({shown, pdf, png}));
    EXPECT_EQ(grid->hiddenUnder().at(shown.path), pdf.path);
    EXPECT_FALSE(grid->hiddenUnder().contains(pdf.path));
    EXPECT_EQ(grid->tile(2).file->path, pdf.path);
    EXPECT_EQ(grid->tile(2).fileCount, 3);
    EXPECT_EQ(selections, (std::vector<std::vector<std::string>>{{pdf.path}}));

    // An unknown path changes nothing.
    EXPECT_FALSE(grid->select("/nowhere.png", true));
    EXPECT_FALSE(grid->index("/nowhere.png"));
    EXPECT_TRUE(grid->formats("/nowhere.png").empty());
    EXPECT_EQ(view().selectedRows(), (std::vector<std::size_t>{2}));
    EXPECT_EQ(selections.size(), 1u);
}

TEST_F(GridControllerTest, NewItemsReportTheDroppedSelectionOnce) {
    std::vector<std::vector<std::string>> changed;
    grid->callbacks.onItemsChanged = [&](const Items& shown) { changed.push_back(paths(shown)); };
    ASSERT_TRUE(grid->select(list[3].path, true));
    selections.clear();

    grid->setItems({}, {}, {});
    EXPECT_EQ(selections, (std::vector<std::vector<std::string>>{{}}));
    EXPECT_EQ(changed, (std::vector<std::vector<std::string>>{{}}));
    EXPECT_TRUE(view().selectedRows().empty());
    main.runReady();
    EXPECT_TRUE(queuedLocal().empty());

    // Nothing was selected: nothing to report.
    grid->setItems(list, {}, {});
    EXPECT_EQ(selections.size(), 1u);
}

TEST_F(GridControllerTest, OnlyTheMasonryTakesShapes) {
    grid->reshape(list[0], 0.5);
    EXPECT_TRUE(grid->layout().aspects.empty());
    EXPECT_EQ(grid->layout().frame(0).height, 208);

    grid->setDisplay(Mode::masonry, 168, false, 0, 10, names);
    EXPECT_EQ(grid->layout().frame(0).height, 188);
    grid->reshape(list[0], 0.5); // at once, however small the change
    EXPECT_EQ(grid->layout().frame(0).height, 376);
    grid->reshape(list[0], 0.51);
    EXPECT_EQ(grid->layout().frame(0).height, 369);
}

// Keys and stored shapes read before the grid are taken as they are; parts
// that do not fit the items are read again from the items and the store.
TEST_F(GridControllerTest, ShapesReadBeforehandShapeTheMasonryAndMisfitsAreReadAgain) {
    const Items some = items(0, 4);
    std::vector<std::int64_t> keys;
    for (const auto& it : some) keys.push_back(it.thumbKey());
    int asked = 0;
    grid->callbacks.aspectsFor = [&] {
        ++asked;
        StoredShapes::Codes codes;
        for (const auto& it : some) codes[it.thumbKey()] = 2000; // 2 : 1
        return StoredShapes(std::move(codes));
    };
    grid->setDisplay(Mode::masonry, 168, false, 0, 10, names);
    asked = 0;

    struct Case {
        const char* what;
        ShownShapes shapes;
        double height;
        int asked;
    };
    const std::vector<Case> cases{
        {"keys and codes", {keys, {500, 500, 500, 500}}, 376, 0},
        {"keys only", {keys, {}}, 94, 1},
        {"codes of another length", {keys, {500}}, 94, 1},
        {"keys of another length", {{keys[0]}, {}}, 94, 1},
        {"nothing", {}, 94, 1},
    };
    for (const Case& c : cases) {
        asked = 0;
        grid->setShown(ShownItems(some), c.shapes, {}, {});
        EXPECT_EQ(grid->layout().frame(3).height, c.height) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

// The grid keeps the keys it was handed for the next pass over the same
// items: a promoted format is shaped by its own.
TEST_F(GridControllerTest, APromotedFormatIsShapedByItsOwnStoredShape) {
    const vitrine::Item shown = item(500, "ai"), pdf = item(500, "pdf");
    Items withGroup = items(0, 3);
    withGroup.push_back(shown);
    std::vector<std::int64_t> keys;
    for (const auto& it : withGroup) keys.push_back(it.thumbKey());
    grid->callbacks.aspectsFor = [&] {
        return StoredShapes(StoredShapes::Codes{{shown.thumbKey(), 2000}, {pdf.thumbKey(), 500}});
    };
    grid->setShown(ShownItems(withGroup), {keys, {}}, {{shown.path, {shown, pdf}}}, {{pdf.path, shown.path}});
    ASSERT_TRUE(grid->select(pdf.path, false));
    grid->setDisplay(Mode::masonry, 168, false, 0, 10, names);
    EXPECT_EQ(grid->layout().frame(3).height, 376);
}

class GridArrivalTest : public GridTest {
protected:
    // One render thread and no disk reader: pictures already stored wait in
    // the disk queue, so only the others arrive.
    void SetUp() override { make(1); }
};

TEST_F(GridArrivalTest, ShapesOfArrivingPicturesRelayOutTheMasonryOnceAfterAQuarterSecond) {
    const Items list = items(0, 8);
    grid->setDisplay(Mode::masonry, 168, false, 0, 10, names);
    grid->setItems(list, {}, {});
    paint();
    int passes = 0;
    grid->layout().onPrepare = [&, inner = grid->layout().onPrepare] {
        ++passes;
        inner();
    };
    settle(); // eight pictures of 2 : 1 arrive
    ASSERT_NE(grid->tile(0).picture, nullptr);
    EXPECT_EQ(grid->layout().frame(0).height, 188); // not yet
    main.advance(std::chrono::milliseconds(249));
    EXPECT_EQ(passes, 0);
    main.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(passes, 1); // one re-layout for all of them
    EXPECT_EQ(grid->layout().frame(0).height, 94);
    EXPECT_EQ(grid->layout().frame(7).height, 94);

    // Stored shapes: pictures of the same shape cause no re-layout.
    grid->callbacks.aspectsFor = [&] {
        std::unordered_map<std::int64_t, std::uint16_t> codes;
        for (const auto& it : items(8, 16)) codes[it.thumbKey()] = 2000;
        return codes;
    };
    grid->setItems(items(8, 16), {}, {});
    EXPECT_EQ(grid->layout().frame(0).height, 94); // from the codes, before any picture
    paint();
    passes = 0;
    settle();
    main.advance(std::chrono::seconds(1));
    ASSERT_NE(grid->tile(0).picture, nullptr);
    EXPECT_EQ(passes, 0);
}

TEST_F(GridArrivalTest, AnArrivingThumbnailRepaintsItsTileAloneAndFadesOnTheOneClock) {
    const Items list = items(0, 8);
    for (int i = 1; i < 8; ++i) cache.markNone(list[static_cast<std::size_t>(i)].thumbKey()); // failed: no sweep
    grid->setDisplay(Mode::grid, 168, false, 0, 10, names);
    grid->setItems(list, {}, {});
    paint();
    EXPECT_TRUE(grid->tile(3).failed);
    EXPECT_TRUE(grid->tile(0).shimmering());
    EXPECT_TRUE(view().animationRunning()); // the sweep of the waiting tile

    settle();
    ASSERT_NE(grid->tile(0).picture, nullptr);
    EXPECT_EQ(*grid->tile(0).fadeStart, now);
    QApplication::processEvents();
    EXPECT_EQ(view().lastPainted(), (std::vector<std::size_t>{0}));

    now += 0.3; // the fade is over: the clock stops
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view().animationRunning(); }, 5000));
}

TEST_F(GridArrivalTest, AReusedTileTakesNoPictureOfItsOldFile) {
    const Items before = items(0, 4), after = items(10, 14);
    grid->setItems(before, {}, {});
    paint();
    grid->setItems(after, {}, {});
    paint();
    EXPECT_EQ(grid->tile(0).key, after[0].thumbKey());
    thumbs->want({before[0]}, "panel"); // some other grid wants the old file
    settle();
    EXPECT_EQ(grid->tile(0).key, after[0].thumbKey());
    EXPECT_EQ(grid->tile(0).file->path, after[0].path);
    // The new files' own pictures do arrive.
    EXPECT_NE(grid->tile(0).picture, nullptr);
    EXPECT_NE(grid->tile(0).picture, thumbs->memoryImage(before[0].thumbKey()));
}

TEST_F(GridArrivalTest, AFailedThumbnailLeavesAWideFailedTile) {
    const Items list = items(0, 3);
    renderer->failing.insert(list[1].path);
    grid->setDisplay(Mode::masonry, 168, false, 0, 10, names);
    grid->setItems(list, {}, {});
    paint();
    settle();
    EXPECT_TRUE(grid->tile(1).failed);
    EXPECT_FALSE(grid->tile(1).shimmering());
    main.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(grid->layout().frame(1).height, std::round(188 / 2.4));
}

TEST_F(GridControllerTest, EveryDraggedFileIsAskedAndOneRefusalStopsTheDrag) {
    std::vector<std::string> asked;
    grid->callbacks.canDragItem = [&](const vitrine::Item& it) {
        asked.push_back(it.path);
        return it.path != list[1].path;
    };
    EXPECT_FALSE(grid->mayDrag({0, 1, 2}));
    EXPECT_EQ(asked, pathsOf(list, {0, 1, 2}));
    EXPECT_TRUE(grid->mayDrag({0, 2}));
    EXPECT_FALSE(grid->mayDrag({0, 100})); // past the end counts as refused
    grid->callbacks.canDragItem = nullptr;
    EXPECT_TRUE(grid->mayDrag({0, 1}));
}

TEST_F(GridArrivalTest, TheSelectedTileKeepsItsHeightOnScreenWhileShapesArrive) {
    const Items list = items(0, 200);
    grid->setDisplay(Mode::masonry, 168, false, 0, 10, names);
    grid->setItems(list, {}, {});
    paint();
    scrollTo(3000);
    const auto shown = grid->layout().indexes(view().visibleBounds());
    ASSERT_GE(shown.size(), 8u);
    const std::size_t chosen = shown[shown.size() / 2];
    ASSERT_TRUE(grid->select(list[chosen].path, false));
    const double top = grid->layout().frame(chosen).minY();
    const double before = top - view().verticalScrollBar()->value();

    paint();
    settle(); // the tiles on screen and ahead of it turn out 2 : 1
    main.advance(std::chrono::milliseconds(250));
    ASSERT_EQ(grid->layout().frame(chosen).height, 94);
    ASSERT_NE(grid->layout().frame(chosen).minY(), top); // the tiles above it moved
    EXPECT_EQ(grid->layout().frame(chosen).minY() - view().verticalScrollBar()->value(), before);
    EXPECT_EQ(view().selectedRows(), std::vector<std::size_t>{chosen});
}

// The filter hands its result over as positions into the shared list; the
// grid shows, lists and promotes them as it does items given by value.
TEST_F(GridControllerTest, ItemsReadInPlaceShowAsTheirCopiesWould) {
    const vitrine::Item shown = item(500, "ai"), pdf = item(500, "pdf");
    Items all = items(0, 8);
    all.push_back(shown);
    all.push_back(pdf);
    const auto shared = std::make_shared<const Items>(all);
    const std::vector<std::uint32_t> positions{7, 8, 2, 0};
    const Items copies{all[7], shown, all[2], all[0]};
    std::vector<std::vector<std::string>> changed, inPlace;
    grid->callbacks.onItemsChanged = [&](const Items& list) { changed.push_back(paths(list)); };

    const auto check = [&](bool readInPlace) {
        SCOPED_TRACE(readInPlace ? "read in place" : "copies");
        if (readInPlace)
            grid->setShown(ShownItems(shared, positions), {}, {{shown.path, {shown, pdf}}}, {{pdf.path, shown.path}});
        else
            grid->setItems(copies, {{shown.path, {shown, pdf}}}, {{pdf.path, shown.path}});
        main.runReady();
        paint();
        EXPECT_EQ(paths(grid->items()), paths(copies));
        EXPECT_EQ(paths(grid->shown()), paths(copies));
        EXPECT_EQ(grid->count(), 4u);
        EXPECT_EQ(grid->fileCount(), 5u);
        ASSERT_EQ(grid->model()->rowCount(), 4);
        EXPECT_EQ(grid->model()->data(grid->model()->index(1, 0), Qt::DisplayRole).toString(), "p500.ai");
        EXPECT_EQ(grid->tile(1).file->path, shown.path);
        EXPECT_EQ(grid->tile(1).fileCount, 2);
        EXPECT_EQ(queuedLocal(), paths(copies));
        EXPECT_EQ(grid->index(all[0].path), 3u);

        ASSERT_TRUE(grid->select(pdf.path, false));
        EXPECT_EQ(paths(grid->items()), (std::vector<std::string>{all[7].path, pdf.path, all[2].path, all[0].path}));
        EXPECT_EQ(grid->tile(1).file->path, pdf.path);
        EXPECT_EQ(grid->hiddenUnder().at(shown.path), pdf.path);
        EXPECT_EQ(view().selectedRows(), (std::vector<std::size_t>{1}));
    };
    check(false);
    check(true);
    // The shared list is never written to.
    EXPECT_EQ(*shared, all);
    // Without a listener of the items read in place, the copies' listener is told.
    EXPECT_EQ(changed, (std::vector<std::vector<std::string>>(2, paths(copies))));

    grid->callbacks.onShownChanged = [&](const ShownItems& list) { inPlace.push_back(paths(list.copied())); };
    grid->setShown(ShownItems(shared, {1}), {}, {}, {});
    EXPECT_EQ(inPlace, (std::vector<std::vector<std::string>>{{all[1].path}}));
    EXPECT_EQ(changed.size(), 2u);
}
