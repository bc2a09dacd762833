// The thumbnail service wanted screen by screen over 10,000 generated
// pictures (512 x 384), each want naming one screen and the screen after it:
// time to the first delivery and thumbnails per second, cold (rendered,
// classified and stored), warm from the disk cache, and warm from memory.
#include "Platform/Dispatch.h"
#include "Platform/ImageIO.h"
#include "bench/GeneratedPicture.h"
#include "bench/GeneratedRenderer.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// A want names up to two screens, 120 items, but scroll waits for one screen's worth of deliveries
// before it moves on.
constexpr int screen = 60;

platform::Image picture(int w, int h, int seed) { return bench_support::generatedPicture(w, h, seed); }

std::vector<platform::Image> pictures() {
    std::vector<platform::Image> out;
    for (int i = 0; i < 16; ++i) out.push_back(picture(512, 384, i * 13));
    return out;
}

// A main queue that the benchmark thread runs while it waits.
class BenchMain final : public platform::MainQueue {
public:
    // Appends under the lock, so other threads can post while the benchmark thread is taking work
    // out.
    void post(std::function<void()> work) override {
        std::lock_guard g(lock_);
        work_.push_back(std::move(work));
        wake_.notify_one();
    }
    // The delay is ignored and the work joins the queue at once. The id is always 0 and cancel
    // does nothing, so work posted this way cannot be withdrawn.
    TimerId postAfter(Duration, std::function<void()> work) override {
        post(std::move(work));
        return 0;
    }
    // Repeating work is dropped: it never runs on this queue.
    TimerId repeat(Duration, std::function<void()>) override { return 0; }
    void cancel(TimerId) override {}
    // Runs posted turns until `done` holds.
    void runUntil(const std::function<bool()>& done) {
        // `done` is tested between turns, on this thread and without the lock, so what it reads
        // should be changed only by posted turns. With an empty queue the wait has no time limit:
        // somebody must still post.
        while (!done()) {
            std::function<void()> next;
            {
                std::unique_lock lock(lock_);
                wake_.wait(lock, [&] { return !work_.empty(); });
                // The turn is moved out and the lock released before it runs. A turn may therefore
                // post more work; with the lock held, that would deadlock on the non-recursive
                // mutex.
                next = std::move(work_.front());
                work_.pop_front();
            }
            next();
        }
    }
    // Drains the queue without waiting, including turns posted by the turns it runs, and returns
    // once it finds the queue empty.
    void runPending() {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard g(lock_);
                if (work_.empty()) return;
                next = std::move(work_.front());
                work_.pop_front();
            }
            next();
        }
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
};

struct Library {
    testing_support::TempDir tmp;
    vitrine::Library library{tmp / "support"};
    vitrine::ThumbCache cache{library, tmp / "thumbs", vitrine::ThumbCache::defaultCapBytes};
    std::vector<vitrine::Item> items;
    // Set once a full pass has filled the disk cache, by coldRender or by the filling pass in
    // warmFromDisk, so that pass is not repeated.
    bool rendered = false;
    explicit Library(int count) {
        for (int i = 0; i < count; ++i) {
            vitrine::Item it;
            // Ids start at 0. Path and size differ from item to item (item 5 is p5.jpg with
            // 100,005 bytes), while the modification time is shared. No file is written at these
            // paths here.
            it.id = i;
            it.path = "/bench/pictures/p" + std::to_string(i) + ".jpg";
            it.size = 100'000 + i;
            it.mtime = 1'700'000'000;
            items.push_back(std::move(it));
        }
    }
};

Library& library() {
    // Built on the first call and shared by the three benchmarks, which is how thumbnails stored
    // by coldRender are still on disk for warmFromDisk.
    static Library lib(10'000);
    return lib;
}

struct Run {
    double firstMs = 0;
    double seconds = 0;
    std::size_t delivered = 0;
};

// What the grid has been handed; outlives the service it listens to.
struct Seen {
    std::size_t delivered = 0;
    std::optional<Clock::time_point> first;
};

// The listener keeps a reference to `seen`, and the service is given `main` and the cache by name,
// so callers declare those first and reset the service before they go out of scope.
std::unique_ptr<vitrine::ThumbnailService> service(Library& lib, BenchMain& main, Seen& seen) {
    vitrine::ThumbnailService::Options options;
    options.renderer = std::make_shared<bench_support::GeneratedRenderer>(pictures());
    options.nsfwCheck = false;
    options.openIndexes = [](const std::string&) { return vitrine::PictureIndexes{}; };
    auto s = std::make_unique<vitrine::ThumbnailService>(lib.cache, 3, 4, 0, main, options);
    s->addReadyListener([&seen](const std::vector<vitrine::ThumbnailService::Thumb>& batch) {
        // Only the first batch sets the time. The count grows by the size of the batch, since one
        // call can carry several thumbnails.
        if (!seen.first) seen.first = Clock::now();
        seen.delivered += batch.size();
    });
    return s;
}

// Scrolls screen by screen over items [from, to), waiting for each screen.
Run scroll(vitrine::ThumbnailService& s, BenchMain& main, Seen& seen, const std::vector<vitrine::Item>& items,
           std::size_t from, std::size_t to) {
    // Clears what an earlier scroll or filling pass counted. The references below then follow this
    // run as the listener updates it.
    seen = {};
    auto& delivered = seen.delivered;
    auto& first = seen.first;
    const auto start = Clock::now();
    for (std::size_t at = from; at < to; at += screen) {
        // The end is clipped to the range. With 10,000 items the first want covers 0 to 120, and
        // the last, at 9960, covers only 9960 to 10,000.
        const auto end = std::min(to, at + 2 * screen);
        s.want(std::vector<vitrine::Item>(items.begin() + static_cast<std::ptrdiff_t>(at),
                                          items.begin() + static_cast<std::ptrdiff_t>(end)),
               "main");
        // The goal is a running total since the start: 60 after the first screen, 120 after the
        // second. Look-ahead thumbnails count too, so deliveries for the next screen can help to
        // meet it.
        const auto goal = std::min(to, at + screen) - from;
        main.runUntil([&] { return delivered >= goal; });
    }
    Run r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // With an empty range nothing is delivered and `first` stays unset, so the time reads 0.
    r.firstMs = first ? std::chrono::duration<double, std::milli>(*first - start).count() : 0;
    r.delivered = delivered;
    return r;
}

void report(benchmark::State& state, const Run& r) {
    // The benchmarks are registered with UseManualTime, so this value, not the library's own
    // clock, is the time reported.
    state.SetIterationTime(r.seconds);
    state.counters["first_ms"] = r.firstMs;
    state.counters["thumbs_per_s"] = r.seconds > 0 ? static_cast<double>(r.delivered) / r.seconds : 0;
    state.counters["thumbs"] = static_cast<double>(r.delivered);
}

void coldRender(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
        BenchMain main;
        Seen seen;
        auto s = service(lib, main, seen);
        report(state, scroll(*s, main, seen, lib.items, 0, lib.items.size()));
        // The service goes first; turns it left in the queue then run while `main` and `seen`
        // still exist.
        s.reset();
        main.runPending();
        lib.rendered = true;
    }
    state.SetLabel("10,000 pictures rendered, classified, coloured and stored");
}

void warmFromDisk(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
        BenchMain main;
        Seen seen;
        // True when this benchmark runs without coldRender before it, for example under a name
        // filter. One full pass then fills the disk cache; its result is discarded and its time
        // never reaches report.
        if (!lib.rendered) {
            state.PauseTiming();
            auto fill = service(lib, main, seen);
            scroll(*fill, main, seen, lib.items, 0, lib.items.size());
            fill.reset();
            main.runPending();
            lib.rendered = true;
            state.ResumeTiming();
        }
        auto s = service(lib, main, seen); // a new run: the memory cache is empty
        report(state, scroll(*s, main, seen, lib.items, 0, lib.items.size()));
        s.reset();
        main.runPending();
    }
    state.SetLabel("10,000 thumbnails read back from the disk cache");
}

// What the memory cache holds (it keeps about 500 pictures of this size)
// is answered by memoryImage; a want of such a screen queues nothing.
void warmFromMemory(benchmark::State& state) {
    Library& lib = library();
    BenchMain main;
    Seen seen;
    auto s = service(lib, main, seen);
    // Eight screens of 60, just below the roughly 500 pictures the memory cache keeps, so the
    // first screens are not pushed out by the last.
    const std::size_t count = 480;
    // Brings the 480 thumbnails into memory before the timed loop, from disk or by rendering,
    // whichever applies.
    scroll(*s, main, seen, lib.items, 0, count);
    std::size_t found = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::optional<Clock::time_point> first;
        for (std::size_t at = 0; at < count; at += screen) {
            const auto end = std::min(count, at + 2 * screen);
            s->want(std::vector<vitrine::Item>(lib.items.begin() + static_cast<std::ptrdiff_t>(at),
                                               lib.items.begin() + static_cast<std::ptrdiff_t>(end)),
                    "main");
            // Looks up only the current screen, not the look-ahead half of the want, so one
            // iteration makes 8 * 60 = 480 lookups.
            for (std::size_t i = at; i < std::min(count, at + screen); ++i) {
                if (s->memoryImage(lib.items[i].thumbKey())) ++found;
                // Set after the first lookup whether or not it found a picture, so `first` holds a
                // value when it is dereferenced below.
                if (!first) first = Clock::now();
            }
        }
        Run r;
        r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        r.firstMs = std::chrono::duration<double, std::milli>(*first - start).count();
        r.delivered = count;
        report(state, r);
    }
    s.reset();
    main.runPending();
    // Average hits per iteration: 480 means every lookup was answered from memory. The thumbs
    // counter always says 480, so a shortfall shows only here.
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    state.SetLabel("480 thumbnails served from memory, screen by screen");
}

} // namespace

// One iteration is a whole pass over the 10,000 items. A second would meet the thumbnails the
// first had stored and would no longer be cold. Benchmarks run in the order registered, so this
// one comes before the warm ones.
BENCHMARK(coldRender)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(warmFromDisk)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(warmFromMemory)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
