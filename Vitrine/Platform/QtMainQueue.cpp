/*
 * Runs work on the thread that created the queue, by queued calls and timers tied to one receiver
 * object. A scheduled task is first an entry in timers_ under the lock and gets its QTimer in
 * start() on the receiver's thread; fire() and cancel() both look the entry up by id. The entry
 * decides: once it is gone, a late start or timeout does nothing.
 */
#include "Vitrine/Platform/QtMainQueue.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>

namespace quorvane {

namespace {

// Rounds up so that a timer is not set shorter than asked: 0.2 ms becomes 1. Negative delays rise
// to atLeast, huge ones stop at the largest int.
int milliseconds(platform::MainQueue::Duration d, int atLeast) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return static_cast<int>(std::clamp<long long>(ms, atLeast, std::numeric_limits<int>::max()));
}

} // namespace

QtMainQueue::QtMainQueue() : receiver_(std::make_unique<QObject>()) {}

QtMainQueue::~QtMainQueue() {
    // The timers are the receiver's children and go with it.
    receiver_.reset();
}

void QtMainQueue::post(std::function<void()> work) {
    // Queued even when called on the receiver's own thread, so the work does not run inside
    // post().
    QMetaObject::invokeMethod(receiver_.get(), std::move(work), Qt::QueuedConnection);
}

platform::MainQueue::TimerId QtMainQueue::postAfter(Duration delay, std::function<void()> work) {
    return schedule(delay, false, std::move(work));
}

platform::MainQueue::TimerId QtMainQueue::repeat(Duration interval, std::function<void()> work) {
    return schedule(interval, true, std::move(work));
}

platform::MainQueue::TimerId QtMainQueue::schedule(Duration delay, bool repeating, std::function<void()> work) {
    TimerId id = 0;
    {
        std::lock_guard g(lock_);
        id = next_++;
        timers_[id] = {std::make_shared<std::function<void()>>(std::move(work)), repeating, nullptr};
    }
    // A repeating timer of 0 ms would fire on every turn of the event loop, so its interval is at
    // least 1.
    const int ms = milliseconds(delay, repeating ? 1 : 0);
    if (QThread::currentThread() == receiver_->thread()) start(id, ms);
    else QMetaObject::invokeMethod(receiver_.get(), [this, id, ms] { start(id, ms); }, Qt::QueuedConnection);
    return id;
}

void QtMainQueue::start(TimerId id, int ms) {
    std::lock_guard g(lock_);
    const auto found = timers_.find(id);
    if (found == timers_.end()) return; // cancelled before it started
    auto* timer = new QTimer(receiver_.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!found->second.repeating);
    QObject::connect(timer, &QTimer::timeout, receiver_.get(), [this, id] { fire(id); });
    found->second.timer = timer;
    timer->start(ms);
}

void QtMainQueue::fire(TimerId id) {
    std::shared_ptr<std::function<void()>> work;
    {
        std::lock_guard g(lock_);
        const auto found = timers_.find(id);
        if (found == timers_.end()) return;
        // The shared pointer keeps the function alive while it runs, even if it cancels its own
        // repeating timer and so erases the entry.
        work = found->second.work;
        if (!found->second.repeating) {
            found->second.timer->deleteLater();
            timers_.erase(found);
        }
    }
    // Outside the lock: the work may post, schedule or cancel.
    (*work)();
}

void QtMainQueue::cancel(TimerId id) {
    QTimer* timer = nullptr;
    {
        std::lock_guard g(lock_);
        const auto found = timers_.find(id);
        if (found == timers_.end()) return;
        timer = found->second.timer;
        timers_.erase(found);
    }
    if (timer == nullptr) return; // not started yet: start() finds no entry
    if (QThread::currentThread() == receiver_->thread()) {
        timer->stop();
        timer->deleteLater();
    } else {
        // A QTimer may only be stopped on its own thread. If it times out before this call
        // arrives, fire() finds no entry and runs nothing.
        QMetaObject::invokeMethod(timer, [timer] {
            timer->stop();
            timer->deleteLater();
        }, Qt::QueuedConnection);
    }
}

} // namespace quorvane
