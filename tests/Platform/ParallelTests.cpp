/*
 * Checks that parallel work gives what serial work would: chunks cover an index range without gaps
 * or overlaps, and the sort agrees with std::sort.
 */
#include "Platform/Parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <utility>
#include <vector>

TEST(ParallelChunks, CoversEveryIndexOnceInEightChunks) {
    for (std::size_t n : {0u, 3u, 8u, 17u, 1000u}) {
        std::vector<std::atomic<int>> seen(n);
        std::atomic<int> calls = 0;
        // The callback runs eight times even for n = 0 or 3, so some chunks cover nothing. The
        // counters are atomic because chunks may run at the same time.
        platform::parallelChunks(n, 8, [&](std::size_t, std::size_t b, std::size_t e) {
            ++calls;
            for (std::size_t i = b; i < e; ++i) ++seen[i];
        });
        EXPECT_EQ(calls, 8);
        for (auto& s : seen) EXPECT_EQ(s, 1);
    }
}

TEST(ParallelSort, GivesWhatOneSortGives) {
    std::mt19937 rng(3);
    // Sizes below, at and well past the chunked path, with many equal keys
    // that the position below them orders.
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 1001u, 50'000u}) {
        std::vector<std::pair<int, std::size_t>> v(n);
        // The index makes all pairs distinct, so there is just one sorted order to compare with.
        for (std::size_t i = 0; i < n; ++i) v[i] = {static_cast<int>(rng() % 50), i};
        auto expected = v;
        std::sort(expected.begin(), expected.end());
        platform::parallelSort(v.begin(), v.end(), std::less<>{});
        EXPECT_EQ(v, expected) << n << " elements";
    }
}
