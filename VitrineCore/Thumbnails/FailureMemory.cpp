/*
 * Failure times are kept by key and compared with the caller's clock; entries are not removed when
 * their wait ends, so holds() stays true after blocks() turns false.
 */
#include "VitrineCore/Thumbnails/FailureMemory.h"

namespace vitrine {

void FailureMemory::record(std::int64_t key, double at) { failedAt_[key] = at; }

bool FailureMemory::blocks(std::int64_t key, double now) const {
    const auto found = failedAt_.find(key);
    return found != failedAt_.end() && now - found->second < retryAfter;
}

bool FailureMemory::holds(std::int64_t key) const { return failedAt_.contains(key); }

bool FailureMemory::keeps(std::int32_t recordedAt, std::int32_t now, std::int32_t launched, bool cloud) {
    if (recordedAt < launched) return false;
    if (!cloud) return true;
    // The difference wraps like the time stamps do.
    const auto age = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(recordedAt));
    return age < static_cast<std::int32_t>(retryAfter);
}

} // namespace vitrine
