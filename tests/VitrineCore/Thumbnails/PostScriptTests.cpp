// EPS files that are not Illustrator's, as the system's EPS thumbnailer would
// draw them: the preview of a DOS EPS header first (TIFF, or the bitmap of a
// metafile), else Ghostscript in the render child, which reads nothing but
// its file and is stopped at the request's deadline.
#include "Platform/ImageIO.h"
#include "VitrineCore/EPSPreview.h"
#include "VitrineCore/Thumbnails/RenderProcesses.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

namespace vitrine {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;
using testing_support::writeBytes;

std::string le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
std::string le16(std::uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }

// A DOS EPS: the binary header, the PostScript, then the previews it names.
std::string dosEps(const std::string& postScript, const std::string& tiff, const std::string& wmf = {}) {
    const std::uint32_t ps = 30, wmfAt = ps + static_cast<std::uint32_t>(postScript.size());
    const std::uint32_t tiffAt = wmfAt + static_cast<std::uint32_t>(wmf.size());
    std::string out = "\xC5\xD0\xD3\xC6" + le32(ps) + le32(static_cast<std::uint32_t>(postScript.size()));
    out += le32(wmf.empty() ? 0 : wmfAt) + le32(static_cast<std::uint32_t>(wmf.size()));
    out += le32(tiff.empty() ? 0 : tiffAt) + le32(static_cast<std::uint32_t>(tiff.size())) + "\xFF\xFF";
    return out + postScript + wmf + tiff;
}

// A TIFF of one colour, written by libvips.
std::string tiffOf(int w, int h, double r, double g, double b) {
    (void)platform::readImageInfo(std::string("/")); // starts libvips the layer's way
    VipsImage *black = nullptr, *coloured = nullptr;
    const double add[3] = {r, g, b}, times[3] = {1, 1, 1};
    vips_black(&black, w, h, "bands", 3, nullptr);
    vips_linear(black, &coloured, times, add, 3, "uchar", TRUE, nullptr);
    vips_image_set_int(coloured, "interpretation", VIPS_INTERPRETATION_sRGB);
    void* buffer = nullptr;
    std::size_t length = 0;
    vips_tiffsave_buffer(coloured, &buffer, &length, nullptr);
    std::string out(static_cast<const char*>(buffer), length);
    g_free(buffer);
    g_object_unref(coloured);
    g_object_unref(black);
    return out;
}

// A metafile that draws one 8 x 4 bitmap of one colour (StretchDIB).
std::string metafileOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::string dib = le32(40) + le32(8) + le32(4) + le16(1) + le16(24) + le32(0) + le32(0) + le32(0) + le32(0) +
                      le32(0) + le32(0);
    for (int i = 0; i < 8 * 4; ++i) dib += std::string{static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
    std::string record = le16(0x0F43) + le32(0x00CC0020) + le16(0);
    for (const int v : {4, 8, 0, 0, 4, 8, 0, 0}) record += le16(static_cast<std::uint16_t>(v));
    record += dib;
    record = le32(static_cast<std::uint32_t>((record.size() + 4) / 2)) + record;
    const std::string end = le32(3) + le16(0);
    const std::uint32_t words = static_cast<std::uint32_t>((18 + record.size() + end.size()) / 2);
    return le16(1) + le16(9) + le16(0x0300) + le32(words) + le16(0) + le32(static_cast<std::uint32_t>(record.size() / 2)) +
           le16(0) + record + end;
}

std::string eps(const std::string& body, const char* box = "0 0 200 100") {
    return std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: ") + box + "\n%%EndComments\n" + body + "\n%%EOF\n";
}

const std::uint8_t* pixel(const platform::Image& im, int x, int y) { return im.row(y) + 4 * x; }

class PostScript : public ::testing::Test {
protected:
    ThumbnailMaker maker(std::chrono::milliseconds time = ThumbnailMaker::renderTimeout) const {
        auto s = ThumbnailMaker::systemServices(renders);
        s.isOnlineOnly = [](const std::string&) { return false; };
        s.storedThumbnail = {}; // nothing from the desktop's cache
        s.requestTime = time;
        return ThumbnailMaker(s);
    }
    Item item(const std::string& name) const {
        Item it;
        it.path = dir / name;
        it.kind = Kind::vector;
        return it;
    }
    TempDir dir;
    const std::shared_ptr<RenderProcesses> renders = std::make_shared<RenderProcesses>();
};

TEST_F(PostScript, ADosHeadersPreviewComesBeforeThePostScript) {
    // The PostScript paints blue; the TIFF preview is red, the metafile's bitmap green.
    const std::string blue = eps("0 0 1 setrgbcolor 0 0 60 80 rectfill showpage", "0 0 60 80");
    writeBytes(dir / "tiff.eps", dosEps(blue, tiffOf(60, 80, 255, 0, 0)));
    writeBytes(dir / "metafile.eps", dosEps(blue, {}, metafileOf(0, 255, 0)));
    const auto m = maker();
    const auto tiff = m.make(item("tiff.eps"));
    ASSERT_TRUE(tiff);
    EXPECT_EQ(tiff->width, 60);
    EXPECT_EQ(tiff->height, 80);
    EXPECT_EQ(pixel(*tiff, 30, 40)[2], 255);
    EXPECT_EQ(pixel(*tiff, 30, 40)[0], 0);

    const auto bitmap = m.make(item("metafile.eps"));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 8);
    EXPECT_EQ(bitmap->height, 4);
    EXPECT_EQ(pixel(*bitmap, 4, 2)[1], 255);
    EXPECT_EQ(pixel(*bitmap, 4, 2)[0], 0);

    // A header whose preview runs past the end of the file names none: the
    // PostScript is drawn instead.
    std::string past = dosEps(blue, tiffOf(60, 80, 255, 0, 0));
    past.replace(24, 4, le32(1u << 24));
    writeBytes(dir / "past.eps", past);
    const auto drawn = m.make(item("past.eps"));
    ASSERT_TRUE(drawn);
    EXPECT_EQ(std::max(drawn->width, drawn->height), 512);
    EXPECT_GT(pixel(*drawn, drawn->width / 2, drawn->height / 2)[0], 200) << "blue";
}

TEST_F(PostScript, PlainPostScriptIsDrawnWhereItPaintsReadingOnlyItsFile) {
    writeBytes(dir / "shape.eps", eps("1 0 0 setrgbcolor 20 20 80 60 rectfill showpage"));
    // An EPS that never shows its page has drawn all the same.
    writeBytes(dir / "unshown.eps", eps("0 0.5 0 setrgbcolor 100 0 100 100 rectfill"));
    testing_support::FolderWatch watch(dir.path(), IN_OPEN);
    ASSERT_TRUE(watch.ok());
    const auto m = maker();
    for (const char* name : {"shape.eps", "unshown.eps"}) {
        const auto im = m.make(item(name));
        ASSERT_TRUE(im) << name;
        ASSERT_EQ(im->width, 512) << name;
        ASSERT_EQ(im->height, 256) << name;
        EXPECT_FALSE(im->hasAlpha);
    }
    const auto shape = m.make(item("shape.eps"));
    // The box's y axis points up: the square from (20, 20) to (100, 80) lies
    // at x 51..256 and y 51..204 from the top.
    const std::uint8_t* inside = pixel(*shape, 150, 128);
    EXPECT_GT(inside[2], 240);
    EXPECT_LT(inside[1], 15);
    EXPECT_LT(inside[0], 15);
    const std::uint8_t* outside = pixel(*shape, 400, 128);
    EXPECT_GT(outside[0], 240);
    EXPECT_GT(outside[1], 240);
    EXPECT_GT(outside[2], 240);
    const auto full = m.full(item("shape.eps"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 3000);
    EXPECT_GT(pixel(*full, 880, 750)[2], 240);

    for (const auto& [opened, seen] : watch.take())
        EXPECT_TRUE(seen.opens == 0 || opened == "shape.eps" || opened == "unshown.eps") << opened;

    // Nothing painted: white paper is no picture.
    writeBytes(dir / "empty.eps", eps("newpath showpage"));
    EXPECT_FALSE(m.make(item("empty.eps")));
}

TEST_F(PostScript, HostileProgramsEndByTheDeadlineWithNoPictureAndNoOtherFile) {
    writeBytes(dir / "secret.txt", "not for the renderer\n");
    writeBytes(dir / "loop.eps", eps("1 0 0 setrgbcolor 0 0 200 100 rectfill { 1 pop } loop showpage"));
    writeBytes(dir / "reads.eps", eps("(" + (dir / "secret.txt") +
                                      ") (r) file 64 string readstring pop pop 0 0 200 100 rectfill showpage"));
    writeBytes(dir / "writes.eps", eps("(" + (dir / "made.txt") + ") (w) file (x) writestring 0 0 200 100 rectfill"));
    writeBytes(dir / "deletes.eps", eps("(" + (dir / "secret.txt") + ") deletefile 0 0 200 100 rectfill"));
    const auto time = 4s;
    const auto m = maker(time);
    for (const char* name : {"loop.eps", "reads.eps", "writes.eps", "deletes.eps"}) {
        testing_support::FolderWatch watch(dir.path(), IN_OPEN | IN_CREATE | IN_DELETE);
        ASSERT_TRUE(watch.ok());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(m.make(item(name))) << name;
        EXPECT_LE(std::chrono::steady_clock::now() - start, time + 2s) << name;
        for (const auto& [opened, seen] : watch.take()) EXPECT_EQ(opened, name) << name << " reached " << opened;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "secret.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "made.txt"));
    // The renderer is not spent: the next file draws.
    writeBytes(dir / "next.eps", eps("0 0 1 setrgbcolor 0 0 100 100 rectfill showpage"));
    EXPECT_TRUE(m.make(item("next.eps")));
}

} // namespace
} // namespace vitrine
