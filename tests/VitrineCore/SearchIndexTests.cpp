/*
 * Checks the text search over a list of items: a query is cut into words at spaces, folded, and
 * matched against the folded path of each item. Hits come back in list order, either as items from
 * filter() or as slot numbers from filterSlots(). The larger tests compare the index with a plain
 * answer worked out item by item, which keeps its faster lookup honest. Others cover how the index
 * holds the list and finds a slot by key.
 */
#include "VitrineCore/SearchIndex.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace vitrine;

namespace {
Item item(std::string path, Kind kind = Kind::image) { return Item{0, std::move(path), 1, 1, kind, false}; }
std::vector<std::string> paths(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.path);
    return out;
}
} // namespace

// Every word must occur somewhere in the path, in any order, and case and accents do not count.
// Two spaces in a row make no empty word, and an empty set of kinds lets all kinds through, just
// as the full set does.
TEST(SearchIndex, WordsMatchAnywhereInFoldedPath) {
    SearchIndex index({item("/Work/Café Noir/logo.svg", Kind::vector), item("/Work/cafe/menu.pdf", Kind::document),
                       item("/Home/photo.jpg"), item("/Work/LOGO/final.png")});
    EXPECT_EQ(paths(index.filter("cafe", {})),
              (std::vector<std::string>{"/Work/Café Noir/logo.svg", "/Work/cafe/menu.pdf"}));
    EXPECT_EQ(paths(index.filter("Logo  work", {})),
              (std::vector<std::string>{"/Work/Café Noir/logo.svg", "/Work/LOGO/final.png"}));
    EXPECT_EQ(paths(index.filter("CAFÉ menu", {})), (std::vector<std::string>{"/Work/cafe/menu.pdf"}));
    EXPECT_EQ(index.filter("", {}).size(), 4u);
    EXPECT_EQ(index.filter("   ", {}).size(), 4u);
    EXPECT_TRUE(index.filter("cafe\tnoir", {}).empty()); // a tab is part of the word
    EXPECT_EQ(paths(index.filter("", {Kind::vector})), (std::vector<std::string>{"/Work/Café Noir/logo.svg"}));
    const std::set<Kind> all(kinds::allCases.begin(), kinds::allCases.end());
    EXPECT_EQ(index.filter("", all).size(), 4u);
    // The extra test runs on top of the words: two paths contain "work" and "logo" but only the
    // image among the hits for "work" is returned.
    EXPECT_EQ(paths(index.filter("work", {}, [](const Item& i) { return i.kind == Kind::image; })),
              (std::vector<std::string>{"/Work/LOGO/final.png"}));
}

// Multiples of 3 from 0 to 999 get an x in their name, which makes 334 hits. Neither "/d/" nor
// ".png" holds an x, so no other path can match.
TEST(SearchIndex, LargeListKeepsSlotOrderAndKeys) {
    std::vector<Item> items;
    for (int i = 0; i < 1000; ++i) items.push_back(item("/d/" + std::to_string(i) + (i % 3 == 0 ? "x" : "") + ".png"));
    // Item 10 has no x, as 10 is not a multiple of 3, so the copy in slot 1000 leaves the number
    // of hits alone.
    items.push_back(items[10]); // same key twice: the later slot wins
    SearchIndex index(items);
    auto hits = index.filter("x", {});
    ASSERT_EQ(hits.size(), 334u);
    // substr(3) drops "/d/", and stoi stops at the first character that is not a digit, so
    // "12x.png" reads as 12. Rising numbers mean rising slots.
    for (std::size_t i = 1; i < hits.size(); ++i)
        EXPECT_LT(std::stoi(hits[i - 1].path.substr(3)), std::stoi(hits[i].path.substr(3)));
    EXPECT_EQ(index.slot(items[10].thumbKey()), 1000u);
    EXPECT_FALSE(index.slot(-5));
}

// The text comes first and the word second. An empty word is found in any text.
TEST(SearchIndex, Contains) {
    EXPECT_TRUE(SearchIndex::contains("abc", ""));
    EXPECT_FALSE(SearchIndex::contains("ab", "abc"));
    EXPECT_TRUE(SearchIndex::contains("xxabc", "abc"));
}

TEST(SearchIndex, FoldedNamesAreTheNamesFolded) {
    // Case, accents composed and not, marks at the start of a name, letters
    // that fold to two, bytes that are not UTF-8, and no folder at all.
    const std::vector<Item> items{
        item("/Work/LOGO/Final.PNG"),       item("/Work/Café Noir/logo.svg"), item("/Été/Été.png"),
        item("/e\xcc\x81t\xc3\xa9/E\xcc\x81TE.png"), item("/a\xcc\x81/\xcc\x81x.png"), item("/Straße/GROSS.png"),
        item("/\xc4\xb0stanbul/\xc4\xb0.png"), item("/bad\xc3/\x80name\xff.png"), item("plain.PNG"),
        item("/ΣΟΦΙΑ/ΟΔΟΣ.png")};
    const SearchIndex index(items);
    // Folding changes lengths: "/Été/" takes 7 bytes and its folded form "/ete/" takes 5. A name
    // start measured in the raw path therefore does not fit the folded one, and the folded name
    // must still equal the name folded alone.
    for (std::size_t slot = 0; slot < items.size(); ++slot)
        EXPECT_EQ(index.foldedName(slot), SearchIndex::fold(items[slot].name())) << items[slot].path;
}

TEST(SearchIndex, ASharedListIsReadInPlaceAndOutlivesItsOtherHolders) {
    auto list = std::make_shared<const std::vector<Item>>(
        std::vector<Item>{item("/Work/logo.svg", Kind::vector), item("/Work/menu.pdf", Kind::document)});
    // Kept as a bare address for the comparison below, because the shared pointer itself is moved
    // into the index, which then is the list's sole owner.
    const std::vector<Item>* shared = list.get();
    SearchIndex index(std::move(list));
    EXPECT_EQ(&index.items(), shared); // no copy of the list
    EXPECT_EQ(paths(index.filter("menu", {})), (std::vector<std::string>{"/Work/menu.pdf"}));
    EXPECT_EQ(index.foldedName(0), "logo.svg");

    // A null list behaves like an empty one.
    SearchIndex none(std::shared_ptr<const std::vector<Item>>{});
    EXPECT_TRUE(none.items().empty());
    EXPECT_TRUE(none.filter("", {}).empty());
}

// Folded paths lie end to end in memory; a word that runs from the end of
// one path into the next is in neither. Short paths of few letters make such
// runs common: every query agrees with asking each path on its own.
TEST(SearchIndex, AWordAcrossTwoPathsMatchesNeither) {
    // Laid end to end these read "/p/abc/abc/q/xxyy". "abc" also appears where the first two meet,
    // "xxyy" spans the third and fourth, and "abc/q" the second and third. The empty path checks
    // that an item without any text disturbs nothing.
    SearchIndex small({item("/p/ab"), item("c/abc"), item("/q/xx"), item("yy"), item("")});
    EXPECT_EQ(paths(small.filter("abc", {})), (std::vector<std::string>{"c/abc"}));
    EXPECT_TRUE(small.filter("xxyy", {}).empty());
    EXPECT_TRUE(small.filter("abc/q", {}).empty());

    std::vector<Item> items;
    // A small generator with a fixed seed gives the same paths on every run. Unsigned overflow
    // wraps by definition, and the result is taken from bit 16 upwards because the lowest bits of
    // such a generator repeat quickly.
    std::uint32_t seed = 7;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 4; };
    for (int i = 0; i < 3000; ++i) {
        std::string path;
        // The length is the sum of two draws from 0 to 3, so paths have 0 to 6 characters and some
        // are empty. The capital A makes folding matter.
        for (std::uint32_t n = next() + next(); n > 0; --n) path += "abA/"[next()];
        items.push_back(item(path, i % 2 ? Kind::image : Kind::vector));
    }
    const SearchIndex index(items);
    for (const char* query : {"a", "ab", "ba", "b/a", "aab", "/ab", "ab ba", "bb a/", "abab", "a/b/a"})
        for (const std::set<Kind>& kinds : {std::set<Kind>{}, std::set<Kind>{Kind::vector}}) {
            // The expected slots are gathered in rising order by testing each folded path alone,
            // so the comparison checks order as well as content.
            std::vector<std::uint32_t> expected;
            const auto words = SearchIndex::queryWords(query);
            for (std::uint32_t slot = 0; slot < items.size(); ++slot) {
                if (!kinds.empty() && !kinds.contains(items[slot].kind)) continue;
                if (std::ranges::all_of(
                        words, [&](const std::string& w) { return SearchIndex::contains(index.folded(slot), w); }))
                    expected.push_back(slot);
            }
            EXPECT_EQ(index.filterSlots(query, kinds), expected) << query << " " << kinds.size();
        }
}
