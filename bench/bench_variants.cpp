// Format grouping over 200,000 generated items, a third of them kept in
// several formats or format folders: the grouping made once per list, then
// the collapse of the whole list and of a re-ordered half of it, which the
// desktop program runs on every filter change (goal: under 10 ms), beside the
// one-call collapse that makes its grouping each time. The list is in random
// order, as a newest-first list is, so a group's members lie apart.
#include "VitrineCore/Variants.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace {

constexpr int count = 200'000;

const std::vector<vitrine::Item>& items() {
    static const std::vector<vitrine::Item> v = [] {
        const char* formatFolders[] = {"", "/PNG", "/SVG files", "/Print", "/01_JPG"};
        const char* exts[] = {"png", "svg", "pdf", "ai", "jpg", "psd", "mp4", "indd"};
        std::mt19937 rng(5);
        std::vector<vitrine::Item> out;
        out.reserve(count);
        for (int i = 0; out.size() < count; ++i) {
            const std::string folder = "/home/ana/Clients/Client " + std::to_string(i % 97) + "/Project " +
                                       std::to_string(i / 40) + "/Logo-" + std::to_string(i % 40);
            // One design in one to three formats, now and then in format folders.
            const int formats = i % 3 == 0 ? 1 + static_cast<int>(rng() % 3) : 1;
            for (int f = 0; f < formats && out.size() < count; ++f) {
                const std::string path = folder + formatFolders[formats > 1 ? rng() % 5 : 0] + "/Logo-" +
                                         std::to_string(i % 40) + "." + exts[(i + f * 3) % 8];
                const auto n = static_cast<std::int64_t>(out.size());
                out.push_back(vitrine::Item{n, path, 1000 + n, 1700000000 + static_cast<std::int64_t>(rng() % 9999),
                                            vitrine::Kind::image, rng() % 50 == 0});
            }
        }
        std::shuffle(out.begin(), out.end(), rng);
        return out;
    }();
    return v;
}

const std::vector<std::uint32_t>& allPositions() {
    static const std::vector<std::uint32_t> all = [] {
        std::vector<std::uint32_t> v(items().size());
        std::iota(v.begin(), v.end(), 0u);
        return v;
    }();
    return all;
}

bool rated(const vitrine::Item& item) { return item.id % 11 == 0; }

// The rated files by position, as the desktop program keeps them per list.
const std::vector<bool>& ratedAt() {
    static const std::vector<bool> at = [] {
        std::vector<bool> v(items().size());
        for (std::size_t p = 0; p < v.size(); ++p) v[p] = rated(items()[p]);
        return v;
    }();
    return at;
}

bool preferAt(std::uint32_t position) { return ratedAt()[position]; }

void MakeGrouping(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vitrine::Variants::Grouping(items()));
    state.counters["items"] = count;
    state.SetLabel("once per item list");
}
BENCHMARK(MakeGrouping)->Unit(benchmark::kMillisecond)->UseRealTime();

void CollapseWholeList(benchmark::State& state) {
    const vitrine::Variants::Grouping grouping(items());
    ratedAt();
    std::size_t shown = 0;
    for (auto _ : state) shown = grouping.collapse(allPositions(), preferAt).shown.size();
    state.counters["items"] = count;
    state.counters["shown"] = static_cast<double>(shown);
    state.SetLabel("goal: under 10 ms");
}
BENCHMARK(CollapseWholeList)->Unit(benchmark::kMillisecond)->UseRealTime();

void CollapseReorderedHalf(benchmark::State& state) {
    const vitrine::Variants::Grouping grouping(items());
    std::vector<std::uint32_t> half;
    for (std::uint32_t p = 0; p < items().size(); p += 2) half.push_back(p);
    std::shuffle(half.begin(), half.end(), std::mt19937(3));
    ratedAt();
    std::size_t shown = 0;
    for (auto _ : state) shown = grouping.collapse(half, preferAt).shown.size();
    state.counters["items"] = static_cast<double>(half.size());
    state.counters["shown"] = static_cast<double>(shown);
    state.SetLabel("goal: under 10 ms");
}
BENCHMARK(CollapseReorderedHalf)->Unit(benchmark::kMillisecond)->UseRealTime();

void CollapseInOneCall(benchmark::State& state) {
    std::size_t shown = 0;
    for (auto _ : state) shown = vitrine::Variants::collapse(items(), rated).shown.size();
    state.counters["items"] = count;
    state.counters["shown"] = static_cast<double>(shown);
    state.SetLabel("grouping made in the call");
}
BENCHMARK(CollapseInOneCall)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
