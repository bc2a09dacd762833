// One filter pass of a workspace over 200,000 generated paths in about
// 20,000 folders: the "hide"
// workspace with excluded names and the connector's stricter filter, each
// item by item and over the list prepared once (goal: under 10 ms a pass),
// beside the preparation that a new item list costs once.
#include "VitrineCore/Connector.h"
#include "VitrineCore/Workspace.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

constexpr int count = 200'000;

// Built on the first call from a fixed seed, so the benchmarks of a run all work on the same list.
// The returned reference stays good for the whole run.
const std::vector<vitrine::Item>& items() {
    static const std::vector<vitrine::Item> v = [] {
        const char* top[] = {"/home/ana/Documents", "/home/ana/Desktop", "/home/ana/Pictures", "/media/ana/Backup"};
        const char* folders[] = {"Clients", "Family", "Archive", "Été 2023", "Exports", "Our Wedding", "Logos", "Drafts"};
        const char* stems[] = {"IMG_", "logo_final", "Poster-A3", "DSC", "Cover", "WhatsApp Image "};
        const char* exts[] = {"png", "jpg", "heic", "pdf", "svg", "mp4"};
        // Runs parallel to exts: one draw indexes both, so the two arrays must keep the same
        // length and order. Index 5, for example, gives mp4 and Kind::video.
        const vitrine::Kind kinds[] = {vitrine::Kind::image, vitrine::Kind::image,    vitrine::Kind::image,
                                       vitrine::Kind::document, vitrine::Kind::vector, vitrine::Kind::video};
        std::mt19937 rng(7);
        std::vector<vitrine::Item> out;
        out.reserve(count);
        for (int i = 0; i < count; ++i) {
            // About 20,000 folders, as a designer's home of this size has.
            std::string p = std::string(top[rng() % 4]) + "/" + folders[rng() % 8] + " " + std::to_string(rng() % 70);
            // Four tops, eight names and 70 numbers make 2,240 outer folders; about half the items
            // go one of eight names deeper, which adds up to 17,920 more, so 20,160 at most.
            if (rng() % 2) p += "/" + std::string(folders[rng() % 8]);
            const auto e = rng() % 6;
            p += "/" + std::string(stems[rng() % 6]) + std::to_string(rng() % 900) + "." + exts[e];
            out.push_back(vitrine::Item{i, std::move(p), 1000 + i, 1700000000 + i, kinds[e], false});
        }
        return out;
    }();
    return v;
}

// Takes positions 0, 10, 20 and so on, 20,000 in all; items with equal thumb keys would leave
// fewer entries in the set.
std::unordered_set<std::int64_t> everyTenth() {
    std::unordered_set<std::int64_t> keys;
    for (std::size_t i = 0; i < items().size(); i += 10) keys.insert(items()[i].thumbKey());
    return keys;
}

// Whoever calls first pays for the preparation, so a timed loop needs a call made ahead of it.
const vitrine::FilterList& prepared() {
    static const vitrine::FilterList list(items());
    return list;
}

template <class Filter> void pass(benchmark::State& state, const Filter& filter) {
    std::size_t shown = 0;
    for (auto _ : state) {
        // Starts again for every pass, so the counter reports the items shown by one pass and not
        // a sum over the iterations. Adding the results up also keeps the calls from being dropped
        // as unused.
        shown = 0;
        for (const auto& item : items()) shown += filter.allows(item);
    }
    state.counters["items"] = count;
    state.counters["shown"] = static_cast<double>(shown);
    state.SetLabel("item by item");
}

template <class Filter> void preparedPass(benchmark::State& state, const Filter& filter) {
    // Builds the shared list outside the timed loop; otherwise the first iteration would include
    // its cost.
    prepared();
    std::size_t shown = 0;
    for (auto _ : state) {
        const std::vector<bool> visible = filter.allows(prepared());
        shown = static_cast<std::size_t>(std::count(visible.begin(), visible.end(), true));
    }
    state.counters["items"] = count;
    state.counters["shown"] = static_cast<double>(shown);
    state.SetLabel("goal: under 10 ms");
}

vitrine::WorkspaceFilter workspaceFilter() {
    // auto copies the workspace, so the names set next belong to this filter alone.
    auto w = vitrine::Workspaces::starters(true).front();
    // Generated inner folders bear these names bare, while the outer ones have a number after
    // them, such as Archive 12.
    w.excludedNames = {"Archive", "Drafts"};
    vitrine::Privacy::Rules rules;
    rules.workFolders = {"/home/ana/Documents/Clients"};
    return vitrine::WorkspaceFilter(w, rules, {"/media/ana/Backup"}, everyTenth(), everyTenth());
}

vitrine::ConnectorFilter connectorFilter() {
    std::unordered_map<std::int64_t, std::uint8_t> flags;
    // Positions 0, 7, 14 and so on get 3 and the others 33, so the filter meets two different flag
    // values. If two items share a thumb key, the later one's value stands.
    for (std::size_t i = 0; i < items().size(); ++i) flags[items()[i].thumbKey()] = i % 7 == 0 ? 3 : 33;
    return vitrine::ConnectorFilter(vitrine::ConnectorSettings{}, std::move(flags));
}

void BM_PrepareList(benchmark::State& state) {
    // The temporary is destroyed within the iteration, so the time covers both building and
    // freeing the list.
    for (auto _ : state) benchmark::DoNotOptimize(vitrine::FilterList(items()));
    state.counters["items"] = count;
    state.SetLabel("once per item list");
}
BENCHMARK(BM_PrepareList)->Unit(benchmark::kMillisecond)->UseRealTime();

// The filter is built as an argument, before the timed loop starts, and lives until pass returns;
// only the calls to allows are measured.
void BM_WorkspaceFilterPass(benchmark::State& state) { pass(state, workspaceFilter()); }
BENCHMARK(BM_WorkspaceFilterPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WorkspaceFilterPreparedPass(benchmark::State& state) { preparedPass(state, workspaceFilter()); }
BENCHMARK(BM_WorkspaceFilterPreparedPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConnectorFilterPass(benchmark::State& state) { pass(state, connectorFilter()); }
BENCHMARK(BM_ConnectorFilterPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConnectorFilterPreparedPass(benchmark::State& state) { preparedPass(state, connectorFilter()); }
BENCHMARK(BM_ConnectorFilterPreparedPass)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
