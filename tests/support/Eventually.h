// Waits for a condition that a background thread makes true. The deadline is
// generous because sanitizer builds on a busy machine run far slower; a
// passing test returns as soon as the condition holds.
#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

template <typename Pred> bool eventually(Pred pred, std::chrono::seconds deadline = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

} // namespace testing_support
