// The snapshot's hash tables: every key finds its own value through growth,
// overwrites and entries that share a hash.
#include "vitrine-mcp/FlatTable.h"
#include "vitrine-mcp/Snapshot.h"

#include <gtest/gtest.h>

#include <climits>

namespace vitrine::mcp {
namespace {

// Mixes the extreme and the zero key with thousands of regular ones, to show that no key value is
// taken for an empty slot.
TEST(FlatTable, KeysOfEveryRangeSurviveGrowthAndOverwrites) {
    KeyMap<std::size_t> map;
    const std::vector<std::int64_t> odd{0, -1, INT64_MIN, INT64_MAX, 1ll << 40};
    for (std::size_t i = 0; i < odd.size(); ++i) map[odd[i]] = i;
    // Multiples of 4096 have their low 12 bits at zero, so a table that used the key's low bits
    // directly would pile them up. None of them equals a key in odd: 1 << 40 would need k = 2^28.
    for (std::int64_t k = 1; k <= 5000; ++k) map[k * 4096] = static_cast<std::size_t>(k); // low bits all alike
    map[INT64_MIN] = 99;
    // Setting INT64_MIN again replaced its value 2 and added nothing, so the count is 5 + 5000.
    EXPECT_EQ(map.size(), odd.size() + 5000);
    EXPECT_EQ(map.at(INT64_MIN), 99u);
    EXPECT_EQ(map.at(0), 0u);
    EXPECT_EQ(map.at(-1), 1u);
    EXPECT_EQ(map.at(5000 * 4096), 5000u);
    EXPECT_FALSE(map.contains(4095));
    EXPECT_THROW(map.at(7), std::out_of_range);
}

TEST(FlatTable, EntriesOfOneHashAreToldApart) {
    FlatTable<std::string> table;
    const std::vector<std::string> words{"alpha", "beta", "gamma"};
    for (const auto& w : words)
        table.insert(42, [&](const std::string& e) { return e == w; }, [&] { return w; });
    // An entry that matches is already there, so "other" is not stored: the size stays 3 and
    // "beta" is still found.
    table.insert(42, [&](const std::string& e) { return e == "beta"; }, [] { return std::string("other"); });
    EXPECT_EQ(table.size(), 3u);
    for (const auto& w : words) {
        const std::string* found = table.find(42, [&](const std::string& e) { return e == w; });
        ASSERT_NE(found, nullptr) << w;
        EXPECT_EQ(*found, w);
    }
    EXPECT_EQ(table.find(42, [](const std::string& e) { return e == "delta"; }), nullptr);
    // The test function accepts anything, so only the different hash can keep this from finding an
    // entry.
    EXPECT_EQ(table.find(41, [](const std::string&) { return true; }), nullptr);
}

TEST(FlatTable, ThePathIndexFindsEachPathExactly) {
    Snapshot snapshot;
    for (const char* p : {"/a/Logo.psd", "/a/logo.psd", "/a/logo.psd/", "/a"})
        snapshot.add(Item{static_cast<std::int64_t>(snapshot.recs.size() + 1), p, 1, 1, Kind::design, false});
    EXPECT_EQ(snapshot.byPath.size(), 4u);
    // The index gives the position in recs, so the second path added is 1.
    EXPECT_EQ(snapshot.byPath.find("/a/logo.psd"), 1u);
    EXPECT_EQ(snapshot.byPath.find("/a"), 3u);
    EXPECT_FALSE(snapshot.byPath.contains("/a/LOGO.psd"));
    EXPECT_FALSE(snapshot.byPath.contains(""));
}

TEST(FlatTable, FillingInPartsAgreesWithOneByOne) {
    // Enough entries for the threaded fill; every tenth key twice, the later value winning.
    constexpr std::size_t n = 50'000;
    std::vector<std::int64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i)
        keys[i] = i % 10 == 9 ? keys[i - 5] : static_cast<std::int64_t>(i * 0x9E3779B1ull);
    KeyMap<std::size_t> parts, single;
    parts.assignEach(
        n, [&](std::size_t i) { return keys[i]; }, [](std::size_t i) { return i; });
    for (std::size_t i = 0; i < n; ++i) single[keys[i]] = i;
    ASSERT_EQ(parts.size(), single.size());
    single.forEach([&](std::int64_t key, std::size_t value) { EXPECT_EQ(parts.at(key), value) << key; });

    std::vector<Rec> recs(n);
    std::vector<std::uint64_t> hashes(n);
    for (std::size_t i = 0; i < n; ++i) {
        recs[i].item.path = "/p/" + std::to_string(i % 10 == 9 ? i - 5 : i);
        hashes[i] = PathIndex::hash(recs[i].item.path);
    }
    // The index is built over recs and is given only hashes, so hashes[i] has to belong to
    // recs[i].
    PathIndex index(recs);
    index.reserve(n);
    index.setAll(hashes);
    EXPECT_EQ(index.size(), n - n / 10);
    EXPECT_EQ(index.at("/p/4"), 9u); // the later of the two
    // 49998 ends in 8 and keeps its own path, while record 49999 took the path /p/49994, so
    // /p/49999 does not exist.
    EXPECT_EQ(index.at("/p/49998"), 49998u);
    EXPECT_FALSE(index.contains("/p/49999"));
}

} // namespace
} // namespace vitrine::mcp
