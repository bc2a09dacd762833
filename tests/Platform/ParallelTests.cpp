#include "Platform/Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

TEST(ParallelChunks, CoversEveryIndexOnceInEightChunks) {
    for (std::size_t n : {0u, 3u, 8u, 17u, 1000u}) {
        std::vector<std::atomic<int>> seen(n);
        std::atomic<int> calls = 0;
        platform::parallelChunks(n, 8, [&](std::size_t, std::size_t b, std::size_t e) {
            ++calls;
            for (std::size_t i = b; i < e; ++i) ++seen[i];
        });
        EXPECT_EQ(calls, 8);
        for (auto& s : seen) EXPECT_EQ(s, 1);
    }
}
