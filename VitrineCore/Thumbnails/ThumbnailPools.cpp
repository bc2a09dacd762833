/*
 * Runs the worker threads of each pool, which sleep until an item is queued, take it under the
 * pool's lock and work on it unlocked. Two conditions connect the threads: cond wakes workers for
 * new items or a stop, and idle wakes waitIdle when nothing is queued or in hand. Stopping leaves
 * waiting items in the queue.
 */
#include "VitrineCore/Thumbnails/ThumbnailPools.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vitrine {

ThumbnailPools::ThumbnailPools(Work work) : work_(std::move(work)) {
    // Indexed by the value of Id, so both must keep the same order.
    static constexpr std::array<std::string_view, count> names{"disk",    "local",    "cloud", "warm",
                                                                "upgrade", "prefetch", "psd",   "images"};
    for (std::size_t i = 0; i < count; ++i) {
        auto p = std::make_unique<Pool>();
        p->name = names[i];
        const auto id = static_cast<Id>(i);
        p->priority = id == Id::disk   ? platform::Priority::userInitiated
                      : id == Id::warm ? platform::Priority::background
                                       : platform::Priority::utility;
        p->takeLast = id == Id::warm;
        pools_[i] = std::move(p);
    }
}

// Every pool is asked to stop before the first join, so they wind down together instead of one
// after another.
ThumbnailPools::~ThumbnailPools() {
    requestStop();
    join();
}

// Index 0 leaves 15 - 6 - 2 = 7 characters for the pool, so "prefetch" becomes "thumb.prefetc.0".
std::string ThumbnailPools::threadName(std::string_view pool, int index) {
    constexpr std::size_t limit = 15;
    const std::string prefix = "thumb.";
    const std::string suffix = "." + std::to_string(index);
    const std::size_t room = limit > prefix.size() + suffix.size() ? limit - prefix.size() - suffix.size() : 0;
    return platform::threadName(prefix + std::string(pool.substr(0, room)) + suffix);
}

void ThumbnailPools::start(Id id, int threads) {
    Pool& p = pool(id);
    for (int i = 0; i < threads; ++i) {
        p.threads.emplace_back([this, id, name = threadName(p.name, i), priority = p.priority](std::stop_token stop) {
            platform::setCurrentThreadName(name);
            platform::setCurrentThreadPriority(priority);
            run(id, std::move(stop));
        });
    }
}

void ThumbnailPools::requestStop() {
    for (auto& p : pools_)
        for (auto& t : p->threads) t.request_stop();
}

// Destroying a jthread joins it, so clearing the list waits for each worker's current item.
void ThumbnailPools::join() {
    for (auto& p : pools_) p->threads.clear();
}

void ThumbnailPools::run(Id id, std::stop_token stop) {
    Pool& p = pool(id);
    for (;;) {
        Item item;
        {
            std::unique_lock lock(p.lock);
            // The wait below answers true for a filled queue even after a stop, so without this
            // test a worker would carry on until the queue ran dry.
            if (stop.stop_requested()) return;
            if (!p.cond.wait(lock, stop, [&] { return !p.queue.empty(); })) return;
            if (p.takeLast) {
                item = std::move(p.queue.back());
                p.queue.pop_back();
            } else {
                item = std::move(p.queue.front());
                p.queue.pop_front();
            }
            // Counted under the same lock that removed the item, so waitIdle cannot mistake an
            // item in hand for an idle pool.
            ++p.busy;
        }
        work_(id, item, stop);
        std::lock_guard lock(p.lock);
        if (--p.busy == 0 && p.queue.empty()) p.idle.notify_all();
    }
}

int ThumbnailPools::threadCount(Id id) const { return static_cast<int>(pool(id).threads.size()); }

std::size_t ThumbnailPools::depth(Id id) const {
    const Pool& p = pool(id);
    std::lock_guard guard(p.lock);
    return p.queue.size();
}

std::vector<Item> ThumbnailPools::queued(Id id) const {
    const Pool& p = pool(id);
    std::lock_guard guard(p.lock);
    std::vector<Item> out(p.queue.begin(), p.queue.end());
    // Such a pool takes from the back, so the copy is turned round to show the next item first.
    if (p.takeLast) std::reverse(out.begin(), out.end());
    return out;
}

void ThumbnailPools::replace(Id id, std::vector<Item> items) {
    Pool& p = pool(id);
    // Declared before the guard and so destroyed after it, once the lock is released.
    std::deque<Item> dropped; // freed outside the lock
    std::lock_guard guard(p.lock);
    dropped = std::exchange(
        p.queue, std::deque<Item>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())));
    if (p.queue.size() > 1) p.cond.notify_all();
    else if (!p.queue.empty()) p.cond.notify_one();
    // An empty replacement can itself make the pool idle, with no worker left to announce it.
    if (p.queue.empty() && p.busy == 0) p.idle.notify_all();
}

void ThumbnailPools::pushFront(Id id, Item item) {
    Pool& p = pool(id);
    std::lock_guard guard(p.lock);
    p.queue.push_front(std::move(item));
    p.cond.notify_one();
}

// In a takeLast pool the item added here is the next one taken, and one from pushFront the last.
void ThumbnailPools::pushBack(Id id, Item item) {
    Pool& p = pool(id);
    std::lock_guard guard(p.lock);
    p.queue.push_back(std::move(item));
    p.cond.notify_one();
}

void ThumbnailPools::waitIdle(Id id) const {
    const Pool& p = pool(id);
    std::unique_lock lock(p.lock);
    p.idle.wait(lock, [&] { return (p.queue.empty() || p.threads.empty()) && p.busy == 0; });
}

} // namespace vitrine
