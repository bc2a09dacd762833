/*
 * Pins down how colours are named and which backdrop a picture gets, mostly at the exact values
 * where an answer changes. Pictures are painted in memory from straight colours, then passed to
 * the palette, backdrop or blank-white check and compared with tables of expected results. Several
 * helpers set an exact number of pixels, so neighbouring cases fall on either side of a limit.
 */
#include "VitrineCore/Backdrop.h"
#include "VitrineCore/Colors.h"

#include <gtest/gtest.h>

#include <functional>

using platform::Image;
using vitrine::Backdrop;
using vitrine::ColorName;
namespace colorNames = vitrine::colorNames;
namespace backdrops = vitrine::backdrops;

namespace {

// Straight colour, opaque unless an alpha is given; `paint` does the premultiplying.
struct Px {
    std::uint8_t r, g, b, a = 255;
};

// A picture painted pixel by pixel with straight colours.
Image paint(int w, int h, const std::function<Px(int, int)>& at) {
    Image im = Image::blank(w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Px p = at(x, y);
            std::uint8_t* d = im.row(y) + static_cast<std::size_t>(x) * 4;
            // Image rows hold blue, green, red, alpha, with the colours premultiplied. The product
            // is computed as int, so it can't overflow a byte, and the division rounds down: 255
            // at alpha 127 is stored as 127.
            d[0] = static_cast<std::uint8_t>(p.b * p.a / 255);
            d[1] = static_cast<std::uint8_t>(p.g * p.a / 255);
            d[2] = static_cast<std::uint8_t>(p.r * p.a / 255);
            d[3] = p.a;
        }
    return im;
}

Image solid(int w, int h, Px p) {
    return paint(w, h, [p](int, int) { return p; });
}

constexpr Px white{255, 255, 255}, black{0, 0, 0}, clear{0, 0, 0, 0};

TEST(ColorName, TableValues) {
    EXPECT_EQ(colorNames::allCases.size(), 12u);
    for (int raw = 0; raw < 12; ++raw) {
        const auto c = colorNames::fromRaw(raw);
        ASSERT_TRUE(c);
        // Each colour owns the bit of its raw value, so red (0) is 0x0001 and white (11) is
        // 0x0800.
        EXPECT_EQ(colorNames::bit(*c), 1u << raw);
        EXPECT_EQ(colorNames::fromLabel(colorNames::label(*c)), c);
    }
    EXPECT_FALSE(colorNames::fromRaw(-1));
    EXPECT_FALSE(colorNames::fromRaw(12));
    // Labels match exactly: neither another case nor another spelling is accepted.
    EXPECT_FALSE(colorNames::fromLabel("Red"));
    EXPECT_FALSE(colorNames::fromLabel("gray"));
    EXPECT_EQ(colorNames::label(ColorName::grey), "grey");
    EXPECT_EQ(colorNames::hex(ColorName::blue), 0x0090FFu);
    EXPECT_EQ(colorNames::hex(ColorName::white), 0xF5F5F5u);
    // Lies above the twelve colour bits, so a palette that was computed but names no colour
    // differs from zero.
    EXPECT_EQ(colorNames::computed, 0x8000);
}

TEST(ColorName, ClassifyFollowsTheRulesAndTheirBoundaries) {
    struct Case {
        int r, g, b;
        ColorName want;
    };
    // Lightness is (max + min) / 510: 100,0,0 gives 0.196 and is brown, 110,0,0 gives 0.216 and is
    // red. For 255,51,102 the hue is 60 * (51 - 102) / 204 = -15, or 345, which already belongs to
    // red; 255,204,51 gives 60 * 153 / 204 = 45, which already belongs to yellow.
    const Case cases[] = {
        {255, 0, 0, ColorName::red},      {100, 0, 0, ColorName::brown},     {110, 0, 0, ColorName::red},
        {0, 0, 0, ColorName::black},      {255, 255, 255, ColorName::white}, {128, 128, 128, ColorName::grey},
        {200, 200, 200, ColorName::grey}, {215, 215, 215, ColorName::white}, {255, 0, 128, ColorName::pink},
        {0, 0, 255, ColorName::blue},     {0, 128, 128, ColorName::teal},    {255, 255, 0, ColorName::yellow},
        {255, 51, 102, ColorName::red},   // hue exactly 345
        {255, 204, 51, ColorName::yellow}, // hue exactly 45
        {80, 20, 20, ColorName::brown},    // red band, lightness below 0.2
        {150, 90, 40, ColorName::brown},  // orange hue, lightness below 0.42
        {250, 140, 40, ColorName::orange},
        {0, 200, 0, ColorName::green},    {140, 60, 220, ColorName::purple},
        {36, 0, 0, ColorName::black},     // lightness about 0.07 with a hue
        {250, 245, 248, ColorName::white}, // very light, saturation below 0.5
        {120, 130, 125, ColorName::grey},  // saturation below 0.14
    };
    for (const auto& c : cases)
        EXPECT_EQ(colorNames::classify(c.r, c.g, c.b), c.want) << c.r << "," << c.g << "," << c.b;
}

TEST(ColorName, PaletteNamesTheLeadingColours) {
    struct Case {
        const char* what;
        Image image;
        std::uint16_t mask;
    };
    // Bands of 8 columns: pink, purple, blue, green, red (20 % each).
    const Px five[] = {{255, 0, 128}, {140, 60, 220}, {0, 0, 255}, {0, 200, 0}, {255, 0, 0}};
    const Px twelve[] = {{255, 0, 0},     {250, 140, 40}, {255, 255, 0}, {0, 200, 0},  {0, 128, 128}, {0, 0, 255},
                         {140, 60, 220},  {255, 0, 128},  {150, 90, 40}, {0, 0, 0},    {128, 128, 128}, white};
    // Every mask includes 0x8000, even for an empty picture. Pixels with alpha below 128 don't
    // count. Of five equally large colours only four are named: 0x69 has four bits set. The
    // leading colour is named even with less than a tenth of the picture, while others need that
    // share.
    const Case cases[] = {
        {"transparent", solid(40, 40, clear), 0x8000},
        {"alpha below 128", solid(40, 40, {255, 0, 0, 127}), 0x8000},
        {"red", solid(40, 40, {255, 0, 0}), 0x8001},
        {"white", solid(40, 40, white), 0x8800},
        {"half blue, half white (scaled)", paint(400, 200, [](int x, int) { return x < 200 ? Px{0, 0, 255} : white; }),
         0x8820},
        {"five colours", paint(40, 40, [&](int x, int) { return five[x / 8]; }), 0x8069},
        // Red on 144 pixels (9 %), the other eleven on 132 each: only red is named.
        {"no second colour reaches a tenth", paint(40, 40, [&](int x, int y) {
             const int i = y * 40 + x;
             if (i < 144) return twelve[0];
             // 144 + 11 * 132 = 1596 of the 1600 pixels are coloured. The last four stay clear,
             // which also keeps the index below within the twelve entries.
             if (i >= 144 + 11 * 132) return clear;
             return twelve[1 + (i - 144) / 132];
         }),
         0x8001},
        {"empty picture", Image{}, 0x8000},
    };
    for (const auto& c : cases) EXPECT_EQ(colorNames::palette(c.image), c.mask) << c.what;
}

// 48 x 48 opaque grey with `whiteRing` near-white ring positions (of 192).
Image ringOf(int whiteRing) {
    return paint(48, 48, [whiteRing](int x, int y) {
        // Top row, then bottom row, then left column, all without corners.
        int index = -1;
        if (y == 0 && x > 0 && x < 47) index = x - 1;
        if (y == 47 && x > 0 && x < 47) index = 46 + x - 1;
        if (x == 0 && y > 0 && y < 47) index = 92 + y - 1;
        return index >= 0 && index < whiteRing ? Px{252, 252, 252} : Px{100, 100, 100};
    });
}

// White paper with `count` transparent pixels in its middle rows.
Image paperWithHoles(int count) {
    return paint(48, 48, [count](int x, int y) {
        const int i = (y - 10) * 48 + x;
        // The row test is needed because `i` is negative above row 10 and would pass as below
        // `count`.
        return y >= 10 && i < count ? clear : white;
    });
}

TEST(Backdrop, ClassifiesBySampleTransparencyAndRing) {
    struct Case {
        const char* what;
        Image image;
        Backdrop want;
    };
    // Transparency is judged first: 185 of 2304 pixels exceed 8 %, 184 don't. Above that, light
    // content gets a dark backdrop and dark or no content a light one. Below it the ring decides:
    // 135 of 192 near-white positions (70.3 %) make paper, 134 (69.8 %) don't.
    const Case cases[] = {
        {"photograph with a dark border",
         paint(300, 200, [](int x, int y) {
             return x < 10 || y < 10 || x >= 290 || y >= 190 ? Px{20, 20, 20} : Px{200, 120, 60};
         }),
         Backdrop::opaque},
        {"white sheet with a small drawing",
         paint(480, 480, [](int x, int y) { return x > 200 && x < 280 && y > 200 && y < 280 ? black : white; }),
         Backdrop::paper},
        {"white logo on transparency",
         paint(96, 96, [](int x, int y) { return x > 30 && x < 66 && y > 30 && y < 66 ? white : clear; }),
         Backdrop::dark},
        {"black logo on transparency",
         paint(96, 96, [](int x, int y) { return x > 30 && x < 66 && y > 30 && y < 66 ? black : clear; }),
         Backdrop::light},
        {"fully transparent", solid(64, 64, clear), Backdrop::light},
        {"135 near-white ring positions", ringOf(135), Backdrop::paper},
        {"134 near-white ring positions", ringOf(134), Backdrop::opaque},
        {"184 transparent pixels (7.99 %): judged by the ring", paperWithHoles(184), Backdrop::paper},
        {"185 transparent pixels (8.03 %)", paperWithHoles(185), Backdrop::dark},
        {"empty picture", Image{}, Backdrop::opaque},
    };
    for (const auto& c : cases) EXPECT_EQ(backdrops::of(c.image), c.want) << c.what;
}

TEST(Backdrop, BlankWhiteNeedsEveryByteNearWhite) {
    EXPECT_TRUE(backdrops::isBlankWhite(solid(96, 96, white)));
    EXPECT_TRUE(backdrops::isBlankWhite(solid(500, 300, {250, 250, 250})));
    // Covers all four bytes of a pixel, alpha included. A single 249 among the picture's 36,864
    // bytes is enough to fail, while 250 throughout still passes.
    for (int channel = 0; channel < 4; ++channel) {
        Image im = solid(96, 96, white);
        im.row(50)[40 * 4 + channel] = 249;
        EXPECT_FALSE(backdrops::isBlankWhite(im)) << channel;
    }
    EXPECT_FALSE(backdrops::isBlankWhite(solid(96, 96, clear)));
    EXPECT_FALSE(backdrops::isBlankWhite(Image{}));
}

TEST(Backdrop, OnlyOpaqueNeedsNoRoom) {
    EXPECT_FALSE(backdrops::needsRoom(Backdrop::opaque));
    for (auto b : {Backdrop::paper, Backdrop::light, Backdrop::dark}) EXPECT_TRUE(backdrops::needsRoom(b));
}

} // namespace
