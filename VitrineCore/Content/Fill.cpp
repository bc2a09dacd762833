/*
 * Works through a queue of keys on one background-priority thread, which start creates and run
 * occupies until the queue is empty or a stop is requested. The queue and the running flag are
 * shared under cond_, while threadLock_ keeps starts and stops from touching the thread object
 * together.
 */
#include "VitrineCore/Content/Fill.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "Platform/Dispatch.h"

namespace vitrine::records {

Fill::Fill(std::string threadName, std::function<void(double)> sleep)
    : threadName_(std::move(threadName)), sleep_(std::move(sleep)) {}

Fill::~Fill() { stop(); }

void Fill::stop() {
    std::lock_guard starting(threadLock_);
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void Fill::start(const std::vector<Key>& wanted, const std::function<bool(Key)>& needed, MayRun mayRun,
                 std::function<void(Key)> step, std::function<void()> finished) {
    std::vector<Key> keys;
    keys.reserve(wanted.size());
    // Stored back to front because run pops from the end: wanted keys 1, 2, 3 are queued as 3, 2,
    // 1 and worked as 1, 2, 3.
    for (auto it = wanted.rbegin(); it != wanted.rend(); ++it)
        if (needed(*it)) keys.push_back(*it);
    std::lock_guard starting(threadLock_);
    {
        std::lock_guard hold(cond_);
        const bool empty = keys.empty();
        total_ = static_cast<int>(keys.size());
        done_ = 0;
        queue_ = std::move(keys);
        // With a fill running, an empty list still replaces the queue, so that fill ends after its
        // current key.
        if (running_ || empty) return;
        running_ = true;
    }
    // An earlier fill has cleared `running_` and is at most finishing.
    if (thread_.joinable()) thread_.join();
    thread_ = std::jthread(
        [this, mayRun = std::move(mayRun), step = std::move(step), finished = std::move(finished)](
            std::stop_token stop) { run(stop, mayRun, step, finished); });
}

void Fill::run(std::stop_token stop, MayRun mayRun, std::function<void(Key)> step, std::function<void()> finished) {
    platform::setCurrentThreadPriority(platform::Priority::background);
    if (!threadName_.empty()) platform::setCurrentThreadName(threadName_);
    auto pause = [&](double seconds) {
        if (sleep_) return sleep_(seconds);
        std::mutex m;
        std::condition_variable_any wake;
        std::unique_lock held(m);
        // The predicate stays false, so only the timeout or a stop request ends the wait.
        wake.wait_for(held, stop, std::chrono::duration<double>(seconds), [] { return false; });
    };
    for (;;) {
        Key key;
        {
            std::lock_guard hold(cond_);
            if (queue_.empty() || stop.stop_requested()) {
                // Cleared under the same lock as the empty test, so a concurrent start either has
                // its keys picked up here or sees the flag down and makes a new thread.
                running_ = false;
                break;
            }
            key = queue_.back();
            queue_.pop_back();
        }
        for (double wait = mayRun ? mayRun() : 0; wait > 0 && !stop.stop_requested(); wait = mayRun()) pause(wait);
        if (!stop.stop_requested()) step(key);
        ++done_;
    }
    // Also called when a stop ended the fill early.
    if (finished) finished();
}

} // namespace vitrine::records
