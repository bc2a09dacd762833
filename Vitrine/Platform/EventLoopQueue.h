// The program's main queue: work posted from any thread runs on the thread
// that made the queue, from its Qt event loop; posts run in the order made.
#pragma once

#include "Platform/Dispatch.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QTimer;

namespace quorvane {

class EventLoopQueue final : public platform::MainQueue {
public:
    // On the main thread, once the application object exists.
    EventLoopQueue();
    // Work still waiting never runs.
    ~EventLoopQueue() override;
    EventLoopQueue(const EventLoopQueue&) = delete;
    EventLoopQueue& operator=(const EventLoopQueue&) = delete;

    void post(std::function<void()> work) override;
    TimerId postAfter(Duration delay, std::function<void()> work) override;
    TimerId repeat(Duration interval, std::function<void()> work) override;
    void cancel(TimerId id) override;

private:
    struct Timer {
        std::function<void()> work;
        bool repeats = false;
        QTimer* timer = nullptr; // made on the main thread once the post runs
    };
    TimerId schedule(Duration delay, bool repeats, std::function<void()> work);
    void begin(TimerId id, Duration delay);
    void fire(TimerId id);
    bool onMainThread() const;

    QObject context_;
    std::mutex lock_;
    TimerId next_ = 1;
    std::map<TimerId, std::shared_ptr<Timer>> timers_;
};

} // namespace quorvane
