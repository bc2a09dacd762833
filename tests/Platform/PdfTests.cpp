/*
 * Checks page counting and the drawing of a chosen page, using three pages of different colours so
 * that a mixed-up index shows at once. Page indices start at 0 here.
 */
#include "Platform/Pdf.h"

#include "tests/fixtures/PdfBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(Pdf, CountsPagesAndDrawsAnyOfThem) {
    testing_support::TempDir t;
    const std::string path = t / "three.pdf";
    // Red, green and blue pages, the second one landscape.
    testing_support::writeBytes(path, fixtures::pdfDocument({{200, 300, 0, "1 0 0 rg 0 0 200 300 re f"},
                                                          {300, 200, 0, "0 1 0 rg 0 0 300 200 re f"},
                                                          {200, 300, 0, "0 0 1 rg 0 0 200 300 re f"}}));
    EXPECT_EQ(platform::pdfPageCount(path), 3);
    const auto second = platform::renderPdfPage(path, 60, false, 1);
    ASSERT_TRUE(second);
    // 60 is the limit for the long side: 300 x 200 scales by 0.2 to 60 x 40.
    EXPECT_EQ(second->width, 60);
    EXPECT_EQ(second->height, 40);
    const std::uint8_t* middle = second->row(20) + 30 * 4; // B, G, R, A
    EXPECT_LT(middle[2], 40);
    EXPECT_GT(middle[1], 200);
    // With three pages the last index is 2.
    EXPECT_FALSE(platform::renderPdfPage(path, 60, false, 3)) << "past the last page";
    EXPECT_FALSE(platform::renderPdfPage(path, 60, false, -1));

    testing_support::writeBytes(t / "broken.pdf", "%PDF-1.4 not really");
    // A file that can't be read as a PDF counts zero pages, just like a missing one.
    EXPECT_EQ(platform::pdfPageCount(t / "broken.pdf"), 0);
    EXPECT_EQ(platform::pdfPageCount(t / "missing.pdf"), 0);
}

} // namespace
