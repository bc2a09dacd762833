// The whole road of a library's thumbnails: an index run over a folder of
// mixed files, then the background passes, with the real renderers and the
// real picture indexes.
#include "Platform/ImageIO.h"
#include "VitrineCore/Content/ContentIndex.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Privacy.h"
#include "VitrineCore/Scanner.h"
#include "VitrineCore/Similar/SimilarIndex.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"
#include "tests/fixtures/PdfBuilder.h"
#include "tests/fixtures/PsdBuilder.h"
#include "tests/support/Eventually.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace vitrine;
using namespace std::chrono_literals;
using testing_support::TempDir;
using testing_support::writeBytes;

namespace {

// Gives a fixed answer, so the outcome does not depend on whether the machine running the test is
// on battery.
class MainsPower final : public platform::Power {
public:
    State state() const override { return State::mains; }
};

// Fills four bytes a pixel with colours already multiplied by alpha. With alpha on, the top third
// is half transparent: its third byte is 200 * 128 / 255 = 100, and 200 in the rows below.
platform::Image gradient(int w, int h, bool alpha) {
    auto im = platform::Image::blank(w, h, alpha);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = im.row(y) + 4 * x;
            const std::uint8_t a = alpha && y < h / 3 ? 128 : 255;
            p[0] = static_cast<std::uint8_t>((x * 255 / w) * a / 255);
            p[1] = static_cast<std::uint8_t>((y * 255 / h) * a / 255);
            p[2] = static_cast<std::uint8_t>(200 * a / 255);
            p[3] = a;
        }
    return im;
}

TEST(Pipeline, IndexedMixedFilesAllGetThumbnailsColoursFlagsAndIndexRecords) {
    // The video clip is made with ffmpeg, and the counts of seven below need it.
    if (!testing_support::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg command is not installed";
    TempDir tmp;
    const std::string pics = tmp / "pics";
    std::filesystem::create_directories(pics);
    ASSERT_TRUE(platform::writeJpeg(gradient(800, 600, false), pics + "/photo.jpg", 0.9));
    ASSERT_TRUE(platform::writePng(gradient(300, 400, true), pics + "/logo.png"));
    writeBytes(pics + "/page.pdf", fixtures::onePagePdf(400, 300, 0, "0 0 1 rg 50 50 300 200 re f"));
    writeBytes(pics + "/mark.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>"
                                   "<rect width='200' height='100' fill='#c03020'/></svg>");
    fixtures::PsdPicture layout;
    layout.width = 120;
    layout.height = 80;
    // The factors keep the values within a byte: at most 119 * 2 = 238 across and 79 * 3 = 237
    // down.
    layout.value = [](int c, int x, int y) { return static_cast<std::uint32_t>(c == 0 ? x * 2 : c == 1 ? y * 3 : 90); };
    const auto psd = fixtures::buildPsd(layout);
    writeBytes(pics + "/art.psd", std::string(psd.begin(), psd.end()));
    std::filesystem::copy_file(std::string(QUORVANE_FIXTURES) + "/eps/shapes.eps", pics + "/shapes.eps");
    ASSERT_TRUE(testing_support::runQuietly({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                             "color=c=green:s=320x240:r=25:d=2", "-c:v", "libx264", "-pix_fmt",
                                             "yuv420p", pics + "/clip.mp4"}));

    // The library's own files and the thumbnails lie beside the pictures folder, not in it, so the
    // scan cannot pick them up as items.
    Library library(tmp / "support");
    Scanner scanner(ScanRules{}, "/nonexistent-home");
    library.index({Root{pics, "pics", RootKind::custom}}, 2, scanner);
    const auto items = library.loadItems();
    // One item for each file written above: JPEG, PNG, PDF, SVG, PSD, EPS and MP4.
    ASSERT_EQ(items.size(), 7u);

    ThumbCache cache(library, tmp / "thumbs", ThumbCache::defaultCapBytes);
    platform::FakeClock clock;
    platform::ManualMainQueue main(clock);
    // Must outlive the service, which gets only a pointer to it through the options. Being
    // declared earlier, it is destroyed later, as are the cache and the queue.
    MainsPower power;
    ThumbnailService::Options options;
    options.nsfwCheck = false;
    options.power = &power;
    options.warmTextModel = [] {};
    ThumbnailService service(cache, 1, 2, 0, main, options);
    service.warm(items);
    // None of the items has a thumbnail yet, so the pass has to take on all seven.
    ASSERT_EQ(service.progress(pacing::Pass::warm).total, 7);
    // The work runs in the background, so the test polls. It never advances the fake clock or the
    // manual queue, so the pass has to finish without them.
    ASSERT_TRUE(testing_support::eventually([&] { return service.progress(pacing::Pass::warm).done == 7; }));

    for (const Item& item : items) {
        const auto e = cache.entry(item.thumbKey());
        ASSERT_TRUE(e) << item.path;
        EXPECT_EQ(e->status, ThumbCache::ok) << item.path;
        EXPECT_NE(e->colors, 0) << item.path;
        // Only images and videos go through the privacy check. The flag must be set for them even
        // with the explicit-content check switched off, and must stay clear for documents, vectors
        // and layouts.
        const bool picture = item.kind == Kind::image || item.kind == Kind::video;
        EXPECT_EQ((e->flags & Privacy::checked) != 0, picture) << item.path;
        EXPECT_TRUE(cache.peek(item.thumbKey())) << item.path;
    }

    // The fills started with the keys that had no thumbnail yet; a second
    // warm hands them every key, as after the next index run.
    service.warm(items);
    // Waits for both indexes together; the separate checks below then show which one fell short.
    const auto filled = [&] { return service.similar()->count() == 7 && service.content()->count() == 7; };
    EXPECT_TRUE(testing_support::eventually(filled));
    EXPECT_EQ(service.similar()->count(), 7u);
    EXPECT_EQ(service.content()->count(), 7u);
    // With every thumbnail already made, the second warm has nothing to do, so the pass reports 0
    // of 0.
    EXPECT_EQ(service.progress(pacing::Pass::warm), (ThumbnailService::Progress{0, 0}));
}

} // namespace
