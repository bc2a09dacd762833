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

} // namespace platform
