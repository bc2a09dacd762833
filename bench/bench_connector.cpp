// The connector's library snapshot over 200,000 files: the first answer of
// a fresh connector (load, privacy filter and a search_files call; goal
// at most 100 ms), a whole load in milliseconds, library_overview answers per
// second over the loaded snapshot, and search_files with a two-word query
// (no picture stage) in milliseconds per call. The first answer also prints
// the processor time of all its threads (cpu_ms), which a busy machine moves
// less than the time it takes.
#include "Platform/Settings.h"
#include "VitrineCore/Library/Library.h"
#include "vitrine-mcp/Overview.h"
#include "vitrine-mcp/Search.h"
#include "vitrine-mcp/Snapshot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <random>

namespace {

// Four benchmarks share one generated library, built on the first call of fixture() and removed at
// exit. Each opens its own Snapshot on that library and calls refreshIfNeeded() before using it.
// FirstAnswer and SnapshotLoad do this inside the measured loop, as loading is what they measure;
// LibraryOverview and SearchTwoWords do it once beforehand and measure only the answers.
constexpr int fileCount = 200'000;

// Owns a temporary folder with the library and the settings path in it. The random numbers have a
// fixed seed, so runs of one build work on the same rows.
struct Fixture {
    std::string dir;
    std::unique_ptr<vitrine::Library> library;
    std::unique_ptr<platform::Settings> settings;

    Fixture() {
        std::string base = std::filesystem::temp_directory_path().string() + "/bench-connector-XXXXXX";
        // mkdtemp() writes the final name over the X's, which is why base has to be a modifiable
        // string.
        dir = ::mkdtemp(base.data());
        library = std::make_unique<vitrine::Library>(dir + "/library");
        settings = std::make_unique<platform::Settings>(dir + "/settings.json", platform::Settings::Mode::readOnly);
        const char* folders[] = {"Clients", "Logos", "Exports", "Drafts", "Archive 2023", "Print"};
        const char* exts[] = {"psd", "ai", "png", "pdf", "jpg", "mp4"};
        // Runs parallel to exts: one index picks both, so the two arrays must keep the same order
        // and length.
        const int kinds[] = {0, 1, 2, 5, 2, 3};
        std::mt19937 rng(11);
        library->db().write([&](platform::sql::Connection& c) {
            // The file rows below name their root as 1 or 2, so the Documents root has to be
            // inserted before the Drive one.
            c.run("INSERT INTO root(path, label, kind) VALUES ('/home/ana/Documents', 'Documents', 'local')");
            c.run("INSERT INTO root(path, label, kind) VALUES ('/home/ana/CloudStorage/GoogleDrive-ana', 'Drive', 'drive')");
            auto file = c.prepare("INSERT INTO file(root_id, path, kind, size, mtime, flags) VALUES (?,?,?,?,?,?)");
            auto thumb = c.prepare("INSERT OR REPLACE INTO thumb(key, bytes, used, status, colors, flags) VALUES (?,1,0,1,?,33)");
            auto meta = c.prepare("INSERT OR REPLACE INTO meta(path, rating, tags, note) VALUES (?,?,?,'')");
            for (int i = 0; i < fileCount; ++i) {
                int root = 1 + static_cast<int>(rng() % 2);
                auto e = rng() % 6;
                // The running number keeps every path unique, whatever folders are drawn.
                std::string path = std::string(root == 1 ? "/home/ana/Documents/" : "/home/ana/CloudStorage/GoogleDrive-ana/") +
                                   folders[rng() % 6] + "/" + folders[rng() % 6] + "/file-" + std::to_string(i) + "." + exts[e];
                // The thumbnail key below is made from the same path, mtime and size as the file
                // row; if they differed, the two rows would no longer belong together.
                std::int64_t size = 1000 + i, mtime = 1700000000 + i;
                file.run(root, path, kinds[e], size, mtime, root == 2 && i % 3 == 0 ? 0x40000000 : 0);
                // Of the six extensions, png, jpg and mp4 get a thumbnail row. Its colour value
                // has a single bit set: file 14 gets 1 << 2 = 4.
                if (kinds[e] == 2 || kinds[e] == 3) thumb.run(vitrine::Item::key(path, mtime, size), 1 << (i % 12));
                // One file in twenty, 10,000 in all, gets a rating and two tags split by a line
                // break: file 80 has rating 2, tag80 and client3, the tag the searches below ask
                // for.
                if (i % 20 == 0) meta.run(path, i % 6, "tag" + std::to_string(i % 90) + "\nclient" + std::to_string(i % 7));
            }
        });
    }
    ~Fixture() {
        // The library goes first, so that its folder is not deleted while it is still in use.
        library.reset();
        // With an error code, remove_all() reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Counts the time of all threads together, so the difference of two readings can exceed the wall
// time between them.
double processSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The first benchmark to run pays for filling the library, but before its measured loop begins.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void FirstAnswer(benchmark::State& state) {
    Fixture& f = fixture();
    const vitrine::mcp::Json arguments{{"query", "logos client3"}, {"content", false}};
    double cpu = 0;
    for (auto _ : state) {
        // Taken before the snapshot is constructed, so that opening and loading count as part of
        // the answer.
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processSeconds();
        vitrine::mcp::Snapshot snapshot(f.library->url(), f.dir + "/thumbs", *f.settings);
        snapshot.refreshIfNeeded();
        auto result = vitrine::mcp::search(arguments, snapshot, nullptr);
        benchmark::DoNotOptimize(result);
        cpu += processSeconds() - cpuStart;
        // Hands over the time measured here; this works only together with UseManualTime() in the
        // registration.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["files"] = static_cast<double>(snapshot.rows.size());
    } // the snapshot's destruction falls outside the time
    // The mean per answer: 1.2 processor seconds over 10 iterations give 120 ms.
    state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
    state.counters["goal_ms"] = 100;
    state.SetLabel("goal: first answer <= 100 ms");
}
BENCHMARK(FirstAnswer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Unlike in FirstAnswer, the snapshot's destruction at the end of each iteration is part of the
// measured time.
void SnapshotLoad(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        vitrine::mcp::Snapshot snapshot(f.library->url(), f.dir + "/thumbs", *f.settings);
        snapshot.refreshIfNeeded();
        benchmark::DoNotOptimize(snapshot.recs.data());
        state.counters["files"] = static_cast<double>(snapshot.rows.size());
    }
}
BENCHMARK(SnapshotLoad)->Unit(benchmark::kMillisecond)->Iterations(10);

void LibraryOverview(benchmark::State& state) {
    Fixture& f = fixture();
    vitrine::mcp::Snapshot snapshot(f.library->url(), f.dir + "/thumbs", *f.settings);
    snapshot.refreshIfNeeded();
    for (auto _ : state) benchmark::DoNotOptimize(vitrine::mcp::overview(snapshot));
    // Iterations divided by the measured seconds: 2 ms an answer shows as 500.
    state.counters["answers/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["visible"] = static_cast<double>(snapshot.recs.size());
}
BENCHMARK(LibraryOverview)->Unit(benchmark::kMillisecond);

void SearchTwoWords(benchmark::State& state) {
    Fixture& f = fixture();
    vitrine::mcp::Snapshot snapshot(f.library->url(), f.dir + "/thumbs", *f.settings);
    snapshot.refreshIfNeeded();
    const vitrine::mcp::Json arguments{{"query", "logos client3"}, {"content", false}};
    std::size_t total = 0;
    for (auto _ : state) {
        auto result = vitrine::mcp::search(arguments, snapshot, nullptr);
        // The query and the snapshot stay the same, so the last iteration's total stands for all
        // of them.
        total = result["structuredContent"]["total"].get<std::size_t>();
        benchmark::DoNotOptimize(result);
    }
    state.counters["files"] = static_cast<double>(snapshot.recs.size());
    state.counters["hits"] = static_cast<double>(total);
}
BENCHMARK(SearchTwoWords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
