#include "VitrineCore/Model.h"

#include <gtest/gtest.h>

using namespace vitrine;

namespace {
Item item(std::string path, std::int64_t size = 0) { return Item{0, std::move(path), size, 0, Kind::image, false}; }
std::vector<std::string> names(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.emplace_back(i.name());
    return out;
}
int sign(int v) { return (v > 0) - (v < 0); }
} // namespace

TEST(NaturalCompare, Table) {
    const std::tuple<const char*, const char*, int> cases[] = {
        {"a", "a1", -1},         {"x0", "x", 1},       {"", "", 0},        {"", "a", -1},
        {"img007", "img7", 0},   {"img8", "img10", -1}, {"img10", "img09", 1}, {"file9", "file10", -1},
        {"a2", "a10", -1},       {"a01", "a1", 0},      {"a 1", "a1", -1},  {"a000", "a0", 0},
    };
    for (const auto& [a, b, s] : cases) EXPECT_EQ(sign(naturalCompare(a, b)), s) << a << " vs " << b;
}

TEST(Sorting, OrdersAreStableAndUseKeysOnce) {
    const std::vector<Item> in{item("/d/file9.png", 5), item("/d/file10.png", 9), item("/d/File2.png", 5)};
    EXPECT_EQ(names(sortings::apply(Sorting::newest, in, {})), names(in));
    EXPECT_EQ(names(sortings::apply(Sorting::name, in, {})),
              (std::vector<std::string>{"File2.png", "file9.png", "file10.png"}));
    EXPECT_EQ(names(sortings::apply(Sorting::largest, in, {})),
              (std::vector<std::string>{"file10.png", "file9.png", "File2.png"}));

    const std::vector<Item> zeros{item("/d/a01.png"), item("/d/a1.png")};
    EXPECT_EQ(names(sortings::apply(Sorting::name, zeros, {})), names(zeros));
    EXPECT_EQ(names(sortings::apply(Sorting::name, {item("/b/Écu.png"), item("/a/eau.png")}, {})),
              (std::vector<std::string>{"eau.png", "Écu.png"}));

    int calls = 0;
    auto unrated = sortings::apply(Sorting::rating, in, [&](const std::string&) { ++calls; return 0; });
    EXPECT_EQ(names(unrated), names(in));
    EXPECT_EQ(calls, 3);
    auto rated = sortings::apply(Sorting::rating, in, [](const std::string& p) { return p == "/d/File2.png" ? 4 : 0; });
    EXPECT_EQ(names(rated).front(), "File2.png");

    for (Sorting s : sortings::allCases) EXPECT_TRUE(sortings::apply(s, {}, {}).empty());
    EXPECT_EQ(sortings::label(Sorting::rating), "Top rated");
    EXPECT_FALSE(sortings::fromRaw(4));
}
