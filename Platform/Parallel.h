// Splits a range into a fixed number of chunks and runs them on threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace platform {

// Calls body(chunk, begin, end) for `chunks` chunks of ceil(n / chunks)
// indices each (trailing chunks may be short or empty), concurrently, and
// returns when all are done. The calling thread runs the first chunk.
template <typename Body>
void parallelChunks(std::size_t n, std::size_t chunks, Body&& body) {
    if (chunks == 0) return;
    const std::size_t per = (n + chunks - 1) / chunks;
    auto range = [&](std::size_t c) {
        const std::size_t begin = std::min(n, c * per);
        const std::size_t end = std::min(n, begin + per);
        body(c, begin, end);
    };
    if (n < 2 * chunks) { // not worth a thread
        for (std::size_t c = 0; c < chunks; ++c) range(c);
        return;
    }
    std::vector<std::jthread> threads;
    threads.reserve(chunks - 1);
    for (std::size_t c = 1; c < chunks; ++c) threads.emplace_back([&range, c] { range(c); });
    range(0);
}

// Sorts [first, last) by `less` in eight chunks side by side, then merges
// them pairwise, each level's merges side by side. Equal elements may
// change places, as with std::sort; with a total order the result is
// exactly std::sort's.
template <typename RandomIt, typename Less> void parallelSort(RandomIt first, RandomIt last, Less less) {
    constexpr std::size_t chunks = 8;
    const auto n = static_cast<std::size_t>(last - first);
    const auto at = [&](std::size_t i) { return first + static_cast<std::ptrdiff_t>(std::min(i, n)); };
    const std::size_t per = (n + chunks - 1) / chunks;
    parallelChunks(n, chunks, [&](std::size_t, std::size_t begin, std::size_t end) { std::sort(at(begin), at(end), less); });
    for (std::size_t width = per; width > 0 && width < n; width *= 2) {
        std::vector<std::jthread> merges;
        for (std::size_t begin = width; begin < n; begin += 2 * width) {
            const std::size_t from = begin - width;
            merges.emplace_back([&, from, width] { std::inplace_merge(at(from), at(from + width), at(from + 2 * width), less); });
        }
    }
}

} // namespace platform
