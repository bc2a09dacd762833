// Tells the app that something changed below its sources, at most once per
// minimum interval, so the library is brought up to date without polling.
// Main thread only.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/FileEvents.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vitrine {

class FolderWatcher final {
public:
    using Handler = std::function<void()>;
    // Makes an event stream over the paths that runs `onEvents` on the main
    // queue; none when the stream cannot be made.
    using StreamFactory = std::function<std::unique_ptr<platform::FileEventStream>(
        const std::vector<std::string>& paths, platform::FileEventStream::Handler onEvents)>;

    // Streams on inotify with a latency of 5 seconds, which report reaching
    // the system's watch limit once for all of them.
    static StreamFactory inotifyStreams(platform::MainQueue& main);

    // With no factory, inotifyStreams(main).
    FolderWatcher(double minInterval, Handler onChange, platform::MainQueue& main,
                  const platform::Clock& clock = platform::systemClock(), StreamFactory makeStream = {});
    // Stops the stream; a delayed call still scheduled never runs.
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Replaces whatever was watched by `paths` (absolute folders); an empty
    // list just stops watching.
    void watch(const std::vector<std::string>& paths);
    // Stops watching; a delayed call already scheduled still runs.
    void stop();

    bool isWatching() const { return stream_ != nullptr; }
    bool isPending() const { return pending_; }

private:
    // One change seen by the stream: report now, or once at the end of the
    // interval.
    void changed();

    std::unique_ptr<platform::FileEventStream> stream_;
    Handler onChange_;
    double minInterval_;
    std::optional<platform::Clock::MonoTime> lastFire_; // none: the distant past
    bool pending_ = false;
    platform::MainQueue& main_;
    const platform::Clock& clock_;
    StreamFactory makeStream_;
    // Held weakly by the delayed call, which must not outlive the watcher.
    std::shared_ptr<FolderWatcher*> self_;
    std::optional<platform::MainQueue::TimerId> delayed_;
};

} // namespace vitrine
