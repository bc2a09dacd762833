// Hostile files the way a Downloads folder hands them over, made here at
// test time, through the system's renderers as the program runs them: none
// crashes the program, runs past its time-out, outgrows the memory limit or
// opens another file, and the next file renders. Also the kinds that come
// from Debian's thumbnailers (3D models through f3d, office documents
// through libgsf).
#include "Platform/ImageIO.h"
#include "Platform/Process.h"
#include "VitrineCore/Thumbnails/RenderProcesses.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"
#include "tests/VitrineCore/EmbeddedFixtures.h"
#include "tests/fixtures/PdfBuilder.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>


namespace vitrine {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;
using testing_support::writeBytes;

Item item(const std::string& path, Kind kind) {
    Item it;
    it.path = path;
    it.kind = kind;
    return it;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string deflated(std::size_t zeros) {
    z_stream z{};
    deflateInit(&z, 9);
    std::string out(compressBound(zeros) + 64, '\0');
    const std::string in(std::min<std::size_t>(zeros, 1 << 20), '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    for (std::size_t left = zeros; left > 0;) {
        const std::size_t n = std::min(left, in.size());
        left -= n;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(n);
        deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string chunk(std::string_view type, const std::string& data, std::optional<std::uint32_t> length = {}) {
    std::string body = std::string(type) + data;
    return be32(length.value_or(static_cast<std::uint32_t>(data.size()))) + body +
           be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                 static_cast<uInt>(body.size()))));
}

// A PNG whose header promises `w` x `h` RGBA pixels, with only a little data.
std::string hugePng(std::uint32_t w, std::uint32_t h, bool interlaced) {
    const std::string header = be32(w) + be32(h) + std::string{8, 6, 0, 0, static_cast<char>(interlaced ? 1 : 0)};
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", deflated(1 << 16)) + chunk("IEND", "");
}

// A PDF drawing one large image mask thousands of times.
std::string maskLoopPdf() {
    std::string content;
    for (int i = 0; i < 4000; ++i) content += "q 600 0 0 800 0 0 cm /M Do Q\n";
    const std::string mask = deflated(4000 * 4000 / 8);
    return fixtures::onePagePdf(600, 800, 0, content, "<< /XObject << /M 5 0 R >> >>",
                                {"<< /Type /XObject /Subtype /Image /Width 4000 /Height 4000 /ImageMask true "
                                 "/BitsPerComponent 1 /Filter /FlateDecode /Length " +
                                 std::to_string(mask.size()) + " >>\nstream\n" + mask + "\nendstream"});
}

class HostileFiles : public ::testing::Test {
protected:
    // The system's services, each renderer and thumbnailer held to `cap`.
    ThumbnailMaker maker(std::chrono::milliseconds cap) const {
        auto s = ThumbnailMaker::systemServices(renders);
        s.isOnlineOnly = [](const std::string&) { return false; };
        s.render = [cap, base = s.render](const render::Request& r, std::chrono::milliseconds t, std::stop_token c) {
            return base(r, std::min(t, cap), std::move(c));
        };
        s.quickLook = [cap, base = s.quickLook](const std::string& p, int size, std::chrono::seconds t,
                                                std::stop_token c) {
            return base(p, size, std::min(t, std::chrono::ceil<std::chrono::seconds>(cap)), std::move(c));
        };
        return ThumbnailMaker(s);
    }

    // The whole route ends within its time, opens no other file, and the
    // next file renders. (A thumbnailer may draw what a damaged file holds.)
    void expectHeld(const ThumbnailMaker& m, const std::string& name, Kind kind, std::chrono::milliseconds cap) {
        testing_support::FolderWatch watch(dir.path(), IN_OPEN);
        ASSERT_TRUE(watch.ok());
        const auto start = std::chrono::steady_clock::now();
        (void)m.make(item(dir / name, kind));
        // Each renderer of the route's chain may use its whole time.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 4 * cap + 10s) << name;
        for (const auto& [opened, seen] : watch.take())
            EXPECT_TRUE(seen.opens == 0 || opened == name) << name << " opened " << opened;
        EXPECT_FALSE(watch.overflowed()) << name;
        const auto next = m.make(item(dir / "next.png", Kind::image));
        ASSERT_TRUE(next) << "after " << name;
        EXPECT_EQ(next->width, 64);
    }

    void SetUp() override { writeBytes(dir / "next.png", text(fixtures::png(64, 48))); }

    TempDir dir;
    const std::shared_ptr<RenderProcesses> renders = std::make_shared<RenderProcesses>();
};

TEST_F(HostileFiles, DecompressionBombsMeetTheMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory rules out an address-space limit";
#endif
    // Quadratic entity expansion: every &b; stands for 2.5 GB of text.
    std::string svg = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a '" + std::string(50000, 'a') +
                      "'><!ENTITY b '";
    for (int i = 0; i < 50000; ++i) svg += "&a;";
    svg += "'>]><svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><text y='50'>";
    for (int i = 0; i < 20; ++i) svg += "&b;";
    svg += "</text></svg>";
    writeBytes(dir / "laughs.svg", svg);
    writeBytes(dir / "interlaced.png", hugePng(16000, 16000, true));
    writeBytes(dir / "enormous.png", hugePng(30000, 30000, true));
    std::string past = hugePng(64, 64, false);
    past = past.substr(0, 33) + chunk("IDAT", "short", 0x7ffffff0u) + chunk("IEND", "");
    writeBytes(dir / "past-the-end.png", past);

    // Our own renderers give up (or are stopped) at the limit. (What the
    // decoder makes of the chunk past the end is left to its own test: the
    // limit only keeps it from taking gigabytes.)
    for (const auto& [name, kind] : {std::pair{"laughs.svg", render::Kind::svg},
                                     std::pair{"interlaced.png", render::Kind::picture},
                                     std::pair{"enormous.png", render::Kind::picture}}) {
        render::Request r;
        r.kind = kind;
        r.path = dir / name;
        EXPECT_FALSE(renders->render(r, 25s)) << name;
    }
    // ...and the whole route, thumbnailers included, stays within its bounds.
    const auto m = maker(25s);
    expectHeld(m, "laughs.svg", Kind::vector, 25s);
    expectHeld(m, "interlaced.png", Kind::image, 25s);
    expectHeld(m, "enormous.png", Kind::image, 25s);
    expectHeld(m, "past-the-end.png", Kind::image, 25s);
}

TEST_F(HostileFiles, EndlessDrawingIsStoppedAtTheTimeOut) {
    std::string filters = "<svg xmlns='http://www.w3.org/2000/svg' width='4000' height='4000'><filter id='f'>";
    for (int i = 0; i < 200; ++i)
        filters += "<feTurbulence baseFrequency='0.01' numOctaves='64' result='t" + std::to_string(i) +
                   "'/><feGaussianBlur in='t" + std::to_string(i) + "' stdDeviation='40'/>";
    filters += "</filter><rect width='4000' height='4000' filter='url(#f)'/></svg>";
    writeBytes(dir / "filters.svg", filters);
    writeBytes(dir / "masks.pdf", maskLoopPdf());

    const auto cap = 2s;
    const auto m = maker(cap);
    for (const auto& [name, kind] : {std::pair{"filters.svg", Kind::vector}, std::pair{"masks.pdf", Kind::document}}) {
        const auto start = std::chrono::steady_clock::now();
        (void)m.make(item(dir / name, kind)); // a fast machine may finish one in time
        EXPECT_LT(std::chrono::steady_clock::now() - start, 4 * cap + 10s) << name;
        EXPECT_TRUE(m.make(item(dir / "next.png", Kind::image))) << "after " << name;
    }
}

TEST_F(HostileFiles, AVideoPlaylistReachesNoFileItNames) {
    if (!platform::findProgram("ffmpeg", platform::searchPath())) GTEST_SKIP() << "the ffmpeg command is not installed";
    platform::ProcessOptions make;
    make.argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=2", "-pix_fmt",
                 "yuv420p", dir / "other.mp4"};
    ASSERT_TRUE(platform::runProcess(make, 60s).ok());
    const std::string hls = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-VERSION:3\n#EXTINF:2.0,\n" + (dir / "other.mp4") +
                            "\n#EXTINF:2.0,\nother.mp4\n#EXT-X-ENDLIST\n";
    // Named like a clip, so the system's video thumbnailer gets it too.
    writeBytes(dir / "playlist.mp4", hls);
    writeBytes(dir / "playlist.m3u8", hls);
    writeBytes(dir / "list.ffconcat", "ffconcat version 1.0\nfile other.mp4\nfile '" + (dir / "other.mp4") + "'\n");
    const auto m = maker(25s);
    for (const char* name : {"playlist.mp4", "playlist.m3u8", "list.ffconcat"}) expectHeld(m, name, Kind::video, 25s);
}

TEST_F(HostileFiles, ModelsAndOfficeDocumentsGetTheirPicturesFromDebiansThumbnailers) {
    const auto m = maker(25s);
    if (platform::findProgram("f3d", platform::searchPath()) && platform::findProgram("Xvfb", platform::searchPath())) {
        writeBytes(dir / "wedge.stl", "solid w\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                      "vertex 0 1 0.5\nendloop\nendfacet\nendsolid w\n");
        const auto model = m.make(item(dir / "wedge.stl", Kind::model3d));
        ASSERT_TRUE(model);
        EXPECT_EQ(std::max(model->width, model->height), 512);
    }
    if (platform::findProgram("gsf-office-thumbnailer", platform::searchPath())) {
        // The type first and stored, as an office suite writes it.
        const std::string type = "application/vnd.oasis.opendocument.text";
        writeBytes(dir / "letter.odt", text(fixtures::zip({{"mimetype", {type.begin(), type.end()}, 0},
                                                           {"Thumbnails/thumbnail.png", fixtures::png(96, 128)}})));
        const auto document = m.make(item(dir / "letter.odt", Kind::document));
        ASSERT_TRUE(document);
        EXPECT_EQ(document->width * 4, document->height * 3);
    }
}

} // namespace
} // namespace vitrine
