#include "Vitrine/Grid/GridGeometry.h"

#include <gtest/gtest.h>

#include <random>

using namespace quorvane;
using Mode = GridLayout::Mode;

namespace {

GridGeometry laid(Mode mode, double width, std::size_t count, std::vector<double> aspects = {}) {
    GridGeometry g;
    g.mode = mode;
    g.aspects = std::move(aspects);
    g.prepare(width, count);
    return g;
}

// Every index whose frame meets the rectangle, by looking at all of them.
std::vector<std::size_t> meeting(const GridGeometry& g, const GridRect& r) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < g.count(); ++i) {
        const GridRect f = g.frame(i);
        if (f.maxY() >= r.minY() && f.minY() <= r.maxY()) out.push_back(i);
    }
    return out;
}

} // namespace

TEST(GridGeometry, ColumnsAndCellsFromTheWidth) {
    struct Case {
        Mode mode;
        double width;
        int columns;
        bool labels;
        int cols;
        GridSize cell;
    };
    const Case cases[] = {
        {Mode::grid, 800, 0, true, 4, {186, 208}},
        {Mode::grid, 800, 0, false, 4, {186, 186}},
        {Mode::grid, 800, 3, true, 3, {252, 274}}, // a fixed count ignores the tile width
        {Mode::masonry, 800, 0, true, 4, {188, 188}}, // 0.8 of the gap; no name strip
        {Mode::list, 800, 0, true, 1, {776, 44}},
        {Mode::grid, 100, 0, true, 1, {76, 98}}, // never below one column
    };
    for (const Case& c : cases) {
        GridGeometry g;
        g.mode = c.mode;
        g.columns = c.columns;
        g.showLabels = c.labels;
        g.prepare(c.width, 10);
        EXPECT_EQ(g.cols(), c.cols) << c.width << " " << c.columns;
        EXPECT_EQ(g.cell(), c.cell) << c.width << " " << c.columns;
    }
    GridGeometry g = laid(Mode::grid, 800, 10);
    EXPECT_EQ(g.frame(5), (GridRect{12 + 196, 12 + 218, 186, 208}));
}

TEST(GridGeometry, NarrowWidthsAndOddSettingsKeepOnePositiveColumn) {
    for (const Mode mode : {Mode::grid, Mode::masonry, Mode::list}) {
        for (const double width : {0.0, 5.0, 24.0, 30.0}) {
            GridGeometry g;
            g.mode = mode;
            g.aspects = {1, 0.5, 2, 1};
            g.prepare(width, 4);
            EXPECT_EQ(g.cols(), 1);
            EXPECT_GE(g.cell().width, 1) << width;
            for (std::size_t i = 0; i < 4; ++i) {
                EXPECT_GT(g.frame(i).width, 0);
                EXPECT_GT(g.frame(i).height, 0);
            }
            // The search still finds every item.
            EXPECT_EQ(g.indexes({0, 0, width, g.contentSize().height}), (std::vector<std::size_t>{0, 1, 2, 3}));
        }
    }
    // A tile and gap adding up to nothing or less: one column, no division by zero.
    for (const auto& [tile, gap] : {std::pair{0.0, 0.0}, {-10.0, 4.0}, {-20.0, 10.0}}) {
        GridGeometry g;
        g.minTile = tile;
        g.gap = gap;
        g.prepare(800, 3);
        EXPECT_EQ(g.cols(), 1) << tile << " " << gap;
        EXPECT_GE(g.cell().width, 1);
    }
}

TEST(GridGeometry, MasonryFillsTheShortestColumnAndClampsShapes) {
    // Equal shapes: row by row, left to right; ties go to the leftmost column.
    GridGeometry g = laid(Mode::masonry, 800, 9, std::vector<double>(9, 1.0));
    ASSERT_EQ(g.cols(), 4);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(g.frame(i).x, 12 + (i % 4) * (188 + 8)) << i;
        EXPECT_EQ(g.frame(i).y, 12 + (i / 4) * (188 + 8)) << i;
    }
    EXPECT_EQ(g.columnItems()[0], (std::vector<std::uint32_t>{0, 4, 8}));

    // 0.2 is drawn as 0.4 (tall), 10 as 3 (wide), a missing shape square,
    // and the next item goes under the shortest column.
    g = laid(Mode::masonry, 800, 5, {0.2, 10, 1});
    EXPECT_EQ(g.frame(0).height, 470); // 188 / 0.4
    EXPECT_EQ(g.frame(1).height, 63);  // 188 / 3, rounded
    EXPECT_EQ(g.frame(2).height, 188);
    EXPECT_EQ(g.frame(3).height, 188); // no shape given
    EXPECT_EQ(g.frame(4).x, 12 + 196); // under the wide one
    EXPECT_EQ(g.frame(4).y, 12 + 63 + 8);
    EXPECT_EQ(g.masonryHeight(), 12 + 470 + 8 + 12);
    EXPECT_EQ(g.contentSize().height, g.masonryHeight() + 56);
    EXPECT_EQ(g.frame(99), GridRect{}); // not placed
}

TEST(GridGeometry, MasonrySearchFindsWhatAScanFinds) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> shape(0.2, 4);
    std::vector<double> aspects(500);
    for (double& a : aspects) a = shape(random);
    const GridGeometry g = laid(Mode::masonry, 1000, aspects.size(), aspects);
    const double height = g.contentSize().height;
    std::uniform_real_distribution<double> y(-200, height + 200), h(0, 900);
    for (int n = 0; n < 200; ++n) {
        const GridRect r{0, y(random), 1000, h(random)};
        EXPECT_EQ(g.indexes(r), meeting(g, r)) << r.y << " " << r.height;
    }
}

TEST(GridGeometry, GridAndListRowsInARectangle) {
    GridGeometry list = laid(Mode::list, 800, 20);
    EXPECT_EQ(list.frame(0), (GridRect{12, 12, 776, 44}));
    EXPECT_EQ(list.frame(1), (GridRect{12, 56, 776, 44})); // rows touch
    // A rectangle starting above the top inset starts at row 0.
    EXPECT_EQ(list.indexes({0, 0, 800, 50}), (std::vector<std::size_t>{0}));
    EXPECT_EQ(list.indexes({0, 60, 800, 44}), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(list.indexes({0, 5000, 800, 10}), std::vector<std::size_t>{}); // past the end: capped

    GridGeometry grid = laid(Mode::grid, 800, 10);
    EXPECT_EQ(grid.indexes({0, 240, 800, 300}), (std::vector<std::size_t>{4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(grid.contentSize().height, 12 + 12 + 3 * 218 + 56);
}

TEST(GridGeometry, EmptyContentAndWhatNeedsAPass) {
    for (const Mode mode : {Mode::grid, Mode::masonry, Mode::list}) {
        const GridGeometry g = laid(mode, 800, 0);
        EXPECT_EQ(g.contentSize().height, 12 + 12 + 56);
        EXPECT_TRUE(g.indexes({0, 0, 800, 800}).empty());
        EXPECT_FALSE(g.indexAt({20, 20}));
    }
    int passes = 0;
    GridGeometry g;
    g.onPrepare = [&] { ++passes; };
    g.prepare(800, 3);
    EXPECT_EQ(passes, 1);
    EXPECT_FALSE(g.needsPass(800)); // height changes and scrolling keep the width
    EXPECT_TRUE(g.needsPass(801));
}

TEST(GridGeometry, ItemAtAPoint) {
    const GridGeometry grid = laid(Mode::grid, 800, 6);
    EXPECT_EQ(grid.indexAt({12, 12}), 0u);
    EXPECT_EQ(grid.indexAt({12 + 196 + 5, 12 + 218 + 5}), 5u);
    EXPECT_FALSE(grid.indexAt({200, 100})); // in the gap
    EXPECT_FALSE(grid.indexAt({12 + 2 * 196 + 5, 12 + 218 + 5})); // past the last item
    const GridGeometry masonry = laid(Mode::masonry, 800, 6, {0.5, 2, 1, 1, 1, 1});
    EXPECT_EQ(masonry.indexAt({20, 300}), 0u); // the tall first tile
    EXPECT_EQ(masonry.indexAt({220, 12 + 94 + 8 + 10}), 4u); // under the wide one
}

TEST(GridGeometry, ArrowKeysMoveByPositionInTheGridAndByColumnInMasonry) {
    const GridGeometry grid = laid(Mode::grid, 800, 10); // rows 0-3, 4-7, 8-9
    const double page = 500;
    struct Case {
        std::size_t from;
        GridStep step;
        std::optional<std::size_t> to;
    };
    const Case gridCases[] = {
        {5, GridStep::left, 4},  {5, GridStep::right, 6}, {5, GridStep::up, 1},   {1, GridStep::up, std::nullopt},
        {5, GridStep::down, 9},  {6, GridStep::down, 9},  {9, GridStep::down, std::nullopt},
        {9, GridStep::right, std::nullopt}, {0, GridStep::left, std::nullopt}, {3, GridStep::last, 9},
        {3, GridStep::first, 0}, {1, GridStep::pageDown, 9}, {9, GridStep::pageUp, 1},
    };
    for (const Case& c : gridCases) EXPECT_EQ(grid.step(c.from, c.step, page), c.to) << c.from;

    // Three columns: 0 (tall) | 1 (wide), 3, 5 | 2, 4.
    GridGeometry masonry;
    masonry.mode = Mode::masonry;
    masonry.columns = 3;
    masonry.aspects = {0.5, 3, 1, 1, 1, 1};
    masonry.prepare(800, 6);
    ASSERT_EQ(masonry.columnItems()[1], (std::vector<std::uint32_t>{1, 3, 5}));
    const Case masonryCases[] = {
        {1, GridStep::down, 3},  {3, GridStep::up, 1},     {0, GridStep::up, std::nullopt},
        {5, GridStep::left, 0},  {0, GridStep::right, 3},  // level with the middle of the tall tile
        {3, GridStep::right, 2}, {4, GridStep::left, 5},   {2, GridStep::right, std::nullopt},
        {1, GridStep::pageDown, 5},
    };
    for (const Case& c : masonryCases) EXPECT_EQ(masonry.step(c.from, c.step, page), c.to) << c.from;
    // A column without tiles leads nowhere.
    masonry.prepare(800, 2);
    EXPECT_EQ(masonry.step(1, GridStep::right, page), std::nullopt);
}
