#include "VitrineCore/Variants.h"

#include <gtest/gtest.h>

#include <map>

using namespace vitrine;

namespace {
Item item(std::string path, std::int64_t mtime = 1, bool cloud = false) {
    return Item{0, std::move(path), 1, mtime, Kind::image, cloud};
}
std::vector<std::string> paths(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.path);
    return out;
}
} // namespace

TEST(Variants, FormatFoldersAndKeys) {
    for (const char* yes : {"PNG", "01_PNG", "2. Print files", "- RGB", "web file", "٣ svg"})
        EXPECT_TRUE(Variants::isFormatFolder(yes)) << yes;
    for (const char* no : {"2x", "Assets", "png-export"}) EXPECT_FALSE(Variants::isFormatFolder(no)) << no;

    EXPECT_EQ(Variants::key(item("/W/Logo/PNG/logo.png")), "/w/logo/logo");
    EXPECT_EQ(Variants::key(item("/W/Logo/SVG files/Logo.svg")), "/w/logo/logo");
    EXPECT_EQ(Variants::key(item("/W/Logo/logo.pdf")), "/w/logo/logo");
    EXPECT_EQ(Variants::key(item("/W/Logo/PNG/Web/logo.png")), "/w/logo/logo");
    EXPECT_EQ(Variants::key(item("/W/Logo/Old/logo.png")), "/w/logo/old/logo");
    EXPECT_FALSE(Variants::key(item("/W/.png")));
    EXPECT_FALSE(Variants::key(item("/W/README")));
    EXPECT_FALSE(Variants::key(item("/W/clip.mp4")));
    EXPECT_FALSE(Variants::key(item("nofolder.png")));
}

TEST(Variants, CollapsePrefersByRuleOrder) {
    const Item svg = item("/W/logo.svg"), png = item("/W/logo.png");
    const std::vector<Item> in{item("/W/clip.mp4"), png, svg, item("/W/other.png")};

    auto g = Variants::collapse(in, {});
    EXPECT_EQ(paths(g.shown), (std::vector<std::string>{"/W/clip.mp4", "/W/logo.svg", "/W/other.png"}));
    EXPECT_EQ(paths(g.members.at("/W/logo.svg")), (std::vector<std::string>{"/W/logo.svg", "/W/logo.png"}));
    EXPECT_EQ(g.hiddenUnder.at("/W/logo.png"), "/W/logo.svg");
    EXPECT_EQ(g.hiddenUnder.size(), 1u);

    auto preferred = Variants::collapse({svg, png}, [](const Item& i) { return i.path == "/W/logo.png"; });
    EXPECT_EQ(paths(preferred.shown), (std::vector<std::string>{"/W/logo.png"}));

    auto local = Variants::collapse({item("/W/logo.svg", 1, true), png}, {});
    EXPECT_EQ(paths(local.shown), (std::vector<std::string>{"/W/logo.png"}));

    auto newer = Variants::collapse({item("/W/a.jpg", 1), item("/W/a.jpeg", 5)}, {});
    EXPECT_EQ(paths(newer.shown), (std::vector<std::string>{"/W/a.jpeg"}));

    auto upper = Variants::collapse({item("/W/LOGO.PNG"), svg}, {});
    EXPECT_EQ(paths(upper.shown), (std::vector<std::string>{"/W/logo.svg"}));
}

TEST(Variants, SameFormatTwiceStaysApartAndEmptyInput) {
    auto g = Variants::collapse({item("/W/PNG/a.png"), item("/W/png files/a.png")}, {});
    EXPECT_EQ(g.shown.size(), 2u);
    EXPECT_TRUE(g.hiddenUnder.empty());
    EXPECT_TRUE(g.members.empty());
    auto e = Variants::collapse({}, {});
    EXPECT_TRUE(e.shown.empty() && e.members.empty() && e.hiddenUnder.empty());
    EXPECT_EQ(Variants::formats({item("/a/logo.svg"), item("/a/logo.PNG"), item("/a/logo.pdf"), item("/a/x.png")}),
              (std::vector<std::string>{"PDF", "PNG", "SVG"}));
}

namespace {
// Grouped in paths only, comparable as a whole.
struct GroupedPaths {
    std::vector<std::string> shown;
    std::map<std::string, std::vector<std::string>> members;
    std::map<std::string, std::string> hiddenUnder;
    bool operator==(const GroupedPaths&) const = default;
};
GroupedPaths pathsOf(const Variants::Grouped& g) {
    GroupedPaths out{paths(g.shown), {}, {g.hiddenUnder.begin(), g.hiddenUnder.end()}};
    for (const auto& [lead, members] : g.members) out.members[lead] = paths(members);
    return out;
}
} // namespace

TEST(Variants, GroupingOfAListCollapsesAnyPartOfItAsAFreshCollapseWould) {
    const std::vector<Item> all{
        item("/W/clip.mp4"),          item("/W/Logo/logo.png", 3), item("/W/Logo/SVG/logo.svg", 2, true),
        item("/W/Logo/PNG/logo.png"), item("/W/Logo/logo.pdf", 9), item("/W/Icon/icon.png"),
        item("/W/Icon/PNG/icon.png"), item("/W/Icon/icon.svg"),    item("/W/Solo/mark.png"),
        item("/W/a.jpg", 1),          item("/W/a.jpeg", 5)};
    const Variants::Grouping grouping(all);
    const auto rated = [](const Item& i) { return i.path == "/W/Logo/logo.pdf"; };
    const std::vector<std::vector<std::uint32_t>> parts{
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
        {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
        {5, 6, 0},        // the icon's two PNGs without its SVG: both stand alone
        {3, 1, 8},        // the logo's PNGs only
        {4, 2, 7, 6, 10}, // one of each pair
        {}};
    for (const auto& positions : parts) {
        std::vector<Item> part;
        for (const std::uint32_t p : positions) part.push_back(all[p]);
        for (const bool withPreference : {false, true}) {
            const std::function<bool(const Item&)> prefer = withPreference ? rated : std::function<bool(const Item&)>{};
            const auto preferAt = [&](std::uint32_t p) { return prefer && prefer(all[p]); };
            EXPECT_EQ(pathsOf(grouping.collapse(positions, preferAt).grouped(all)),
                      pathsOf(Variants::collapse(part, prefer)))
                << positions.size() << " items, preference " << withPreference;
        }
    }

    // In positions: the logo's group has its local files first, then by rank and time.
    const auto c = grouping.collapse(parts[0], {});
    EXPECT_EQ(c.shown, (std::vector<std::uint32_t>{0, 1, 7, 8, 10}));
    EXPECT_EQ(std::vector<std::uint32_t>(c.group(4).begin(), c.group(4).end()), (std::vector<std::uint32_t>{1, 3, 4, 2}));
    EXPECT_EQ(c.hiddenUnder(2), 1u);
    EXPECT_FALSE(c.hiddenUnder(1));
    EXPECT_TRUE(c.group(0).empty());
    EXPECT_THROW(grouping.collapse(std::vector<std::uint32_t>{11}, {}), std::invalid_argument);

    // The same set in another order needs no new collapse; another set does.
    const auto preferAt = [&](std::uint32_t p) { return rated(all[p]); };
    const auto preferred = grouping.collapse(parts[0], preferAt);
    for (const auto& order : {parts[1], std::vector<std::uint32_t>{9, 4, 0, 2, 8, 3, 10, 1, 6, 5, 7}})
        EXPECT_EQ(preferred.reordered(order), grouping.collapse(order, preferAt));
    EXPECT_FALSE(preferred.reordered(parts[4]));
    EXPECT_FALSE(preferred.reordered(std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9})); // one twice
    EXPECT_FALSE(preferred.reordered(std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}));
    EXPECT_EQ(grouping.collapse(parts[5], {}).reordered(parts[5]), grouping.collapse(parts[5], {}));
}

TEST(Variants, GroupedWithoutTheShownCopyHasTheSameGroupsSmallOrLarge) {
    for (const int designs : {3, 5'000}) {
        std::vector<Item> all{item("/W/alone.mp4")};
        for (int d = 0; d < designs; ++d)
            for (const char* ext : {"png", "pdf", "svg"}) all.push_back(item("/W/d" + std::to_string(d) + "." + ext));
        const Variants::Grouping grouping(all);
        std::vector<std::uint32_t> positions(all.size());
        for (std::uint32_t p = 0; p < positions.size(); ++p)
            positions[p] = static_cast<std::uint32_t>(positions.size()) - 1 - p;
        const auto collapsed = grouping.collapse(positions, {});
        const auto whole = collapsed.grouped(all);
        const auto groups = collapsed.grouped(all, false);
        EXPECT_TRUE(groups.shown.empty());
        ASSERT_EQ(whole.shown.size(), static_cast<std::size_t>(designs + 1));
        ASSERT_EQ(whole.members.size(), static_cast<std::size_t>(designs));
        EXPECT_EQ(groups.members, whole.members) << designs;
        EXPECT_EQ(groups.hiddenUnder, whole.hiddenUnder) << designs;
    }
}
