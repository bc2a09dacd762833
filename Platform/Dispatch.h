// Queues and clocks: serial queues and worker pools on named threads, the
// main-queue interface the app implements (and tests drive by hand), and
// clocks that tests can replace.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace platform {

// How urgent a thread's work is; utility and background run at a higher nice.
enum class Priority { userInitiated, utility, background };

// Names are cut to the 15 bytes the kernel keeps, never inside a UTF-8 character.
std::string threadName(std::string_view wanted);
void setCurrentThreadName(std::string_view name);
std::string currentThreadName();
void setCurrentThreadPriority(Priority priority);
int niceValue(Priority priority);

// Sleeps for `delay` unless a stop is requested first; false when it was.
bool sleepFor(std::stop_token stop, std::chrono::steady_clock::duration delay);

// ---- Clocks

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC, the reference date
// of stored time intervals.
inline constexpr double referenceDateUnix = 978307200.0;

class Clock {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using MonoTime = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;
    virtual WallTime wallNow() const = 0;
    virtual MonoTime monotonicNow() const = 0;
    // Seconds since the reference date.
    double referenceNow() const { return toReference(wallNow()); }

    static double toReference(WallTime t);
    static WallTime fromReference(double seconds);
};

// The real clocks.
Clock& systemClock();

// A clock that moves only when told to; safe to read from any thread.
class FakeClock final : public Clock {
public:
    explicit FakeClock(WallTime wallStart = fromReference(0.0));
    WallTime wallNow() const override;
    MonoTime monotonicNow() const override;
    // Moves both clocks forward (a negative step is ignored).
    void advance(Duration step);
    // Sets the wall clock alone, as a user changing the time would.
    void setWall(WallTime t);

private:
    mutable std::mutex lock_;
    WallTime wall_;
    MonoTime mono_;
};

// ---- Serial queue: one named thread runs posted work in order.

class SerialQueue {
public:
    explicit SerialQueue(std::string name, Priority priority = Priority::utility);
    // Runs everything already posted, then joins.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const { return name_; }
    void post(std::function<void()> work);
    // Returns once everything posted before the call has run.
    void waitIdle();
    // Runs `work` on the queue and hands back its result or exception.
    template <typename F>
    auto sync(F&& work) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if (isCurrent()) return work(); // waiting on itself would never return
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
        auto result = task->get_future();
        post([task] { (*task)(); });
        return result.get();
    }
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run(std::stop_token stop);

    std::string name_;
    Priority priority_;
    std::mutex lock_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> work_;
    bool busy_ = false;
    std::jthread thread_;
};

// ---- Worker pool: several named threads take tasks from one queue.

class WorkerPool {
public:
    using Task = std::function<void(std::stop_token)>;

    // Threads are named name + "." + index.
    WorkerPool(std::string name, int threads, Priority priority = Priority::utility);
    // Drops tasks not yet started, asks running ones to stop, joins.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    const std::string& name() const { return name_; }
    std::size_t threadCount() const { return threads_.size(); }
    void post(Task task);
    std::size_t pending() const;
    // Drops the tasks not yet started; returns how many.
    std::size_t cancelPending();
    // Returns once no task is queued or running.
    void waitIdle();

private:
    void run(std::stop_token stop);

    std::string name_;
    Priority priority_;
    mutable std::mutex lock_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    int running_ = 0;
    std::vector<std::jthread> threads_;
};

// ---- Main queue: what the core may ask of the app's main thread.

class MainQueue {
public:
    using TimerId = std::uint64_t;
    using Duration = Clock::Duration;

    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;
    virtual TimerId postAfter(Duration delay, std::function<void()> work) = 0;
    // Runs every `interval` (at least 1 ms) until cancelled; missed firings are skipped.
    virtual TimerId repeat(Duration interval, std::function<void()> work) = 0;
    // Cancelling an unknown, fired or already cancelled timer does nothing.
    virtual void cancel(TimerId id) = 0;
};

// A main queue that runs only when the test says so, on the test's thread,
// timed by a fake clock. Posting is safe from any thread.
class ManualMainQueue final : public MainQueue {
public:
    explicit ManualMainQueue(FakeClock& clock);

    void post(std::function<void()> work) override;
    TimerId postAfter(Duration delay, std::function<void()> work) override;
    TimerId repeat(Duration interval, std::function<void()> work) override;
    void cancel(TimerId id) override;

    // Runs what is due now, in due order (posts in order of posting), including
    // work posted while running; returns how many ran.
    std::size_t runReady();
    // Moves the clock forward by `by`, stopping at each due time on the way.
    std::size_t advance(Duration by);
    std::size_t pendingCount() const;

private:
    struct Entry {
        std::function<void()> work;
        Duration interval{}; // zero for one-shot work
    };
    using Key = std::pair<Clock::MonoTime, std::uint64_t>; // due, order
    TimerId schedule(Clock::MonoTime due, Duration interval, std::function<void()> work);

    FakeClock& clock_;
    mutable std::mutex lock_;
    std::uint64_t next_ = 1;
    std::map<Key, TimerId> queue_;
    std::map<TimerId, std::pair<Key, std::shared_ptr<Entry>>> entries_;
};

} // namespace platform
