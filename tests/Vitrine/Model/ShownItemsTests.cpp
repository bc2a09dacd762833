/*
 * Checks a read-only view of items that is made either from a shared list and positions into it or
 * from a list of its own. One helper compares each way of reading a view with a plain vector, and
 * the tests call it for different orders and after a replacement. Other checks compare addresses,
 * since equal values alone would not show that items are shared and not copied.
 */
#include "Vitrine/Model/ShownItems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using quorvane::ShownItems;
using vitrine::Item;

namespace {

// The item at index i has the id i + 1 and a path ending in i. A fresh list comes from each call,
// so it can serve as the unchanged original in a comparison.
std::vector<Item> five() {
    std::vector<Item> out;
    for (int i = 0; i < 5; ++i)
        out.push_back({.id = i + 1, .path = "/home/u/Desktop/a long enough name " + std::to_string(i) + ".png"});
    return out;
}

std::vector<std::string> paths(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& item : items) out.push_back(item.path);
    return out;
}

// Every way of reading agrees with the copy: by index, by iterator, by find.
void expectReadsAs(const ShownItems& shown, const std::vector<Item>& expected) {
    // Fatal, since the loop below indexes the view up to the expected size.
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_EQ(shown.empty(), expected.empty());
    EXPECT_EQ(shown.copied(), expected);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(shown[i], expected[i]) << i;
    EXPECT_EQ(std::vector<Item>(shown.begin(), shown.end()), expected);
    EXPECT_EQ(std::distance(shown.begin(), shown.end()), static_cast<std::ptrdiff_t>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The distance from begin() equals the index only because the paths in a list differ from
        // each other.
        const auto found = std::ranges::find(shown, expected[i].path, &Item::path);
        EXPECT_EQ(found - shown.begin(), static_cast<std::ptrdiff_t>(i));
    }
    EXPECT_EQ(std::ranges::find(shown, std::string("/nowhere.png"), &Item::path), shown.end());
}

} // namespace

TEST(ShownItems, PositionsReadTheSharedListInTheirOrder) {
    const auto list = std::make_shared<const std::vector<Item>>(five());
    const std::vector<Item>& all = *list;
    struct Case {
        std::vector<std::uint32_t> positions;
        std::vector<Item> expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{0, 1, 2, 3, 4}, all},
        {{4, 0, 2}, {all[4], all[0], all[2]}},
        {{3}, {all[3]}},
    };
    for (const Case& c : cases) {
        // The positions {4, 0, 2} must read as the fifth, first and third item of the list.
        const ShownItems shown(list, c.positions);
        SCOPED_TRACE(testing::PrintToString(c.positions));
        expectReadsAs(shown, c.expected);
        // Read in place: the shown item is the list's own, never a copy.
        if (!c.positions.empty()) {
            // Compares addresses. With no positions there is no first item to take, hence the
            // condition.
            EXPECT_EQ(&shown[0], &all[c.positions[0]]);
        }
        // Null even for {0, 1, 2, 3, 4}: a view made from positions does not count as a whole
        // list, though it shows all of it.
        EXPECT_EQ(shown.whole(), nullptr);
        // A copy shares the same items.
        const ShownItems again = shown;
        if (!c.positions.empty()) {
            EXPECT_EQ(&again[0], &shown[0]);
        }
    }
    expectReadsAs(ShownItems(), {});
}

TEST(ShownItems, ItemsOfItsOwnAreTheirWholeListUncopied) {
    const ShownItems shown(five());
    expectReadsAs(shown, five());
    ASSERT_NE(shown.whole(), nullptr);
    // The same address, so asking for the whole list makes no second copy.
    EXPECT_EQ(shown.whole()->data(), &shown[0]);
}

TEST(ShownItems, APositionPastTheListIsRefused) {
    const auto list = std::make_shared<const std::vector<Item>>(five());
    // Five items allow positions 0 to 4, so 5 is the first one refused, already in the
    // constructor. A null list counts as empty: position 0 is refused, no positions are fine.
    EXPECT_THROW(ShownItems(list, {0, 5}), std::out_of_range);
    EXPECT_THROW(ShownItems(nullptr, {0}), std::out_of_range);
    EXPECT_NO_THROW(ShownItems(nullptr, {}));
}

TEST(ShownItems, ReplacingOneLeavesTheSharedListAndEveryOtherReaderAsTheyWere) {
    const auto list = std::make_shared<const std::vector<Item>>(five());
    const ShownItems shown(list, {4, 0, 2});
    const Item other{.id = 99, .path = "/home/u/Desktop/other.pdf"};

    // The 1 counts in the shown order, not in the list: it replaces the item at list position 0
    // and leaves 4 and 2 around it.
    const ShownItems replaced = shown.replacing(1, other);
    EXPECT_EQ(paths(replaced.copied()), (std::vector<std::string>{(*list)[4].path, other.path, (*list)[2].path}));
    // The result has a list of its own, unlike the view it came from.
    EXPECT_NE(replaced.whole(), nullptr);
    EXPECT_EQ(*list, five());
    expectReadsAs(shown, {(*list)[4], (*list)[0], (*list)[2]});
    // Three items are shown, so 3 is out of range although the list behind them has five.
    EXPECT_THROW((void)shown.replacing(3, other), std::out_of_range);
}
