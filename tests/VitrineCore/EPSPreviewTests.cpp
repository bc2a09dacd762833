/*
 * Checks how an EPS file becomes a picture, from the wrapping inward: file size and DOS header,
 * signature and bounding box, page markers, then the drawn pixels. The cases build their bytes
 * with eps(), headerOnly() or dos(), and draw() writes them to a temporary file and renders it. A
 * failed render is told apart by its `why` text, which is empty on success, so the exact wording
 * is part of what is checked. The EPSPreview cases cover the box read without rendering, the
 * comparison of shapes and the search for pictures of the same name near an EPS.
 */
#include "tests/VitrineCore/EPSRender/EPSFixtures.h"
#include "VitrineCore/EPSPreview.h"
#include "VitrineCore/EPSRender/Render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace vitrine;
using eps_fixtures::at;
using eps_fixtures::draw;
using eps_fixtures::eps;

namespace {

// Covers the whole default box of eps(), so an opaque pixel in the middle proves that the page was
// drawn.
const std::string square = "0 0 mo 100 0 li 100 100 li 0 100 li cp f";

// A DOS EPS binary header in front of `ps`, with the given offset and length.
std::string dos(const std::string& ps, std::uint32_t offset, std::uint32_t length) {
    // The header is 30 bytes: the magic, the offset at byte 4 and the length at byte 8, with the
    // rest left zero.
    std::string out(30, '\0');
    const unsigned char magic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
    std::memcpy(out.data(), magic, 4);
    for (int k = 0; k < 4; ++k) {
        // Lowest byte first, so an offset of 30 is stored as 1E 00 00 00.
        out[4 + k] = static_cast<char>(offset >> (8 * k) & 0xFF);
        out[8 + k] = static_cast<char>(length >> (8 * k) & 0xFF);
    }
    // An offset below 30 does not shorten the header: with 11 in the field, `ps` still begins at
    // byte 30.
    out.resize(offset < 30 ? 30 : offset, '\0');
    return out + ps;
}

// Unlike eps(), this leaves the box lines to the caller. The default triangle is there to put some
// ink on the page, since a page without any is reported as blank.
std::string headerOnly(std::string_view boxLines, std::string_view page = "0 0 mo 1 0 li 1 1 li cp f") {
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Adobe Illustrator(R) 24.0\n" + std::string(boxLines) +
           "\n%%EndPageSetup\n" + std::string(page) + "\n%%PageTrailer\n";
}

} // namespace

TEST(EPSRenderFile, SizesAndDOSHeaders) {
    // 64 bytes are still too few; one byte more passes the size check and fails on the signature
    // instead.
    EXPECT_EQ(draw(std::string(64, ' ')).why, "file size outside limits");
    EXPECT_EQ(draw(std::string(65, ' ')).why, "not an Illustrator EPS with a bounding box");

    const std::string ps = eps(square);
    // In turn: an offset pointing inside the header, a section one byte longer than the file can
    // hold, and a section of 64 bytes, which is held to the same minimum as a whole file.
    EXPECT_EQ(draw(dos(ps, 11, static_cast<std::uint32_t>(ps.size()))).why, "file size outside limits");
    EXPECT_EQ(draw(dos(ps, 30, static_cast<std::uint32_t>(ps.size()) + 1)).why, "file size outside limits");
    EXPECT_EQ(draw(dos(ps, 30, 64)).why, "file size outside limits");
    // The section holds exactly the PostScript; what follows it is never read.
    const auto embedded = draw(dos(ps, 30, static_cast<std::uint32_t>(ps.size())) + std::string(100, '\xff'));
    ASSERT_TRUE(embedded.image) << embedded.why;
    EXPECT_EQ(at(*embedded.image, 50, 50).a, 255);
}

TEST(EPSRenderFile, HeaderAndBoundingBox) {
    const auto atend = draw(headerOnly("%%HiResBoundingBox: (atend)\n%%BoundingBox: 0 0 612 792"), 512);
    ASSERT_TRUE(atend.image) << atend.why;
    // The (atend) box does not read, so the plain one is used: 612 * 512 / 792 = 395.6, rounded to
    // 396.
    EXPECT_EQ(atend.image->width, 396);
    EXPECT_EQ(atend.image->height, 512);
    // The high-resolution box is preferred when it reads.
    const auto hires = draw(headerOnly("%%HiResBoundingBox: 0 0 50.5 100\n%%BoundingBox: 0 0 612 792"), 100);
    ASSERT_TRUE(hires.image) << hires.why;
    EXPECT_EQ(hires.image->width, 51); // 50.5 rounds away from zero

    // In order: no width, three numbers, five numbers, a coordinate that is too large, a tab
    // instead of a space after the colon, a first line without EPSF, another creator, and a space
    // before the signature.
    for (const std::string& bad :
         {headerOnly("%%BoundingBox: 0 0 0 792"), headerOnly("%%BoundingBox: 0 0 612"),
          headerOnly("%%BoundingBox: 0 0 612 792 5"), headerOnly("%%BoundingBox: 0 0 1e7 792"),
          headerOnly("%%BoundingBox:\t0 0 612 792"),
          std::string("%!PS-Adobe-3.0\n%%Creator: Adobe Illustrator\n%%BoundingBox: 0 0 612 792\n%%EndSetup\n1 1 mo\n"),
          std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Someone\n%%BoundingBox: 0 0 612 792\n%%EndSetup\n1 1 mo\n"),
          " " + headerOnly("%%BoundingBox: 0 0 612 792")}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(draw(bad).why, "not an Illustrator EPS with a bounding box");
    }
    // Pieces that are not numbers are dropped; a shifted box lands on the origin.
    const auto shifted = draw(headerOnly("%%BoundingBox:  100  x 200 200 300", "100 200 mo 200 200 li 200 300 li cp f"));
    ASSERT_TRUE(shifted.image) << shifted.why;
    // Without the "x" the box is 100 200 200 300, so the triangle moves to (0,0), (100,0),
    // (100,100): the lower right corner has ink and the upper left has none.
    EXPECT_EQ(at(*shifted.image, 95, 5).a, 255);
    EXPECT_EQ(at(*shifted.image, 5, 95).a, 0);
}

TEST(EPSRenderFile, Shapes) {
    const std::string fill = "0 0 mo 1000 0 li 1000 2 li 0 2 li cp f";
    // A box 1000 times as wide as high is refused, while 500 times still draws: 2 * 512 / 1000 =
    // 1.024 gives a single row.
    EXPECT_EQ(draw(eps(fill, "0 0 1000 1"), 512).why, "wrong shape");
    const auto thin = draw(eps(fill, "0 0 1000 2"), 512);
    ASSERT_TRUE(thin.image) << thin.why;
    EXPECT_EQ(thin.image->width, 512);
    EXPECT_EQ(thin.image->height, 1);
    // Setting colours leaves no ink; the stroked line in the next check does.
    EXPECT_EQ(draw(eps("1 0 0 rgb 0 0 0 0 cmyk 0.5 gry")).why, "blank");
    EXPECT_EQ(draw(eps("0 0 mo 100 0 li @")).why, "");
    EXPECT_EQ(draw(eps(square), 1e9).why, "no bitmap");
    EXPECT_EQ(draw(eps(square), NAN).why, "no bitmap");
    const auto tiny = draw(eps(square), 0.4); // 0.4 x 0.4 pixels round up to one
    ASSERT_TRUE(tiny.image) << tiny.why;
    EXPECT_EQ(tiny.image->width, 1);
    EXPECT_EQ(tiny.image->height, 1);
}

TEST(EPSRenderFile, PageRange) {
    // Stops short of the setup marker, so that each case supplies its own start and end of the
    // page.
    const std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Adobe Illustrator\n%%BoundingBox: 0 0 100 100\n";
    // The rest of the marker's line is skipped.
    EXPECT_EQ(draw(head + "%%EndSetup xyz\n" + square + "\n%%EOF\n").why, "");
    // With a %%PageTrailer further on, neither %%EOF nor %%Trailer ends this page: the xyz behind
    // them is still run.
    EXPECT_EQ(draw(head + "%%EndPageSetup\n" + square + "\n%%EOF\n%%Trailer\nxyz\n%%PageTrailer\n").why,
              "operator xyz");
    EXPECT_EQ(draw(head + "%%EndSetup\n%%EndPageSetup\n" + square + "\n%%Trailer\n").why, "");
    // %%BeginSetup does not start a page, and in the next case a page of a few bytes counts as
    // none.
    EXPECT_EQ(draw(head + "%%BeginSetup\n" + square + "\n%%Trailer\n").why, "no page section, or over 8 MB");
    EXPECT_EQ(draw(head + "%%EndSetup\n f\n%%Trailer\n").why, "no page section, or over 8 MB");
    // No end marker: the page runs to the end of the section.
    EXPECT_EQ(draw(head + "%%EndSetup\n" + square + "\n").why, "");
    // The unclosed string swallows the rest of the page, so this fails while reading tokens,
    // before anything is drawn.
    EXPECT_EQ(draw(head + "%%EndSetup\n(open " + square + "\n").why, "malformed or oversized page code");
    // An error after the square has been filled still fails the whole render; no partial picture
    // is returned.
    EXPECT_EQ(draw(head + "%%EndSetup\n" + square + " 1 0 0 rgb xyz\n").why, "operator xyz");
    // The operator is known but has no saved state to restore, hence a different reason from that
    // of xyz.
    EXPECT_EQ(draw(head + "%%EndSetup\n" + square + " grestore\n").why, "type or limit error");

    std::string big = head + "%%EndSetup\n";
    big.append(9u << 20, ' ');
    big += square + "\n%%PageTrailer\n";
    EXPECT_EQ(draw(big).why, "no page section, or over 8 MB");
}

TEST(EPSRenderFile, FileShrunkAfterOpening) {
    // Markers are found in the part still there; the page code, which runs to
    // the section's end as first measured, can no longer be read.
    testing_support::TempDir tree;
    std::string bytes = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Adobe Illustrator\n%%BoundingBox: 0 0 100 100\n"
                        "%%EndSetup\n" + square + "\n";
    // The padding makes the page about 3 MiB, under the 8 MB limit, so only the failed read can
    // stop it.
    bytes.append(3u << 20, ' ');
    const std::string path = eps_fixtures::write(tree, "shrinking.eps", bytes);
    const auto file = Embedded::File::open(path);
    ASSERT_TRUE(file);
    // Shortened through its path while `file` is open: the markers near the start survive, the
    // last third of the page does not.
    ASSERT_EQ(::truncate(path.c_str(), 2 << 20), 0);
    EXPECT_EQ(EPSRender::render(*file, 100, nullptr).why, "read failed");
}

TEST(EPSRenderFile, FindCrossesWindowBorders) {
    testing_support::TempDir tree;
    std::string bytes(3 << 20, ' ');
    // Three bytes of the needle lie before the 1 MiB offset and three after it, so a search that
    // reads 1 MiB windows without overlap would miss it.
    const std::int64_t border = (1 << 20) - 3;
    bytes.replace(static_cast<std::size_t>(border), 6, "needle");
    const auto file = Embedded::File::open(eps_fixtures::write(tree, "big.eps", bytes));
    const auto src = EPSRender::Src::open(*file);
    ASSERT_TRUE(src);
    EXPECT_EQ(EPSRender::find(*src, "needle", 0), border);
    EXPECT_EQ(EPSRender::find(*src, "needle", border + 1), std::nullopt);
    EXPECT_EQ(EPSRender::find(*src, "needle", src->length), std::nullopt);
    // A read must fit entirely: one byte past the end or a negative offset fails instead of
    // returning fewer bytes.
    EXPECT_FALSE(src->read(src->length - 1, 2));
    EXPECT_FALSE(src->read(-1, 1));
}

TEST(EPSRenderFile, RenderByPath) {
    testing_support::TempDir tree;
    EXPECT_FALSE(EPSRender::render(tree.path("missing.eps"), 512));
    const auto image = EPSRender::render(eps_fixtures::write(tree, "a.eps", eps(square, "0 0 200 100")), 512);
    ASSERT_TRUE(image);
    // The size follows the 200 x 100 box, not the square, which covers only its left half.
    EXPECT_EQ(image->width, 512);
    EXPECT_EQ(image->height, 256);
}

TEST(EPSPreview, BoundingBoxOfTheFileItself) {
    testing_support::TempDir tree;
    EXPECT_EQ(EPSPreview::boundingBox(tree.path("missing.eps")), std::nullopt);
    const auto plain = eps_fixtures::write(tree, "a.eps", "%!PS\n%%HiResBoundingBox: (atend)\n%%BoundingBox: 0 0 612 792\n");
    EXPECT_EQ(EPSPreview::boundingBox(plain), (Embedded::Box{612, 792}));
    // No magnitude limit, no signature test, and a DOS header is not unwrapped.
    const std::string ps = "%%BoundingBox: -2e7 0 2e7 10\n" + std::string(60, ' ');
    const auto wrapped = eps_fixtures::write(tree, "b.eps", dos(ps, 30, static_cast<std::uint32_t>(ps.size())));
    // The size is the upper corner minus the lower one: 2e7 - (-2e7) = 4e7 wide and 10 high.
    EXPECT_EQ(EPSPreview::boundingBox(wrapped), (Embedded::Box{4e7, 10}));
    EXPECT_EQ(EPSPreview::boundingBox(eps_fixtures::write(tree, "c.eps", "%%BoundingBox: 0 0 0 1\n")), std::nullopt);
    EXPECT_EQ(EPSPreview::boundingBox(eps_fixtures::write(tree, "d.eps", "")), std::nullopt);
}

TEST(EPSPreview, Fits) {
    const auto picture = [](int w, int h) {
        platform::Image im;
        im.width = w;
        im.height = h;
        return im;
    };
    // With no box, or a picture without width, there is nothing to compare and the picture is
    // accepted.
    EXPECT_TRUE(EPSPreview::fits(picture(100, 100), std::nullopt, 0.05));
    EXPECT_TRUE(EPSPreview::fits(picture(0, 100), Embedded::Box{1, 1}, 0.05));
    // A ratio of 1.06 against 1 is 6 percent off and fails; 0.96 in the next check is 4 percent
    // off and passes.
    EXPECT_FALSE(EPSPreview::fits(picture(106, 100), Embedded::Box{1, 1}, 0.05));
    EXPECT_TRUE(EPSPreview::fits(picture(96, 100), Embedded::Box{1, 1}, 0.05));
    // The ratios 2.1 and 2 differ by 0.1, twice the tolerance, yet pass: the difference is
    // measured relative to the ratio.
    EXPECT_TRUE(EPSPreview::fits(picture(210, 100), Embedded::Box{200, 100}, 0.05));
}

TEST(EPSPreview, Siblings) {
    testing_support::TempDir tree;
    const std::string eps = tree.file("a/eps/logo.eps");
    tree.file("a/eps/logo.png");
    tree.file("a/PNG/logo.png");
    tree.file("a/jpeg/logo.jpg");
    tree.file("a/jpg/logo.jpeg");
    tree.file("a/pdf/other.pdf");
    tree.file("a/eps/logo.SVG");
    // The order matters: PNG comes before SVG and SVG before JPEG, and the EPS's own folder before
    // the neighbouring one. The upper-case PNG folder and SVG extension match too, while other.pdf
    // has a different base name.
    EXPECT_EQ(EPSPreview::siblings(eps),
              (std::vector<std::string>{tree.path("a/eps/logo.png"), tree.path("a/PNG/logo.png"),
                                        tree.path("a/eps/logo.SVG"), tree.path("a/jpeg/logo.jpg")}));
    // Two names that differ only in case count once.
    tree.file("a/eps/logo.PNG");
    EXPECT_EQ(EPSPreview::siblings(eps).size(), 4u);
    EXPECT_TRUE(EPSPreview::siblings(tree.path("nowhere/x/logo.eps")).empty());
}

TEST(EPSPreview, SiblingsAreRegularFilesOnly) {
    testing_support::TempDir tree;
    const std::string eps = tree.file("b/logo.eps");
    // The target is a regular file, so this one is left out only if the link itself is examined
    // and not followed.
    ASSERT_EQ(::symlink("/etc/passwd", tree.path("b/logo.png").c_str()), 0);
    // Opening a pipe that has no writer would block, so it has to be ruled out by its type.
    ASSERT_EQ(::mkfifo(tree.path("b/logo.svg").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", tree.path("b/logo.jpg").c_str()), 0);
    tree.dir("b/logo.jpeg");
    tree.file("b/logo.pdf");
    EXPECT_EQ(EPSPreview::siblings(eps), (std::vector<std::string>{tree.path("b/logo.pdf")}));
}
