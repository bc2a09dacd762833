// The picture-content index at 100,000 pictures: a look query (goal under
// 10 ms; the look-alike query is in bench_similar); and text recognition of a
// 512-pixel picture, one engine alone and 8 side by side, with the engine's
// OpenMP held to its own thread and left free.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "Platform/ImageIO.h"
#include "Platform/TextRecognition.h"
#include "VitrineCore/Content/ClipModels.h"
#include "VitrineCore/Content/ContentIndex.h"

namespace {

constexpr int pictures = 100'000;

class Folder {
public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Random records of `dims` signed bytes after each 8-byte key.
void writeRecords(const std::string& file, std::size_t dims) {
    std::mt19937 rng(7);
    std::string bytes;
    bytes.reserve(pictures * (8 + dims));
    for (int k = 0; k < pictures; ++k) {
        for (int i = 0; i < 8; ++i) bytes += static_cast<char>(static_cast<std::uint64_t>(k + 1) >> (8 * i));
        for (std::size_t i = 0; i < dims; ++i) bytes += static_cast<char>(static_cast<int>(rng() % 255) - 127);
    }
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class RandomText final : public vitrine::ClipTextModel {
public:
    std::optional<std::vector<float>> predict(const Tokens& tokens) const override {
        std::mt19937 rng(static_cast<unsigned>(tokens[1]));
        std::normal_distribution<float> d;
        std::vector<float> v(512);
        for (auto& x : v) x = d(rng);
        return v;
    }
};

class NoImage final : public vitrine::ClipImageModel {
public:
    std::optional<std::vector<float>> predict(const platform::Image&) const override { return std::nullopt; }
};

vitrine::ClipModels& models() {
    static const auto m = [] {
        std::string merges;
        for (std::size_t i = 0; i < vitrine::ClipTokenizer::mergeLines; ++i) merges += "q" + std::to_string(i) + " z\n";
        return std::make_unique<vitrine::ClipModels>(std::make_unique<NoImage>(), std::make_unique<RandomText>(),
                                                     std::move(*vitrine::ClipTokenizer::fromText(merges)));
    }();
    return *m;
}

void BM_ContentIndexSearch(benchmark::State& state) {
    Folder dir;
    writeRecords(dir.path() + "/content-clip.bin", vitrine::ContentIndex::dims);
    vitrine::ContentIndex::Setup setup;
    setup.models = [] { return &models(); };
    vitrine::ContentIndex index(dir.path(), setup);
    const char* queries[] = {"red car", "beach at sunset", "logo", "a dog on grass"};
    int q = 0;
    for (auto _ : state) {
        // Cached embeddings after the first round: what is timed is the scan.
        auto hits = index.search(queries[q++ % 4], 400, [](std::int64_t k) { return k % 3 != 0; });
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["vectors"] = static_cast<double>(index.vectorCount());
}
BENCHMARK(BM_ContentIndexSearch)->Unit(benchmark::kMillisecond);

// A 512 x 384 thumbnail-sized picture with three lines of text.
const platform::Image& textPicture() {
    static const platform::Image picture = [] {
        vips_init("bench_content");
        VipsImage *mask = nullptr, *ink = nullptr, *framed = nullptr;
        vips_text(&mask, "Summer Sale\nAll posters half price\nOpen daily 9 to 6", "dpi", 110, "width", 480, nullptr);
        vips_invert(mask, &ink, nullptr);
        vips_embed(ink, &framed, 16, 16, 512, 384, "extend", VIPS_EXTEND_WHITE, nullptr);
        void* buf = nullptr;
        size_t len = 0;
        vips_pngsave_buffer(framed, &buf, &len, nullptr);
        auto image = platform::decodeImage(std::span(static_cast<const std::uint8_t*>(buf), len));
        g_free(buf);
        g_object_unref(framed);
        g_object_unref(ink);
        g_object_unref(mask);
        return image.value_or(platform::Image::blank(512, 384, false));
    }();
    return picture;
}

// Arg 1 holds each engine's OpenMP to its own thread, 0 leaves it free; with
// 8 threads, 8 engines read side by side. Real time is per picture per engine.
// The free runs come first: the hold stays on a thread once set.
void BM_TextRecognition(benchmark::State& state) {
    const auto& picture = textPicture();
    platform::TextRecognizer engine(state.range(0) != 0);
    if (!engine.available()) {
        state.SkipWithError("Tesseract's English data is not installed");
        return;
    }
    std::size_t lines = 0;
    for (auto _ : state) lines += engine.recognise(picture).value_or(std::vector<platform::TextLine>{}).size();
    state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TextRecognition)
    ->ArgName("ownThread")
    ->Arg(0)
    ->Arg(1)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
