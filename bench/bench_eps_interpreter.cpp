// Page code of a generated 5 MB Illustrator-style EPS, tokenised and then
// interpreted with the recording painter (counting only); figures in MB/s.
#include "VitrineCore/EPSRender/Interpreter.h"
#include "tests/VitrineCore/EPSRender/EPSRecordingPainter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

using namespace vitrine::EPSRender;

namespace {

// Groups as Illustrator writes them: a clip group, colours, paths of lines
// and curves with four-decimal coordinates, fills and strokes.
const std::string& pageCode() {
    // Built once from a fixed seed, so both benchmarks read the same text and their figures can be
    // compared.
    static const std::string code = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> coord(0, 612);
        std::string out;
        char buf[160];
        const auto pt = [&] {
            // buf is shared by all calls, so each point is returned as a string of its own before
            // the next call overwrites it.
            std::snprintf(buf, sizeof buf, "%.4f %.4f", coord(rng), coord(rng));
            return std::string(buf);
        };
        // Size is checked only between groups, so the text ends slightly over 5,000,000 bytes and
        // each pgsv keeps its pgrs.
        for (int group = 0; out.size() < 5'000'000; ++group) {
            out += "%AI5_BeginLayer\npgsv\n[1 0 0 1 0 0 ]ct\n" + pt() + " mo\n" + pt() + " li\n" + pt() +
                   " li\ncp\nclp\n";
            // Dividing by 612, the top of the coordinate range, brings the four colour values into
            // 0 to 1.
            std::snprintf(buf, sizeof buf, "%.4f %.4f %.4f %.4f cmyk\n", coord(rng) / 612, coord(rng) / 612,
                          coord(rng) / 612, coord(rng) / 612);
            out += buf;
            out += "0.75 lw 0 lc 0 lj 4 ml []0 dsh false sop\n";
            // Segments 0, 3, 6 and 9 of each path are curves, so a group holds 32 curves and 64
            // lines.
            for (int path = 0; path < 8; ++path) {
                out += pt() + " mo\n";
                for (int seg = 0; seg < 12; ++seg)
                    out += seg % 3 ? pt() + " li\n" : pt() + " " + pt() + " " + pt() + " cv\n";
                out += group % 2 ? "cp\nf\n" : "@\n";
            }
            out += "pgrs\n";
        }
        return out;
    }();
    return code;
}

void BM_EPSLex(benchmark::State& state) {
    const auto& code = pageCode();
    for (auto _ : state) benchmark::DoNotOptimize(lex(code));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * code.size()));
}

void BM_EPSLexAndRun(benchmark::State& state) {
    const auto& code = pageCode();
    std::size_t calls = 0;
    for (auto _ : state) {
        // Tokenising is inside the timed loop, so this figure covers both stages; the time of
        // BM_EPSLex has to be taken off to see the interpreter alone.
        const auto tokens = lex(code);
        if (!tokens) {
            state.SkipWithError("page code refused by the tokeniser");
            return;
        }
        testing::RecordingPainter painter;
        painter.keep = false;
        // Painter and interpreter are new in each round, so no graphics state or count carries
        // over.
        Interpreter in(painter);
        if (!in.run(*tokens)) {
            state.SkipWithError("page code failed to run");
            return;
        }
        // Assigned, not added: the counter reports the calls of one pass, however many rounds were
        // run.
        calls = painter.count;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * code.size()));
    state.counters["MB"] = static_cast<double>(code.size()) / 1e6;
    state.counters["painter_calls"] = static_cast<double>(calls);
}

} // namespace

BENCHMARK(BM_EPSLex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EPSLexAndRun)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
