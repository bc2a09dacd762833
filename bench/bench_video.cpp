// Video thumbnails: the frame at 1 s scaled to 512 pixels, and the duration and
// track size alone, on one thread and eight. Clips are made once by the ffmpeg
// command. Figures are pictures (or files) per second.
#include "Platform/Video.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Clip {
    const char* name;
    // Pasted as it stands into a shell command line, so every argument here must survive the
    // shell's word splitting without quotes.
    const char* make; // ffmpeg arguments before the output name
};

constexpr Clip clips[] = {
    {"h264-1920x1080-10s.mp4",
     "-f lavfi -i testsrc2=s=1920x1080:r=30:d=10 -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p"},
    {"vp8-1280x720-10s.webm", "-f lavfi -i testsrc2=s=1280x720:r=30:d=10 -c:v libvpx -b:v 2M -g 60"},
};

fs::path folder() { return fs::temp_directory_path() / "quorvane-bench-video"; }

// Returns the clip's path and runs ffmpeg only when no file has that name. A clip from an earlier
// run is reused, so changed arguments take effect only under a new name or once the old file is
// removed.
std::string clipPath(const Clip& c) {
    const fs::path path = folder() / c.name;
    if (fs::exists(path)) return path.string();
    fs::create_directories(folder());
    // The exists check takes a file with the final name as complete, so ffmpeg writes under
    // another name and the rename follows only on success. The prefix goes in front to keep the
    // extension, from which ffmpeg picks the container.
    const fs::path partial = folder() / (std::string("partial-") + c.name);
    const std::string command =
        std::string("ffmpeg -v error -y ") + c.make + " '" + partial.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot make %s: the ffmpeg command (with libx264 and libvpx) is needed\n", c.name);
        std::exit(1);
    }
    fs::rename(partial, path);
    return path.string();
}

void frame512(benchmark::State& state, const Clip* c) {
    const std::string path = clipPath(*c);
    std::int64_t pictures = 0;
    for (auto _ : state) {
        auto image = platform::videoFrame(path);
        // SkipWithError doesn't leave the body: the rest of this iteration still runs with an
        // empty image, and the loop then ends.
        if (!image) state.SkipWithError("no frame");
        benchmark::DoNotOptimize(image);
        ++pictures;
    }
    // Each thread counts its own pictures and the library sums them before dividing by time, so
    // the eight-thread figure is the total throughput.
    state.counters["pictures/s"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}

void info(benchmark::State& state, const Clip* c) {
    const std::string path = clipPath(*c);
    std::int64_t files = 0;
    for (auto _ : state) {
        auto i = platform::readVideoInfo(path);
        if (!i) state.SkipWithError("no info");
        benchmark::DoNotOptimize(i);
        ++files;
    }
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char** argv) {
    // Eight threads entering clipPath together could all find the file absent and write the same
    // partial file.
    for (const auto& c : clips) clipPath(c); // before any thread asks for it
    for (const auto& c : clips) {
        for (int threads : {1, 8}) {
            // The benchmarks run after this loop ends; &c stays valid because it points into the
            // namespace-scope array.
            benchmark::RegisterBenchmark((std::string("videoFrame512/") + c.name).c_str(), frame512, &c)
                ->Threads(threads)
                ->UseRealTime()
                ->MinTime(1.0);
            benchmark::RegisterBenchmark((std::string("videoInfo/") + c.name).c_str(), info, &c)
                ->Threads(threads)
                ->UseRealTime()
                ->MinTime(0.5);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
