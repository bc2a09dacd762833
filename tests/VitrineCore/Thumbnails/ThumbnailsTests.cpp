/*
 * Exercises the thumbnail maker from end to end: each test writes small files into its own folder,
 * asks for pictures and checks their size, pixels or absence. Outside help reaches the maker
 * through a set of callbacks, so a test can swap in counting fakes, keep the real renderers, or
 * take the full system set. Expected sizes follow from a 512 pixel long side for thumbnails, while
 * full pictures may be larger. The later tests feed damaged files, render from many threads at
 * once, and place links and FIFOs where an export would be looked for.
 */
#include "VitrineCore/Thumbnails/Thumbnails.h"

#include "Platform/ImageIO.h"
#include "Platform/Pdf.h"
#include "VitrineCore/Backdrop.h"
#include "VitrineCore/CloudFile.h"
#include "VitrineCore/Thumbnails/RenderProcesses.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "tests/VitrineCore/EPSRender/EPSFixtures.h"
#include "tests/VitrineCore/EmbeddedFixtures.h"
#include "tests/fixtures/DngBuilder.h"
#include "tests/fixtures/PdfBuilder.h"
#include "tests/fixtures/PsdBuilder.h"
#include "tests/support/Fifo.h"
#include "tests/support/Run.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using TM = vitrine::ThumbnailMaker;
using platform::Image;
using vitrine::Item;
using vitrine::Kind;

namespace {

// Opening truncates whatever the path held, which tests rely on when they rewrite one file many
// times. The stream closes on return, so the bytes are out before the maker opens the file.
void writeFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// The braced pointer and length can only form a byte span, so this calls the overload above and
// not itself. The length comes from the view, so no terminating zero lands in the file.
void writeFile(const fs::path& path, std::string_view text) {
    writeFile(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Pixels are four bytes in the order blue, green, red, alpha: {0, 0, 255, 255} is opaque red. The
// image is flagged as having alpha only when the given alpha is below 255, and tests look at that
// flag.
Image filled(int w, int h, std::array<std::uint8_t, 4> bgra) {
    Image im = Image::blank(w, h, bgra[3] != 255);
    for (std::size_t i = 0; i < im.pixels.size(); i += 4) std::copy(bgra.begin(), bgra.end(), im.pixels.begin() + i);
    return im;
}

// The cloud flag is only what the item was indexed with. Whether the file is online-only right now
// is a separate question, answered by the isOnlineOnly callback, and tests set the two against
// each other.
Item item(const fs::path& path, Kind kind, bool cloud = false) {
    Item it;
    it.path = path.string();
    it.kind = kind;
    it.cloud = cloud;
    return it;
}

// Size and view box get the same numbers, so one user unit is one point and the body can be
// written in those units. The xlink namespace is declared for bodies that refer to other files.
std::string svgDoc(double w, double h, std::string_view body = "") {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='" +
           std::to_string(w) + "pt' height='" + std::to_string(h) + "pt' viewBox='0 0 " + std::to_string(w) + " " +
           std::to_string(h) + "'>" + std::string(body) + "</svg>";
}

// Gives every test its own folder and a maker that works only with the real renderers. Tests that
// need other callbacks build a second maker from a changed set.
class Thumbnails : public ::testing::Test {
protected:
    // The process number and the test name together keep test processes that run side by side out
    // of each other's folders.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quorvane-thumbs-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before its TearDown can leave a folder behind, and process numbers come
        // round again, so old files are cleared first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The renderers in their render processes, and no other outside service.
    TM::Services renderersOnly() const {
        TM::Services s;
        // Every file counts as local here, even one whose item carries the cloud flag.
        s.isOnlineOnly = [](const std::string&) { return false; };
        // Only the render callback is taken out of the system set, so a picture in these tests
        // cannot come from the desktop's thumbnailers or its shared cache.
        s.render = TM::systemServices(renders_).render;
        return s;
    }
    fs::path dir_;
    // Must stay declared before maker_: members are built in declaration order, and maker_'s
    // initialiser calls renderersOnly(), which reads this pointer.
    const std::shared_ptr<vitrine::RenderProcesses> renders_ = std::make_shared<vitrine::RenderProcesses>();
    const TM maker_{renderersOnly()};
};

} // namespace

TEST(ThumbnailRoutes, RawValuesAndTheTable) {
    // Checks the round trip in both directions and that a route's raw value is also its index in
    // allCases, so reordering either one alone fails here.
    for (int raw = 0; raw < 6; ++raw) {
        ASSERT_TRUE(TM::routes::fromRaw(raw));
        EXPECT_EQ(TM::routes::rawValue(*TM::routes::fromRaw(raw)), raw);
        EXPECT_EQ(TM::routes::allCases[static_cast<std::size_t>(raw)], *TM::routes::fromRaw(raw));
    }
    // One step outside each end of 0 to 5 gives an empty result instead of a made-up route.
    EXPECT_FALSE(TM::routes::fromRaw(-1));
    EXPECT_FALSE(TM::routes::fromRaw(6));

    struct Case {
        const char* name;
        Kind kind;
        bool cloud;
        TM::Route route;
    };
    // The cloud flag outranks the file type: art.psd goes to cloud when flagged, while art.PSD
    // without the flag goes to imageIO. Extensions match in any letter case, as .PSD and .Psb
    // show, and they can split one kind: a design file goes to imageIO as .psd but to embedded as
    // .sketch.
    const Case cases[] = {
        {"/a/photo.jpg", Kind::image, true, TM::Route::cloud},
        {"/a/art.psd", Kind::design, true, TM::Route::cloud},
        {"/a/art.PSD", Kind::design, false, TM::Route::imageIO},
        {"/a/big.Psb", Kind::design, false, TM::Route::imageIO},
        {"/a/ui.sketch", Kind::design, false, TM::Route::embedded},
        {"/a/logo.svg", Kind::vector, false, TM::Route::quickLook},
        {"/a/logo.eps", Kind::vector, false, TM::Route::quickLook},
        {"/a/photo.heic", Kind::image, false, TM::Route::imageIO},
        {"/a/shot.dng", Kind::image, false, TM::Route::imageIO},
        {"/a/clip.mov", Kind::video, false, TM::Route::video},
        {"/a/book.indd", Kind::layout, false, TM::Route::embedded},
        {"/a/paper.pdf", Kind::document, false, TM::Route::embedded},
        {"/a/chair.blend", Kind::model3d, false, TM::Route::embedded},
    };
    // The route is worked out from the item alone, so these paths need not exist.
    for (const auto& c : cases) EXPECT_EQ(TM::route(item(c.name, c.kind, c.cloud)), c.route) << c.name;
}

TEST_F(Thumbnails, PicturesShrinkToTheLongSideAndSmallOnesKeepTheirSize) {
    writeFile(dir_ / "wide.jpg", fixtures::jpeg(1200, 600));
    writeFile(dir_ / "small.png", fixtures::png(100, 80));
    // 1200x600 has its long side brought to 512, and the short side follows: 600 x 512 / 1200 =
    // 256.
    auto wide = maker_.make(item(dir_ / "wide.jpg", Kind::image));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 512);
    EXPECT_EQ(wide->height, 256);
    // Both sides are already under 512, and a bitmap picture is not enlarged to reach it.
    auto small = maker_.make(item(dir_ / "small.png", Kind::image));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 100);
    EXPECT_EQ(small->height, 80);
    // full is not held to the 512 of a thumbnail, so the picture keeps its 1200 pixels.
    auto full = maker_.full(item(dir_ / "wide.jpg", Kind::image));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 1200);
}

TEST_F(Thumbnails, HeifPicturesDecode) {
    (void)platform::readImageInfo(std::string("/")); // starts libvips the layer's way
    // Twice as wide as high, so the thumbnail has to be 512x256.
    VipsImage* black = nullptr;
    ASSERT_EQ(vips_black(&black, 640, 320, "bands", 3, nullptr), 0);
    // AVIF: the same loader as HEIC, with an encoder (libaom) that frees what it takes.
    const auto path = (dir_ / "photo.avif").string();
    // The build of libheif decides whether this works, so a failed save skips the test instead of
    // failing it. The image is released before that check, so the skip path releases it too.
    const int saved = vips_image_write_to_file(black, path.c_str(), nullptr);
    g_object_unref(black);
    if (saved != 0) GTEST_SKIP() << "libheif has no AVIF encoder here";
    auto im = maker_.make(item(path, Kind::image));
    ASSERT_TRUE(im);
    EXPECT_EQ(im->width, 512);
    EXPECT_EQ(im->height, 256);
}

TEST_F(Thumbnails, PhotoshopCompositeFirstThenItsStoredPreview) {
    fixtures::PsdPicture s;
    s.width = 1024;
    s.height = 256;
    s.packBits = true;
    // Channel 2 is blue in the file's red, green, blue order, but blue is byte 0 of a decoded
    // pixel. Checking bytes 0 and 2 below therefore catches swapped channels.
    s.value = [](int c, int, int) -> std::uint32_t { return c == 2 ? 255 : 0; };
    writeFile(dir_ / "blue.psd", fixtures::buildPsd(s));
    // 1024x256 halves to 512x128.
    auto composite = maker_.make(item(dir_ / "blue.psd", Kind::design));
    ASSERT_TRUE(composite);
    EXPECT_EQ(composite->width, 512);
    EXPECT_EQ(composite->height, 128);
    EXPECT_EQ(composite->pixels[0], 255); // blue
    EXPECT_EQ(composite->pixels[2], 0);

    // Merged data the reader refuses (its compression field is garbage):
    // the thumbnail resource is used instead.
    const auto jpeg = fixtures::jpeg(160, 120);
    writeFile(dir_ / "stored.psd", fixtures::psd(fixtures::psdResources({fixtures::psdThumbnail(jpeg)})));
    // The 160x120 size is that of the stored JPEG, which proves where the picture came from and
    // that it was not enlarged.
    auto stored = maker_.make(item(dir_ / "stored.psd", Kind::design));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->width, 160);
    EXPECT_EQ(stored->height, 120);
}

TEST_F(Thumbnails, OnlineOnlyFilesGetTheSharedCacheOnlyWithTheRequest) {
    // Both files are real and could be decoded, so an empty result further down means that they
    // were left unread, not that they were unreadable.
    writeFile(dir_ / "photo.jpg", fixtures::jpeg(64, 64));
    writeFile(dir_ / "paper.pdf", fixtures::onePagePdf(200, 100, 0, "0 0 1 rg 0 0 200 100 re f"));
    std::atomic<int> thumbnailers = 0, lookups = 0, renders = 0;
    // An 8x8 picture recorded under size 128, well below the 512 a thumbnail asks for.
    std::optional<TM::StoredThumbnail> stored = TM::StoredThumbnail{filled(8, 8, {0, 0, 255, 255}), 128};
    TM::Services s;
    // This fake and the render one would both hand out a good 64x64 picture if they were called,
    // so a wrong turn shows in the result as well as in the counters.
    s.quickLook = [&](const std::string&, int, std::chrono::seconds, std::stop_token) {
        ++thumbnailers;
        return std::optional<Image>(filled(64, 64, {0, 255, 0, 255}));
    };
    s.render = [&](const vitrine::render::Request&, std::chrono::milliseconds, std::stop_token) {
        ++renders;
        return std::optional<Image>(filled(64, 64, {0, 255, 0, 255}));
    };
    std::atomic<int> asked = 0;
    // Captures stored by reference, so the reset further down empties the cache for the maker that
    // already exists.
    s.storedThumbnail = [&](const std::string&, int size) {
        ++lookups;
        asked = size;
        return stored;
    };
    // Holds for every path, including that of the PDF, whose item is not flagged as cloud.
    s.isOnlineOnly = [](const std::string&) { return true; };
    const TM maker(s);
    std::shared_ptr<TM::Request> kept;
    // The callback hands the caller the running request, which is what lets the caller cancel it.
    auto im = maker.make(item(dir_ / "photo.jpg", Kind::image, true), [&](const auto& r) { kept = r; });
    ASSERT_TRUE(im);
    EXPECT_EQ(im->width, 8); // smaller than asked, and still the answer
    EXPECT_TRUE(kept);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(asked, 512);

    // A request cancelled by its keeper gives nothing.
    EXPECT_FALSE(maker.make(item(dir_ / "photo.jpg", Kind::image, true), [](const auto& r) { r->cancel(); }));

    // Without a cache entry there is no picture: neither the thumbnailers nor
    // our own renderers read the file, whatever road it takes.
    stored.reset();
    EXPECT_FALSE(maker.make(item(dir_ / "photo.jpg", Kind::image, true)));
    // Without the cloud flag this item would take the ordinary road for a PDF. The online-only
    // answer has to stop it there too, or its renderer would read the file.
    EXPECT_FALSE(maker.make(item(dir_ / "paper.pdf", Kind::document)));
    EXPECT_FALSE(maker.full(item(dir_ / "paper.pdf", Kind::document)));
    EXPECT_FALSE(maker.imageIO((dir_ / "photo.jpg").string(), 512));
    // asked keeps only the latest lookup, so the 512 of the thumbnails has given way to the larger
    // size that full wants.
    EXPECT_EQ(asked, 3000);
    EXPECT_EQ(thumbnailers, 0);
    EXPECT_EQ(renders, 0);
}

TEST_F(Thumbnails, SharedCacheEntryLargeEnoughSparesTheThumbnailers) {
    // Nothing can be extracted from this text, so the maker has to turn to the callbacks.
    writeFile(dir_ / "book.indd", std::string_view("no preview in here"));
    std::atomic<int> thumbnailers = 0;
    // The two candidates share a width and differ in height, 256 from the thumbnailers and 300
    // from the cache, so the height alone tells which one was returned.
    std::optional<Image> rendered = filled(512, 256, {0, 255, 0, 255});
    std::optional<TM::StoredThumbnail> stored = TM::StoredThumbnail{filled(512, 300, {0, 0, 255, 255}), 512};
    TM::Services s;
    s.quickLook = [&](const std::string&, int size, std::chrono::seconds timeout, std::stop_token) {
        ++thumbnailers;
        EXPECT_EQ(size, 512);
        EXPECT_EQ(timeout, TM::quickLookTimeout);
        return rendered;
    };
    s.storedThumbnail = [&](const std::string&, int) { return stored; };
    const TM maker(s);
    const Item book = item(dir_ / "book.indd", Kind::layout);
    // An entry recorded at 512 meets the 512 asked for, so the thumbnailers are not started at
    // all.
    EXPECT_EQ(maker.make(book)->height, 300);
    EXPECT_EQ(thumbnailers, 0);

    // A smaller entry: the thumbnailers first, the entry when they give nothing.
    stored->size = 256;
    EXPECT_EQ(maker.make(book)->height, 256);
    EXPECT_EQ(thumbnailers, 1);
    // The thumbnailer fake reads this variable by reference and now gives nothing, which leaves
    // the smaller entry as the last resort.
    rendered.reset();
    EXPECT_EQ(maker.make(book)->height, 300);
}

TEST_F(Thumbnails, FullOfADownloadedCloudImageDecodesTheLocalFile) {
    writeFile(dir_ / "photo.jpg", fixtures::jpeg(900, 300));
    // The file is local now; the item was indexed online-only.
    auto im = maker_.full(item(dir_ / "photo.jpg", Kind::image, true));
    ASSERT_TRUE(im);
    EXPECT_EQ(im->width, 900);
}

TEST_F(Thumbnails, VideoUsesTheFrameGrabThenTheThumbnailService) {
    writeFile(dir_ / "clip.mp4", std::string_view("not a video"));
    // The real frame grab fails on this text and the fixture has no thumbnail service to fall back
    // on.
    EXPECT_FALSE(maker_.make(item(dir_ / "clip.mp4", Kind::video)));
    TM::Services s = renderersOnly();
    // Answers for video requests only, so a 16 pixel wide result can have come from nowhere but
    // the frame grab. It also pins the size and the time limit that the maker passes along.
    s.render = [](const vitrine::render::Request& r, std::chrono::milliseconds timeout,
                  std::stop_token) -> std::optional<Image> {
        if (r.kind != vitrine::render::Kind::video) return std::nullopt;
        EXPECT_EQ(r.size, 512);
        EXPECT_EQ(timeout, TM::videoTimeout);
        return filled(16, 9, {1, 2, 3, 255});
    };
    auto frame = TM(s).make(item(dir_ / "clip.mp4", Kind::video));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 16);
}

TEST(DisplayReady, PacksRowsAndKeepsPixels) {
    // Three pixels need 12 bytes, but each row is given 16, so two rows take 32 bytes. Packing
    // drops the 4 spare bytes of each row and leaves 24.
    Image padded = Image::blank(3, 2, false);
    padded.stride = 16;
    padded.pixels.assign(32, 7);
    const Image ready = vitrine::displayReady(padded);
    EXPECT_EQ(ready.stride, 12u);
    EXPECT_EQ(ready.pixels, std::vector<std::uint8_t>(24, 7));
    // An image without pixels has no rows to pack and must come back empty.
    EXPECT_TRUE(vitrine::displayReady(Image{}).empty());
}

TEST_F(Thumbnails, SvgIsDrawnAtTheExactLongSide) {
    struct Case {
        double w, h;
        int size, wantW, wantH;
    };
    // Unlike bitmap pictures, drawings are scaled up as well: 100x50 becomes 512x256. For 1x1000
    // the width works out at 0.512 pixels and must come out as 1, never 0.
    for (const Case c : {Case{100, 50, 512, 512, 256}, Case{1, 1000, 512, 1, 512}, Case{300, 300, 512, 512, 512},
                         Case{100, 50, 3000, 3000, 1500}}) {
        const auto path = dir_ / "a.svg";
        writeFile(path, svgDoc(c.w, c.h, "<rect width='100%' height='100%' fill='red'/>"));
        const auto im = maker_.svg(path.string(), c.size);
        ASSERT_TRUE(im) << c.w << "x" << c.h;
        EXPECT_EQ(im->width, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(im->height, c.wantH) << c.w << "x" << c.h;
        if (c.wantW < 2) continue; // a side under one pixel is partly covered
        EXPECT_EQ(im->pixels[2], 255); // red, opaque
        EXPECT_EQ(im->pixels[3], 255);
    }
    // Relative sizes: the view box gives the proportions.
    writeFile(dir_ / "rel.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='100%' viewBox='0 0 200 100'/>");
    // The view box is 200x100, so a long side of 512 gives a height of 256.
    const auto rel = maker_.make(item(dir_ / "rel.svg", Kind::vector));
    ASSERT_TRUE(rel);
    EXPECT_EQ(rel->width, 512);
    EXPECT_EQ(rel->height, 256);

    // With a width of zero there are no proportions to scale by, so the result is empty.
    writeFile(dir_ / "zero.svg", svgDoc(0, 10));
    EXPECT_FALSE(maker_.svg((dir_ / "zero.svg").string(), 512));
    // The text stops inside the opening tag, so there is no document to draw.
    writeFile(dir_ / "broken.svg", std::string_view("<svg xmlns='http://www.w3.org/2000/svg' width='10'"));
    EXPECT_FALSE(maker_.make(item(dir_ / "broken.svg", Kind::vector)));
}

TEST_F(Thumbnails, SvgFollowsNoExternalReference) {
    platform::writePng(filled(20, 20, {0, 0, 255, 255}), (dir_ / "red.png").string());
    // The same red file is referred to twice, by relative name for the left half and by absolute
    // file address for the right half, so either form being followed would colour its own half.
    const std::string absolute = (dir_ / "red.png").string();
    writeFile(dir_ / "refs.svg",
              svgDoc(20, 20, "<image width='10' height='20' xlink:href='red.png'/>"
                             "<image x='10' width='10' height='20' xlink:href='file://" + absolute + "'/>"));
    const auto im = maker_.svg((dir_ / "refs.svg").string(), 64);
    // The document must still render. Only the references are dropped, which leaves a fully
    // transparent picture with every byte zero.
    ASSERT_TRUE(im);
    EXPECT_TRUE(std::all_of(im->pixels.begin(), im->pixels.end(), [](auto v) { return v == 0; }))
        << "a referenced file was drawn";
}

// Both colours are black and differ only in alpha, so ink is judged by alpha: 16 is still nothing
// and 17 is ink. An empty image has none.
TEST(ThumbnailInk, AlphaOfSeventeenCounts) {
    EXPECT_FALSE(TM::hasInk(filled(50, 50, {0, 0, 0, 16})));
    EXPECT_TRUE(TM::hasInk(filled(50, 50, {0, 0, 0, 17})));
    EXPECT_FALSE(TM::hasInk(Image{}));
}

TEST_F(Thumbnails, BlankWhitePdfTakesTheCutOutAndAnEmptyPageStaysWhite) {
    // A white logo: on white paper it is blank white.
    writeFile(dir_ / "logo.pdf", fixtures::onePagePdf(400, 200, 0, "1 g 100 50 200 100 re f"));
    // The page is first rendered on white paper. When that comes out blank white, it is drawn
    // again without paper, and the cut-out is used if it holds any ink.
    const auto logo = maker_.make(item(dir_ / "logo.pdf", Kind::document));
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->width, 512);
    EXPECT_EQ(logo->height, 256);
    EXPECT_TRUE(logo->hasAlpha);
    // White artwork without its paper can only be seen on a dark backdrop.
    EXPECT_EQ(vitrine::backdrops::of(*logo), vitrine::Backdrop::dark);
    EXPECT_EQ(logo->row(0)[3], 0);        // corner: no paper
    // The page is scaled by 512 / 400 = 1.28, so the rectangle covers columns 128 to 384 and rows
    // 64 to 192. Pixel 256 of row 128 lies well inside, and + 3 picks its alpha byte.
    EXPECT_EQ(logo->row(128)[256 * 4 + 3], 255); // middle: the artwork

    writeFile(dir_ / "empty.pdf", fixtures::onePagePdf(400, 200, 0, ""));
    // This page is blank white too, but its cut-out would hold no ink, so the opaque white render
    // stays.
    const auto empty = maker_.make(item(dir_ / "empty.pdf", Kind::document));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->hasAlpha);
    EXPECT_TRUE(vitrine::backdrops::isBlankWhite(*empty));

    // Ink on the page: the white render is kept as it is.
    writeFile(dir_ / "ink.pdf", fixtures::onePagePdf(400, 200, 0, "0 g 100 50 200 100 re f"));
    const auto ink = maker_.make(item(dir_ / "ink.pdf", Kind::document));
    ASSERT_TRUE(ink);
    EXPECT_FALSE(ink->hasAlpha);

    // The cut-out is only for PDF and Illustrator files.
    EXPECT_TRUE(maker_.cutout(item(dir_ / "logo.pdf", Kind::document), *empty, 512));
    EXPECT_FALSE(maker_.cutout(item(dir_ / "logo.pdf", Kind::document), *ink, 512)) << "not blank white";
    // The copy has the same bytes under another extension, so the refusal comes from the name and
    // not from the content.
    fs::copy_file(dir_ / "logo.pdf", dir_ / "logo.docx");
    EXPECT_FALSE(maker_.cutout(item(dir_ / "logo.docx", Kind::document), *empty, 512));
    fs::copy_file(dir_ / "logo.pdf", dir_ / "logo.ai");
    EXPECT_TRUE(maker_.cutout(item(dir_ / "logo.ai", Kind::vector), *empty, 512));
}

TEST_F(Thumbnails, RotatedPageUsesItsCropBoxTurned) {
    writeFile(dir_ / "turned.pdf", fixtures::onePagePdf(600, 800, 90, "0 g 0 0 300 800 re f"));
    // The 600x800 page turned by 90 degrees is 800x600, which scales by 0.64 to 512x384. The black
    // half then ends at row 192, with rows 20 and 360 well to either side.
    const auto im = maker_.make(item(dir_ / "turned.pdf", Kind::document));
    ASSERT_TRUE(im);
    EXPECT_EQ(im->width, 512);
    EXPECT_EQ(im->height, 384);
    // The left half of the unturned page is black; turned clockwise it is the top.
    EXPECT_LT(im->row(20)[256 * 4], 10);
    EXPECT_GT(im->row(360)[256 * 4], 245);

    // The reported sides are those after turning, in page units, together with the rotation
    // itself.
    EXPECT_EQ(platform::firstPdfPage((dir_ / "turned.pdf").string()), (platform::PdfPage{800, 600, 90}));

    // A 4x4 white image is enough to pass the blank test. The size of the cut-out comes from the
    // turned page and not from that image.
    const auto cut = maker_.cutout(item(dir_ / "turned.pdf", Kind::document), filled(4, 4, {255, 255, 255, 255}), 512);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width, 512);
    EXPECT_EQ(cut->height, 384);
}

TEST_F(Thumbnails, EpsTakesASiblingExportOnlyWhenItsAspectFitsTheBox) {
    const auto eps = dir_ / "logo.eps";
    // Only a header, with no stored preview to fall back on. The box used in the choice comes from
    // the epsBoundingBox callback below, which lets the test change it without touching the file.
    writeFile(eps, std::string_view("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 30 40\n"));
    // Each export has a width of its own, 400, 500 or 100, so the width of the result names the
    // file that was taken.
    platform::writePng(filled(400, 300, {0, 255, 0, 255}), (dir_ / "wide.png").string());
    platform::writePng(filled(500, 200, {255, 0, 0, 255}), (dir_ / "banner.png").string());
    platform::writePng(filled(100, 100, {0, 0, 255, 255}), (dir_ / "square.png").string());
    std::vector<std::string> siblings;
    std::optional<vitrine::Embedded::Box> box{{3, 4}};
    std::atomic<int> ownRenders = 0;
    TM::Services s = renderersOnly();
    // real copies the callback before the assignment replaces it. Reading s.render inside the
    // lambda instead would make it call itself.
    s.render = [&, real = s.render](const vitrine::render::Request& r, std::chrono::milliseconds timeout,
                                    std::stop_token stop) -> std::optional<Image> {
        if (r.kind != vitrine::render::Kind::eps) return real(r, timeout, stop);
        ++ownRenders;
        EXPECT_EQ(r.size, 512);
        // 9x12 matches no export, so a result 9 pixels wide can only be the own render.
        return filled(9, 12, {9, 9, 9, 255});
    };
    s.epsFits = [](const Image&, const std::optional<vitrine::Embedded::Box>&, double tolerance) {
        EXPECT_DOUBLE_EQ(tolerance, 0.05);
        return false; // the own render is refused
    };
    s.epsBoundingBox = [&](const std::string&) { return box; };
    s.epsSiblings = [&](const std::string&) { return siblings; };
    const TM maker(s);

    // 4:3 against a 3:4 box: r = 1.78, inside 0.5..2.
    siblings = {(dir_ / "wide.png").string()};
    // 400/300 divided by 3/4 is 1.78. The counter then shows that the own render was tried, and
    // refused, before this export was taken.
    auto wide = maker.make(item(eps, Kind::vector));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 400);
    EXPECT_EQ(ownRenders, 1);

    // Against a square box a 5:2 export (r = 2.5) is skipped for the next one.
    box = vitrine::Embedded::Box{1, 1};
    siblings = {(dir_ / "banner.png").string(), (dir_ / "square.png").string()};
    // The first export misses the range at 2.5 and the second fits exactly at 1, so the search
    // goes on past a misfit instead of giving up.
    auto square = maker.make(item(eps, Kind::vector));
    ASSERT_TRUE(square);
    EXPECT_EQ(square->width, 100);

    // Nothing fits and nothing is stored in the file: no picture.
    siblings = {(dir_ / "banner.png").string()};
    EXPECT_FALSE(maker.make(item(eps, Kind::vector)));

    // An unknown box takes the first export there is.
    box.reset();
    // This is the same 5:2 banner that was refused a moment ago; without a box there is nothing to
    // measure it against.
    EXPECT_TRUE(maker.make(item(eps, Kind::vector)));

    // The own render, once the aspect test accepts it.
    s.epsFits = [](const Image&, const std::optional<vitrine::Embedded::Box>&, double) { return true; };
    // A new maker is built from the changed set. The banner is still on offer and the box still
    // unknown, so a width of 9 shows that an accepted own render comes before any export.
    auto own = TM(s).make(item(eps, Kind::vector));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->width, 9);
}

TEST_F(Thumbnails, RawFilesShowTheirPreviewOrTheirDevelopedSensorData) {
    // Green on the left half, black on the right.
    const auto colour = [](int c, int x, int) -> std::uint16_t { return x < 400 && c == 1 ? 30000 : 0; };
    fixtures::DngPhoto large;
    large.width = 800;
    large.height = 600;
    large.value = colour;
    large.preview = fixtures::jpeg(400, 300);
    large.previewWidth = 400;
    large.previewHeight = 300;
    writeFile(dir_ / "large.dng", fixtures::buildDng(large));
    // The limit is 0.6 x 512 = 307.2. The preview's 400 passes it, so it is used at its own size
    // even though the 800x600 sensor data could fill 512.
    auto preview = maker_.make(item(dir_ / "large.dng", Kind::image));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, 400) << "a preview of 400 is at least 0.6 x 512";
    EXPECT_EQ(preview->height, 300);

    // Same sensor data, but a preview of 160 falls short of 307.2, so the data has to be
    // developed.
    fixtures::DngPhoto small = large;
    small.preview = fixtures::jpeg(160, 120);
    small.previewWidth = 160;
    small.previewHeight = 120;
    writeFile(dir_ / "small.dng", fixtures::buildDng(small));
    auto developed = maker_.make(item(dir_ / "small.dng", Kind::image));
    ASSERT_TRUE(developed);
    EXPECT_GT(developed->width, 160) << "a 160 preview is too small; the sensor data is larger";
    // Tests for 4:3 in whole numbers, with no division to round: 512x384, for example, gives 1536
    // on both sides.
    EXPECT_EQ(developed->width * 3, developed->height * 4);
    // Points at the pixel a quarter of the way along the middle row, inside the green half. The
    // division runs first and drops any remainder, so the byte offset is a multiple of four and
    // lands on the start of a pixel: a width of 512 gives pixel 128 at byte 512.
    const std::uint8_t* mid = developed->row(developed->height / 2) + developed->width / 4 * 4;
    // Byte 1 is green. The margin of 50 leaves room for whatever colour conversion the development
    // applies.
    EXPECT_GT(mid[1], mid[0] + 50) << "green sensor data";
    EXPECT_GT(mid[1], mid[2] + 50);
}

// Each sample is tried whole, then cut to almost nothing, then damaged at random. Damaged files
// may still render; what counts is that the process survives and that any picture returned is well
// formed.
TEST_F(Thumbnails, DamagedFilesOfEveryKindRenderNothingAndCrashNothing) {
    (void)platform::readImageInfo(std::string("/")); // starts libvips the layer's way
    struct Sample {
        std::string name;
        Kind kind;
        std::vector<std::uint8_t> bytes;
    };
    const auto text = [](std::string_view t) { return std::vector<std::uint8_t>(t.begin(), t.end()); };
    fixtures::PsdPicture psd;
    psd.width = 40;
    psd.height = 30;
    psd.packBits = true;
    psd.value = [](int c, int x, int y) { return static_cast<std::uint32_t>((c * 90 + x * 3 + y) & 0xff); };
    // Varies the first picture to reach other paths in the reader: CMYK colour, 16 bits per
    // channel and the large document format.
    fixtures::PsdPicture cmyk16 = psd;
    cmyk16.mode = 4;
    cmyk16.depth = 16;
    cmyk16.big = true;
    fixtures::DngPhoto dng;
    dng.width = 32;
    dng.height = 24;
    dng.preview = fixtures::jpeg(32, 24);
    dng.previewWidth = 32;
    dng.previewHeight = 24;
    dng.value = [](int c, int x, int) { return static_cast<std::uint16_t>(c * 9000 + x * 500); };
    // Stays empty when libvips cannot encode AV1, and the sample is then left out instead of
    // failing the test.
    std::vector<std::uint8_t> heic;
    {
        VipsImage* black = nullptr;
        vips_black(&black, 64, 48, "bands", 3, nullptr);
        void* buffer = nullptr;
        std::size_t length = 0;
        if (black && vips_heifsave_buffer(black, &buffer, &length, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1,
                                          nullptr) == 0) {
            // The bytes are copied first because the buffer belongs to GLib's allocator and is
            // released on the next line.
            heic.assign(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
            g_free(buffer);
        }
        if (black) g_object_unref(black);
    }
    std::vector<Sample> samples{
        {"a.jpg", Kind::image, fixtures::jpeg(64, 48)},
        {"a.png", Kind::image, fixtures::png(64, 48)},
        {"a.psd", Kind::design, fixtures::buildPsd(psd)},
        {"a.psb", Kind::design, fixtures::buildPsd(cmyk16)},
        {"a.dng", Kind::image, fixtures::buildDng(dng)},
        {"a.svg", Kind::vector, text(svgDoc(40, 30, "<circle cx='20' cy='15' r='9' fill='blue'/>"))},
        {"a.pdf", Kind::document, text(fixtures::onePagePdf(300, 200, 90, "0 0 1 rg 10 10 100 100 re f"))},
        {"a.ai", Kind::vector, text(fixtures::onePagePdf(300, 200, 0, "1 g 10 10 100 100 re f"))},
        {"a.eps", Kind::vector, text("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 30 40\n0 0 moveto\n")},
        {"a.sketch", Kind::design,
         fixtures::zip({{"previews/preview.png", fixtures::png(80, 80), 0}})},
    };
    // Added last, so its absence does not shift the random numbers that the other samples draw.
    if (!heic.empty()) samples.push_back({"a.avif", Kind::image, heic});

    // The seed is fixed, so a failure comes back with the same damage on the next run. Adding a
    // sample or a draw changes the damage for everything after it.
    std::mt19937 rng(4102);
    int rendered = 0;
    for (const auto& sample : samples) {
        const fs::path path = dir_ / sample.name;
        writeFile(path, sample.bytes);
        const bool whole = maker_.make(item(path, sample.kind)).has_value();
        // The EPS sample moves the pen but paints nothing, so no picture is demanded of it.
        if (sample.name != "a.eps") {
            EXPECT_TRUE(whole) << sample.name << " renders when whole";
        }

        // Cut short: nothing below the header, never a crash anywhere.
        for (std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{12}}) {
            // first() must not be asked for more than the span holds, hence the min. Both roads
            // must refuse these stubs.
            writeFile(path, std::span(sample.bytes).first(std::min(keep, sample.bytes.size())));
            EXPECT_FALSE(maker_.make(item(path, sample.kind))) << sample.name << " cut to " << keep;
            EXPECT_FALSE(maker_.full(item(path, sample.kind))) << sample.name << " cut to " << keep;
        }
        for (int round = 0; round < 40; ++round) {
            auto bytes = sample.bytes;
            if (round % 2 == 0) {
                // Keeps at least half of the file but never all of it: 1000 bytes become 500 to
                // 999. The remainder needs a divisor above zero, so a sample must have at least
                // two bytes.
                bytes.resize(bytes.size() / 2 + rng() % (bytes.size() / 2));
            } else {
                // The limit is drawn again at each check. The first check always passes, since the
                // limit is at least 1, and i = 8 never does, since it is at most 8, so between one
                // and eight bytes are overwritten.
                for (int i = 0; i < 1 + static_cast<int>(rng() % 8); ++i)
                    bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
            }
            writeFile(path, bytes);
            // Makes a thumbnail and a full picture from the same damaged bytes. The full one is
            // asked for at 1024, which is why that is the bound for both below.
            for (const auto& picture : {maker_.make(item(path, sample.kind)), maker_.full(item(path, sample.kind), 1024, 600)})
                if (picture) {
                    ++rendered;
                    EXPECT_FALSE(picture->empty()) << sample.name;
                    EXPECT_LE(std::max(picture->width, picture->height), 1024) << sample.name;
                    // Code that walks the rows trusts stride times height, so a shorter buffer
                    // would be read past its end.
                    EXPECT_GE(picture->pixels.size(), picture->stride * static_cast<std::size_t>(picture->height));
                }
        }
    }
    // Truncated PSD rows, for one, must never come out as a picture.
    auto cut = fixtures::buildPsd(psd);
    // The merged picture is the last section of a PSD, so the three lost bytes come from its final
    // packed row.
    cut.resize(cut.size() - 3);
    writeFile(dir_ / "cut.psd", cut);
    // Calls this road directly, so that no other road can supply a picture and hide a wrong
    // answer.
    EXPECT_FALSE(maker_.imageIO((dir_ / "cut.psd").string(), 512));
    // Goes into the test report only. How many damaged files still render is not a pass or fail
    // matter.
    RecordProperty("rendered despite damage", rendered);
}

TEST_F(Thumbnails, ManyThreadsRenderTheSameFilesAlike) {
    fixtures::PsdPicture psd;
    psd.width = 300;
    psd.height = 200;
    psd.packBits = true;
    psd.value = [](int c, int x, int y) { return static_cast<std::uint32_t>((c * 70 + x + y) & 0xff); };
    writeFile(dir_ / "a.psd", fixtures::buildPsd(psd));
    writeFile(dir_ / "a.svg", svgDoc(60, 40, "<circle cx='30' cy='20' r='15' fill='green'/>"));
    writeFile(dir_ / "a.pdf", fixtures::onePagePdf(300, 200, 0, "1 g 20 20 100 100 re f"));
    const std::vector<Item> items{item(dir_ / "a.psd", Kind::design), item(dir_ / "a.svg", Kind::vector),
                                  item(dir_ / "a.pdf", Kind::document)};
    std::vector<std::vector<std::uint8_t>> first;
    // Reference pictures, made before any thread starts and only read afterwards. A failed render
    // becomes an empty pixel list.
    for (const auto& it : items) first.push_back(maker_.make(it).value_or(Image{}).pixels);
    std::atomic<int> mismatches = 0;
    {
        // Each jthread joins when the vector is destroyed at the end of this block, so the count
        // is final when it is checked.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 6; ++round) {
                    // Neighbouring threads start on different files and each passes through all
                    // three twice in its six rounds. Thread 0 begins with the PSD and thread 1
                    // with the SVG, while thread 3 shares the PSD with thread 0.
                    const std::size_t k = static_cast<std::size_t>(t + round) % items.size();
                    if (maker_.make(items[k]).value_or(Image{}).pixels != first[k]) ++mismatches;
                }
            });
    }
    EXPECT_EQ(mismatches, 0);
    // Without this, files that failed every time would count as alike, since empty equals empty.
    for (const auto& p : first) EXPECT_FALSE(p.empty());
}

TEST_F(Thumbnails, EpsThroughTheSystemsOwnRendererAndExports) {
    // Hides the fixture's maker of the same name; this one has the full system set, including the
    // search for exports.
    const TM maker_(TM::systemServices(renders_));
    const auto drawn = dir_ / "drawn.eps";
    // The drawn shape fills its 200x100 box, which scales to 512x256.
    writeFile(drawn, eps_fixtures::eps("0 0 mo 200 0 li 200 100 li 0 100 li cp f", "0 0 200 100"));
    const auto own = maker_.make(item(drawn, Kind::vector));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->width, 512);
    EXPECT_EQ(own->height, 256);

    // Not Illustrator's: the renderer refuses it, and the export beside it is taken.
    const auto other = dir_ / "other.eps";
    writeFile(other, std::string_view("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Someone\n%%BoundingBox: 0 0 300 400\n"));
    // Has to run before the PNG exists: it shows that the file alone gives nothing, so the next
    // picture must come from the export.
    EXPECT_FALSE(maker_.make(item(other, Kind::vector)));
    platform::writePng(filled(400, 300, {0, 255, 0, 255}), (dir_ / "other.png").string());
    // The export shares the EPS file's name up to the extension, which is how it is found.
    const auto exported = maker_.make(item(other, Kind::vector));
    ASSERT_TRUE(exported) << "4:3 against 3:4 is inside the rule";
    EXPECT_EQ(exported->width, 400);
}

TEST_F(Thumbnails, VideosThroughTheSystemsFrameGrab) {
    if (!testing_support::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg command is not installed";
    const TM maker_(TM::systemServices(renders_));
    const auto clip = dir_ / "clip.mp4";
    // Makes two seconds of plain blue at 640x360, so no video has to be kept with the tests. The
    // thumbnail height is 360 x 512 / 640 = 288.
    ASSERT_TRUE(testing_support::runQuietly({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                             "color=c=blue:s=640x360:r=25:d=2", "-c:v", "libx264", "-pix_fmt",
                                             "yuv420p", clip.string()}));
    const auto frame = maker_.make(item(clip, Kind::video));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 512);
    EXPECT_EQ(frame->height, 288);

    // A damaged clip gives nothing.
    const auto broken = dir_ / "broken.mp4";
    // The unnamed stream is destroyed at the end of this statement, so the text is written out
    // before the maker looks at it.
    std::ofstream(broken) << "not a video at all";
    EXPECT_FALSE(maker_.make(item(broken, Kind::video)));
}

TEST_F(Thumbnails, StoredEpsPreviewOfAnotherShapeThanTheBoxIsRefusedOnEveryRoad) {
    auto s = TM::systemServices(renders_);
    // Otherwise a picture from the desktop's thumbnailers could hide the refusal that this test is
    // after.
    s.quickLook = {}; // no thumbnailer answers
    const TM maker(s);
    // Builds a file with a stored JPEG preview of the given size and a square bounding box, so
    // only the preview's shape differs between the two items.
    const auto eps = [&](const char* name, int w, int h) {
        auto bytes = fixtures::xmpFile(fixtures::jpeg(w, h));
        const std::string_view box = "%%BoundingBox: 0 0 100 100\n";
        // The offset fits a first line of exactly 15 bytes including its line end. If the
        // fixture's first line changes length, this number has to change with it.
        bytes.insert(bytes.begin() + 15, box.begin(), box.end()); // after the first line
        writeFile(dir_ / name, bytes);
        return item(dir_ / name, Kind::vector);
    };
    const Item wide = eps("wide.eps", 200, 100), square = eps("square.eps", 100, 100);
    const auto renderer = vitrine::systemThumbnailRenderer(renders_);
    // The 200x100 preview is twice as wide as the square box allows. Each road is asked
    // separately, because a check on only one of them would let the picture through another.
    EXPECT_FALSE(maker.embedded(wide.path));
    EXPECT_FALSE(maker.make(wide));
    EXPECT_FALSE(maker.full(wide));
    EXPECT_FALSE(renderer->embedded(wide)); // the fallback of online-only files

    // The square preview passes on the same roads, so the refusals above come from the shape and
    // not from an unreadable file.
    EXPECT_TRUE(maker.embedded(square.path));
    EXPECT_TRUE(maker.full(square));
    EXPECT_TRUE(renderer->embedded(square));
}

TEST_F(Thumbnails, EpsExportsThatAreLinksOrFifosAreNeverRead) {
    auto s = TM::systemServices(renders_);
    s.quickLook = {}; // no thumbnailer answers
    const TM maker(s);
    const auto eps = dir_ / "logo.eps";
    writeFile(eps, std::string_view("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 300 400\n"));
    // Tried in the order png, svg, pdf, jpg: a FIFO first, then a link to a
    // picture that would fit.
    testing_support::Fifo fifo((dir_ / "logo.png").string());
    // It has exactly the 3:4 shape of the box, so only its being a link can rule it out. Its own
    // name does not match the EPS, so the link is the one way to reach it.
    writeFile(dir_ / "elsewhere.jpg", fixtures::jpeg(300, 400));
    fs::create_symlink(dir_ / "elsewhere.jpg", dir_ / "logo.jpg");
    // Opening a FIFO for reading normally blocks until a writer appears. An empty result here
    // means the call did not finish in time, while false means it finished without a picture.
    const auto made = fifo.promptly([&] { return maker.make(item(eps, Kind::vector)).has_value(); });
    ASSERT_TRUE(made) << "a reader waited on the FIFO";
    EXPECT_FALSE(*made);
}

TEST_F(Thumbnails, ProcreateAndBitmapFilesGetThumbnails) {
    const TM maker(TM::systemServices(renders_));
    // The thumbnail a Procreate file keeps for the system's thumbnail service.
    const auto png = platform::encodePng(filled(300, 200, {0, 0, 255, 255})).value();
    writeFile(dir_ / "sketch.procreate",
              fixtures::zip({{"Document.archive", fixtures::Bytes(64, 'x')}, {"QuickLook/Thumbnail.png", png}}));
    const auto kept = maker.make(item(dir_ / "sketch.procreate", Kind::design));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width, 300);
    EXPECT_EQ(kept->height, 200);
    // The same archive without the thumbnail entry: there is nothing else in it to show.
    writeFile(dir_ / "empty.procreate", fixtures::zip({{"Document.archive", fixtures::Bytes(64, 'x')}}));
    EXPECT_FALSE(maker.make(item(dir_ / "empty.procreate", Kind::design)));

    // A bitmap keeps its own size when it is small and shrinks when it is large.
    const auto bitmap = [](int w, int h) {
        // Rows of a bitmap are padded to a multiple of four bytes: 101 pixels need 303 bytes and
        // take 304. The pixels start after 54 bytes, a 14 byte file header and a 40 byte picture
        // header.
        const std::uint32_t stride = (static_cast<std::uint32_t>(w) * 3 + 3) / 4 * 4, size = 54 + stride * static_cast<std::uint32_t>(h);
        // Fills everything with 0x80, which makes the pixels mid grey but also marks the header.
        // Header fields that must be zero therefore have to be written as zero below, including
        // the colour count at offset 46.
        std::vector<std::uint8_t> b(size, 0x80);
        const auto put = [&](std::size_t at, std::uint32_t v, int n) {
            // Writes the lowest byte first, as the format requires: 0x4D42 lands as 0x42, 0x4D,
            // the letters BM.
            for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        // "BM", file size, pixel offset; header size, sides, planes, 24 bits, no compression.
        const std::pair<std::size_t, std::pair<std::uint32_t, int>> fields[] = {
            {0, {0x4D42, 2}}, {2, {size, 4}}, {6, {0, 4}}, {10, {54, 4}},  {14, {40, 4}}, {18, {static_cast<std::uint32_t>(w), 4}},
            {22, {static_cast<std::uint32_t>(h), 4}}, {26, {1, 2}}, {28, {24, 2}}, {30, {0, 4}}, {46, {0, 4}}};
        for (const auto& [at, value] : fields) put(at, value.first, value.second);
        return b;
    };
    writeFile(dir_ / "small.bmp", bitmap(100, 80));
    // The upper case extension checks that the type is recognised in either case.
    writeFile(dir_ / "large.BMP", bitmap(1200, 600));
    const auto small = maker.make(item(dir_ / "small.bmp", Kind::image));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 100);
    EXPECT_EQ(small->height, 80);
    const auto large = maker.make(item(dir_ / "large.BMP", Kind::image));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->width, 512);
    EXPECT_EQ(large->height, 256);
    EXPECT_EQ(maker.full(item(dir_ / "large.BMP", Kind::image))->width, 1200);
}
