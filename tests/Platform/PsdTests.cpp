/*
 * Builds small Photoshop files in memory and checks what decodePsd and readPsdProperties make of
 * them. A picture's value function supplies each stored sample by channel, column and row, and
 * bgra reads the decoded pixels back for comparison. The damage tests start from a well-formed
 * file and change a few bytes or cut its length. Their fixed offsets rely on the fixture's layout:
 * a 26-byte header, three 4-byte section lengths with nothing in between, then a 2-byte
 * compression code.
 */
#include "Platform/Psd.h"

#include "Platform/BoundedFile.h"
#include "Platform/ColorMatch.h"
#include "tests/fixtures/PsdBuilder.h"

#include <gtest/gtest.h>

#include <random>
#include <span>

using platform::decodePsd;
using platform::Image;

namespace {

// Pixels are four bytes each, in the order blue, green, red, alpha: column 5 starts at byte 20 of
// its row. The coordinates aren't checked against the size.
std::array<int, 4> bgra(const Image& im, int x, int y) {
    const std::uint8_t* p = im.row(y) + static_cast<std::size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

fixtures::PsdPicture rgbGradient() {
    fixtures::PsdPicture s;
    s.width = 5;
    s.height = 3;
    // Red climbs by 60 a column (0 to 240), green by 80 a row (0 to 160) and blue stays 200, so a
    // swapped channel, row or column shows up. Pixel (4, 2) decodes to {200, 160, 240, 255}.
    s.value = [](int c, int x, int y) { return static_cast<std::uint32_t>(c == 0 ? x * 60 : c == 1 ? y * 80 : 200); };
    return s;
}

} // namespace

TEST(Psd, EightBitRGBCompositeRawAndPackBitsInPSDAndPSB) {
    // All four combinations must give the same pixels, since packing and the larger file variant
    // change only how the samples are stored.
    for (bool packBits : {false, true})
        for (bool big : {false, true}) {
            auto s = rgbGradient();
            s.packBits = packBits;
            s.big = big;
            const auto im = decodePsd(fixtures::buildPsd(s));
            ASSERT_TRUE(im) << packBits << big;
            ASSERT_EQ(im->width, 5);
            ASSERT_EQ(im->height, 3);
            EXPECT_FALSE(im->hasAlpha);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x) EXPECT_EQ(bgra(*im, x, y), (std::array<int, 4>{200, y * 80, x * 60, 255}));
        }
}

TEST(Psd, SixteenBitCMYKCompositeTakesInkAway) {
    fixtures::PsdPicture s;
    s.mode = 4;
    s.depth = 16;
    s.width = 6;
    s.height = 2;
    s.packBits = true;
    // Stored inverted: 0xFFFF is no ink. Left half full magenta, right half
    // magenta with half black.
    s.value = [](int c, int x, int) -> std::uint32_t {
        // Channel 1 is magenta, and 0 means full ink, which takes all green away in both halves.
        if (c == 1) return 0;
        if (c == 3) return x < 3 ? 0xFFFF : 0x8080;
        return 0xFFFF;
    };
    const auto im = decodePsd(fixtures::buildPsd(s));
    ASSERT_TRUE(im);
    EXPECT_EQ(bgra(*im, 0, 0), (std::array<int, 4>{255, 0, 255, 255}));
    // 0x8080 is 32896 of 65535, exactly 128 of 255 in eight bits. Half black thus leaves blue and
    // red at 128, while magenta holds green at 0.
    EXPECT_EQ(bgra(*im, 5, 1), (std::array<int, 4>{128, 0, 128, 255}));
}

TEST(Psd, MergedTransparencyIsTakenOffItsWhiteMatte) {
    fixtures::PsdPicture s;
    s.mode = 1;
    s.mergedAlpha = true;
    s.width = 2;
    s.height = 1;
    // Black at half coverage is stored over white as mid grey; clear pixels as white.
    s.value = [](int c, int x, int) -> std::uint32_t {
        // Channel 1 is the merged transparency: 128 of 255 on the left, fully clear on the right.
        if (c == 1) return x == 0 ? 128 : 0;
        return x == 0 ? 127 : 255;
    };
    const auto im = decodePsd(fixtures::buildPsd(s));
    ASSERT_TRUE(im);
    EXPECT_TRUE(im->hasAlpha);
    // Black at 128 of 255 over white is stored as 255 - 128 = 127. Taking the white share of 127
    // off again gives 0, not a dark grey.
    EXPECT_EQ(bgra(*im, 0, 0), (std::array<int, 4>{0, 0, 0, 128}));
    // A clear pixel is stored as white, but its colour must come out as 0 too.
    EXPECT_EQ(bgra(*im, 1, 0), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(Psd, ShrinksWhileReadingToTheLongSide) {
    fixtures::PsdPicture s;
    s.width = 600;
    s.height = 300;
    s.packBits = true;
    // The red edge at column 300 lands on column 50 after shrinking by six. Columns 10 and 90 are
    // far from it, so blending at the edge can't disturb the values checked.
    s.value = [](int c, int x, int) -> std::uint32_t { return c == 0 ? (x < 300 ? 255 : 0) : 40; };
    const auto im = decodePsd(fixtures::buildPsd(s), {.maxPixelSize = 100});
    ASSERT_TRUE(im);
    EXPECT_EQ(im->width, 100);
    EXPECT_EQ(im->height, 50);
    EXPECT_EQ(bgra(*im, 10, 25), (std::array<int, 4>{40, 40, 255, 255}));
    EXPECT_EQ(bgra(*im, 90, 25), (std::array<int, 4>{40, 40, 0, 255}));
}

TEST(Psd, RefusesWhatItCannotReadSafely) {
    const auto good = fixtures::buildPsd(rgbGradient());
    // If the untouched file didn't decode, every refusal below would pass for the wrong reason.
    ASSERT_TRUE(decodePsd(good));
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
    };
    // Header numbers are big-endian: byte 5 ends the version, 13 the channel count, 23 the depth
    // and 25 the colour mode. Byte 19 is the second of the four width bytes, so setting it to 1
    // turns 5 into 65541. Byte 39 ends the compression code.
    const std::vector<Case> cases{
        {"signature", [](auto& b) { b[0] = 'X'; }},
        {"version 3", [](auto& b) { b[5] = 3; }},
        {"32-bit", [](auto& b) { b[23] = 32; }},
        {"indexed", [](auto& b) { b[25] = 2; }},
        {"too few channels", [](auto& b) { b[13] = 2; }},
        {"zip data", [](auto& b) { b[26 + 4 + 4 + 4 + 1] = 2; }},
        {"huge colour mode data", [](auto& b) { b[26] = 0x7F; }},
        {"width over PSD limit", [](auto& b) { b[19] = 0x01; }},
        {"truncated pixels", [](auto& b) { b.resize(b.size() - 1); }},
        {"header only", [](auto& b) { b.resize(20); }},
    };
    for (const auto& c : cases) {
        auto bytes = good;
        c.spoil(bytes);
        EXPECT_FALSE(decodePsd(bytes)) << c.name;
    }
    // The picture has 5 x 3 = 15 pixels, one more than the cap allows.
    EXPECT_FALSE(decodePsd(good, {.pixelCap = 14})) << "over the pixel cap";
    // A std::string is taken as a path, not as file contents, and a file that can't be opened
    // gives no image instead of throwing.
    EXPECT_FALSE(decodePsd(std::string("/nonexistent/file.psd")));
}

TEST(Psd, PackBitsRowsThatOverrunOrRunShortAreRefused) {
    auto s = rgbGradient();
    s.packBits = true;
    auto bytes = fixtures::buildPsd(s);
    // This is byte 40, where the row table starts. Each entry is a two-byte big-endian length, so
    // table is the high byte of the first row's length and table + 1 the low one.
    const std::size_t table = 26 + 4 + 4 + 4 + 2;
    auto longRow = bytes;
    longRow[table] = 0x7F; // a row said to be 32K bytes long
    EXPECT_FALSE(decodePsd(longRow));
    auto shortRow = bytes;
    shortRow[table + 1] = 1; // first row said to be one byte: not enough to fill it
    EXPECT_FALSE(decodePsd(shortRow));
}

TEST(Psd, RandomlyDamagedFilesNeverCrash) {
    auto s = rgbGradient();
    s.width = 40;
    s.height = 30;
    s.packBits = true;
    s.mergedAlpha = true;
    const auto good = fixtures::buildPsd(s);
    // The fixed seed makes every run damage the files in the same way, so a failing round can be
    // repeated.
    std::mt19937 rng(15);
    for (int round = 0; round < 3000; ++round) {
        auto bytes = good;
        const int flips = 1 + static_cast<int>(rng() % 4);
        // Four channels of 30 rows with two bytes each fill bytes 40 to 279, so the first 300
        // bytes take in the header and the whole row table.
        for (int i = 0; i < flips; ++i) {
            // Mostly the header and the row table, where the lengths live.
            const std::size_t at = rng() % 2 ? rng() % std::min<std::size_t>(bytes.size(), 300) : rng() % bytes.size();
            bytes[at] = static_cast<std::uint8_t>(rng());
        }
        // About one round in five also cuts the file, possibly down to nothing.
        if (rng() % 5 == 0) bytes.resize(rng() % bytes.size());
        // The limits bound the work when damage turns the width or height into a huge number.
        const auto im = decodePsd(bytes, {.maxPixelSize = 512, .pixelCap = 1u << 20});
        // Damage may leave a readable file, so both outcomes are fine; an image that does come
        // back must keep to the size limit and have a buffer that matches its stride and height.
        if (im) {
            EXPECT_LE(std::max(im->width, im->height), 512);
            EXPECT_EQ(im->pixels.size(), im->stride * static_cast<std::size_t>(im->height));
        }
    }
}

TEST(Psd, PropertiesComeFromTheHeaderAlone) {
    struct Case {
        int mode;
        const char* model;
    };
    // Modes 2 and 8 still give a size, only with an empty model name. Reading properties is thus
    // more lenient than decodePsd, which refuses mode 2.
    for (const Case c : {Case{1, "Gray"}, Case{3, "RGB"}, Case{4, "CMYK"}, Case{9, "Lab"}, Case{2, ""}, Case{8, ""}}) {
        SCOPED_TRACE(c.mode);
        fixtures::PsdHeader h;
        h.mode = c.mode;
        const auto p = platform::readPsdProperties(fixtures::psdHeader(h));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->width, 4000);
        EXPECT_EQ(p->height, 3000);
        EXPECT_EQ(p->colorModel, c.model);
        EXPECT_EQ(p->profileName, "");
        EXPECT_EQ(p->images, 1);
    }
    // A whole file says the same as its header.
    const auto whole = platform::readPsdProperties(fixtures::buildPsd(rgbGradient()));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, 5);
    EXPECT_EQ(whole->height, 3);

    // Each side up to the format's own limit, and one past it.
    fixtures::PsdHeader psb;
    psb.big = true;
    psb.width = 300000;
    EXPECT_TRUE(platform::readPsdProperties(fixtures::psdHeader(psb)));
    psb.width = 300001;
    EXPECT_FALSE(platform::readPsdProperties(fixtures::psdHeader(psb)));
    fixtures::PsdHeader wide;
    // The ordinary variant stops at 30000 a side, a tenth of what the large one accepts.
    wide.width = 30001;
    EXPECT_FALSE(platform::readPsdProperties(fixtures::psdHeader(wide)));
    fixtures::PsdHeader odd;
    odd.depth = 7;
    EXPECT_FALSE(platform::readPsdProperties(fixtures::psdHeader(odd)));
    const auto header = fixtures::psdHeader({});
    // The width takes bytes 18 to 21, so a cut after 20 bytes goes through the middle of it.
    EXPECT_FALSE(platform::readPsdProperties(std::span(header).first(20))) << "cut inside the header";
    auto renamed = header;
    renamed[0] = 'X';
    EXPECT_FALSE(platform::readPsdProperties(renamed));
}

TEST(Psd, TheEmbeddedProfileGivesItsName) {
    std::vector<std::uint8_t> profile;
    // The first profile that can be read within 16 MiB is used. Which one that is depends on the
    // machine, so the expected name is read from the profile itself.
    for (const std::string_view path : platform::cmykProfilePaths())
        if (auto bytes = platform::readWholeFile<std::vector<std::uint8_t>>(std::string(path), 1 << 24)) {
            profile = std::move(*bytes);
            break;
        }
    if (profile.empty()) GTEST_SKIP() << "no CMYK profile is installed to embed";
    const auto name = platform::iccProfileName(profile);
    ASSERT_TRUE(name && !name->empty());
    fixtures::PsdHeader h;
    h.mode = 4;
    h.channels = 4;
    h.profile = profile;
    const auto bytes = fixtures::psdHeader(h);
    const auto p = platform::readPsdProperties(bytes);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->colorModel, "CMYK");
    EXPECT_EQ(p->profileName, *name);

    // A resource section that claims more than the file holds keeps the size, not the profile.
    auto cut = bytes;
    // Only the end of the data goes; the section still claims its full length. The size comes from
    // the header, which is whole, and so survives.
    cut.resize(cut.size() - profile.size() / 2);
    const auto short_ = platform::readPsdProperties(cut);
    ASSERT_TRUE(short_);
    EXPECT_EQ(short_->width, 4000);
    EXPECT_EQ(short_->profileName, "");
}
