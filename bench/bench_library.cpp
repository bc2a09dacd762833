// Library database throughput: file rows inserted in one write transaction,
// and the whole item list read back, in rows per second.
#include "VitrineCore/Library/Library.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

constexpr int rows = 200'000;

// The directory lasts as long as the object, so a Library opened in it has to be destroyed first.
struct Folder {
    std::string path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
        // mkdtemp fills in the six X characters in place, so it needs the string's own writable
        // buffer.
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~Folder() {
        std::error_code ec;
        // The error_code form reports failure without throwing a filesystem error out of the
        // destructor.
        std::filesystem::remove_all(path, ec);
    }
};

struct FileRow {
    std::string path;
    int kind;
    std::int64_t size, mtime, fid;
};

// Paths shaped like a designer's folders, in scan order; times at random.
const std::vector<FileRow>& fileRows() {
    static const std::vector<FileRow> all = [] {
        std::mt19937_64 gen(7);
        std::vector<FileRow> v;
        v.reserve(rows);
        for (int i = 0; i < rows; ++i) {
            // There are 100 files to a project and 2,000 to a client: i = 4321 gives client-2,
            // project-43, "final artwork 4321.png". Values in braces are evaluated left to right,
            // so the random draws fall to kind, size and time in a fixed order.
            v.push_back({"/home/designer/Documents/Clients/client-" + std::to_string(i / 2000) + "/project-" +
                             std::to_string(i / 100) + "/final artwork " + std::to_string(i) + ".png",
                         static_cast<int>(gen() % 7), static_cast<std::int64_t>(gen() % 50'000'000),
                         1'600'000'000 + static_cast<std::int64_t>(gen() % 100'000'000), i + 1});
        }
        return v;
    }();
    return all;
}

void insertAll(vitrine::Library& library) {
    library.db().write([](platform::sql::Connection& c) {
        // The file rows below name root 1, so this must come first and the library must be new,
        // with no root in it yet.
        c.run("INSERT INTO root(path, label, kind) VALUES (?,?,?)", "/home/designer/Documents", "Documents", "local");
        auto insert = c.prepare(
            "INSERT OR IGNORE INTO file(root_id, path, kind, size, mtime, flags, fid) VALUES (?,?,?,?,?,?,?)");
        // Rows that conflict are dropped silently by OR IGNORE; the count check in LoadItems would
        // show it.
        for (const auto& f : fileRows()) insert.run(1, f.path, f.kind, f.size, f.mtime, 0, f.fid);
    });
}

void InsertFileRows(benchmark::State& state) {
    // Builds the static list now, so the first timed insert does not pay for it.
    fileRows();
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<Folder>();
        auto library = std::make_unique<vitrine::Library>(folder->path);
        state.ResumeTiming();
        insertAll(*library);
        state.PauseTiming();
        // The library goes before the folder that holds its files, and both go while the clock is
        // stopped.
        library.reset();
        folder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["rows"] = rows;
    // The library multiplies this by the rounds before dividing by the time: 3 rounds in 1.5
    // seconds give 400,000 rows/s.
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

void LoadItems(benchmark::State& state) {
    Folder folder;
    vitrine::Library library(folder.path);
    insertAll(library);
    std::size_t loaded = 0;
    for (auto _ : state) {
        auto items = library.loadItems();
        loaded = items.size();
        benchmark::DoNotOptimize(items.data());
    }
    if (loaded != rows) state.SkipWithError("loadItems returned the wrong number of rows");
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["rows"] = rows;
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

// Three fixed rounds, each filling a new database. Real time also counts waiting for the disk,
// which processor time would leave out.
BENCHMARK(InsertFileRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(LoadItems)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
