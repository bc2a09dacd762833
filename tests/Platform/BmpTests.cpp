/*
 * Builds small bitmaps in memory, byte by byte, and checks what the platform decoders make of
 * them. A Bitmap describes the file, quarters gives each quarter of the picture its own stored
 * value, and bytes() writes out headers, masks, palette and rows. The tests then read corner
 * pixels through at() and compare them with the expected colours, so a flipped picture or swapped
 * channels show up as a wrong corner. Refusals are tested by spoiling a file that is first shown
 * to decode.
 */
#include "Platform/Bmp.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>

using platform::Image;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Colour = std::array<std::uint8_t, 4>; // straight R, G, B, A

constexpr Colour red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255},
    black{0, 0, 0, 255}, clear{0, 0, 0, 0};

// Writes the low 16 bits, lowest byte first, as BMP stores its numbers; the buffer must already
// reach past at + 1.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Designated initialisers in the tests must follow the order of these fields. stored has no
// default, and calling it empty throws, so a Bitmap has to go through quarters before bytes().
struct Bitmap {
    int width = 8, height = 6;
    int bpp = 24;
    std::uint32_t header = 40;
    std::uint32_t compression = 0;
    bool topDown = false;
    std::vector<std::uint32_t> masks{};  // after a 40-byte header, or inside a larger one
    std::vector<Colour> palette{};       // written as B, G, R (and 0 unless the core header)
    std::function<std::uint32_t(int x, int y)> stored{}; // the value stored for a pixel, y from the top

    Bytes bytes() const {
        // Only a 40-byte header is followed by separate masks; in a larger one they count as part
        // of the header and add nothing to the pixel offset.
        const std::size_t masksAfter = header == 40 ? masks.size() * 4 : 0;
        const std::size_t entry = header == 12 ? 3 : 4;
        const std::size_t offset = 14 + header + masksAfter + palette.size() * entry;
        // Rows are padded to a multiple of four bytes: 7 pixels of 24 bits are 168 bits, and (168
        // + 31) / 32 * 4 gives 24 bytes for 21 bytes of colour.
        const std::size_t stride = (static_cast<std::size_t>(bpp) * static_cast<std::size_t>(width) + 31) / 32 * 4;
        // The buffer starts as zeros, which the fields left unwritten, the row padding and the OR
        // of packed pixels below rely on.
        Bytes b(offset + stride * static_cast<std::size_t>(height));
        b[0] = 'B';
        b[1] = 'M';
        put32(b, 2, static_cast<std::uint32_t>(b.size()));
        put32(b, 10, static_cast<std::uint32_t>(offset));
        put32(b, 14, header);
        if (header == 12) {
            put16(b, 18, static_cast<std::uint32_t>(width));
            put16(b, 20, static_cast<std::uint32_t>(height));
            put16(b, 22, 1);
            put16(b, 24, static_cast<std::uint32_t>(bpp));
        } else {
            put32(b, 18, static_cast<std::uint32_t>(width));
            // A negative height marks rows stored from the top down; -6 is written as 0xFFFFFFFA.
            put32(b, 22, static_cast<std::uint32_t>(topDown ? -height : height));
            put16(b, 26, 1);
            put16(b, 28, static_cast<std::uint32_t>(bpp));
            put32(b, 30, compression);
            put32(b, 46, static_cast<std::uint32_t>(palette.size()));
            // Offset 54 is 14 + 40, which is just after a 40-byte header and also where the larger
            // headers hold their masks, so one loop serves both.
            for (std::size_t i = 0; i < masks.size(); ++i) put32(b, 54 + 4 * i, masks[i]);
        }
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const std::size_t at = 14 + header + masksAfter + i * entry;
            b[at] = palette[i][2];
            b[at + 1] = palette[i][1];
            b[at + 2] = palette[i][0];
        }
        for (int row = 0; row < height; ++row) {
            // The first row in the file is the bottom one unless the bitmap is top-down.
            const int y = topDown ? row : height - 1 - row;
            const std::size_t start = offset + static_cast<std::size_t>(row) * stride;
            for (int x = 0; x < width; ++x) {
                const std::uint32_t v = stored(x, y);
                const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(bpp);
                const std::size_t at = start + bit / 8;
                if (bpp <= 8) {
                    // Packs pixels from the high bits down: at 4 bits, x = 0 is shifted by 4 and x
                    // = 1 by 0 within the same byte. A value wider than bpp would spill into its
                    // neighbour.
                    b[at] |= static_cast<std::uint8_t>(v << (8 - bpp - static_cast<int>(bit % 8)));
                } else if (bpp == 16) {
                    put16(b, at, v);
                } else if (bpp == 24) {
                    put16(b, at, v); // B, G
                    b[at + 2] = static_cast<std::uint8_t>(v >> 16);
                } else {
                    put32(b, at, v);
                }
            }
        }
        return b;
    }
};

// Which quarter of the picture a pixel lies in: 0 top left, 1 top right,
// 2 bottom left, 3 bottom right.
int quarter(int x, int y, int w, int h) { return (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0); }

// Turns a decoded pixel, held as premultiplied B, G, R, A, into straight R, G, B, A with rounding:
// a channel of 64 under alpha 128 gives (16320 + 64) / 128 = 128. Zero alpha returns early, as
// there is nothing to divide by.
Colour at(const Image& im, int x, int y) {
    const std::uint8_t* p = im.row(y) + static_cast<std::size_t>(x) * 4;
    if (p[3] == 0) return clear;
    auto un = [&](std::uint8_t c) { return static_cast<std::uint8_t>(std::min(255, (c * 255 + p[3] / 2) / p[3])); };
    return {un(p[2]), un(p[1]), un(p[0]), p[3]};
}

// A bitmap whose quarters hold these four stored values.
Bitmap quarters(Bitmap b, std::array<std::uint32_t, 4> values) {
    const int w = b.width, h = b.height;
    // Captures the size and values by copy, so the function outlives this call; changing width or
    // height afterwards would leave the quarters at the old size.
    b.stored = [=](int x, int y) { return values[static_cast<std::size_t>(quarter(x, y, w, h))]; };
    return b;
}

} // namespace

TEST(Bmp, EveryDepthAndLayoutDecodesUpright) {
    struct Case {
        const char* what;
        Bitmap bitmap;
        std::array<Colour, 4> want;
    };
    // The order fixes the palette indices: stored values 0 to 3 mean red, green, blue and white.
    const std::vector<Colour> four{red, green, blue, white};
    const std::vector<Case> cases = {
        {"1-bit", quarters({.bpp = 1, .palette = {black, white}}, {1, 0, 0, 0}), {white, black, black, black}},
        {"4-bit", quarters({.width = 9, .bpp = 4, .palette = four}, {0, 1, 2, 3}), {red, green, blue, white}},
        {"8-bit top-down", quarters({.bpp = 8, .topDown = true, .palette = four}, {0, 1, 2, 3}), {red, green, blue, white}},
        {"16-bit 5-5-5", quarters({.bpp = 16}, {0x7C00, 0x03E0, 0x001F, 0x7FFF}), {red, green, blue, white}},
        {"16-bit 5-6-5 fields", quarters({.bpp = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}},
                                         {0xF800, 0x07E0, 0x001F, 0xFFFF}),
         {red, green, blue, white}},
        {"24-bit", quarters({.width = 7, .height = 5}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}), {red, green, blue, white}},
        {"24-bit core header", quarters({.header = 12}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}), {red, green, blue, white}},
        {"8-bit core header", quarters({.bpp = 8, .header = 12, .palette = four}, {3, 2, 1, 0}), {white, blue, green, red}},
        {"32-bit", quarters({.bpp = 32}, {0xFF0000, 0x00FF00, 0x0000FF, 0x12FFFFFF}), {red, green, blue, white}},
        {"32-bit fields with alpha in a fifth-version header",
         quarters({.bpp = 32, .header = 124, .compression = 3, .topDown = true,
                   .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
                  {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00FFFFFF}),
         {red, green, blue, clear}},
    };
    testing_support::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = c.bitmap.bytes();
        const auto path = dir.path("p.bmp");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is decoded.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        // The same bytes go in from memory and from a file, and both must give the same picture.
        for (const auto& im : {platform::decodeImage(bytes), platform::decodeImage(path)}) {
            ASSERT_TRUE(im);
            ASSERT_EQ(im->width, c.bitmap.width);
            ASSERT_EQ(im->height, c.bitmap.height);
            const int w = im->width, h = im->height;
            EXPECT_EQ(at(*im, 0, 0), c.want[0]);
            EXPECT_EQ(at(*im, w - 1, 0), c.want[1]);
            EXPECT_EQ(at(*im, 0, h - 1), c.want[2]);
            EXPECT_EQ(at(*im, w - 1, h - 1), c.want[3]);
            // Only the case with a clear last corner expects alpha. The plain 32-bit case stores
            // 0x12 in the top byte of its white pixels and must still come out opaque.
            EXPECT_EQ(im->hasAlpha, c.want[3][3] == 0);
        }
        const auto info = platform::readImageInfo(path);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->format, "bmp");
        EXPECT_EQ(info->width, c.bitmap.width);
    }
}

TEST(Bmp, ShrinksWhileReadingAndNeverEnlarges) {
    const Bytes large = quarters({.width = 1200, .height = 600}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}).bytes();
    const auto im = platform::decodeImage(large, {.maxPixelSize = 512});
    ASSERT_TRUE(im);
    EXPECT_EQ(im->width, 512);
    // Both sides shrink by the same factor: 600 * 512 / 1200 = 256.
    EXPECT_EQ(im->height, 256);
    // Samples lie two pixels in from opposite corners, far from the borders between quarters,
    // where scaling may mix colours.
    EXPECT_EQ(at(*im, 2, 2), red);
    EXPECT_EQ(at(*im, 509, 253), white);
    const auto small = platform::decodeImage(quarters({.width = 100, .height = 80}, {0, 0, 0, 0}).bytes(), {.maxPixelSize = 512});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 100);
    EXPECT_EQ(small->height, 80);
}

TEST(Bmp, DamagedOrUnsupportedFilesGiveNothing) {
    const Bitmap good = quarters({.bpp = 8, .palette = {red, green, blue, white}}, {0, 1, 2, 3});
    // Shows that the undamaged file decodes, so a refusal below comes from the damage.
    ASSERT_TRUE(platform::decodeBmp(good.bytes()));
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // The offsets are those bytes() writes to: 10 pixel offset, 14 header size, 18 width, 22
    // height, 26 planes, 28 depth, 30 compression.
    const Case cases[] = {
        {"pixel rows cut short", [](Bytes& b) { b.resize(b.size() - 1); }},
        {"a header of no known size", [](Bytes& b) { put32(b, 14, 41); }},
        {"huge sides and no pixels behind them", [](Bytes& b) { put32(b, 18, 100000); put32(b, 22, 100000); }},
        {"width zero", [](Bytes& b) { put32(b, 18, 0); }},
        {"the smallest height there is", [](Bytes& b) { put32(b, 22, 0x80000000u); }},
        {"two planes", [](Bytes& b) { put16(b, 26, 2); }},
        {"run-length coded", [](Bytes& b) { put32(b, 30, 1); }},
        {"embedded PNG", [](Bytes& b) { put32(b, 30, 5); }},
        {"12 bits per pixel", [](Bytes& b) { put16(b, 28, 12); }},
        {"pixels before the header ends", [](Bytes& b) { put32(b, 10, 20); }},
        {"pixels past the end", [](Bytes& b) { put32(b, 10, 0xFFFFFFF0u); }},
        {"no signature", [](Bytes& b) { b[1] = 'X'; }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one damage from carrying over into the next.
        Bytes b = good.bytes();
        c.damage(b);
        EXPECT_FALSE(platform::decodeBmp(b)) << c.what;
    }
    // A colour mask whose bits are not one run, and masks wider than the pixel.
    EXPECT_FALSE(platform::decodeBmp(quarters({.bpp = 16, .compression = 3, .masks = {0xF00F, 0x07E0, 0x001F}}, {0, 0, 0, 0}).bytes()));
    // 0xF0000 covers bits 16 to 19, above the 16 bits a pixel has here.
    EXPECT_FALSE(platform::decodeBmp(quarters({.bpp = 16, .compression = 3, .masks = {0xF0000, 0x07E0, 0x001F}}, {0, 0, 0, 0}).bytes()));
    // A picture over the caller's pixel cap is refused before it is read.
    EXPECT_FALSE(platform::decodeBmp(good.bytes(), {.pixelCap = 47}));
    // The picture has 8 * 6 = 48 pixels, so a cap equal to the size is still allowed.
    EXPECT_TRUE(platform::decodeBmp(good.bytes(), {.pixelCap = 48}));
}
