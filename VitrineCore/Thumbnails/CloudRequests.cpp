/*
 * Moves a key from the waiting map to the cancelled set when its request is dropped, so that
 * finish() can tell a cancelled render from one that ran through.
 */
#include "VitrineCore/Thumbnails/CloudRequests.h"

#include <utility>

namespace vitrine {

CloudRequests::Cancel CloudRequests::enter(std::int64_t key, Cancel cancel) {
    if (!stopped_) {
        waiting_[key] = std::move(cancel);
        return {};
    }
    cancelled_.insert(key);
    return cancel;
}

std::vector<CloudRequests::Cancel> CloudRequests::cancel(auto&& which) {
    std::vector<Cancel> out;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (!which(it->first)) {
            ++it;
            continue;
        }
        // The key is marked even when its handle is empty; only callable handles go back to the
        // owner.
        cancelled_.insert(it->first);
        if (it->second) out.push_back(std::move(it->second));
        it = waiting_.erase(it);
    }
    return out;
}

std::vector<CloudRequests::Cancel> CloudRequests::keepOnly(const std::unordered_set<std::int64_t>& kept) {
    return cancel([&](std::int64_t key) { return !kept.contains(key); });
}

std::vector<CloudRequests::Cancel> CloudRequests::stop() {
    stopped_ = true;
    return cancel([](std::int64_t) { return true; });
}

bool CloudRequests::finish(std::int64_t key) {
    waiting_.erase(key);
    // Reading the mark also removes it, so a later render of the key starts unmarked.
    return cancelled_.erase(key) > 0;
}

} // namespace vitrine
