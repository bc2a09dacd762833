// The background fill shared by the picture indexes: one thread works through
// a queue of keys, asking a pacing callback before each one; a new start while
// it runs only replaces the queue and the counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace vitrine::records {

class Fill {
public:
    using Key = std::int64_t;
    // Seconds to wait before the next key; 0 or less means go.
    using MayRun = std::function<double()>;

    // `threadName` empty leaves the thread unnamed; `sleep` empty sleeps in a
    // way that ends early on shutdown.
    Fill(std::string threadName, std::function<void(double)> sleep);
    ~Fill();
    Fill(const Fill&) = delete;
    Fill& operator=(const Fill&) = delete;

    int done() const { return done_.load(); }
    int total() const { return total_.load(); }

    // Queues the keys that `needed` accepts (taken in the given order) and,
    // unless a fill runs or none is queued, starts the thread: `step` for
    // every key, then `finished`. A running fill keeps its own callbacks.
    void start(const std::vector<Key>& keys, const std::function<bool(Key)>& needed, MayRun mayRun,
               std::function<void(Key)> step, std::function<void()> finished);
    // Ends a running fill after its current key and joins it.
    void stop();

private:
    void run(std::stop_token stop, MayRun mayRun, std::function<void(Key)> step, std::function<void()> finished);

    std::string threadName_;
    std::function<void(double)> sleep_;
    std::mutex cond_; // queue and running flag
    std::vector<Key> queue_; // next key last
    std::atomic<int> done_{0}, total_{0};
    bool running_ = false;
    std::mutex threadLock_; // starts and stops
    std::jthread thread_;
};

} // namespace vitrine::records
