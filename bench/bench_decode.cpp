// Decode-to-512-pixels throughput of large pictures, one thread and eight,
// beside libvips' own vipsthumbnail command on the same files in the same run.
// Figures are pictures per second ("pictures/s").
#include "Platform/ImageIO.h"

#include "bench/VipsThumbnail.h"

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Both sides are held to this one bound: decodeOurs passes it as maxPixelSize and
// decodeVipsthumbnail hands it to the command.
constexpr int thumbSide = 512;
constexpr int filesPerCommand = 12; // start-up of the command is spread over these

// suffix holds libvips save options and is added to the name only for the write. With "[Q=90]" the
// write goes to "partial-photo-6000x4000.jpg[Q=90]", while the file on disk has no bracket in its
// name.
struct Fixture {
    const char* name;
    int width, height, bands;
    const char* suffix;
};

// registerAll hands out the addresses of these elements and the benchmarks read them after it has
// returned, so the table must keep static storage.
constexpr Fixture fixtures[] = {
    {"photo-6000x4000.jpg", 6000, 4000, 3, "[Q=90]"},
    {"art-4000x4000.png", 4000, 4000, 4, ""},
};

fs::path folder() { return fs::temp_directory_path() / "quorvane-bench-decode"; }

// A photograph-like picture: smooth gradients with grain, made once and kept.
std::string fixturePath(const Fixture& f) {
    const fs::path path = folder() / f.name;
    // A picture left by an earlier run is used as it is. After a change to the recipe below, the
    // old file has to be deleted or the fixture renamed.
    if (fs::exists(path)) return path.string();
    fs::create_directories(folder());
    VipsImage *xyz = nullptr, *grain = nullptr, *sum = nullptr, *out = nullptr;
    vips_xyz(&xyz, f.width, f.height, nullptr);
    vips_gaussnoise(&grain, f.width, f.height, "sigma", 12.0, "mean", 0.0, nullptr);
    VipsImage* x = nullptr;
    vips_extract_band(xyz, &x, 0, nullptr);
    VipsImage* shade = nullptr;
    // Band 0 of vips_xyz holds each pixel's x, scaled here to a left-to-right ramp: in a 6000-wide
    // picture, x = 3000 becomes 127.5.
    vips_linear1(x, &shade, 255.0 / f.width, 0.0, nullptr);
    vips_add(shade, grain, &sum, nullptr);
    // The same image stands for each band, so all bands carry equal values, the fourth one of the
    // PNG too.
    std::vector<VipsImage*> bands(static_cast<std::size_t>(f.bands), sum);
    VipsImage* joined = nullptr;
    vips_bandjoin(bands.data(), &joined, f.bands, nullptr);
    // Grain pushes values near the dark and bright ends out of range; the cast clips them to 0 to
    // 255.
    vips_cast_uchar(joined, &out, nullptr);
    vips_image_set_int(out, "interpretation", VIPS_INTERPRETATION_sRGB);
    const std::string tmp = (folder() / (std::string("partial-") + f.name)).string();
    // libvips computes on demand, so the pixels of the whole chain are worked out during this
    // write.
    if (vips_image_write_to_file(out, (tmp + f.suffix).c_str(), nullptr) != 0) {
        std::fprintf(stderr, "cannot make %s: %s\n", f.name, vips_error_buffer());
        std::exit(1);
    }
    // The final name appears only once the file is complete, so an interrupted run leaves nothing
    // that the exists check above would accept.
    fs::rename(tmp, path);
    for (VipsImage* im : {xyz, grain, sum, out, x, shade, joined}) g_object_unref(im);
    return path.string();
}

void decodeOurs(benchmark::State& state, const Fixture* f) {
    const std::string path = fixturePath(*f);
    std::int64_t pictures = 0;
    for (auto _ : state) {
        auto image = platform::decodeImage(path, {.maxPixelSize = thumbSide});
        if (!image) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
        ++pictures;
    }
    // Each thread sets its own count and the library adds them up before dividing by the time: 8
    // threads with 10 pictures each in 2 seconds give 40 pictures/s.
    state.counters["pictures/s"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}

void decodeVipsthumbnail(benchmark::State& state, const Fixture* f) {
    bench::runVipsthumbnail(state, fixturePath(*f), folder() / "out", thumbSide, static_cast<int>(state.range(0)),
                            filesPerCommand);
}

void registerAll() {
    for (const auto& f : fixtures) {
        for (int threads : {1, 8}) {
            benchmark::RegisterBenchmark((std::string("decode512/ours/") + f.name).c_str(), decodeOurs, &f)
                ->Threads(threads)
                ->UseRealTime()
                ->MinTime(1.0);
            benchmark::RegisterBenchmark((std::string("decode512/vipsthumbnail/") + f.name).c_str(),
                                         decodeVipsthumbnail, &f)
                ->Arg(threads)
                ->ArgName("processes")
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    (void)platform::readImageInfo(std::string("/")); // starts vips the layer's way
    // Eight threads that found the file missing would all write the same partial file, so both
    // pictures are made while there is one thread.
    for (const auto& f : fixtures) fixturePath(f); // before any thread asks for it
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
