/*
 * Checks the details that the inspector reads from a file: pages, size, colour, duration and
 * creation date, and the drawing of single PDF pages. The suite writes its sample files once into
 * a temporary folder, and the tests then read them through one shared reader and its render
 * helper. Some samples need the vips or ffmpeg command; two flags record whether they could be
 * made, and the tests that need them are skipped otherwise. Several tests pair a file with a
 * foreign extension to see which details are then left empty.
 */
#include "Vitrine/Model/Inspector.h"

#include "Platform/Files.h"
#include "Platform/ImageIO.h"
#include "VitrineCore/Thumbnails/ContentReads.h"
#include "VitrineCore/Thumbnails/RenderProcesses.h"
#include "tests/fixtures/DngBuilder.h"
#include "tests/fixtures/PdfBuilder.h"
#include "tests/fixtures/PsdBuilder.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {
namespace {

using testing_support::runQuietly;

// What is expected for a file of which nothing but the date can be read. Comparing whole
// FileDetails with it also proves that the other fields are empty.
FileDetails createdOnly(std::optional<double> created) {
    FileDetails d;
    d.created = created;
    return d;
}

// Files made once for the suite: PDFs by hand, pictures by the vips
// command, sound and video by ffmpeg; read by the render helper of this build.
class FileDetailsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = std::make_unique<testing_support::TempDir>();
        // The reader is built on these processes, so they are created first and destroyed after
        // it.
        processes = std::make_unique<vitrine::RenderProcesses>(vitrine::RenderProcesses::Options{.program = {}, .helpers = 1});
        reads = std::make_unique<vitrine::ContentReads>(*processes);
        std::ofstream(path("one.pdf"), std::ios::binary) << fixtures::onePagePdf(612, 792, 0, "");
        // Page 1 has fractional sides and a quarter turn, to show truncation and an unapplied
        // rotation in the details. Page 3 is turned by 270 degrees for the drawing test at the
        // end.
        std::ofstream(path("three.pdf"), std::ios::binary)
            << fixtures::pdfDocument({{595.5, 842.9, 90, ""}, {612, 792, 0, ""}, {612, 792, 270, ""}});
        std::ofstream(path("notes.txt")) << "plain words, no picture";
        const auto save = [](const std::string& name, const std::vector<std::uint8_t>& bytes) {
            std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
        };
        // Only a header is written, without picture data. Mode 4 with four channels is what the
        // test reads back as CMYK.
        fixtures::PsdHeader cmyk;
        cmyk.width = 2480;
        cmyk.height = 3508;
        cmyk.mode = 4;
        cmyk.channels = 4;
        save("poster.psd", fixtures::psdHeader(cmyk));
        // The photo and its preview differ in size, so the result tells which of the two was
        // measured.
        fixtures::DngPhoto photo;
        photo.width = 1200;
        photo.height = 750;
        photo.preview = platform::encodeJpeg(platform::Image::blank(256, 160, false), 0.8).value_or(std::vector<std::uint8_t>{});
        photo.previewWidth = 256;
        photo.previewHeight = 160;
        save("photo.dng", fixtures::buildDng(photo));
        const auto vips = [](std::vector<std::string> args) {
            args.insert(args.begin(), "vips");
            return runQuietly(args);
        };
        // True only if every command succeeded, as the chain stops at the first failure. The strip
        // of 64 × 144 is saved with a page height of 48, which makes 144 / 48 = 3 images in
        // scan.tif.
        pictures = vips({"black", path("tall.v"), "64", "144", "--bands", "3"}) &&
                   vips({"tiffsave", path("tall.v"), path("scan.tif"), "--page-height", "48"}) &&
                   vips({"black", path("wide.v"), "64", "48", "--bands", "3"}) &&
                   vips({"jpegsave", path("wide.v"), path("plain.jpg"), "--strip"}) &&
                   vips({"jpegsave", path("wide.v"), path("profiled.jpg"), "--profile", "p3"}) &&
                   vips({"colourspace", path("wide.v"), path("grey.png"), "b-w"});
        const auto ffmpeg = [](std::vector<std::string> args) {
            args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
            return runQuietly(args);
        };
        // The order matters: portrait.mov copies the stream of clip.mp4 and adds only a rotation,
        // so its stored frames stay 64 × 48. The song takes grey.png from the vips step as its
        // cover; without that picture the last command fails and media is false as well.
        media = testing_support::haveFfmpeg() &&
                ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", path("tone.wav")}) &&
                ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48:r=25:d=1", "-c:v", "mpeg4", path("clip.mp4")}) &&
                ffmpeg({"-i", path("clip.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", path("portrait.mov")}) &&
                ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-i", path("grey.png"), "-map", "0", "-map", "1",
                        "-c:a", "libmp3lame", "-c:v", "png", "-disposition:v", "attached_pic", path("song.mp3")});
    }
    // The reverse of the order of creation: the reader goes before the processes it uses, and the
    // folder goes last, when nothing reads from it any more.
    static void TearDownTestSuite() {
        reads.reset();
        processes.reset();
        dir.reset();
    }

    static std::string path(const std::string& name) { return *dir / name; }

    // The extension is passed apart from the name, so a test can claim a type that the file
    // doesn't have. With local set to false the file counts as online only.
    static FileDetails read(const std::string& name, const std::string& ext, bool local = true) {
        return InspectorModel::readDetails(*reads, path(name), ext, local);
    }

    // Static because gtest's suite setup is static, and one set of files and helpers serves all
    // the tests.
    static inline std::unique_ptr<testing_support::TempDir> dir;
    static inline std::unique_ptr<vitrine::RenderProcesses> processes;
    static inline std::unique_ptr<vitrine::ContentReads> reads;
    static inline bool pictures = false;
    static inline bool media = false;
};

TEST_F(FileDetailsTest, PdfPagesAndTheFirstMediaBoxInPoints) {
    const FileDetails one = read("one.pdf", "pdf");
    EXPECT_EQ(one.pages, 1);
    EXPECT_EQ(one.pixels, "612 \u00d7 792 pt");
    EXPECT_FALSE(one.colour);
    EXPECT_FALSE(one.duration);

    // The media box as stored, its rotation not applied, each side truncated.
    const FileDetails three = read("three.pdf", "ai");
    EXPECT_EQ(three.pages, 3);
    EXPECT_EQ(three.pixels, "595 \u00d7 842 pt");

    // Plain text under a pdf extension: no page count and no size, rather than a zero.
    const FileDetails broken = read("notes.txt", "pdf");
    EXPECT_FALSE(broken.pages);
    EXPECT_FALSE(broken.pixels);
}

TEST_F(FileDetailsTest, PicturesGiveSizeColourAndImageCount) {
    if (!pictures) GTEST_SKIP() << "the vips command is needed to make the pictures";
    struct Case {
        const char* name;
        const char* ext;
        std::optional<std::string> pixels;
        std::optional<std::string> colour;
        std::optional<std::int64_t> pages;
    };
    // scan.tif reports the size of one image, 64 × 48, not the 144 of the whole strip. The
    // pictures with a single image have no page count at all, not 1.
    const Case cases[] = {
        {"scan.tif", "tif", "64 \u00d7 48", "RGB", 3},
        {"plain.jpg", "jpg", "64 \u00d7 48", "RGB", std::nullopt},
        {"grey.png", "png", "64 \u00d7 48", "Gray", std::nullopt},
        // The extension does not decide: an unknown one is read as a picture.
        {"grey.png", "", "64 \u00d7 48", "Gray", std::nullopt},
        {"notes.txt", "txt", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileDetails d = read(c.name, c.ext);
        EXPECT_EQ(d.pixels, c.pixels);
        EXPECT_EQ(d.colour, c.colour);
        EXPECT_EQ(d.pages, c.pages);
        EXPECT_FALSE(d.duration);
    }

    // The model, then the embedded profile's own name.
    const auto profiled = read("profiled.jpg", "jpg").colour;
    ASSERT_TRUE(profiled);
    EXPECT_TRUE(profiled->starts_with("RGB \u00b7 ")) << *profiled;
    // Longer than the bare prefix means that a name follows. The name itself belongs to the
    // profile that vips embeds, so it isn't fixed here.
    EXPECT_GT(profiled->size(), std::string("RGB \u00b7 ").size());
}

TEST_F(FileDetailsTest, PhotoshopAndRawFilesGiveTheSizeTheirHeadersHold) {
    // A header alone is enough; no pixel of it is read.
    const FileDetails poster = read("poster.psd", "psd");
    EXPECT_EQ(poster.pixels, "2480 × 3508");
    EXPECT_EQ(poster.colour, "CMYK");
    EXPECT_FALSE(poster.pages);
    // The size LibRaw develops, not the 256 × 160 preview in the first directory.
    const FileDetails photo = read("photo.dng", "dng");
    EXPECT_EQ(photo.pixels, "1200 × 750");
    EXPECT_EQ(photo.colour, "RGB");
}

TEST_F(FileDetailsTest, SoundGivesTheDurationAndVideoItsStoredTrackSize) {
    if (!media) GTEST_SKIP() << "the ffmpeg command (with libmp3lame) is needed to make the clips";
    const FileDetails tone = read("tone.wav", "wav");
    ASSERT_TRUE(tone.duration);
    // Durations are compared with some room, as containers and codecs don't cut at exactly the
    // requested second.
    EXPECT_NEAR(*tone.duration, 2.0, 0.05);
    EXPECT_FALSE(tone.pixels);

    const FileDetails clip = read("clip.mp4", "mp4");
    ASSERT_TRUE(clip.duration);
    EXPECT_NEAR(*clip.duration, 1.0, 0.1);
    EXPECT_EQ(clip.pixels, "64 \u00d7 48");

    // A portrait clip reports the size it stores, not the turned one.
    EXPECT_EQ(read("portrait.mov", "mov").pixels, "64 \u00d7 48");

    // Cover art is no video track.
    const FileDetails song = read("song.mp3", "mp3");
    ASSERT_TRUE(song.duration);
    EXPECT_NEAR(*song.duration, 1.0, 0.15);
    EXPECT_FALSE(song.pixels);

    EXPECT_EQ(read("notes.txt", "mov"), createdOnly(platform::files::birthTime(path("notes.txt"))));
}

TEST_F(FileDetailsTest, EveryFileHasItsCreationDateAndAnOnlineOneNothingElse) {
    // Empty where the file system keeps no creation time; the comparisons below hold in that case
    // too.
    const auto born = platform::files::birthTime(path("one.pdf"));
    EXPECT_EQ(read("one.pdf", "pdf").created, born);
    // The same PDF that has a page and a size when local gives only its date here, so its content
    // was left alone.
    EXPECT_EQ(read("one.pdf", "pdf", false), createdOnly(born));
    // Without a file there isn't even a date, and the result equals a default FileDetails.
    EXPECT_EQ(read("missing.png", "png"), FileDetails{});
}

} // namespace
} // namespace quorvane::testing

namespace quorvane::testing {
namespace {

TEST_F(FileDetailsTest, LaterPdfPagesAreDrawnTurnedByTheirRotation) {
    // Page 3 is 612 × 792 turned a quarter: 1400 wide, 612 / 792 of it high, truncated.
    const auto page = InspectorModel::renderPDFPage(*reads, path("three.pdf"), 3, 1400);
    ASSERT_TRUE(page);
    // The quarter turn swaps the sides, so the page is 792 wide and 612 high. At a width of 1400
    // the height is 1400 × 612 / 792 = 1081.8, cut to 1081.
    EXPECT_EQ(page->width, 1400);
    EXPECT_EQ(page->height, 1081);
    // Pages are numbered from 1, so 3 is the last one of this file and 4 gives no picture.
    EXPECT_FALSE(InspectorModel::renderPDFPage(*reads, path("three.pdf"), 4, 1400)) << "past the last page";
    EXPECT_FALSE(InspectorModel::renderPDFPage(*reads, path("notes.txt"), 2, 1400));
}

} // namespace
} // namespace quorvane::testing
