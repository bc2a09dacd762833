/*
 * Threads queue finished thumbnails under a lock, and the main thread hands them to the listeners
 * in batches. drainScheduled_ keeps at most one drain turn pending: ready() sets it and posts, and
 * drain() posts its successor while thumbnails remain. Failures bypass the batches and take a turn
 * each.
 */
#include "VitrineCore/Thumbnails/ThumbnailDelivery.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vitrine {

ThumbnailDelivery::ThumbnailDelivery(platform::MainQueue& main)
    : main_(main), alive_(std::make_shared<const bool>(true)) {}

ThumbnailDelivery::~ThumbnailDelivery() = default;

void ThumbnailDelivery::addReadyListener(ReadyListener listener) { readyListeners_.push_back(std::move(listener)); }
void ThumbnailDelivery::addFailedListener(FailedListener listener) { failedListeners_.push_back(std::move(listener)); }

void ThumbnailDelivery::setBatch(int count) {
    std::lock_guard guard(lock_);
    batch_ = std::max(count, 1);
}

int ThumbnailDelivery::batch() const {
    std::lock_guard guard(lock_);
    return batch_;
}

// The turn holds alive_ weakly; a shared copy would keep it from ever expiring.
void ThumbnailDelivery::post(std::function<void()> turn) {
    // Turns run on the main thread, where the owner is destroyed too.
    main_.post([alive = std::weak_ptr(alive_), turn = std::move(turn)] {
        if (!alive.expired()) turn();
    });
}

void ThumbnailDelivery::ready(Thumb thumb) {
    bool scheduled = false;
    {
        std::lock_guard guard(lock_);
        ready_.push_back(std::move(thumb));
        scheduled = std::exchange(drainScheduled_, true);
    }
    if (!scheduled) post([this] { drain(); });
}

void ThumbnailDelivery::drain() {
    std::vector<Thumb> batch;
    bool more = false;
    {
        std::lock_guard guard(lock_);
        const auto n = static_cast<std::ptrdiff_t>(std::min(ready_.size(), static_cast<std::size_t>(batch_)));
        batch.assign(std::make_move_iterator(ready_.begin()), std::make_move_iterator(ready_.begin() + n));
        ready_.erase(ready_.begin(), ready_.begin() + n);
        more = !ready_.empty();
        // Cleared under the lock that saw the queue empty; otherwise a ready() in between would
        // post nothing and strand its thumbnail.
        if (!more) drainScheduled_ = false;
    }
    // Called without the lock, so a listener may call batch() or ready(). With 60 queued and a
    // batch of 24, turns deliver 24, 24 and 12.
    if (!batch.empty())
        for (const auto& listener : readyListeners_) listener(batch);
    if (more) post([this] { drain(); });
}

void ThumbnailDelivery::failed(std::int64_t key) {
    post([this, key] {
        for (const auto& listener : failedListeners_) listener(key);
    });
}

} // namespace vitrine
