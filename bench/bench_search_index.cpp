// Name index over 1,000,000 generated paths of realistic shape: build time
// and the time of a two-word query.
#include "VitrineCore/SearchIndex.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// The list is built on the first call and kept for the whole run, so both benchmarks work on the
// same items. The fixed seed makes the draws repeat from run to run, which keeps timings and hit
// counts comparable.
const std::vector<vitrine::Item>& paths() {
    static const std::vector<vitrine::Item> items = [] {
        const char* top[] = {"/home/ana/Documents", "/home/ana/Desktop", "/home/ana/CloudStorage/GoogleDrive-ana@work",
                             "/media/ana/Archive"};
        const char* folders[] = {"Clients", "Brand Guidelines", "Café Noir", "2024 Campaign", "Exports", "PNG",
                                 "Print files", "Été Festival", "Logos", "Social", "Mockups", "Renders"};
        const char* stems[] = {"logo_final", "Poster-A3", "hero image", "Menu Carte", "icon@2x", "Brochure_v", "Déjà vu",
                               "Banner", "Cover", "Moodboard"};
        const char* exts[] = {"png", "svg", "psd", "pdf", "jpg", "ai", "mp4", "indd"};
        std::mt19937 rng(42);
        std::vector<vitrine::Item> v;
        v.reserve(1'000'000);
        for (int i = 0; i < 1'000'000; ++i) {
            std::string p = top[rng() % 4];
            // The depth is drawn once per path, in the loop's initialiser: a remainder of 2 gives
            // three nested folders, and the same folder name may repeat.
            for (int d = 0, depth = 1 + static_cast<int>(rng() % 3); d < depth; ++d) p += "/" + std::string(folders[rng() % 12]);
            p += "/" + std::string(stems[rng() % 10]) + std::to_string(rng() % 500) + "." + exts[rng() % 8];
            v.push_back(vitrine::Item{i, std::move(p), 1000, 1700000000 + i, vitrine::Kind::image, false});
        }
        return v;
    }();
    return items;
}

void BM_SearchIndexBuild(benchmark::State& state) {
    // Fetched before the loop so that generating the million paths stays out of the measured time.
    const auto& items = paths();
    for (auto _ : state) {
        // Built afresh on each pass; its destruction at the end of the body is timed too.
        vitrine::SearchIndex index(items);
        benchmark::DoNotOptimize(index.folded(0).data());
    }
    state.counters["paths"] = static_cast<double>(items.size());
}
BENCHMARK(BM_SearchIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SearchIndexTwoWordQuery(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count.
    static const vitrine::SearchIndex index(paths());
    std::size_t hits = 0;
    // The generated folders spell it "Café", never "cafe", so the hits counter also shows whether
    // accents are folded.
    for (auto _ : state) hits = index.filter("cafe logo", {}).size();
    state.counters["paths"] = static_cast<double>(index.items().size());
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_SearchIndexTwoWordQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
