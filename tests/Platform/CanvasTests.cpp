/*
 * Draws small shapes on a bitmap canvas and reads single bytes of the resulting image. Paths use
 * device coordinates with y going up, while image rows run from the top down, so the tests turn
 * one into the other: on a canvas 4 high, y from 0 to 1 is row 3. Creation limits and the inverse
 * of a transform are checked too.
 */
#include "Platform/Canvas.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {
Path rect(double x0, double y0, double x1, double y1) {
    Path p;
    p.moveTo(x0, y0);
    p.lineTo(x1, y0);
    p.lineTo(x1, y1);
    p.lineTo(x0, y1);
    p.close();
    return p;
}
} // namespace

TEST(Canvas, SizesAndTransforms) {
    EXPECT_FALSE(Canvas::create(0, 10));
    EXPECT_FALSE(Canvas::create(Canvas::maxSide + 1, 1));
    EXPECT_FALSE(Canvas::create(20000, 20000)); // over the pixel bound
    // The determinant is 1 * 4 - 2 * 2 = 0, so no inverse exists.
    EXPECT_FALSE((Affine{1, 2, 2, 4, 0, 0}.inverted()));
    // Forwards, (1, 1) goes to (2 * 1 + 10, 4 * 1 + 20) = (12, 24), and the inverse must lead
    // back.
    const auto inv = Affine{2, 0, 0, 4, 10, 20}.inverted();
    ASSERT_TRUE(inv);
    double x = 12, y = 24;
    inv->apply(x, y);
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 1);
}

TEST(Canvas, DeviceYPointsUpAndPixelsArePremultipliedBGRA) {
    auto canvas = Canvas::create(4, 4);
    ASSERT_TRUE(canvas);
    EXPECT_FALSE(canvas->hasInk());
    canvas->fill(rect(0, 0, 4, 1), Winding::nonzero, Rgb{1, 0.5, 0}); // the bottom row
    EXPECT_TRUE(canvas->hasInk());
    EXPECT_FALSE(canvas->failed());
    const Image im = canvas->image();
    ASSERT_EQ(im.width, 4);
    EXPECT_TRUE(im.hasAlpha);
    const std::uint8_t* bottom = im.row(3);
    EXPECT_EQ(bottom[0], 0);   // B
    // Half of 255 is 127.5, so either rounding is accepted.
    EXPECT_NEAR(bottom[1], 128, 1); // G
    EXPECT_EQ(bottom[2], 255); // R
    EXPECT_EQ(bottom[3], 255); // A
    EXPECT_EQ(im.row(0)[3], 0);
}

TEST(Canvas, ClipsEndWithTheirSavedState) {
    auto canvas = Canvas::create(4, 4);
    ASSERT_TRUE(canvas);
    canvas->save();
    canvas->clip(rect(0, 0, 2, 4), Winding::nonzero);
    // The fill spans the full width, but the clip lets only x from 0 to 2 through.
    canvas->fill(rect(0, 0, 4, 2), Winding::nonzero, Rgb{});
    canvas->restore();
    canvas->fill(rect(0, 2, 4, 4), Winding::nonzero, Rgb{});
    const Image im = canvas->image();
    EXPECT_EQ(im.row(3)[0 * 4 + 3], 255);
    EXPECT_EQ(im.row(3)[3 * 4 + 3], 0); // clipped away
    EXPECT_EQ(im.row(0)[3 * 4 + 3], 255); // after the restore
}
