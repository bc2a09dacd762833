/*
 * Runs posted work on threads of its own, or by hand against a clock that moves only when told.
 * SerialQueue and WorkerPool share one pattern: post adds to a locked queue and wakes a thread,
 * which takes an item, runs it unlocked and signals `idle_` when nothing is left. They differ at
 * destruction: SerialQueue finishes its queued work, while WorkerPool drops what has not started.
 * ManualMainQueue has no thread; its timers, ordered by due time, run inside runReady and advance
 * on the caller's thread.
 */
#include "Platform/Dispatch.h"

#include "Platform/Log.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <exception>

namespace platform {
namespace {

// Work that throws must not take its thread (and the process) down with it.
template <typename F>
void runGuarded(const std::string& where, F&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        log::error(where + ": task failed: " + e.what());
    } catch (...) {
        // What was thrown is not a std::exception, so there is no message to log.
        log::error(where + ": task failed");
    }
}

class SystemClock final : public Clock {
public:
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    MonoTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
};

} // namespace

// ---- Threads

std::string threadName(std::string_view wanted) {
    // Linux allows 16 bytes for a thread name with its terminator, and refuses a longer one
    // outright.
    constexpr std::size_t limit = 15;
    if (wanted.size() <= limit) return std::string(wanted);
    std::size_t cut = limit;
    // Step back over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(wanted[cut]) & 0xC0) == 0x80) --cut;
    // For 14 ASCII letters and a two-byte character, byte 15 is a continuation byte, so the cut
    // steps back to 14 and the whole character is dropped.
    return std::string(wanted.substr(0, cut));
}

void setCurrentThreadName(std::string_view name) {
    ::pthread_setname_np(::pthread_self(), threadName(name).c_str());
}

std::string currentThreadName() {
    // 16 bytes is the smallest buffer the call accepts.
    std::array<char, 16> buffer{};
    if (::pthread_getname_np(::pthread_self(), buffer.data(), buffer.size()) != 0) return {};
    return buffer.data();
}

int niceValue(Priority priority) {
    switch (priority) {
    case Priority::userInitiated: return 0;
    case Priority::utility: return 5;
    case Priority::background: return 10;
    }
    return 0;
}

void setCurrentThreadPriority(Priority priority) {
    // On Linux a nice value belongs to the thread named by its id. Raising
    // it needs no privilege; lowering it back may fail, which is fine.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    const int current = ::getpriority(PRIO_PROCESS, tid);
    const int wanted = niceValue(priority);
    // The nice value is only raised here: a thread already at 10 that asks for utility, 5, stays
    // at 10.
    if (current < wanted) ::setpriority(PRIO_PROCESS, tid, wanted);
}

// True when the whole delay passed, false when a stop was requested, at once if that was before
// the call. Nothing notifies `wake`; the stop token itself ends the wait.
bool sleepFor(std::stop_token stop, std::chrono::steady_clock::duration delay) {
    std::mutex m;
    std::condition_variable_any wake;
    std::unique_lock guard(m);
    return !wake.wait_for(guard, stop, delay, [&stop] { return stop.stop_requested(); });
}

// ---- Clocks

double Clock::toReference(WallTime t) {
    using namespace std::chrono;
    // Both conversions pass through a double, so the finest clock ticks can be lost and a round
    // trip need not compare equal.
    return duration<double>(t.time_since_epoch()).count() - referenceDateUnix;
}

Clock::WallTime Clock::fromReference(double seconds) {
    using namespace std::chrono;
    return WallTime(duration_cast<system_clock::duration>(duration<double>(seconds + referenceDateUnix)));
}

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

// The monotonic time starts an hour past its epoch, so a default MonoTime lies in the past.
FakeClock::FakeClock(WallTime wallStart) : wall_(wallStart), mono_(MonoTime{} + std::chrono::hours(1)) {}

Clock::WallTime FakeClock::wallNow() const {
    std::lock_guard guard(lock_);
    return wall_;
}

Clock::MonoTime FakeClock::monotonicNow() const {
    std::lock_guard guard(lock_);
    return mono_;
}

void FakeClock::advance(Duration step) {
    // Steps of zero or less are ignored, so the monotonic time never runs backwards.
    if (step <= Duration::zero()) return;
    std::lock_guard guard(lock_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
    mono_ += step;
}

// Moves the wall time alone, as when a user sets the clock; timers go by the monotonic time and do
// not notice.
void FakeClock::setWall(WallTime t) {
    std::lock_guard guard(lock_);
    wall_ = t;
}

// ---- Serial queue

SerialQueue::SerialQueue(std::string name, Priority priority)
    : name_(std::move(name)), priority_(priority), thread_([this](std::stop_token stop) { run(stop); }) {}

// Work still queued runs before join returns, including work that it posts in turn, because run
// leaves only when the queue is empty.
SerialQueue::~SerialQueue() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::post(std::function<void()> work) {
    {
        std::lock_guard guard(lock_);
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialQueue::waitIdle() {
    if (isCurrent()) return; // would wait for itself
    std::unique_lock guard(lock_);
    // `busy_` is needed because the running item has already left `work_`: an empty queue alone
    // does not mean the work is done.
    idle_.wait(guard, [this] { return work_.empty() && !busy_; });
}

void SerialQueue::run(std::stop_token stop) {
    setCurrentThreadName(name_);
    setCurrentThreadPriority(priority_);
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, stop, [this] { return !work_.empty(); });
        // Emptiness is tested before the stop request, which is what lets the remaining work
        // finish first.
        if (work_.empty()) {
            if (stop.stop_requested()) return;
            continue;
        }
        auto work = std::move(work_.front());
        work_.pop_front();
        busy_ = true;
        // Unlocked while the work runs, so that it can post to this same queue without a deadlock.
        guard.unlock();
        runGuarded(name_, work);
        guard.lock();
        busy_ = false;
        if (work_.empty()) idle_.notify_all();
    }
}

// ---- Worker pool

WorkerPool::WorkerPool(std::string name, int threads, Priority priority)
    : name_(std::move(name)), priority_(priority) {
    // With zero or a negative count there would be no thread, and posted tasks would wait forever.
    const int count = std::max(1, threads);
    threads_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        threads_.emplace_back([this, i](std::stop_token stop) {
            // threadName cuts this to 15 bytes, so a one-digit index survives only behind a pool
            // name of at most 13 bytes.
            setCurrentThreadName(name_ + "." + std::to_string(i));
            setCurrentThreadPriority(priority_);
            run(stop);
        });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard guard(lock_);
        // Tasks not yet started are dropped; those already running are waited for below.
        tasks_.clear();
    }
    // All threads are told to stop before any is joined, so they wind down side by side and not
    // one after another.
    for (auto& t : threads_) t.request_stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

void WorkerPool::post(Task task) {
    {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

std::size_t WorkerPool::pending() const {
    std::lock_guard guard(lock_);
    return tasks_.size();
}

// Drops only tasks that have not started, and gives their number. Running ones go on and their
// stop token is not touched.
std::size_t WorkerPool::cancelPending() {
    std::size_t dropped = 0;
    {
        std::lock_guard guard(lock_);
        dropped = tasks_.size();
        tasks_.clear();
        // If tasks are still running, the last of them to finish does the notifying.
        if (running_ == 0) idle_.notify_all();
    }
    return dropped;
}

// Must not be called from a task of this pool: `running_` counts that task, so the wait would not
// end.
void WorkerPool::waitIdle() {
    std::unique_lock guard(lock_);
    idle_.wait(guard, [this] { return tasks_.empty() && running_ == 0; });
}

void WorkerPool::run(std::stop_token stop) {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, stop, [this] { return !tasks_.empty(); });
        // Tested before the queue, unlike in SerialQueue, so a stopping worker takes no further
        // task.
        if (stop.stop_requested()) return;
        if (tasks_.empty()) continue;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        ++running_;
        guard.unlock();
        // The task gets its worker's own token, which is triggered when the pool is destroyed, so
        // a long task should check it.
        runGuarded(name_, [&] { task(stop); });
        guard.lock();
        --running_;
        if (tasks_.empty() && running_ == 0) idle_.notify_all();
    }
}

// ---- Manual main queue

ManualMainQueue::ManualMainQueue(FakeClock& clock) : clock_(clock) {}

// Every timer is in both maps: `queue_` orders by due time and then number, so work due at the
// same moment runs in posting order, and `entries_` finds it by id. Both must change together
// under the lock.
MainQueue::TimerId ManualMainQueue::schedule(Clock::MonoTime due, Duration interval, std::function<void()> work) {
    std::lock_guard guard(lock_);
    const TimerId id = next_++;
    const Key key{due, id};
    queue_.emplace(key, id);
    entries_.emplace(id, std::make_pair(key, std::make_shared<Entry>(Entry{std::move(work), interval})));
    return id;
}

void ManualMainQueue::post(std::function<void()> work) {
    schedule(clock_.monotonicNow(), Duration::zero(), std::move(work));
}

MainQueue::TimerId ManualMainQueue::postAfter(Duration delay, std::function<void()> work) {
    return schedule(clock_.monotonicNow() + std::max(delay, Duration::zero()), Duration::zero(), std::move(work));
}

MainQueue::TimerId ManualMainQueue::repeat(Duration interval, std::function<void()> work) {
    // At least a millisecond, since an interval of zero marks work that runs once.
    const Duration every = std::max<Duration>(interval, std::chrono::milliseconds(1));
    return schedule(clock_.monotonicNow() + every, every, std::move(work));
}

void ManualMainQueue::cancel(TimerId id) {
    std::lock_guard guard(lock_);
    const auto it = entries_.find(id);
    if (it == entries_.end()) return;
    // The stored key is the only way to the timer's place in `queue_`, so it has to match the
    // current one.
    queue_.erase(it->second.first);
    entries_.erase(it);
}

// Runs what is due now, including work posted meanwhile by the work it runs. Work that always
// posts itself again would therefore keep this from returning.
std::size_t ManualMainQueue::runReady() {
    std::size_t ran = 0;
    for (;;) {
        std::shared_ptr<Entry> entry;
        {
            std::lock_guard guard(lock_);
            const auto now = clock_.monotonicNow();
            if (queue_.empty() || queue_.begin()->first.first > now) return ran;
            const auto [key, id] = *queue_.begin();
            queue_.erase(queue_.begin());
            auto found = entries_.find(id);
            // The shared pointer keeps the work alive while it runs, even if it cancels its own
            // timer.
            entry = found->second.second;
            if (entry->interval > Duration::zero()) {
                // Keep the timer's id; a firing missed by a jump of the clock is skipped.
                auto due = key.first + entry->interval;
                // With an interval of 10 ms, a timer due at 10 and a clock jumped to 35, the next
                // due time would be 20, already past; it becomes 45, so the timer fires once and
                // not three times.
                if (due <= now) due = now + entry->interval;
                // A fresh number places the timer behind work already waiting for the same moment,
                // while its id stays valid for cancel.
                const Key nextKey{due, next_++};
                queue_.emplace(nextKey, id);
                found->second.first = nextKey;
            } else {
                entries_.erase(found);
            }
        }
        // Called without the lock, so the work may post, repeat or cancel on this queue.
        entry->work();
        ++ran;
    }
}

// Moves the clock from one due time to the next, so work sees the time it was due and repeats are
// not skipped. Advancing by 35 ms fires a new 10 ms timer at 10, 20 and 30, then leaves the clock
// at 35.
std::size_t ManualMainQueue::advance(Duration by) {
    const auto target = clock_.monotonicNow() + std::max(by, Duration::zero());
    std::size_t ran = runReady();
    for (;;) {
        Clock::MonoTime due;
        {
            std::lock_guard guard(lock_);
            if (queue_.empty() || queue_.begin()->first.first > target) break;
            due = queue_.begin()->first.first;
        }
        // Read again each time, as the work may have moved the clock itself.
        const auto now = clock_.monotonicNow();
        if (due > now) clock_.advance(due - now);
        ran += runReady();
    }
    const auto now = clock_.monotonicNow();
    if (target > now) clock_.advance(target - now);
    return ran + runReady();
}

std::size_t ManualMainQueue::pendingCount() const {
    std::lock_guard guard(lock_);
    return queue_.size();
}

} // namespace platform
