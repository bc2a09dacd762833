// Thumbnails stored and read back through the disk cache: 512-pixel pictures
// encoded as JPEG at quality 0.7, rows flushed to the library database.
#include "Platform/ImageIO.h"
#include "bench/GeneratedPicture.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/ThumbCache.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

platform::Image picture(int w, int h, int seed) { return bench_support::generatedPicture(w, h, seed); }

// Members are built in the order declared: the library needs tmp, and the cache needs both.
// Destruction runs backwards, so the cache goes before the library it was given.
struct Setup {
    testing_support::TempDir tmp;
    vitrine::Library library{tmp / "support"};
    vitrine::ThumbCache cache{library, tmp / "thumbs", vitrine::ThumbCache::defaultCapBytes};
    std::vector<platform::Image> pictures;
    Setup() {
        for (int i = 0; i < 16; ++i) pictures.push_back(picture(512, 384, i * 13));
    }
};

void storeThumbnails(benchmark::State& state) {
    Setup s;
    std::int64_t key = 1;
    for (auto _ : state) {
        // Each pass stores under a fresh key, so no entry is overwritten. The picture rotates by
        // key modulo 16: key 1 takes picture 1, key 16 takes picture 0.
        s.cache.store(key, s.pictures[static_cast<std::size_t>(key) % s.pictures.size()], 0.7, 0x8001, 33);
        ++key;
    }
    // Runs after the loop, so its time is not in the measured figure.
    s.cache.flush();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("512x384 JPEG, thumbnails per second; on-disk " + std::to_string(s.cache.totalBytes() >> 10) + " KiB");
}

constexpr std::int64_t stored = 200;

// Keys run from 1 to 200 inclusive, the same range the two read benchmarks cycle through.
void storeAll(Setup& s) {
    for (std::int64_t key = 1; key <= stored; ++key)
        s.cache.store(key, s.pictures[static_cast<std::size_t>(key) % s.pictures.size()], 0.7, 0, 0);
}

void readThumbnails(benchmark::State& state) {
    Setup s;
    storeAll(s);
    std::int64_t i = 0;
    for (auto _ : state) {
        // The remainder is taken before the 1 is added: i = 0 reads key 1, i = 199 reads key 200,
        // i = 200 is back at key 1.
        auto im = s.cache.read(1 + i++ % stored);
        if (!im) state.SkipWithError("missing thumbnail");
        benchmark::DoNotOptimize(im);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("200 stored 512x384 JPEGs, full decodes per second");
}

// The same stored pictures decoded by the renderers' decoder (libvips), which
// the program read them with before it decoded them itself: the figure the
// program's reads must not fall behind.
void readThumbnailsWithRenderersDecoder(benchmark::State& state) {
    Setup s;
    storeAll(s);
    std::int64_t i = 0;
    for (auto _ : state) {
        // Takes only the location from the cache and decodes that file directly, in the same key
        // order as readThumbnails, so the two figures compare.
        auto im = platform::decodeImage(s.cache.url(1 + i++ % stored));
        if (!im) state.SkipWithError("missing thumbnail");
        benchmark::DoNotOptimize(im);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(
        "200 stored 512x384 JPEGs through libvips, full decodes per second (goal: readThumbnails no slower)");
}

void lookUpStatuses(benchmark::State& state) {
    Setup s;
    for (std::int64_t key = 1; key <= 2000; ++key) s.cache.markNone(key);
    std::vector<std::int64_t> keys(200);
    // Gives 1, 8, 15 and so on up to 199 * 7 + 1 = 1394, so every key asked for is one of the 2000
    // marked above.
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<std::int64_t>(i * 7 + 1);
    for (auto _ : state) benchmark::DoNotOptimize(s.cache.statuses(keys));
    // One iteration looks up 200 keys, so the rate counts keys, not batches.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
    state.SetLabel("batches of 200 keys among 2000 entries, keys per second");
}

} // namespace

BENCHMARK(storeThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readThumbnailsWithRenderersDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(lookUpStatuses)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
