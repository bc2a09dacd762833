/*
 * Checks what page code does once it reaches the canvas: strokes, fills, clips, colours, shadings
 * and the functions that feed them. Tests of the visible result build a file with eps, render it
 * with draw, and then read pixels or the text of the refusal in `why`. Where a pixel would hide
 * the detail, Direct runs code on a CanvasPainter and exposes its state, and value builds an
 * operand that can be passed to CanvasPainter::eval. Positions are chosen so that the expected
 * pixel lies well inside or outside a shape, or exactly on a pixel column.
 */
#include "EPSFixtures.h"
#include "EPSRecordingPainter.h"
#include "VitrineCore/EPSRender/Paint.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vitrine::EPSRender;
using eps_fixtures::at;
using eps_fixtures::eps;
using eps_fixtures::draw;

namespace {

// Ends in a space so that an operator can be appended directly.
const std::string square = "0 0 mo 100 0 li 100 100 li 0 100 li cp ";

// Runs page code against a painter on a 100 x 100 canvas at scale 1.
struct Direct {
    // Must stay declared before painter, which is constructed from it; members are initialised in
    // order of declaration.
    platform::Canvas canvas = *platform::Canvas::create(100, 100);
    CanvasPainter painter;
    explicit Direct(const platform::CMYKMatcher* matcher = nullptr) : painter(canvas, {}, matcher) {}
    // A new interpreter is made for each call but the painter is kept, so graphics state set by
    // one run is still there in the next while the operand stack starts empty. False covers both a
    // refusal by lex and a failed run.
    bool run(std::string_view code) {
        const auto tokens = lex(code);
        if (!tokens) return false;
        Interpreter in(painter);
        return in.run(*tokens);
    }
};

// A value built by page code, the last one left on the stack.
V value(std::string_view code) {
    const auto tokens = lex(code);
    EXPECT_TRUE(tokens) << code;
    vitrine::EPSRender::testing::RecordingPainter painter;
    Interpreter in(painter);
    EXPECT_TRUE(in.run(*tokens)) << code;
    // Returned by value because the stack goes away with the local interpreter.
    return in.stack().empty() ? V{} : in.stack().back();
}

// Gives the same recognisable colour for any input and counts the requests, so a test can tell a
// cached or computed answer from a matched one. The counter is mutable because rgb is const.
class CountingMatcher : public platform::CMYKMatcher {
public:
    mutable int calls = 0;
    std::optional<std::array<double, 3>> rgb(double, double, double, double) const override {
        ++calls;
        return std::array<double, 3>{0.25, 0.5, 0.75};
    }
};

// Counts the pixels in row y that are more than half opaque, which leaves out faint antialiased
// edges.
int inkedColumns(const platform::Image& im, int y) {
    int n = 0;
    for (int x = 0; x < im.width; ++x) n += at(im, x, y).a > 127;
    return n;
}

} // namespace

TEST(EPSPaint, TriangleLandsLowerRightWithYUp) {
    const auto r = draw(eps("0 0 mo 612 0 li 612 792 li cp f", "0 0 612 792"), 512);
    ASSERT_TRUE(r.image) << r.why;
    const auto& im = *r.image;
    // The longer side is scaled to 512, so the width is 612 * 512 / 792 = 395.6, rounded to 396.
    ASSERT_EQ(im.width, 396);
    ASSERT_EQ(im.height, 512);
    // With y counted up from the bottom edge, the first point is near the lower right corner and
    // the second near the upper left, on opposite sides of the diagonal.
    const auto inside = at(im, 380, 20), outside = at(im, 20, 480);
    EXPECT_EQ(inside.a, 255);
    EXPECT_EQ(inside.r + inside.g + inside.b, 0);
    EXPECT_EQ(outside.a, 0);
    EXPECT_TRUE(im.hasAlpha);
}

TEST(EPSPaint, HairlinesAreOneDevicePixel) {
    // All three lines are centred on device x 50.5 (101 * 0.5 in the scaled pages), so a line one
    // pixel wide fills column 50 exactly. Centred on 50 it would be split over two columns. Width
    // 0 still gives one full pixel, whatever the scale.
    for (const char* page : {"0 lw 50.5 0 mo 50.5 100 li @", "0.5 0.5 scale 2 lw 101 0 mo 101 200 li @",
                             "0.5 0.5 scale 0 lw 101 0 mo 101 200 li @"}) {
        SCOPED_TRACE(page);
        const auto r = draw(eps(page));
        ASSERT_TRUE(r.image) << r.why;
        EXPECT_EQ(inkedColumns(*r.image, 50), 1);
        EXPECT_EQ(at(*r.image, 50, 50).a, 255);
    }
    // Width is in user space: 4 units at scale 2 cover 8 pixels.
    const auto wide = draw(eps("2 2 scale 4 lw 25 0 mo 25 50 li @"));
    ASSERT_TRUE(wide.image) << wide.why;
    EXPECT_EQ(inkedColumns(*wide.image, 50), 8);
}

TEST(EPSPaint, DashesCapsAndJoins) {
    // The pattern inks 0 to 10, skips 10 to 20 and inks 20 to 30, so the three samples fall in the
    // middle of a dash, a gap and a dash.
    const auto dashed = draw(eps("[10 10] 0 dsh 4 lw 0 50 mo 100 50 li @"));
    ASSERT_TRUE(dashed.image) << dashed.why;
    EXPECT_EQ(at(*dashed.image, 5, 50).a, 255);
    EXPECT_EQ(at(*dashed.image, 15, 50).a, 0);
    EXPECT_EQ(at(*dashed.image, 25, 50).a, 255);

    Direct d;
    // A dash list of zeros only is accepted and stored as an empty list, meaning a solid line. The
    // phase is kept all the same.
    ASSERT_TRUE(d.run("[0 0] 3 dsh"));
    EXPECT_TRUE(d.painter.state().dash.empty());
    EXPECT_EQ(d.painter.state().phase, 3);
    std::string long65 = "[";
    for (int k = 0; k < 65; ++k) long65 += "1 ";
    // Caps and joins outside 0 to 2, a negative dash or width, a miter limit below 1 and a width
    // of 1e6 are refused. The run below takes the accepted neighbours 999999 and 1.
    for (const std::string& bad : {long65 + "] 0 dsh", std::string("[1 -1] 0 dsh"), std::string("3 lc"),
                                  std::string("-1 lj"), std::string("1e6 lw"), std::string("0.5 ml"),
                                  std::string("-0.1 lw")}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(draw(eps(bad + "\n" + square + "f")).why, "type or limit error");
    }
    ASSERT_TRUE(d.run("2 lc 1 lj 999999 lw 1 ml"));
    EXPECT_EQ(d.painter.state().cap, platform::LineCap::square);
    EXPECT_EQ(d.painter.state().join, platform::LineJoin::round);
    // A square cap reaches half the width beyond the end.
    const auto capped = draw(eps("2 lc 10 lw 20 50 mo 80 50 li @"));
    // The line is 10 wide and starts at 20, so the square cap reaches back to 15 and covers pixel
    // 16. The butt cap below stops at 20 and leaves it empty.
    ASSERT_TRUE(capped.image);
    EXPECT_EQ(at(*capped.image, 16, 50).a, 255);
    EXPECT_EQ(at(*draw(eps("0 lc 10 lw 20 50 mo 80 50 li @")).image, 16, 50).a, 0);
}

TEST(EPSPaint, StateLimitsAndPaths) {
    std::string deep;
    for (int k = 0; k < 256; ++k) deep += "q ";
    EXPECT_EQ(draw(eps(deep + square + "f")).why, "operator q"); // not in the set; gsave is the name
    deep.clear();
    for (int k = 0; k < 256; ++k) deep += "gsave ";
    EXPECT_TRUE(draw(eps(deep + square + "f")).image);
    // One gsave more than the 256 accepted just above.
    EXPECT_EQ(draw(eps(deep + "gsave " + square + "f")).why, "type or limit error");
    EXPECT_EQ(draw(eps("grestore " + square + "f")).why, "type or limit error");
    // A line needs a current point, and so does its relative form below. Closing an empty path, in
    // contrast, is harmless.
    EXPECT_EQ(draw(eps("np 10 10 li")).why, "type or limit error");
    EXPECT_EQ(draw(eps("np cp " + square + "f")).why, "");
    EXPECT_EQ(draw(eps("np 1 1 rlineto")).why, "type or limit error");
    EXPECT_EQ(draw(eps("0 0 mo 1e7 0 li")).why, "type or limit error");
    // The two scales combine to 1e10, so the limit concerns the matrix as well as the coordinates
    // in a path.
    EXPECT_EQ(draw(eps("1e5 1e5 scale 1e5 1e5 scale")).why, "type or limit error");
    // Relative segments go through user space.
    const auto rel = draw(eps("10 10 scale 1 1 mo 8 0 rlineto 0 8 rlineto cp f"));
    // Scaled by 10, the corners are (10,10), (90,10) and (90,90). Offsets taken as device units
    // would leave the triangle far too small to reach (85,15).
    ASSERT_TRUE(rel.image);
    EXPECT_EQ(at(*rel.image, 85, 15).a, 255);
    EXPECT_EQ(at(*rel.image, 15, 85).a, 0);
}

TEST(EPSPaint, FillRulesAndClips) {
    // Both squares run the same way round, so the centre has winding number 2: filled under the
    // nonzero rule, a hole under the even-odd rule.
    const std::string rings = "0 0 mo 100 0 li 100 100 li 0 100 li cp 25 25 mo 75 25 li 75 75 li 25 75 li cp ";
    EXPECT_EQ(at(*draw(eps(rings + "f")).image, 50, 50).a, 255);
    EXPECT_EQ(at(*draw(eps(rings + "ef")).image, 50, 50).a, 0);

    const std::string half = "0 0 mo 50 0 li 50 100 li 0 100 li cp ";
    // The one-word form and the two-step form must agree: red in the left half, nothing in the
    // right, although the fill covers the full square.
    for (const char* clip : {"clp", "clip np"}) {
        const auto r = draw(eps("gsave " + half + clip + " 1 0 0 rgb " + square + "f grestore"));
        ASSERT_TRUE(r.image) << clip;
        EXPECT_EQ(at(*r.image, 25, 50).r, 255);
        EXPECT_EQ(at(*r.image, 75, 50).a, 0);
    }
    // The clip ends with its saved state.
    const auto undone = draw(eps("gsave " + half + "clp grestore " + square + "f"));
    EXPECT_EQ(at(*undone.image, 75, 50).a, 255);
    // A clip keeping its path can fill it next.
    EXPECT_EQ(at(*draw(eps(half + "clip f")).image, 25, 50).a, 255);
    // Clipping without a path is an error, not a clip to nothing.
    EXPECT_EQ(draw(eps("clp " + square + "f")).why, "type or limit error");
    // "nclp" clears the path and clips nothing, so the file still renders whole.
    const auto nclp = draw(eps("0 0 mo 10 0 li 10 10 li nclp " + square + "f"));
    ASSERT_TRUE(nclp.image) << nclp.why;
    EXPECT_EQ(at(*nclp.image, 90, 90).a, 255);
}

TEST(EPSPaint, ColoursClampAndConvert) {
    Direct d;
    // Components are clamped to 0 to 1 instead of being refused: 2 becomes 1 and -1 becomes 0.
    ASSERT_TRUE(d.run("2 -1 0.5 rgb"));
    EXPECT_EQ(d.painter.state().rgb, (platform::Rgb{1, 0, 0.5}));
    ASSERT_TRUE(d.run("0 1 0 0 cmyk"));
    // Direct has no matcher here, so the plain formula applies and full magenta removes only
    // green.
    EXPECT_EQ(d.painter.state().rgb, (platform::Rgb{1, 0, 1}));
    const auto r = draw(eps("0 0 1 0 cmyk " + square + "f"));
    ASSERT_TRUE(r.image);
    const auto p = at(*r.image, 50, 50);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.g, 255);
    EXPECT_EQ(p.b, 0);
}

TEST(EPSPaint, CMYKCacheAndMatchingLimit) {
    // Components are rounded to steps of 1/1023 and packed ten bits apiece. 0.5 gives 511.5 and
    // 0.5005 gives 512.01, and both round to 512, so the two colours share a cache entry. In the
    // last key NaN and -1 count as 0, and 2 as 1.
    EXPECT_EQ(CMYKConverter::key(0.5, 0, 0, 0), CMYKConverter::key(0.5005, 0, 0, 0));
    EXPECT_EQ(CMYKConverter::key(0.5, 0, 0, 0), 512ull << 30);
    EXPECT_EQ(CMYKConverter::key(NAN, 2, -1, 1), (1023ull << 20) | 1023);

    CountingMatcher matcher;
    CMYKConverter conv(&matcher);
    EXPECT_EQ(conv.rgb(0.1, 0.2, 0.3, 0.4), (platform::Rgb{0.25, 0.5, 0.75}));
    conv.rgb(0.1, 0.2, 0.3, 0.4);
    // The repeated colour came from the cache.
    EXPECT_EQ(matcher.calls, 1);
    // Stepping k through cyan and then magenta gives a new key each time, since k / 1023 rounds
    // back to k. The colour matched above already holds one place, so 4095 new ones fill the
    // cache.
    for (int k = 1; conv.cached() < limits::matchedColours; ++k) conv.rgb((k % 1024) / 1023.0, (k / 1024) / 1023.0, 0.5, 0);
    EXPECT_EQ(matcher.calls, 4096);
    // With the cache full, new colours fall back to the formula, which gives pure black and pure
    // yellow, and the matcher is not asked again.
    EXPECT_EQ(conv.rgb(0, 0, 0, 1), (platform::Rgb{0, 0, 0}));
    EXPECT_EQ(conv.rgb(0, 0, 1, 0), (platform::Rgb{1, 1, 0}));
    EXPECT_EQ(matcher.calls, 4096);
}

TEST(EPSPaint, SystemProfileMatchesCMYK) {
    const auto* matcher = platform::systemCMYKMatcher();
    // The profile depends on the machine, so its absence skips the test. The bounds below are
    // loose because profiles differ in their exact values.
    if (!matcher) GTEST_SKIP() << "no CMYK profile installed";
    CMYKConverter conv(matcher);
    const auto black = conv.rgb(0, 0, 0, 1), white = conv.rgb(0, 0, 0, 0), cyan = conv.rgb(1, 0, 0, 0);
    EXPECT_LT(black.r + black.g + black.b, 1.0); // a rich dark grey, not the formula's pure black
    EXPECT_GT(white.r + white.g + white.b, 2.7);
    EXPECT_LT(cyan.r, 0.3);
    EXPECT_GT(cyan.b, 0.7);
}

namespace {
// Red at the first point runs evenly to blue at the second. The clip to the square comes first
// because shfill takes no path of its own and paints the whole clipped area.
std::string axial(std::string_view extend, std::string_view coords = "0 0 100 0") {
    return square + "clp << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [" + std::string(coords) +
           "] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [" +
           std::string(extend) + "] >> shfill";
}
// Red at the centre, blue at radius 20. The colour space is given as an array with one name, where
// axial uses the bare name, so both spellings are exercised.
std::string radial(std::string_view extend) {
    return "<< /ShadingType 3 /ColorSpace [/DeviceRGB] /Coords [50 50 0 50 50 20] /AntiAlias true "
           "/Function << /FunctionType 2 /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [" +
           std::string(extend) + "] >> shfill";
}
} // namespace

TEST(EPSPaint, AxialShadingCorners) {
    const auto r = draw(eps(axial("true true")));
    ASSERT_TRUE(r.image) << r.why;
    for (const int y : {0, 99}) {
        const auto left = at(*r.image, 0, y), right = at(*r.image, 99, y);
        // A pixel is sampled about half a step inside the ramp, so the end colours are near 254
        // and not exactly 255.
        EXPECT_GE(left.r, 250);
        EXPECT_LE(left.b, 5);
        EXPECT_LE(right.r, 5);
        EXPECT_GE(right.b, 250);
        EXPECT_EQ(left.a, 255);
    }
    const auto mid = at(*r.image, 50, 50);
    EXPECT_NEAR(mid.r, 127, 4);
    EXPECT_NEAR(mid.b, 127, 4);
}

TEST(EPSPaint, ShadingEndsExtendOnTheirOwn) {
    struct Case {
        const char* extend;
        int leftAlpha, rightAlpha;
    };
    // The ramp covers x 25 to 75 only, so columns 10 and 90 are inked just when the start or the
    // end is extended.
    for (const Case c : {Case{"false false", 0, 0}, Case{"true false", 255, 0}, Case{"false true", 0, 255},
                         Case{"true true", 255, 255}}) {
        SCOPED_TRACE(c.extend);
        const auto r = draw(eps("0 0 0 rgb 0 0 mo 1 0 li 1 1 li cp f " + axial(c.extend, "25 0 75 0")));
        ASSERT_TRUE(r.image) << r.why;
        EXPECT_EQ(at(*r.image, 10, 50).a, c.leftAlpha);
        EXPECT_EQ(at(*r.image, 90, 50).a, c.rightAlpha);
        EXPECT_EQ(at(*r.image, 50, 50).a, 255);
        if (c.leftAlpha) {
            EXPECT_GE(at(*r.image, 10, 50).r, 250);
        }
        if (c.rightAlpha) {
            EXPECT_GE(at(*r.image, 90, 50).b, 250);
        }
    }
    // The start circle has radius 0, so extending it adds nothing and only the second flag changes
    // the corner. This loop reads leftAlpha as the expected value for that corner.
    for (const Case c : {Case{"false false", 0, 0}, Case{"true false", 0, 0}, Case{"false true", 255, 255},
                         Case{"true true", 255, 255}}) {
        SCOPED_TRACE(std::string("radial ") + c.extend);
        const auto r = draw(eps("0 0 mo 1 0 li 1 1 li cp f " + radial(c.extend)));
        ASSERT_TRUE(r.image) << r.why;
        EXPECT_EQ(at(*r.image, 2, 97).a, c.leftAlpha); // a corner, outside the end circle
        EXPECT_EQ(at(*r.image, 55, 50).a, 255);
        if (c.leftAlpha) {
            EXPECT_GE(at(*r.image, 2, 97).b, 250);
        }
    }
}

TEST(EPSPaint, ShadingChecks) {
    const std::string fn = "/Function << /FunctionType 2 /C0 [0] /C1 [1] /N 1 >>";
    // Each entry has one thing wrong, such as an unsupported key, a negative radius, an empty
    // domain or a single extend flag. The last one has a sound dictionary, but its zero scale
    // cannot be inverted.
    for (const std::string& bad : {
             "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Background [1] " + fn + " >> shfill",
             "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] " + fn + " >> shfill", // 1 value, 3 wanted
             "<< /ShadingType 2 /ColorSpace /Pattern /Coords [0 0 1 0] " + fn + " >> shfill",
             "<< /ShadingType 2 /Coords [0 0 1 0] " + fn + " >> shfill",
             "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1] " + fn + " >> shfill",
             "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 -1 0 0 1] " + fn + " >> shfill",
             "<< /ShadingType 4 /ColorSpace /DeviceGray /Coords [0 0 1 0] " + fn + " >> shfill",
             "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1e9 0] " + fn + " >> shfill",
             "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Domain [1 1] " + fn + " >> shfill",
             "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Extend [true] " + fn + " >> shfill",
             std::string("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] >> shfill"),
             "0 0 scale << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] " + fn + " >> shfill",
         }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(draw(eps(bad)).why, "type or limit error");
    }
    // A colour that computes to NaN (a negative base to a fractional power) counts as 0.
    const auto nan = draw(eps("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Domain [-1 1] "
                                "/Extend [true true] /Function << /FunctionType 2 /Domain [-1 1] /C0 [0] /C1 [1] "
                                "/N 0.5 >> >> shfill"));
    ASSERT_TRUE(nan.image) << nan.why;
    // The left edge has an input near -1, whose square root is NaN, and is painted black. The
    // right edge has an input near 1 and is almost white.
    EXPECT_EQ(at(*nan.image, 0, 50).r, 0);
    EXPECT_GE(at(*nan.image, 99, 50).r, 250);
    // CMYK shading colours go through the converter.
    const auto cmyk = draw(eps("<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 100 0] /Extend [true true] "
                                 "/Function << /FunctionType 2 /C0 [0 1 0 0] /C1 [0 1 0 0] /N 1 >> >> shfill"));
    ASSERT_TRUE(cmyk.image) << cmyk.why;
    EXPECT_EQ(at(*cmyk.image, 50, 50).g, 0);
    EXPECT_EQ(at(*cmyk.image, 50, 50).r, 255);
}

TEST(EPSPaint, Functions) {
    const auto eval = [](std::string_view code, double t) { return CanvasPainter::eval(value(code), t, 0); };
    const std::string halves = "<< /FunctionType 3 /Bounds [0.5] /Encode [0 1 0 1] /Functions [ "
                               "<< /FunctionType 2 /C0 [0] /C1 [0] /N 1 >> << /FunctionType 2 /C0 [1] /C1 [1] /N 1 >> "
                               "] >>";
    // An input equal to a bound belongs to the piece after it.
    EXPECT_EQ(eval(halves, 0.5), (std::vector<double>{1}));
    EXPECT_EQ(eval(halves, 0.49), (std::vector<double>{0}));
    EXPECT_EQ(eval(halves, 7), (std::vector<double>{1})); // clamped into the domain
    // Encode maps each piece's part of the domain onto its function's input.
    const std::string ramp = "<< /FunctionType 3 /Bounds [0.5] /Encode [0 1 1 0] /Functions [ "
                             "<< /FunctionType 2 /N 1 >> << /FunctionType 2 /N 2 >> ] >>";
    // 0.25 is halfway through the first piece and encodes to 0.5, which the exponent 1 leaves
    // alone. 0.75 is halfway through the second, whose reversed encoding also gives 0.5, and the
    // exponent 2 makes that 0.25. C0 and C1 are left out and act as 0 and 1.
    EXPECT_DOUBLE_EQ(eval(ramp, 0.25)[0], 0.5);
    EXPECT_DOUBLE_EQ(eval(ramp, 0.75)[0], 0.25);

    const std::string sampled = "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 "
                                "/DataSource <00FF> >>";
    // Halfway between samples 0 and 255 lies 127.5, so the result is interpolated and not taken
    // from the nearest sample. Both expectations express that same value.
    EXPECT_DOUBLE_EQ(eval(sampled, 0.5)[0], 128.0 / 255 - 0.5 / 255);
    EXPECT_DOUBLE_EQ(eval(sampled, 0.5)[0], 0.5);
    EXPECT_DOUBLE_EQ(eval(sampled, 1)[0], 1);
    const std::string decoded = "<< /FunctionType 0 /Range [0 1 0 1] /Decode [1 0 0 2] /Size 2 /BitsPerSample 8 "
                                "/DataSource (\\000\\000\\377\\377) >>";
    // Both samples at 1 are 255. The first range is decoded in reverse and gives 0; the second
    // decodes to 2 and is cut to 1.
    EXPECT_EQ(eval(decoded, 1), (std::vector<double>{0, 1})); // second output clamped to its range

    std::string nested = "<< /FunctionType 2 /N 1 >>";
    // Five wrappers around the innermost function are accepted and a sixth is refused. With
    // encoding 0 to 1 and no bounds, a wrapper passes its input through, so 0.25 comes out
    // unchanged.
    for (int k = 0; k < 5; ++k) nested = "<< /FunctionType 3 /Encode [0 1] /Functions [ " + nested + " ] >>";
    EXPECT_EQ(eval(nested, 0.25), (std::vector<double>{0.25}));
    const std::string tooDeep = "<< /FunctionType 3 /Encode [0 1] /Functions [ " + nested + " ] >>";
    for (const std::string& bad : {tooDeep, std::string("<< /FunctionType 2 /N 65 >>"),
                                   std::string("<< /FunctionType 2 /C0 [0 0] /C1 [1] /N 1 >>"),
                                   std::string("<< /FunctionType 2 >>"), std::string("<< /FunctionType 4 /N 1 >>"),
                                   std::string("<< /FunctionType 3 /Bounds [0.5] /Encode [0 1] /Functions [ "
                                               "<< /FunctionType 2 /N 1 >> ] >>"),
                                   std::string("<< /FunctionType 0 /Range [0 1] /Size 2 /BitsPerSample 16 "
                                               "/DataSource <00FF00FF> >>"),
                                   std::string("<< /FunctionType 0 /Range [0 1] /Size 3 /BitsPerSample 8 "
                                               "/DataSource <00FF> >>"),
                                   std::string("[ 1 ]")}) {
        SCOPED_TRACE(bad);
        // value runs the code without error, because building a faulty dictionary is allowed. The
        // fault surfaces only in eval, which throws here since no interpreter run surrounds the
        // call to turn it into a false result.
        EXPECT_THROW(eval(bad, 0.5), Interpreter::Fail);
    }
}
