/*
 * A list holds the pictures in order of use and a map finds their list nodes by key; the two and
 * the running cost change together under one lock. List iterators survive moves and other
 * erasures, which is what lets the map store them.
 */
#include "VitrineCore/Thumbnails/ImageMemoryCache.h"

#include <utility>

namespace vitrine {

ImageMemoryCache::ImageMemoryCache(std::size_t countLimit, std::size_t costLimit)
    : countLimit_(countLimit), costLimit_(costLimit) {}

ImageMemoryCache::Picture ImageMemoryCache::get(std::int64_t key) {
    std::lock_guard guard(lock_);
    const auto it = byKey_.find(key);
    if (it == byKey_.end()) return nullptr;
    // Moves the node to the front without copying it, so the iterator in the map stays valid.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->picture;
}

bool ImageMemoryCache::contains(std::int64_t key) const {
    std::lock_guard guard(lock_);
    return byKey_.contains(key);
}

void ImageMemoryCache::put(std::int64_t key, Picture picture, std::size_t cost) {
    if (!picture) return;
    Picture dropped; // released after the lock
    std::lock_guard guard(lock_);
    if (const auto it = byKey_.find(key); it != byKey_.end()) {
        cost_ -= it->second->cost;
        dropped = std::move(it->second->picture);
        order_.erase(it->second);
        byKey_.erase(it);
    }
    // Comes after the removal above, so a picture too costly to keep still displaces the key's
    // earlier one.
    if (cost > costLimit_ || countLimit_ == 0) return;
    order_.push_front(Entry{key, std::move(picture), cost});
    byKey_.emplace(key, order_.begin());
    cost_ += cost;
    trim();
}

void ImageMemoryCache::remove(std::int64_t key) {
    std::lock_guard guard(lock_);
    const auto it = byKey_.find(key);
    if (it == byKey_.end()) return;
    cost_ -= it->second->cost;
    order_.erase(it->second);
    byKey_.erase(it);
}

std::size_t ImageMemoryCache::count() const {
    std::lock_guard guard(lock_);
    return byKey_.size();
}

std::size_t ImageMemoryCache::cost() const {
    std::lock_guard guard(lock_);
    return cost_;
}

void ImageMemoryCache::trim() {
    // The newest entry survives, since put() admits it only if it fits the limits alone.
    while (!order_.empty() && (order_.size() > countLimit_ || cost_ > costLimit_)) {
        // The key is read through this reference, so the map entry goes before the node is popped.
        const Entry& last = order_.back();
        cost_ -= last.cost;
        byKey_.erase(last.key);
        order_.pop_back();
    }
}

} // namespace vitrine
