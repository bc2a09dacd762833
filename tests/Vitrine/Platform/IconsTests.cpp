/*
 * Draws symbols into pixmaps and measures the resulting pixels, since the look of an icon can only
 * be judged from what was painted. The list of names is checked against the icon table in both
 * directions, so the two must change together. inkOf() reduces a pixmap to a pixel count, a summed
 * alpha and a colour, which the tests on tint, weight and fallback compare. Centring is measured
 * on a canvas of its own.
 */
#include "Vitrine/Platform/Icons.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Every symbol name the views are specified with, and the built-in
// workspaces' stored icons.
constexpr std::string_view used[] = {
    "arrow.clockwise", "arrow.up.forward.app", "arrow.up.left.and.arrow.down.right", "arrow.up.right",
    "briefcase", "checkmark", "checkmark.circle", "checkmark.icloud", "chevron.left", "chevron.left.2",
    "chevron.right", "chevron.right.2", "cube", "doc.on.doc", "doc.richtext", "doc.text", "ellipsis",
    "exclamationmark.triangle", "externaldrive", "eye", "eye.slash", "film", "folder", "folder.badge.plus",
    "folder.badge.questionmark", "folder.fill", "house", "icloud", "icloud.slash", "internaldrive",
    "line.3.horizontal.decrease", "list.bullet", "magnifyingglass", "minus.circle.fill", "moon", "photo",
    "pause.fill", "photo.on.rectangle", "play.fill", "plus", "rectangle.3.group", "rectangle.on.rectangle",
    "rectangle.portrait.on.rectangle.portrait", "rectangle.stack", "rectangle.stack.badge.plus",
    "scribble.variable", "sidebar.left", "sidebar.right", "slider.horizontal.3", "square.3.layers.3d",
    "square.grid.2x2", "square.grid.3x3.square", "square.on.square", "square.stack", "star", "star.fill",
    "sun.max", "tag", "wifi.slash", "xmark", "xmark.circle.fill",
};

// For a pixmap with nothing drawn, both numbers stay 0 and the colour stays invalid.
struct Ink {
    int pixels = 0;
    double coverage = 0; // the alphas added up
    QColor colour;
};

// The drawn pixels and the colour of the most opaque one.
Ink inkOf(const QPixmap& pm) {
    // This format stores colours not multiplied by their alpha, so a half transparent tint can be
    // compared as it is.
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    Ink ink;
    int best = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() == 0) continue;
            ++ink.pixels;
            ink.coverage += c.alphaF();
            // Edge pixels are blended and only partly opaque, so the strongest pixel is the one
            // that shows the tint. Among equals the first one found stays.
            if (c.alpha() > best) {
                best = c.alpha();
                ink.colour = c;
            }
        }
    return ink;
}

} // namespace

TEST(Icons, EveryNameTheViewsUseDrawsABundledFile) {
    for (const std::string_view name : used) {
        const auto file = icons::fileFor(name);
        ASSERT_TRUE(file) << name;
        EXPECT_TRUE(QFile::exists(*file)) << name;
        // 13 × 1.25 × 2 is 32.5, which has to come out as 33 whole pixels.
        const QPixmap pm = icons::pixmap(name, 13, SymbolWeight::medium, Qt::black, 2);
        EXPECT_EQ(pm.width(), 33) << name; // 13 points × 1.25 × 2
        // A pixmap of the right size could still be empty, so some ink is required as well.
        EXPECT_GT(inkOf(pm).pixels, 40) << name;
    }
    // Every listed name was found above, so equal counts mean the table has no further names. A
    // name added on one side only, or listed twice, breaks this.
    EXPECT_EQ(icons::names().size(), std::size(used));
}

TEST(Icons, TintedWithTheColourAndWeightedByStroke) {
    const QColor tint(0x4A, 0x86, 0xD8);
    // rgb() leaves the alpha out; the alpha is checked on the next icon, where 0x80 may be off by
    // 2 from rounding.
    EXPECT_EQ(inkOf(icons::pixmap("folder", 20, SymbolWeight::regular, tint, 1)).colour.rgb(), tint.rgb());
    const Ink faint = inkOf(icons::pixmap("folder", 20, SymbolWeight::regular, QColor(0, 0, 0, 0x80), 1));
    EXPECT_NEAR(faint.colour.alpha(), 0x80, 2);
    const auto coverage = [](std::string_view name, SymbolWeight w) {
        return inkOf(icons::pixmap(name, 20, w, Qt::black, 1)).coverage;
    };
    // Summed alpha is compared, not the pixel count: a thin stroke can touch as many pixels as a
    // thick one, but covers them more faintly.
    EXPECT_GT(coverage("folder", SymbolWeight::bold), coverage("folder", SymbolWeight::light) * 1.3);
    // The filled form covers far more than its outline.
    EXPECT_GT(coverage("star.fill", SymbolWeight::regular), coverage("star", SymbolWeight::regular) * 1.5);
}

TEST(Icons, UnknownNamesDrawTheGenericIcon) {
    EXPECT_EQ(icons::fileFor("paintbrush.pointed"), std::nullopt);
    EXPECT_EQ(icons::fileFor(""), std::nullopt);
    EXPECT_TRUE(QFile::exists(icons::genericFile()));
    const auto draw = [](std::string_view name) {
        return icons::pixmap(name, 13, SymbolWeight::medium, Qt::black, 1).toImage();
    };
    const QImage unknown = draw("paintbrush.pointed");
    EXPECT_GT(inkOf(QPixmap::fromImage(unknown)).pixels, 20);
    EXPECT_EQ(unknown, draw(""));
    // Without this, drawing the same picture for every name would pass too.
    EXPECT_NE(unknown, draw("folder"));
}

TEST(Icons, PaintCentresTheSymbolInTheRect) {
    QImage canvas(60, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter p(&canvas);
        // The rect spans x 20 to 60 and y 0 to 40, so its centre is at (40, 20), away from the
        // middle of the canvas at x 30.
        icons::paint(p, QRectF(20, 0, 40, 40), "plus", 16, SymbolWeight::bold, Qt::black);
    }
    // The bounds start inverted, so the first inked pixel sets them. If nothing is drawn, the
    // middle in x is (60 + 0) / 2 = 30, which fails the check against 40.
    int minX = 60, maxX = 0, minY = 40, maxY = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            if (qAlpha(canvas.pixel(x, y)) > 0) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    // Pixel indexes lie half a pixel below the true centre: ink from 32 to 47 gives 39.5. The
    // tolerance covers that and uneven edges.
    EXPECT_NEAR((minX + maxX) / 2.0, 40, 1.5);
    EXPECT_NEAR((minY + maxY) / 2.0, 20, 1.5);
}
