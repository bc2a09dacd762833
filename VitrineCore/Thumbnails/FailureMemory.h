// Which renders failed, so that they are not tried again at once: in memory,
// by the time of the failure; in the thumb table, as a none entry whose time
// stamp says when.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace vitrine {

// Not locked: its owner's lock guards it.
class FailureMemory {
public:
    // Seconds a failure keeps an item from being planned again.
    static constexpr double retryAfter = 600;

    // `at` is in seconds of the reference clock; a later failure starts the wait anew.
    void record(std::int64_t key, double at);
    // Whether a want leaves the key alone at `now`: less than retryAfter after its failure.
    bool blocks(std::int64_t key, double now) const;
    // Whether the key failed in this run at all; the background passes skip it.
    bool holds(std::int64_t key) const;

    // Whether a failure recorded in the thumb table still stands: recorded in
    // this run and, for an online-only file, less than retryAfter ago. Times
    // are the low 32 bits of Unix seconds.
    static bool keeps(std::int32_t recordedAt, std::int32_t now, std::int32_t launched, bool cloud);

private:
    std::unordered_map<std::int64_t, double> failedAt_;
};

} // namespace vitrine
