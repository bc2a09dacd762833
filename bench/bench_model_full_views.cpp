// The memory the focus viewer's large previews hold: seventeen wallpapers
// (4K and 2.5K JPEGs made with vips) shown in turn through the focus
// viewer's model, each decoded to its full size as the render helper hands
// it over (in render processes, as the program does); the resident memory before, at the peak of viewing, right after
// the viewer closed, and once it has gone idle.
#include "Platform/Dispatch.h"
#include "Platform/ImageIO.h"
#include "Platform/Memory.h"
#include "Platform/Settings.h"
#include "Vitrine/Model/FocusModel.h"
#include "tests/Vitrine/support/Viewing.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

double residentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

int viewWallpapers(int argc, char** argv, const char* allocator) {
    QCoreApplication app(argc, argv);
    testing_support::TempDir dir;
    constexpr int count = 17;
    std::vector<vitrine::Item> walls;
    for (int i = 0; i < count; ++i) {
        const bool big = i % 2 == 0;
        const std::string path = dir / ("wall" + std::to_string(i) + ".jpg");
        const std::string w = big ? "3840" : "2560", h = big ? "2160" : "1600";
        if (!testing_support::runQuietly({"vips", "gaussnoise", path + "[Q=80]", w, h, "--mean", std::to_string(60 + i * 8)})) {
            std::fprintf(stderr, "the vips command is needed to make the wallpapers\n");
            return 1;
        }
        vitrine::Item it;
        it.path = path;
        it.kind = vitrine::Kind::image;
        it.size = 1000 + i;
        it.mtime = 1'700'000'000;
        walls.push_back(it);
    }

    platform::FakeClock clock;
    platform::ManualMainQueue main(clock);
    quorvane::testing::ThumbStack stack(dir / "stack", main);
    platform::Settings defaults(dir / "settings.json");
    auto model = std::make_unique<quorvane::FocusModel>(
        stack.thumbs, quorvane::FocusModel::Setup{
                          .main = main,
                          .defaults = defaults,
                          .clock = &clock,
                          .fullDir = dir / "full",
                          .route = [](const vitrine::Item&) { return vitrine::ThumbnailMaker::Route::imageIO; },
                          .probe = [](const std::string&) { return std::optional<vitrine::ContentReads::Video>(); },
                      });
    const auto settle = [&] {
        do {
            model->waitIdle();
        } while (main.runReady() > 0);
    };
    settle();
    const double before = residentMB();
    double peak = before;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < count; ++i) {
            model->show(walls[static_cast<std::size_t>(i)], static_cast<std::size_t>(i), count);
            settle();
            if (!model->sharp()) std::fprintf(stderr, "wallpaper %d gave no large preview\n", i);
            peak = std::max(peak, residentMB());
        }
    }
    const double open = residentMB();
    model->close();
    settle();
    const double closed = residentMB();
    std::this_thread::sleep_for(2s);
    settle();
    const double idle = residentMB();
    std::printf("%s: resident memory %.0f MB before, %.0f MB at the peak, %.0f MB on the last, %.0f MB after closing, "
                "%.0f MB idle; held after closing %.0f MB\n",
                allocator, before, peak, open, closed, idle, idle - before);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::printf("full views: 17 wallpapers (4K and 2.5K) shown twice through the focus viewer's model\n");
    std::fflush(stdout);
    // Before any thread: the allocator as it comes, in a child of its own.
    if (const pid_t child = ::fork(); child == 0) {
        const int code = viewWallpapers(argc, argv, "allocator as it comes");
        std::fflush(stdout);
        ::_exit(code);
    } else if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    platform::memory::mapLargeBlocks();
    return viewWallpapers(argc, argv, "allocator as the program sets it");
}
