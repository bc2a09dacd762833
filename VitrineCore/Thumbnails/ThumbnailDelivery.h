// Hands finished thumbnails and failures to the grids' listeners on the main
// thread: finished ones in batches, one main-queue turn queued at a time, so
// that the main thread gets control back between turns.
#pragma once

#include "Platform/Dispatch.h"
#include "VitrineCore/Thumbnails/ImageMemoryCache.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vitrine {

class ThumbnailDelivery {
public:
    struct Thumb {
        std::int64_t key = 0;
        ImageMemoryCache::Picture image;
        bool operator==(const Thumb&) const = default;
    };
    using ReadyListener = std::function<void(const std::vector<Thumb>& batch)>;
    using FailedListener = std::function<void(std::int64_t key)>;
    static constexpr int defaultBatch = 24;

    // `main` must outlive it.
    explicit ThumbnailDelivery(platform::MainQueue& main);
    // Main thread; turns already queued then do nothing.
    ~ThumbnailDelivery();
    ThumbnailDelivery(const ThumbnailDelivery&) = delete;
    ThumbnailDelivery& operator=(const ThumbnailDelivery&) = delete;

    // Main thread, before the first delivery. Listeners run on the main
    // thread, in the order they were added.
    void addReadyListener(ReadyListener listener);
    void addFailedListener(FailedListener listener);
    // The most thumbnails a turn hands over; at least 1.
    void setBatch(int count);
    int batch() const;

    // Any thread.
    void ready(Thumb thumb);
    void failed(std::int64_t key);

private:
    void post(std::function<void()> turn);
    void drain();

    platform::MainQueue& main_;
    std::vector<ReadyListener> readyListeners_;
    std::vector<FailedListener> failedListeners_;
    std::shared_ptr<const bool> alive_;

    mutable std::mutex lock_;
    int batch_ = defaultBatch;
    std::deque<Thumb> ready_;
    bool drainScheduled_ = false;
};

} // namespace vitrine
