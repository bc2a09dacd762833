/*
 * Builds timers on top of Qt's event loop. A timer starts as an entry in timers_, made under the
 * lock on the calling thread; a posted begin then gives it a QTimer on the context's thread, whose
 * timeouts reach fire. The entry decides whether a timer is alive: once cancel has erased it,
 * begin and fire do nothing.
 */
#include "Vitrine/Platform/EventLoopQueue.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace quorvane {

EventLoopQueue::EventLoopQueue() = default;

EventLoopQueue::~EventLoopQueue() = default;

bool EventLoopQueue::onMainThread() const { return QThread::currentThread() == context_.thread(); }

void EventLoopQueue::post(std::function<void()> work) {
    // Queued even when called on the main thread, so work never runs inside the call that posts
    // it.
    QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
}

platform::MainQueue::TimerId EventLoopQueue::postAfter(Duration delay, std::function<void()> work) {
    return schedule(delay, false, std::move(work));
}

platform::MainQueue::TimerId EventLoopQueue::repeat(Duration interval, std::function<void()> work) {
    // A zero interval would fire on every pass of the event loop.
    return schedule(std::max<Duration>(interval, std::chrono::milliseconds(1)), true, std::move(work));
}

platform::MainQueue::TimerId EventLoopQueue::schedule(Duration delay, bool repeats, std::function<void()> work) {
    TimerId id = 0;
    {
        std::lock_guard guard(lock_);
        id = next_++;
        timers_.emplace(id, std::make_shared<Timer>(Timer{std::move(work), repeats}));
    }
    // Qt timers belong to the thread they run on.
    post([this, id, delay] { begin(id, delay); });
    return id;
}

void EventLoopQueue::begin(TimerId id, Duration delay) {
    std::lock_guard guard(lock_);
    const auto found = timers_.find(id);
    if (found == timers_.end()) return; // cancelled before it began
    auto* timer = new QTimer(&context_);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!found->second->repeats);
    // Rounded up so work is never early: 1.2 ms waits 2 ms, and a negative delay becomes 0.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    timer->setInterval(std::chrono::milliseconds(std::max<std::int64_t>(ms.count(), 0)));
    QObject::connect(timer, &QTimer::timeout, &context_, [this, id] { fire(id); });
    found->second->timer = timer;
    timer->start();
}

void EventLoopQueue::fire(TimerId id) {
    std::function<void()> work;
    {
        std::lock_guard guard(lock_);
        const auto found = timers_.find(id);
        if (found == timers_.end()) return;
        if (found->second->repeats) {
            work = found->second->work;
        } else {
            work = std::move(found->second->work);
            found->second->timer->deleteLater();
            timers_.erase(found);
        }
    }
    // Run without the lock, since the work may itself schedule or cancel, and both take it.
    work();
}

void EventLoopQueue::cancel(TimerId id) {
    QTimer* timer = nullptr;
    {
        std::lock_guard guard(lock_);
        const auto found = timers_.find(id);
        if (found == timers_.end()) return;
        timer = found->second->timer;
        timers_.erase(found);
    }
    // Not begun yet: the posted begin will find no entry and make no timer.
    if (timer == nullptr) return;
    // Later, since the timer may be the one whose work is cancelling it.
    const auto drop = [timer] {
        timer->stop();
        timer->deleteLater();
    };
    if (onMainThread()) drop();
    else post(drop);
}

} // namespace quorvane
