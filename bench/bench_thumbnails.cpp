// Thumbnails per second by kind of file (JPEG, PNG, HEIC, PSD, PDF, SVG), the
// whole route of each through ThumbnailMaker::make, on one thread and eight:
// with the renderers in this process, then with every renderer in its own
// render process as the program runs them, alternating with this process
// ("share%" is their throughput against it; goal: at least 90 %), and beside
// libvips' own vipsthumbnail command for the JPEG and the PNG. Video frames come from the frame-grab service, measured
// where it lives.
#include "Platform/ImageIO.h"
#include "VitrineCore/Thumbnails/RenderProcesses.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"
#include "bench/VipsThumbnail.h"
#include "tests/fixtures/PdfBuilder.h"
#include "tests/fixtures/PsdBuilder.h"

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TM = vitrine::ThumbnailMaker;

constexpr int filesPerCommand = 12;

// A fixed name, so the large pictures made by one run are found again by the next.
fs::path folder() { return fs::temp_directory_path() / "quorvane-bench-thumbnails"; }

struct Fixture {
    const char* name;
    vitrine::Kind kind;
    std::string path;
};

// Replaces any existing file. The stream is a temporary, so it is flushed and closed by the time
// the function returns.
void writeBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A photograph-like picture: a gradient with grain, saved by libvips.
std::string picture(const char* name, int w, int h, int bands) {
    const fs::path path = folder() / name;
    // An existing file is reused as it is: a change to the size or the recipe below takes effect
    // only under a new name or after the old file is deleted.
    if (fs::exists(path)) return path.string();
    VipsImage *xyz = nullptr, *x = nullptr, *shade = nullptr, *grain = nullptr, *sum = nullptr, *joined = nullptr,
              *out = nullptr;
    vips_xyz(&xyz, w, h, nullptr);
    vips_extract_band(xyz, &x, 0, nullptr);
    // Band 0 of vips_xyz holds each pixel's x, scaled here to a left-to-right ramp. At 6000 wide
    // the last column is 5999 * 255 / 6000, about 254.96.
    vips_linear1(x, &shade, 255.0 / w, 0.0, nullptr);
    vips_gaussnoise(&grain, w, h, "sigma", 12.0, "mean", 0.0, nullptr);
    vips_add(shade, grain, &sum, nullptr);
    // The same image is repeated for each band, so the bands are equal and the picture is grey;
    // with four bands the last one serves as alpha. The vector takes no references of its own, so
    // `sum` is released just once below.
    std::vector<VipsImage*> copies(static_cast<std::size_t>(bands), sum);
    vips_bandjoin(copies.data(), &joined, bands, nullptr);
    // Grain pushes values near the ends of the ramp below 0 or above 255; the cast clips them.
    vips_cast_uchar(joined, &out, nullptr);
    vips_image_set_int(out, "interpretation", VIPS_INTERPRETATION_sRGB);
    // The prefix goes in front so that the extension, from which libvips picks the format, is
    // kept. Renaming only after a complete write means an interrupted run leaves no half-made file
    // for the exists test to accept.
    const fs::path tmp = folder() / (std::string("partial-") + name);
    // libvips computes on demand, so most of the work of the steps above happens during this
    // write.
    if (vips_image_write_to_file(out, tmp.c_str(), nullptr) != 0) {
        std::fprintf(stderr, "cannot make %s: %s\n", name, vips_error_buffer());
        std::exit(1);
    }
    fs::rename(tmp, path);
    for (VipsImage* im : {xyz, x, shade, grain, sum, joined, out}) g_object_unref(im);
    return path.string();
}

std::string psd(const char* name, int w, int h) {
    const fs::path path = folder() / name;
    if (fs::exists(path)) return path.string();
    fixtures::PsdPicture s;
    s.width = w;
    s.height = h;
    s.packBits = true;
    // Flat blocks 7 pixels wide and 5 high give PackBits runs to compress. Channel 1 at x = 70, y
    // = 50 is 10 + 10 + 40 = 60; the mask wraps larger sums into a byte.
    s.value = [](int c, int x, int y) { return static_cast<std::uint32_t>((x / 7 + y / 5 + c * 40) & 0xff); };
    const auto bytes = fixtures::buildPsd(s);
    writeBytes(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    return path.string();
}

std::string pdf(const char* name) {
    const fs::path path = folder() / name;
    std::string content;
    for (int i = 0; i < 400; ++i) {
        // Each round writes one filled triangle, with only the red part of its colour varying. For
        // i = 1: red 0.37, from 7 13 to 11 17 to 5 400, then closed and filled.
        content += std::to_string((i * 37) % 100 / 100.0) + " 0.3 0.6 rg " + std::to_string(i * 7 % 550) + " " +
                   std::to_string(i * 13 % 780) + " m " + std::to_string(i * 11 % 600) + " " +
                   std::to_string(i * 17 % 800) + " l " + std::to_string(i * 5 % 600) + " 400 l h f\n";
    }
    writeBytes(path, fixtures::onePagePdf(595, 842, 0, content));
    return path.string();
}

std::string svg(const char* name) {
    const fs::path path = folder() / name;
    std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600'>";
    // Half-transparent circles that overlap, so the renderer has to blend. For i = 1: centre 37,
    // 23, radius 11, fill #101. The fill number runs from 100 to 399, always three digits, which
    // is a valid short hex colour.
    for (int i = 0; i < 300; ++i)
        doc += "<circle cx='" + std::to_string(i * 37 % 800) + "' cy='" + std::to_string(i * 23 % 600) + "' r='" +
               std::to_string(10 + i % 60) + "' fill='#" + std::to_string(100 + i % 900) + "' fill-opacity='0.5'/>";
    doc += "</svg>";
    writeBytes(path, doc);
    return path.string();
}

// The registered benchmarks keep pointers to its elements, so nothing may be added once
// registration has begun: a growing vector would move them.
std::vector<Fixture>& fixtureList() {
    static std::vector<Fixture> list;
    return list;
}

void makeFixtures() {
    // Must come first, since the functions below write straight into this folder.
    fs::create_directories(folder());
    auto& l = fixtureList();
    l.push_back({"jpeg-6000x4000", vitrine::Kind::image, picture("photo-6000x4000.jpg", 6000, 4000, 3)});
    l.push_back({"png-4000x4000", vitrine::Kind::image, picture("art-4000x4000.png", 4000, 4000, 4)});
    l.push_back({"heic-4000x3000", vitrine::Kind::image, picture("photo-4000x3000.heic", 4000, 3000, 3)});
    l.push_back({"psd-6000x4000-rgb8-packbits", vitrine::Kind::design, psd("art-6000x4000.psd", 6000, 4000)});
    l.push_back({"pdf-a4-400-shapes", vitrine::Kind::document, pdf("page-a4.pdf")});
    l.push_back({"svg-300-circles", vitrine::Kind::vector, svg("circles.svg")});
}

// The renderers only: no thumbnailer runs for these kinds of file.
TM::Services renderers(TM::Services s) {
    s.isOnlineOnly = [](const std::string&) { return false; };
    s.storedThumbnail = {};
    s.quickLook = {};
    return s;
}

// Built on first use, which C++ makes thread-safe, and then shared by all benchmark threads.
const TM& inProcess() {
    static const TM maker(renderers(TM::inProcessServices()));
    return maker;
}

// The benchmark's own render processes.
const TM& renderProcesses() {
    static const TM maker(renderers(TM::systemServices(std::make_shared<vitrine::RenderProcesses>())));
    // The one RenderProcesses object lives as long as this maker, so the warm-up in main and the
    // later measurements use the same one.
    return maker;
}

void thumbnail(benchmark::State& state, const Fixture* f, const TM* maker) {
    vitrine::Item item;
    item.path = f->path;
    item.kind = f->kind;
    std::int64_t made = 0;
    for (auto _ : state) {
        auto picture = maker->make(item);
        if (!picture) state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(picture);
        ++made;
    }
    // Every thread counts its own thumbnails. The library adds the counts up and divides by the
    // elapsed time, so eight threads report their joint throughput.
    state.counters["thumbnails/s"] = benchmark::Counter(static_cast<double>(made), benchmark::Counter::kIsRate);
}

// The same file through both, one after the other in every iteration, so a
// machine whose load changes meanwhile weighs on both alike.
void compared(benchmark::State& state, const Fixture* f) {
    vitrine::Item item;
    item.path = f->path;
    item.kind = f->kind;
    using Clock = std::chrono::steady_clock;
    // The braces matter: a duration declared without them would start with an indeterminate value.
    Clock::duration here{}, there{};
    std::int64_t made = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto a = inProcess().make(item);
        // One reading both ends the first timing and starts the second, so each side is charged
        // only for its own call.
        const auto t1 = Clock::now();
        auto b = renderProcesses().make(item);
        const auto t2 = Clock::now();
        if (!a || !b) state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        here += t1 - t0;
        there += t2 - t1;
        ++made;
    }
    // The floor of a nanosecond keeps the divisions below from dividing by zero.
    const auto seconds = [](Clock::duration d) { return std::max(1e-9, std::chrono::duration<double>(d).count()); };
    // Each thread reports its own rate, and plain counters are summed over threads, giving the
    // total for all of them.
    state.counters["processes/s"] = static_cast<double>(made) / seconds(there);
    state.counters["in-process/s"] = static_cast<double>(made) / seconds(here);
    // Goal: at least 90 %.
    state.counters["share%"] = benchmark::Counter(100.0 * seconds(here) / seconds(there), benchmark::Counter::kAvgThreads);
}

void vipsthumbnail(benchmark::State& state, const Fixture* f) {
    // range(0) is the value given to Arg in main, 1 or 8: here it is a number of processes, while
    // the benchmark itself stays on one thread.
    bench::runVipsthumbnail(state, f->path, folder() / "out", static_cast<int>(TM::px), static_cast<int>(state.range(0)),
                            filesPerCommand);
}

} // namespace

int main(int argc, char** argv) {
    (void)platform::readImageInfo(std::string("/")); // starts vips the layer's way
    // Fills the list that both loops below walk, so it has to precede warm-up and registration.
    makeFixtures();
    // First uses (libraries, helpers starting) are not what is measured.
    for (const auto& f : fixtureList()) {
        vitrine::Item item;
        item.path = f.path;
        item.kind = f.kind;
        for (int i = 0; i < 8; ++i) (void)inProcess().make(item), (void)renderProcesses().make(item);
    }
    // Taken by reference because &f is handed to the benchmarks and used only when they run, after
    // this loop has ended; it points into the static list, not at a loop copy.
    for (const auto& f : fixtureList()) {
        for (int threads : {1, 8}) {
            benchmark::RegisterBenchmark((std::string("thumbnail512/") + f.name).c_str(), thumbnail, &f, &inProcess())
                ->Threads(threads)
                ->UseRealTime()
                ->MinTime(1.0);
            benchmark::RegisterBenchmark((std::string("thumbnail512/processes/") + f.name).c_str(), compared, &f)
                ->Threads(threads)
                ->UseRealTime()
                ->MinTime(2.0);
            // Skips just the vipsthumbnail registration; the two above have already been made for
            // every kind of file.
            if (!f.path.ends_with(".jpg") && !f.path.ends_with(".png")) continue;
            benchmark::RegisterBenchmark((std::string("thumbnail512/vipsthumbnail/") + f.name).c_str(), vipsthumbnail,
                                         &f)
                ->Arg(threads)
                ->ArgName("processes")
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
        }
    }
    benchmark::Initialize(&argc, argv);
    // Runs what the loop above registered, as filtered by the command line read in Initialize.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
