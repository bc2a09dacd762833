// The thumbnail service's memory cache: display-ready pictures by key, safe
// from any thread, bounded by a count and by decoded bytes, least recently
// used going first.
#pragma once

#include "Platform/Image.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vitrine {

class ImageMemoryCache {
public:
    using Picture = std::shared_ptr<const platform::Image>;

    ImageMemoryCache(std::size_t countLimit, std::size_t costLimit);
    ImageMemoryCache(const ImageMemoryCache&) = delete;
    ImageMemoryCache& operator=(const ImageMemoryCache&) = delete;

    // Counts as a use.
    Picture get(std::int64_t key);
    bool contains(std::int64_t key) const;
    // Replaces an earlier picture of the key; a picture costlier than the
    // whole limit is not kept.
    void put(std::int64_t key, Picture picture, std::size_t cost);
    void remove(std::int64_t key);

    std::size_t count() const;
    std::size_t cost() const;
    std::size_t countLimit() const { return countLimit_; }
    std::size_t costLimit() const { return costLimit_; }

private:
    struct Entry {
        std::int64_t key;
        Picture picture;
        std::size_t cost;
    };
    // With the lock held.
    void trim();

    const std::size_t countLimit_;
    const std::size_t costLimit_;
    mutable std::mutex lock_;
    std::list<Entry> order_; // most recently used first
    std::unordered_map<std::int64_t, std::list<Entry>::iterator> byKey_;
    std::size_t cost_ = 0;
};

} // namespace vitrine
