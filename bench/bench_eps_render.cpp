// A generated Illustrator EPS of 100,000 path segments (lines and curves,
// filled and stroked, in CMYK) rendered to a long side of 512 pixels. Paths
// are local, each within a 40-point cell as in drawn artwork.
#include "VitrineCore/EPSRender/Render.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

// The opening mo of each path counts as a segment too. A group makes 1 + 24 = 25, so 4,000 groups
// reach the total exactly.
constexpr int segments = 100'000;

const std::string& epsPath() {
    static const std::string path = [] {
        std::mt19937 rng(11);
        // A cell starts at 572 at most and reaches 40 further, which ends at the page width of
        // 612. The start in y is scaled by 792 / 612, to about 740, so the paths stay under the
        // page height of 792.
        std::uniform_real_distribution<double> cell(0, 572), local(0, 40), unit(0, 1);
        std::string page;
        char buf[200];
        int made = 0;
        for (int group = 0; made < segments; ++group) {
            const double ox = cell(rng), oy = cell(rng) * 792 / 612;
            const auto px = [&] { return ox + local(rng); };
            const auto py = [&] { return oy + local(rng); };
            std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f %.3f cmyk\n", unit(rng), unit(rng), unit(rng), unit(rng));
            page += buf;
            std::snprintf(buf, sizeof buf, "%.4f %.4f mo\n", px(), py());
            page += buf;
            ++made;
            // The second condition stops a path short if the total is reached inside it. With k %
            // 3 choosing lines, a full group has 8 curves and 16 lines.
            for (int k = 0; k < 24 && made < segments; ++k, ++made) {
                if (k % 3) {
                    std::snprintf(buf, sizeof buf, "%.4f %.4f li\n", px(), py());
                } else {
                    std::snprintf(buf, sizeof buf, "%.4f %.4f %.4f %.4f %.4f %.4f cv\n", px(), py(),
                                  px(), py(), px(), py());
                }
                page += buf;
            }
            page += group % 2 ? "cp f\n" : "0.5 lw @\n";
        }
        // The bounding box matches the 612 x 792 area the coordinates were drawn for, so the long
        // side scaled to 512 is the height.
        const std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Adobe Illustrator(R) 24.0\n"
                                 "%%BoundingBox: 0 0 612 792\n%%EndPageSetup\n" +
                                 page + "%%PageTrailer\n%%EOF\n";
        const std::string out = (std::filesystem::temp_directory_path() / "quorvane-bench-eps-render.eps").string();
        // The temporary stream is closed at the end of this statement, so the text is written out
        // before the caller opens the path.
        std::ofstream(out, std::ios::binary | std::ios::trunc) << text;
        return out;
    }();
    return path;
}

void BM_EPSRender512(benchmark::State& state) {
    // Opened once outside the loop, so neither generating nor opening the file is timed.
    const auto file = vitrine::Embedded::File::open(epsPath());
    if (!file) {
        state.SkipWithError("cannot write the generated EPS");
        return;
    }
    for (auto _ : state) {
        auto rendered = vitrine::EPSRender::render(*file, 512);
        // A render without an image gives its reason in why, which becomes the error text.
        if (!rendered.image) {
            state.SkipWithError(("render failed: " + rendered.why).c_str());
            return;
        }
        benchmark::DoNotOptimize(rendered.image);
    }
    state.counters["segments"] = segments;
    state.counters["MB"] = static_cast<double>(file->size()) / 1e6;
}

} // namespace

BENCHMARK(BM_EPSRender512)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
