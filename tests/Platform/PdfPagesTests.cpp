/*
 * Checks page rendering by page number and the reading of basic facts, on small PDFs built in a
 * temporary folder. Pages carry simple fills, so single pixels tell whether rotation and scale are
 * right. Page numbers start at 1, the given size is that of the long side, and whatever can't be
 * drawn gives an empty result.
 */
#include "Platform/Pdf.h"

#include "tests/fixtures/PdfBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>

namespace {

using fixtures::PdfPageSpec;

// Red over the left half of the page as stored.
const std::string leftHalfRed = "1 0 0 rg 0 0 100 100 re f";

// The unnamed stream closes with its statement, so the file is complete when the path is returned.
std::string write(const testing_support::TempDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Bytes are in the order B, G, R, so p[2] is red. The thresholds leave some room for colour
// conversion.
bool red(const platform::Image& im, int x, int y) {
    const std::uint8_t* p = im.row(y) + static_cast<std::size_t>(x) * 4;
    return p[2] > 200 && p[1] < 60 && p[0] < 60;
}

bool white(const platform::Image& im, int x, int y) {
    const std::uint8_t* p = im.row(y) + static_cast<std::size_t>(x) * 4;
    return p[2] > 240 && p[1] > 240 && p[0] > 240;
}

TEST(PdfPages, LaterPagesAreDrawnWithTheirRotationAtTheLongSideTruncated) {
    testing_support::TempDir dir;
    const std::string path = write(dir, "three.pdf",
                                   fixtures::pdfDocument({{200, 100, 0, leftHalfRed},
                                                          {200, 100, 90, leftHalfRed},
                                                          {300, 100, 0, leftHalfRed}}));
    // Turned a quarter clockwise, the stored left half comes out on top.
    const auto turned = platform::renderPdfPageNumber(path, 2, 1400);
    ASSERT_TRUE(turned);
    // Upright, the page is 100 x 200, so the scale is 1400 / 200 = 7 and the picture 700 x 1400.
    EXPECT_EQ(turned->width, 700);
    EXPECT_EQ(turned->height, 1400);
    EXPECT_FALSE(turned->hasAlpha);
    // The two points lie in the middle of the upper and the lower half. Without the turn, or
    // turned the other way, they wouldn't be red above and white below.
    EXPECT_TRUE(red(*turned, 350, 350));
    EXPECT_TRUE(white(*turned, 350, 1050));

    // 1400 / 300 × 100 = 466.67: truncated, not rounded.
    const auto third = platform::renderPdfPageNumber(path, 3, 1400);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->width, 1400);
    EXPECT_EQ(third->height, 466);

    EXPECT_FALSE(platform::renderPdfPageNumber(path, 4, 1400)) << "past the last page";
    EXPECT_FALSE(platform::renderPdfPageNumber(path, 0, 1400));
    // An infinite size is refused even though page 1 exists.
    EXPECT_FALSE(platform::renderPdfPageNumber(path, 1, std::numeric_limits<double>::infinity()));
}

TEST(PdfPages, AnEmptyPageOrAMissingFileDrawsNothing) {
    testing_support::TempDir dir;
    // The first page has no content but a real size, and is drawn; the second has a height of
    // zero.
    const std::string flat = write(dir, "flat.pdf", fixtures::pdfDocument({{612, 792, 0, ""}, {200, 0, 0, ""}}));
    EXPECT_TRUE(platform::renderPdfPageNumber(flat, 1, 100));
    EXPECT_FALSE(platform::renderPdfPageNumber(flat, 2, 100));
    // A side that comes out below one pixel.
    const std::string sliver = write(dir, "sliver.pdf", fixtures::pdfDocument({{1, 2000, 0, ""}}));
    // The scale is 1400 / 2000 = 0.7, so the side of 1 comes out as 0.7 and is truncated to 0.
    EXPECT_FALSE(platform::renderPdfPageNumber(sliver, 1, 1400));
    EXPECT_FALSE(platform::renderPdfPageNumber(dir / "missing.pdf", 1, 100));
    EXPECT_FALSE(platform::renderPdfPageNumber(write(dir, "text.pdf", "not a PDF"), 1, 100));
}

TEST(PdfPages, FactsCountThePagesAndGiveTheFirstMediaBoxUnturned) {
    testing_support::TempDir dir;
    const auto facts = platform::readPdfFacts(
        write(dir, "two.pdf", fixtures::pdfDocument({{595.5, 842.9, 90, ""}, {100, 100, 0, ""}})));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->pages, 2);
    ASSERT_TRUE(facts->firstMediaBox);
    // The page is rotated by 90 degrees, yet width and height are neither swapped nor rounded.
    EXPECT_DOUBLE_EQ(facts->firstMediaBox->first, 595.5);
    EXPECT_DOUBLE_EQ(facts->firstMediaBox->second, 842.9);
    EXPECT_FALSE(platform::readPdfFacts(write(dir, "text.pdf", "not a PDF")));
}

} // namespace
