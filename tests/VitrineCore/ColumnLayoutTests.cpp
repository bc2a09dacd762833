/*
 * Runs ColumnLayout::fit over a table of widths and compares the three column widths it returns,
 * where a column that is absent or finds no room comes out as 0.
 */
#include "VitrineCore/ColumnLayout.h"

#include <gtest/gtest.h>

using vitrine::ColumnLayout;

TEST(ColumnLayout, FitTable) {
    struct Case {
        double width;
        std::optional<double> sidebar;
        bool folders;
        std::optional<double> details;
        ColumnLayout want;
    };
    // At width 3000 a sidebar of 100 is raised to 200 and one of 500 is cut to 340. Going from
    // 1000 to 900 to 700, folders drop to 0 first and details next.
    const Case cases[] = {
        {2000, 260, true, 300, {260, 252, 300}}, {1000, 260, true, 300, {200, 200, 240}},
        {900, 260, true, 300, {200, 0, 240}},    {700, 260, true, 300, {200, 0, 0}},
        {400, 260, true, 300, {200, 0, 0}},      {1111, 260, true, 240, {260, 251, 240}},
        {3000, 100, false, 100, {200, 0, 240}},  {3000, 500, false, std::nullopt, {340, 0, 0}},
        {500, std::nullopt, true, std::nullopt, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const ColumnLayout got = ColumnLayout::fit(c.width, c.sidebar, c.folders, c.details);
        EXPECT_EQ(got, c.want) << "width " << c.width << " got " << got.sidebar << "," << got.folders << ","
                               << got.details;
    }
}
