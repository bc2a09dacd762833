/*
 * Checks that pictures are turned upright by their EXIF orientation. A tiny picture with numbered
 * pixels is turned, and its pixels are read back in reading order, so a wrong turn or mirror shows
 * as a wrong sequence. A second test takes packed bytes through shrinking and turning together.
 */
#include "Platform/ImageIO.h"

#include <gtest/gtest.h>

#include <array>

using platform::Image;

namespace {

// A 3 x 2 picture whose pixels are numbered 0-5 in reading order (in the blue byte).
Image numbered() {
    Image im = Image::blank(3, 2, false);
    for (int i = 0; i < 6; ++i) {
        im.pixels[static_cast<std::size_t>(i) * 4] = static_cast<std::uint8_t>(i);
        im.pixels[static_cast<std::size_t>(i) * 4 + 3] = 255;
    }
    return im;
}

std::vector<int> order(const Image& im) {
    std::vector<int> out;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) out.push_back(im.row(y)[x * 4]);
    return out;
}

} // namespace

TEST(Orient, EveryExifOrientationTurnsUpright) {
    // Stored  0 1 2 / 3 4 5; each case is what the viewer should see.
    const std::array<std::vector<int>, 9> want{{
        {},
        {0, 1, 2, 3, 4, 5},
        {2, 1, 0, 5, 4, 3},
        {5, 4, 3, 2, 1, 0},
        {3, 4, 5, 0, 1, 2},
        {0, 3, 1, 4, 2, 5},
        {3, 0, 4, 1, 5, 2},
        {5, 2, 4, 1, 3, 0},
        {2, 5, 1, 4, 0, 3},
    }};
    for (int o = 1; o <= 8; ++o) {
        const Image turned = platform::orient(numbered(), o);
        // Orientations 5 to 8 swap the sides, so 3 x 2 becomes 2 x 3.
        EXPECT_EQ(turned.width, o >= 5 ? 2 : 3) << o;
        EXPECT_EQ(order(turned), want[static_cast<std::size_t>(o)]) << "orientation " << o;
    }
    // 9 is outside the EXIF range of 1 to 8 and leaves the picture as stored.
    EXPECT_EQ(order(platform::orient(numbered(), 9)), want[1]);
}

TEST(Orient, PixelsFromPackedBytesShrinkAndTurn) {
    std::vector<std::uint8_t> grey(40 * 20, 200);
    // The limit of 10 holds for the long side: 40 x 20 shrinks to 10 x 5, and orientation 6 turns
    // that into 5 x 10.
    const auto im = platform::imageFromPixels(40, 20, 1, grey, 6, 10);
    ASSERT_TRUE(im);
    EXPECT_EQ(im->width, 5);
    EXPECT_EQ(im->height, 10);
    EXPECT_EQ(im->pixels[0], 200);
    // Three bands would need 2400 bytes, and there are 800.
    EXPECT_FALSE(platform::imageFromPixels(40, 20, 3, grey, 1, 0)) << "too few bytes";
    EXPECT_FALSE(platform::imageFromPixels(40, 20, 2, grey, 1, 0)) << "two bands";
}
