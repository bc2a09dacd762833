// The file grid at a designer's scale, offscreen: setItems of 200,000 files
// and a full layout pass in each mode, painting one 1440 x 900 screen of
// medium tiles while scrolling (every tile with its picture from the
// memory cache), and the memory the grid holds for the files.
#include "bench/GeneratedPicture.h"
#include "bench/GeneratedRenderer.h"
#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/Model/ListForms.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/QtMainQueue.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

using namespace quorvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t fileCount = 200'000;
constexpr int width = 1440, height = 900;

// Pictures of three shapes, as the thumbnail service would make them.
std::vector<platform::Image> pictures() {
    std::vector<platform::Image> out;
    for (int i = 0; i < 12; ++i) out.push_back(bench_support::generatedPicture(i % 3 ? 512 : 384, i % 2 ? 384 : 512, i * 7));
    return out;
}

Items designerFiles() {
    static const char* exts[] = {"jpg", "png", "psd", "ai", "pdf", "svg", "mp4", "tif"};
    Items files;
    files.reserve(fileCount);
    for (std::size_t i = 0; i < fileCount; ++i) {
        vitrine::Item it;
        it.id = static_cast<std::int64_t>(i);
        it.path = "/home/ana/Studio/Client " + std::to_string(i % 97) + "/Project " + std::to_string(i % 1013) +
                  "/export-" + std::to_string(i) + "." + exts[i % 8];
        it.size = 200'000 + static_cast<std::int64_t>(i) * 13;
        it.mtime = 1'700'000'000 - static_cast<std::int64_t>(i) * 60;
        it.kind = vitrine::kinds::forExtension(exts[i % 8]).value_or(vitrine::Kind::image);
        files.push_back(std::move(it));
    }
    return files;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F> double timed(F&& f) {
    const auto start = Clock::now();
    f();
    return ms(Clock::now() - start);
}

// Small blocks and the large ones malloc maps on their own.
std::size_t heapInUse() {
    const auto m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

const char* verdict(double value, double goal) { return value <= goal ? "met" : "MISSED"; }

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    installLook();

    testing_support::TempDir tmp;
    vitrine::Library library(tmp / "support");
    vitrine::ThumbCache cache(library, tmp / "thumbs", vitrine::ThumbCache::defaultCapBytes);
    QtMainQueue main;
    vitrine::ThumbnailService::Options options;
    options.renderer = std::make_shared<bench_support::GeneratedRenderer>(pictures());
    options.nsfwCheck = false;
    options.openIndexes = [](const std::string&) { return vitrine::PictureIndexes{}; };
    vitrine::ThumbnailService thumbs(cache, 0, 6, 0, main, options);
    Pictures seam(thumbs, main);
    GridController grid(seam, {.main = main});
    grid.setInsets(16, 12);
    GridView& view = *grid.view();
    view.resize(width, height);
    view.show();
    QApplication::processEvents();

    const Items files = designerFiles();
    // The stored shapes the masonry reads, as the thumbnail cache keeps them.
    std::unordered_map<std::int64_t, std::uint16_t> codes;
    std::mt19937 random(5);
    std::uniform_int_distribution<int> shape(400, 2500);
    for (const auto& f : files) codes[f.thumbKey()] = static_cast<std::uint16_t>(shape(random));
    // Handed over shared, as the cache keeps them between changes.
    const auto shapes = std::make_shared<const StoredShapes::Codes>(std::move(codes));
    grid.callbacks.aspectsFor = [&] { return StoredShapes(shapes); };

    // What the program reads before the grid, off the main thread: the keys
    // once per list (the list's forms), the stored shapes in each filter run
    // of a masonry.
    std::vector<std::int64_t> keys;
    std::vector<std::uint16_t> stored;
    std::vector<double> keying, reading;
    for (int run = 0; run < 7; ++run) {
        keying.push_back(timed([&] { keys = ThumbKeys(files).byPosition; }));
        reading.push_back(timed([&] { stored = StoredShapes(shapes).codesOf(keys); }));
    }

    std::printf("grid of %zu files, %d x %d points, medium tiles (176, gap 10)\n", files.size(), width, height);
    struct Goal {
        GridLayout::Mode mode;
        double ms;
    };
    // Items as a filter run hands them over; `bare`: without what it read of them.
    const auto setTimes = [&](bool masonry, bool bare) {
        std::vector<double> setting, passes;
        for (int run = 0; run < 7; ++run) {
            Items copy = files;
            ShownShapes handed{keys, masonry ? stored : std::vector<std::uint16_t>{}};
            setting.push_back(timed([&] {
                if (bare)
                    grid.setItems(std::move(copy), {}, {});
                else
                    grid.setShown(ShownItems(std::move(copy)), std::move(handed), {}, {});
            }));
            passes.push_back(timed([&] { grid.relayout(); }));
            QApplication::processEvents();
            grid.flushPictures(); // the list before is freed by the next run, as between two filter runs
        }
        return std::pair(median(setting), median(passes));
    };
    for (const Goal goal :
         {Goal{GridLayout::Mode::grid, 20}, Goal{GridLayout::Mode::list, 20}, Goal{GridLayout::Mode::masonry, 20}}) {
        grid.setDisplay(goal.mode, 176, false, 0, 10, TileOptions{});
        const bool masonry = goal.mode == GridLayout::Mode::masonry;
        const auto [s, p] = setTimes(masonry, false);
        std::printf("  %-8s setItems %7.2f ms   layout pass %7.2f ms   goal under %2.0f ms: %s\n",
                    std::string(GridLayout::rawValue(goal.mode)).c_str(), s, p, goal.ms, verdict(s, goal.ms));
        if (!masonry) continue;
        std::printf("           read before, off the main thread: the keys %.2f ms once per list, the stored"
                    " shapes %.2f ms in each run\n",
                    median(keying), median(reading));
        // Beside it, in the same run: the grid reads the shapes itself.
        const auto byGrid = setTimes(false, false).first;
        std::printf("           with the stored shapes read by the grid instead: setItems %.2f ms\n", byGrid);
        std::vector<double> handed;
        for (int run = 0; run < 7; ++run) handed.push_back(timed([&] { (void)grid.callbacks.aspectsFor(); }));
        std::printf("             of which the map of stored shapes that aspectsFor hands over: %.2f ms\n",
                    median(handed));
        // The shapes copied into a map of its own for every call.
        grid.callbacks.aspectsFor = [&] { return StoredShapes(StoredShapes::Codes(*shapes)); };
        const auto copied = setTimes(false, false).first;
        grid.callbacks.aspectsFor = [&] { return StoredShapes(shapes); };
        std::printf("             with the shapes copied for every call instead: setItems %.2f ms\n", copied);
        // Nothing read before: the grid hashes every path and reads the shapes.
        std::printf("           with the items handed over bare instead: setItems %.2f ms\n",
                    setTimes(false, true).first);
    }

    // Memory: the files the grid keeps and what its masonry layout keeps.
    grid.setItems({}, {}, {});
    QApplication::processEvents();
    grid.flushPictures(); // the list it held is freed there
    const std::size_t before = heapInUse();
    {
        Items copy = files;
        grid.setItems(std::move(copy), {}, {});
    }
    QApplication::processEvents();
    grid.flushPictures(); // the list before and the shapes read are freed there
    const double held = static_cast<double>(heapInUse()) - static_cast<double>(before);
    std::size_t fileBytes = grid.items().capacity() * sizeof(vitrine::Item);
    for (const auto& f : grid.items())
        if (f.path.capacity() > 15) fileBytes += f.path.capacity() + 1;
    std::printf("memory held for %zu files in masonry: %.1f MB of heap (%.0f bytes a file): the files %.1f MB,"
                " the layout %.1f MB\n",
                files.size(), held / 1e6, held / files.size(), fileBytes / 1e6, grid.layout().bytesHeld() / 1e6);

    // Painting while scrolling: medium tiles, every picture in memory.
    grid.setDisplay(GridLayout::Mode::grid, 176, false, 0, 10, TileOptions{});
    const int step = 37, frames = 120;
    const double reach = step * frames + 2.0 * height;
    Items wanted;
    for (std::size_t i : grid.layout().indexes({0, 0, double(width), reach})) wanted.push_back(grid.items()[i]);
    thumbs.want(wanted, "panel");
    thumbs.waitIdle();
    if (!QTest::qWaitFor([&] { return thumbs.memoryImage(wanted.back().thumbKey()) != nullptr; }, 60000))
        std::printf("  (the pictures were not all made in time)\n");
    QApplication::processEvents();

    QImage frame(view.viewport()->size() * view.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(view.devicePixelRatioF());
    const double first = timed([&] { view.viewport()->render(&frame); });
    std::vector<double> scrolling, still;
    for (int f = 1; f <= frames; ++f) {
        view.verticalScrollBar()->setValue(f * step);
        QApplication::processEvents(); // pictures judged off the main thread come in
        scrolling.push_back(timed([&] { view.viewport()->render(&frame); }));
    }
    for (int f = 0; f < 30; ++f) still.push_back(timed([&] { view.viewport()->render(&frame); }));
    std::vector<double> sorted = scrolling;
    std::sort(sorted.begin(), sorted.end());
    const double p95 = sorted[sorted.size() * 95 / 100];
    std::printf("painting a %d x %d screen of %zu medium tiles, the whole screen each frame:\n"
                "  first screen %.2f ms; scrolling %d points a frame: median %.2f ms, 95th percentile %.2f ms,"
                " slowest %.2f ms; still %.2f ms; goal under 8 ms a frame: %s; goal no frame over 16 ms: %s\n",
                width, height, view.lastPainted().size(), first, step, median(scrolling), p95, sorted.back(),
                median(still), verdict(p95, 8), verdict(sorted.back(), 16));
    return 0;
}
