// The thumbnail service's eight worker pools: each a queue of items under a
// lock of its own and the named threads that take from it.
#pragma once

#include "Platform/Dispatch.h"
#include "VitrineCore/Model.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vitrine {

class ThumbnailPools {
public:
    // In the order their threads start.
    enum class Id { disk, local, cloud, warm, upgrade, prefetch, psd, images };
    static constexpr std::size_t count = 8;
    // What a worker does with an item it took; `stop` is its thread's.
    using Work = std::function<void(Id pool, const Item& item, std::stop_token stop)>;

    // Every pool empty and without threads; `work` runs on the threads that
    // start() starts, until the pools are stopped.
    explicit ThumbnailPools(Work work);
    // Stops and joins every worker.
    ~ThumbnailPools();
    ThumbnailPools(const ThumbnailPools&) = delete;
    ThumbnailPools& operator=(const ThumbnailPools&) = delete;

    // Adds `threads` workers to the pool, named by threadName() and run at the
    // pool's priority. Call before the first stop, on one thread.
    void start(Id id, int threads);
    // Asks every worker to end after its current item; join() waits for them.
    void requestStop();
    void join();

    int threadCount(Id id) const;
    std::size_t depth(Id id) const;
    // A copy of the waiting items, in the order they are taken.
    std::vector<Item> queued(Id id) const;
    // Replaces the queue whole; what waited there is dropped.
    void replace(Id id, std::vector<Item> items);
    void pushFront(Id id, Item item);
    void pushBack(Id id, Item item);
    // Returns once no worker of the pool is busy and its queue is empty; a
    // pool without threads keeps its queue for ever, so there only work counts.
    void waitIdle(Id id) const;

    // "thumb." + pool name + "." + index, the pool name shortened so that the
    // whole fits the kernel's 15 bytes.
    static std::string threadName(std::string_view pool, int index);

private:
    struct Pool {
        std::string_view name;
        platform::Priority priority = platform::Priority::utility;
        bool takeLast = false; // the warm pool keeps its queue reversed
        mutable std::mutex lock;
        std::condition_variable_any cond;
        mutable std::condition_variable_any idle;
        std::deque<Item> queue;
        int busy = 0;
        std::vector<std::jthread> threads;
    };

    Pool& pool(Id id) { return *pools_[static_cast<std::size_t>(id)]; }
    const Pool& pool(Id id) const { return *pools_[static_cast<std::size_t>(id)]; }
    void run(Id id, std::stop_token stop);

    Work work_;
    std::array<std::unique_ptr<Pool>, count> pools_;
};

} // namespace vitrine
