/*
 * Turns bursts of file events into calls of one handler: the first at once, later ones spaced by
 * the minimum interval. A stream event reaches changed(), which fires directly or posts a single
 * timer on the main queue; lastFire_ and pending_ carry that decision from one event to the next.
 */
#include "VitrineCore/Watch.h"

#include <chrono>

namespace vitrine {

using namespace std::chrono_literals;

FolderWatcher::StreamFactory FolderWatcher::inotifyStreams(platform::MainQueue& main) {
    // One flag for all streams of this factory, so it outlives a stream that watch() replaces.
    auto limitLogged = std::make_shared<std::atomic<bool>>(false);
    return [&main, limitLogged](const std::vector<std::string>& paths, platform::FileEventStream::Handler onEvents)
               -> std::unique_ptr<platform::FileEventStream> {
        return platform::InotifyStream::open(paths, main, std::move(onEvents), {5s, 0, limitLogged});
    };
}

FolderWatcher::FolderWatcher(double minInterval, Handler onChange, platform::MainQueue& main,
                             const platform::Clock& clock, StreamFactory makeStream)
    : onChange_(std::move(onChange)), minInterval_(minInterval), main_(main), clock_(clock),
      makeStream_(makeStream ? std::move(makeStream) : inotifyStreams(main)),
      self_(std::make_shared<FolderWatcher*>(this)) {}

FolderWatcher::~FolderWatcher() {
    stop();
    if (delayed_) main_.cancel(*delayed_);
}

void FolderWatcher::watch(const std::vector<std::string>& paths) {
    stop();
    if (paths.empty()) return;
    // The stream ends before the watcher does and never calls after that.
    stream_ = makeStream_(paths, [this] { changed(); });
}

void FolderWatcher::stop() {
    if (!stream_) return;
    stream_->stop();
    stream_.reset();
}

void FolderWatcher::changed() {
    const auto now = clock_.monotonicNow();
    using Seconds = std::chrono::duration<double>;
    // With an interval of 10 s and the last call 4 s ago, 6 s remain; before any call, -1 fires at
    // once.
    const Seconds remaining = lastFire_ ? Seconds(minInterval_) - Seconds(now - *lastFire_) : Seconds(-1.0);
    if (remaining <= 0s) {
        lastFire_ = now;
        onChange_();
        return;
    }
    if (pending_) return; // a call is already scheduled
    pending_ = true;
    // Rounded up, so the timer is not set short of the interval's end.
    const auto delay = std::chrono::ceil<platform::Clock::Duration>(remaining);
    delayed_ = main_.postAfter(delay, [weak = std::weak_ptr<FolderWatcher*>(self_)] {
        const auto self = weak.lock();
        if (!self) return;
        FolderWatcher& w = **self;
        // The state is reset before the handler runs, so a change seen from inside it can schedule
        // the next call.
        w.pending_ = false;
        w.delayed_.reset();
        w.lastFire_ = w.clock_.monotonicNow();
        w.onChange_();
    });
}

} // namespace vitrine
