// The core's main queue on Qt's event loop: work posted from any thread runs
// on the thread that made the queue (the GUI thread), timers are Qt timers
// there. Work still pending when the queue goes is dropped.
#pragma once

#include "Platform/Dispatch.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

class QTimer;

namespace quorvane {

class QtMainQueue final : public platform::MainQueue {
public:
    // On the GUI thread, after QApplication.
    QtMainQueue();
    // On the GUI thread.
    ~QtMainQueue() override;
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    // Any thread.
    void post(std::function<void()> work) override;
    TimerId postAfter(Duration delay, std::function<void()> work) override;
    TimerId repeat(Duration interval, std::function<void()> work) override;
    void cancel(TimerId id) override;

private:
    struct Entry {
        std::shared_ptr<std::function<void()>> work;
        bool repeating = false;
        QTimer* timer = nullptr; // made on the GUI thread
    };
    TimerId schedule(Duration delay, bool repeating, std::function<void()> work);
    // GUI thread.
    void start(TimerId id, int ms);
    void fire(TimerId id);

    std::unique_ptr<QObject> receiver_; // queued calls die with it
    std::mutex lock_;
    TimerId next_ = 1;
    std::unordered_map<TimerId, Entry> timers_;
};

} // namespace quorvane
