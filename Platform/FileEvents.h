// Folder-change notification on inotify: one watch per folder below the
// given paths, kept up as folders come and go, with changes handed to the
// main queue in batches. It tells that something changed, never what.
#pragma once

#include "Platform/Dispatch.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform {

// What a watcher holds of an event stream: once stopped or destroyed it never
// calls its handler again, not even for a batch already posted.
class FileEventStream {
public:
    using Handler = std::function<void()>;
    virtual ~FileEventStream() = default;
    virtual void stop() = 0;
};

class InotifyStream final : public FileEventStream {
public:
    struct Options {
        // How long changes are gathered before the handler runs.
        Clock::Duration latency = std::chrono::seconds(5);
        // Most watches held at once (0: as many as the system allows);
        // reaching it counts as reaching the system's limit.
        std::size_t maxWatches = 0;
        // Set once the limit has been logged; owners that make a new stream
        // for every change of paths share one, so the log says it once.
        std::shared_ptr<std::atomic<bool>> limitLogged;
        // Tests only: called on the stream's thread for every change it reads,
        // with the path the change names and the batch it goes into (counted
        // from 0), before that batch is posted.
        std::function<void(const std::string& path, std::uint64_t batch)> onChange = nullptr;
    };

    // Starts watching `paths` and everything below them (links are not
    // followed); the folders are walked on the stream's own thread. No
    // stream when inotify cannot be set up (errno tells why).
    static std::unique_ptr<InotifyStream> open(const std::vector<std::string>& paths, MainQueue& main,
                                               Handler onEvents, Options options);
    // Stops and joins the thread. Stopping and destroying belong on the main
    // queue's thread or any other; a handler already running finishes first.
    ~InotifyStream() override;
    InotifyStream(const InotifyStream&) = delete;
    InotifyStream& operator=(const InotifyStream&) = delete;

    void stop() override;
    // Folders watched right now.
    std::size_t watchCount() const { return watchCount_.load(); }
    // Whether the first walk of the paths has finished.
    bool ready() const { return ready_.load(); }

private:
    // What the posted batches share with the stream: they may outlive it.
    struct Delivery {
        std::recursive_mutex lock; // a handler may stop its own stream
        bool live = true;
        Handler handler;
    };

    InotifyStream(int inotifyFd, int wakeFd, std::vector<std::string> paths, MainQueue& main, Handler onEvents,
                  Options options);
    void run(std::stop_token stop);
    // Returns true when something below the watched folders changed.
    bool readEvents(std::stop_token stop);
    void addTree(const std::string& root, std::stop_token stop);
    bool addWatch(const std::string& path);
    void dropTree(const std::string& path);
    void noteLimit();
    void deliver();

    int inotifyFd_;
    int wakeFd_;
    std::vector<std::string> roots_;
    MainQueue& main_;
    Options options_;
    std::shared_ptr<Delivery> delivery_;
    // Stream thread only.
    std::unordered_map<int, std::string> pathOf_;
    std::map<std::string, int> watchOf_;
    std::atomic<std::size_t> watchCount_ = 0;
    std::atomic<bool> ready_ = false;
    std::uint64_t batches_ = 0; // posted so far; stream thread only
    std::once_flag stopped_;
    std::jthread thread_;
};

} // namespace platform
