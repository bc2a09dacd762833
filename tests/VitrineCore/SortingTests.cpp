/*
 * Checks that natural name comparison, the byte keys meant to reproduce it, and the list sorts
 * agree with one another. Small tables with hand-written expectations fix the basic rules.
 * Generated data then uses the simpler function as the reference: naturalCompare for naturalKey,
 * and sortings::apply for SortRanks. The generators use fixed seeds, and only path and size differ
 * between items.
 */
#include "VitrineCore/Model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace vitrine;

namespace {
Item item(std::string path, std::int64_t size = 0) { return Item{0, std::move(path), size, 0, Kind::image, false}; }
std::vector<std::string> names(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.emplace_back(i.name());
    return out;
}
// Comparators promise only the sign of their result, so both sides are reduced to -1, 0 or 1
// before they are compared.
int sign(int v) { return (v > 0) - (v < 0); }
} // namespace

TEST(NaturalCompare, Table) {
    // Digit runs compare by value, so "img8" precedes "img10" and "img007" equals "img7"; a text
    // that is a prefix of another comes first.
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
    // The two items of size 5 keep their input order, file9 before File2, although sorting by name
    // would swap them.
    EXPECT_EQ(names(sortings::apply(Sorting::largest, in, {})),
              (std::vector<std::string>{"file10.png", "file9.png", "File2.png"}));

    const std::vector<Item> zeros{item("/d/a01.png"), item("/d/a1.png")};
    EXPECT_EQ(names(sortings::apply(Sorting::name, zeros, {})), names(zeros));
    EXPECT_EQ(names(sortings::apply(Sorting::name, {item("/b/Écu.png"), item("/a/eau.png")}, {})),
              (std::vector<std::string>{"eau.png", "Écu.png"}));

    // The rating callback must run once per item, not once per comparison, hence exactly 3 calls
    // for 3 items.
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

TEST(NaturalKey, OrdersBytesAsTheNaturalCompareDoes) {
    // Texts made of pieces that meet every rule: digit runs with and
    // without leading zeros, bytes on either side of the digits, case,
    // accents, and texts that are prefixes of others.
    const char* pieces[] = {"a", "B", "0", "00", "1", "007", "9", "10", "4294967296", " ", ".", "~", "\xc3\xa9", "_"};
    // Each text joins 0 to 4 pieces, so neighbouring digit pieces merge into longer runs, such as
    // "00" and "7" style zeros before a value.
    std::mt19937 rng(7);
    std::vector<std::string> texts{""};
    for (int i = 0; i < 400; ++i) {
        std::string t;
        for (std::size_t n = rng() % 5; n > 0; --n) t += pieces[rng() % std::size(pieces)];
        texts.push_back(t);
    }
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            ASSERT_EQ(sign(naturalKey(a).compare(naturalKey(b))), sign(naturalCompare(a, b))) << a << " vs " << b;
        }
    }
}

TEST(SortRanks, AnyPartInAnyOrderSortsAsApplyDoes) {
    // Names with equal natural keys, case and accents, digits; sizes and
    // ratings with ties.
    const char* stems[] = {"file", "File", "écu", "eau", "img_", "a", "A"};
    std::mt19937 rng(11);
    std::vector<Item> list;
    for (int i = 0; i < 300; ++i) {
        // About a third of the numbers gain a leading zero, so "file07" and "file7" tie and expose
        // any loss of stability.
        const std::string digits = rng() % 3 == 0 ? "0" + std::to_string(rng() % 12) : std::to_string(rng() % 12);
        list.push_back(item("/d" + std::to_string(i % 5) + "/" + stems[rng() % std::size(stems)] + digits + ".png",
                            static_cast<std::int64_t>(rng() % 6)));
    }
    const SortRanks ranks(list);
    ASSERT_EQ(ranks.size(), list.size());
    const auto stars = [&](const std::string& path) { return static_cast<int>(path.size() % 4); };

    for (int round = 0; round < 40; ++round) {
        // Whole, dense and sparse parts in list order, and shuffled parts.
        std::vector<std::uint32_t> part;
        // Rounds 0 to 3 give the whole list in order, about half shuffled, then about one in forty
        // in order and shuffled; the cycle repeats.
        const unsigned keepOneIn = round % 4 == 0 ? 1 : round % 4 == 1 ? 2 : 40;
        for (std::uint32_t p = 0; p < list.size(); ++p)
            if (rng() % keepOneIn == 0) part.push_back(p);
        // Ties must follow the order of the part, not of the list, which only a shuffled part can
        // reveal.
        if (round % 2 == 1) std::shuffle(part.begin(), part.end(), rng);
        std::vector<Item> items;
        for (const std::uint32_t p : part) items.push_back(list[p]);

        for (const Sorting s : sortings::allCases) {
            // This callback receives a position in the full list, not in the part; looking up the
            // path there gives the same stars as the reference sort.
            const auto positions =
                ranks.apply(s, part, [&](std::uint32_t p) { return stars(list.at(p).path); });
            ASSERT_EQ(itemsAt(list, positions), sortings::apply(s, items, stars))
                << "order " << static_cast<int>(s) << ", round " << round;
        }
    }
    // Valid positions end at 299, so 300 is the first one outside, and a single bad entry must
    // make the call throw.
    const std::uint32_t outside[] = {0, 300};
    EXPECT_THROW(ranks.apply(Sorting::name, outside, {}), std::invalid_argument);
    EXPECT_THROW(itemsAt(list, outside), std::out_of_range);
    EXPECT_TRUE(SortRanks(std::vector<Item>{}).apply(Sorting::largest, {}, {}).empty());
}
