// The whole road over 2,000 generated files (JPEG, PNG, PDF, SVG): an index
// run, then the background passes with the real renderers and picture
// indexes: seconds until every file has a thumbnail, seconds until both
// picture indexes hold every key, the processor seconds a file costs
// (thumbnail and passes, the render helper's included) and the peak memory.
#include "Platform/ImageIO.h"
#include "VitrineCore/Content/ContentIndex.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Scanner.h"
#include "VitrineCore/Similar/SimilarIndex.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "bench/GeneratedPicture.h"
#include "tests/fixtures/PdfBuilder.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int fileCount = 2000;

class MainsPower final : public platform::Power {
public:
    State state() const override { return State::mains; }
};

void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void makeFiles(const std::string& dir) {
    std::filesystem::create_directories(dir);
    for (int i = 0; i < fileCount; ++i) {
        const std::string base = dir + "/f" + std::to_string(i);
        switch (i % 10) {
        case 8: write(base + ".pdf", fixtures::onePagePdf(400, 300, 0, "0 0 1 rg 50 50 " + std::to_string(100 + i % 200) + " 200 re f")); break;
        case 9:
            write(base + ".svg", "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='200'><circle cx='150' cy='100' r='" +
                                     std::to_string(20 + i % 80) + "' fill='#2060c0'/></svg>");
            break;
        case 7: platform::writePng(bench_support::generatedPicture(400, 300, i), base + ".png"); break;
        default: platform::writeJpeg(bench_support::generatedPicture(1024, 768, i), base + ".jpg", 0.85); break;
        }
    }
}

double peakMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Processor seconds of this process and its finished children (the render helper's).
double cpuSeconds() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        ::getrusage(who, &usage);
        for (const timeval& t : {usage.ru_utime, usage.ru_stime})
            total += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    }
    return total;
}

template <typename Done>
double secondsUntil(Clock::time_point from, Done done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void WholeRoad(benchmark::State& state) {
    testing_support::TempDir tmp;
    makeFiles(tmp / "files");
    for (auto _ : state) {
        const std::string run = tmp / ("run" + std::to_string(state.iterations()));
        vitrine::Library library(run + "/support");
        vitrine::Scanner scanner(vitrine::ScanRules{}, "/nonexistent-home");
        library.index({vitrine::Root{tmp / "files", "files", vitrine::RootKind::custom}}, 4, scanner);
        const auto items = library.loadItems();
        vitrine::ThumbCache cache(library, run + "/thumbs", vitrine::ThumbCache::defaultCapBytes);
        platform::FakeClock clock;
        platform::ManualMainQueue main(clock);
        MainsPower power;
        vitrine::ThumbnailService::Options options;
        options.power = &power;
        std::optional<vitrine::ThumbnailService> kept;
        kept.emplace(cache, 2, 4, 0, main, options);
        vitrine::ThumbnailService& service = *kept;

        const auto start = Clock::now();
        const double cpuBefore = cpuSeconds();
        service.warm(items);
        const double thumbs = secondsUntil(start, [&] {
            const auto p = service.progress(vitrine::pacing::Pass::warm);
            return p.done >= p.total;
        });
        // As after the next index run: the fills get every key with a thumbnail.
        service.warm(items);
        const std::size_t want = items.size();
        const double indexes = secondsUntil(start, [&] {
            return service.similar()->count() >= want && service.content()->count() >= want;
        });
        // The render helper's children count once it has ended with the service.
        kept.reset();
        const double cpu = cpuSeconds() - cpuBefore;
        state.counters["files"] = static_cast<double>(items.size());
        state.counters["s_to_thumbnails"] = thumbs;
        state.counters["s_to_indexes"] = indexes;
        state.counters["peak_MB"] = peakMegabytes();
        state.counters["cpu_s_per_file"] = cpu / static_cast<double>(std::max<std::size_t>(items.size(), 1));
        state.SetLabel("goal: cpu_s_per_file (thumbnail and passes) <= 0.034, a peer viewer's per thumbnail alone");
    }
}
BENCHMARK(WholeRoad)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
