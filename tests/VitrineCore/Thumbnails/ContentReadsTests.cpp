// The reads of a file's content in the render helper: each kind's answer on
// a small file made here, and answers that are damaged, of another kind or
// too long refused, whether decoded alone or sent by a misbehaving helper
// (tests/helpers/RenderTestHelper.cpp).
#include "VitrineCore/Thumbnails/ContentReads.h"

#include "Platform/ImageIO.h"
#include "Platform/Wire.h"
#include "VitrineCore/Thumbnails/RenderProcesses.h"
#include "tests/fixtures/DngBuilder.h"
#include "tests/fixtures/PdfBuilder.h"
#include "tests/fixtures/PsdBuilder.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace vitrine {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using testing_support::TempDir;

void write(const std::string& path, const Bytes& bytes) {
    testing_support::writeBytes(path, std::string(bytes.begin(), bytes.end()));
}

// A failed encoding gives an empty file rather than an error here, so it would show up as a
// refused read in the test that uses it.
Bytes picturePng(int w, int h) {
    return platform::encodePng(platform::Image::blank(w, h, false)).value_or(Bytes{});
}

class ContentReadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Three pages that differ in size, the second turned by 90 degrees, so a wrong page or a
        // forgotten rotation changes the result.
        testing_support::writeBytes(dir / "three.pdf",
                                    fixtures::pdfDocument({{595.5, 842.9, 0, ""}, {612, 792, 90, ""}, {300, 200, 0, ""}}));
        testing_support::writeBytes(dir / "notes.txt", "plain words");
        write(dir / "wide.png", picturePng(64, 48));
        write(dir / "header.psd", fixtures::psdHeader({}));
        fixtures::DngPhoto photo;
        photo.width = 1200;
        photo.height = 750;
        // The preview is much smaller than the photo but has the same shape, 1.6 to 1. An answer
        // taken from it would say 256 x 160 and be caught by the check for 1200 x 750.
        photo.preview = platform::encodeJpeg(platform::Image::blank(256, 160, false), 0.8).value_or(Bytes{});
        photo.previewWidth = 256;
        photo.previewHeight = 160;
        write(dir / "photo.dng", fixtures::buildDng(photo));
    }

    TempDir dir;
    // Declared before `reads`, which is built on it, and therefore destroyed after it.
    RenderProcesses processes{{.program = {}, .helpers = 1}};
    ContentReads reads{processes};
};

TEST_F(ContentReadsTest, PdfFactsAndPagesWithTheirCount) {
    const auto facts = reads.pdfFacts(dir / "three.pdf");
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->pages, 3);
    ASSERT_TRUE(facts->firstMediaBox);
    // The box comes back with its fractions, not rounded to whole points.
    EXPECT_DOUBLE_EQ(facts->firstMediaBox->first, 595.5);
    EXPECT_DOUBLE_EQ(facts->firstMediaBox->second, 842.9);
    EXPECT_FALSE(reads.pdfFacts(dir / "notes.txt"));

    // The preview window's page: rotation applied, the longer side as asked.
    const auto second = reads.pdfPage(dir / "three.pdf", 1, 400);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pages, 3);
    EXPECT_EQ(second->picture.width, 400);
    EXPECT_EQ(second->picture.height, 309); // 612 / 792 of 400, rounded
    EXPECT_FALSE(reads.pdfPage(dir / "three.pdf", 3, 400)) << "past the last page";
    EXPECT_FALSE(reads.pdfPage(dir / "notes.txt", 0, 400));

    // The inspector's page: sides truncated.
    const auto third = reads.pdfPageNumber(dir / "three.pdf", 3, 1400);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->width, 1400);
    EXPECT_EQ(third->height, 933);
}

TEST_F(ContentReadsTest, PicturesAndTheirProperties) {
    const auto png = reads.imageProperties(dir / "wide.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 64);
    EXPECT_EQ(png->height, 48);
    EXPECT_EQ(png->colorModel, "RGB");

    // A Photoshop header alone gives its size; a camera RAW the size it develops to.
    const auto psd = reads.imageProperties(dir / "header.psd");
    // The file has no pixel data at all, so the size can only come from the header.
    ASSERT_TRUE(psd);
    EXPECT_EQ(psd->width, 4000);
    EXPECT_EQ(psd->height, 3000);
    const auto dng = reads.imageProperties(dir / "photo.dng");
    ASSERT_TRUE(dng);
    EXPECT_EQ(dng->width, 1200);
    EXPECT_EQ(dng->height, 750);
    EXPECT_FALSE(reads.imageProperties(dir / "notes.txt"));

    // The limit applies to the longer side: 64 becomes 32, and 48 follows to 24.
    const auto picture = reads.picture(dir / "wide.png", 32);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 32);
    EXPECT_EQ(picture->height, 24);
    EXPECT_FALSE(reads.picture(dir / "notes.txt", 32));
    // A size of 0 is refused although the file itself can be read.
    EXPECT_FALSE(reads.picture(dir / "wide.png", 0));
}

TEST_F(ContentReadsTest, MediaInfoAndTheVideoProbeWithTheVersionItRead) {
    if (!testing_support::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg command makes the clips";
    const auto ffmpeg = [](std::vector<std::string> args) {
        // The common arguments go in front: only errors are printed, and -y overwrites without
        // asking, as a question would leave the test waiting.
        args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
        return testing_support::runQuietly(args);
    };
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48:r=25:d=1", "-c:v", "mpeg4", dir / "clip.mp4"}));
    // The stream is copied, not encoded again, so the frames stay 64 x 48 and only the file's
    // description says to turn them. That is what separates the stored size from the upright one
    // below.
    ASSERT_TRUE(ffmpeg({"-i", dir / "clip.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90", dir / "portrait.mov"}));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", dir / "tone.wav"}));

    // The details: the size as stored; sound has a length and no track.
    const auto stored = reads.mediaInfo(dir / "portrait.mov");
    ASSERT_TRUE(stored && stored->duration);
    EXPECT_NEAR(*stored->duration, 1.0, 0.1);
    EXPECT_EQ(stored->width, 64);
    EXPECT_EQ(stored->height, 48);
    const auto tone = reads.mediaInfo(dir / "tone.wav");
    ASSERT_TRUE(tone && tone->duration);
    EXPECT_NEAR(*tone->duration, 2.0, 0.05);
    // A width of 0 says there is no picture track; the read still succeeds because the length is
    // known.
    EXPECT_EQ(tone->width, 0);

    // The player's probe: turned upright, and the file it read.
    const auto probed = reads.video(dir / "portrait.mov");
    ASSERT_TRUE(probed);
    // A turn of 270 degrees swaps the sides, so 64 x 48 is reported as 48 x 64.
    EXPECT_EQ(probed->info.width, 48);
    EXPECT_EQ(probed->info.height, 64);
    EXPECT_EQ(probed->info.rotation, 270); // the display matrix turns it a quarter anticlockwise
    struct stat status {};
    // The file is not written after the probe, so a stamp made now must equal the one that came
    // with the answer.
    ASSERT_EQ(::stat((dir / "portrait.mov").c_str(), &status), 0);
    EXPECT_EQ(probed->file, ContentReads::Stamp::of(status));
    EXPECT_FALSE(reads.video(dir / "tone.wav")) << "no video track";
    EXPECT_FALSE(reads.video(dir / "notes.txt"));
}

// ---- Answers that are not what their kind sends

Bytes withTail(Bytes bytes, std::uint8_t extra = 0) {
    bytes.push_back(extra);
    return bytes;
}

// Needs at least one byte, since `pop_back` on an empty vector is undefined.
Bytes cut(Bytes bytes) {
    bytes.pop_back();
    return bytes;
}

TEST(ContentReadsWire, EveryFormRoundTripsAndRefusesWhatIsOutOfItsBounds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const platform::PdfFacts facts{3, std::pair(612.0, 792.0)};
    const platform::MediaInfo media{2.5, 640, 360};
    const ContentReads::Video video{{4.0, 360, 640, 90}, {1, 2, 3, 4, 5}};
    const platform::ImageProperties picture{64, 48, "CMYK", "Coated FOGRA39", 2};
    // Valid values must survive encoding and decoding unchanged; otherwise the refusals below
    // could come from a decoder that refuses everything.
    EXPECT_EQ(contentwire::pdfFacts(contentwire::encode(facts)), facts);
    EXPECT_EQ(contentwire::mediaInfo(contentwire::encode(media)), media);
    EXPECT_EQ(contentwire::video(contentwire::encode(video)), video);
    EXPECT_EQ(contentwire::imageProperties(contentwire::encode(picture)), picture);

    // A name for the failure message and a check that gives true when the bytes are refused. The
    // checks capture the test's locals by reference, so they may run only inside this test.
    struct Case {
        const char* what;
        std::function<bool()> refused;
    };
    const auto noFacts = [](const Bytes& b) { return !contentwire::pdfFacts(b); };
    const auto noMedia = [](const Bytes& b) { return !contentwire::mediaInfo(b); };
    const auto noVideo = [](const Bytes& b) { return !contentwire::video(b); };
    const auto noPicture = [](const Bytes& b) { return !contentwire::imageProperties(b); };
    // The file stamp is left at its defaults, so the cases vary only the video's own facts.
    const auto videoWith = [&](platform::VideoInfo info) { return contentwire::encode(ContentReads::Video{info, {}}); };
    // Size, and by default the image count, stay valid, so a refusal comes from the one value a
    // case changes.
    const auto pictureWith = [&](std::string model, std::string profile, int images = 1) {
        return contentwire::encode(platform::ImageProperties{64, 48, std::move(model), std::move(profile), images});
    };
    // The encoders write out-of-range values as they are, which lets these cases reach the
    // decoder's own checks: 1 << 21 is a side of 2097152, 45 is not a multiple of 90, and the
    // strings of 9 and 513 characters are over the length allowed.
    const Case cases[] = {
        {"empty", [&] { return noFacts({}) && noMedia({}) && noVideo({}) && noPicture({}); }},
        {"a byte left over", [&] { return noFacts(withTail(contentwire::encode(facts))); }},
        {"cut short", [&] { return noVideo(cut(contentwire::encode(video))); }},
        {"another kind's answer", [&] { return noMedia(contentwire::encode(facts)) && noFacts(contentwire::encode(media)); }},
        {"negative pages", [&] { return noFacts(contentwire::encode(platform::PdfFacts{-1, std::nullopt})); }},
        {"a box side of 0", [&] { return noFacts(contentwire::encode(platform::PdfFacts{1, std::pair(0.0, 792.0)})); }},
        {"a box side not a number", [&] { return noFacts(contentwire::encode(platform::PdfFacts{1, std::pair(nan, 1.0)})); }},
        {"a length not a number", [&] { return noMedia(contentwire::encode(platform::MediaInfo{nan, 1, 1})); }},
        {"a negative length", [&] { return noVideo(videoWith({-1, 10, 10, 0})); }},
        {"a track side past the bounds", [&] { return noMedia(contentwire::encode(platform::MediaInfo{1.0, 1 << 21, 1})); }},
        {"a turn that is no quarter", [&] { return noVideo(videoWith({1, 10, 10, 45})); }},
        {"an unknown colour model", [&] { return noPicture(pictureWith("XYZ", "")); }},
        {"a colour model too long", [&] { return noPicture(pictureWith(std::string(9, 'R'), "")); }},
        {"a profile name that is no UTF-8", [&] { return noPicture(pictureWith("RGB", "\xff\xfe")); }},
        {"a profile name too long", [&] { return noPicture(pictureWith("RGB", std::string(513, 'a'))); }},
        {"no image", [&] { return noPicture(pictureWith("RGB", "", 0)); }},
        {"a page with no picture after its count", [&] {
             // Written by hand, because this answer stops where the picture should begin: the
             // kind, a count of 3 and nothing more.
             platform::wire::Writer w;
             w.put(render::Kind::pdfPageCounted).put(std::int32_t{3});
             return !contentwire::page(w.take());
         }},
    };
    // EXPECT rather than ASSERT, so one accepted answer does not hide the cases after it.
    for (const Case& c : cases) EXPECT_TRUE(c.refused()) << c.what;
}

// ---- A helper that answers badly, hangs or is gone

class MisbehavingHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every file holds the same valid page and only the names differ. A refused read therefore
        // comes from how the helper answers, not from the content.
        const std::string page = fixtures::onePagePdf(400, 200, 0, "");
        for (const char* name : {"a.garbage.pdf", "a.flood.pdf", "a.hang.pdf", "fine.pdf"})
            testing_support::writeBytes(dir / name, page);
    }
    TempDir dir;
    RenderProcesses processes{{.program = QUORVANE_RENDER_TEST_HELPER, .helpers = 1}};
    ContentReads reads{processes};
};

TEST_F(MisbehavingHelperTest, AMalformedOrOversizedAnswerIsNoAnswer) {
    // Shows first that this helper can answer properly; without it, a helper that never started
    // would pass all the refusals below.
    ASSERT_TRUE(reads.pdfFacts(dir / "fine.pdf"));
    // All the reads go through the same handling of answers, so each is tried with both bad ones,
    // including those that do not fit a PDF.
    for (const char* name : {"a.garbage.pdf", "a.flood.pdf"}) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        EXPECT_FALSE(reads.pdfFacts(path));
        EXPECT_FALSE(reads.mediaInfo(path));
        EXPECT_FALSE(reads.video(path));
        EXPECT_FALSE(reads.imageProperties(path));
        EXPECT_FALSE(reads.pdfPage(path, 0, 200));
    }
    EXPECT_TRUE(reads.pdfFacts(dir / "fine.pdf")) << "the next read is answered";
}

TEST_F(MisbehavingHelperTest, AStopEndsAReadThatHangs) {
    std::stop_source stop;
    // Captures `stop` by reference. It is declared after `stop`, so it is destroyed first, and a
    // jthread joins when destroyed; the source is still there when the request is made.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(reads.imageProperties(dir / "a.hang.pdf", stop.get_token()));
    // The hanging read would also end at its time-out. Staying under half of that shows it was the
    // stop, asked for after 200 ms, that ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, ContentReads::factsTimeout / 2);
}

TEST(ContentReadsWithoutAHelper, EveryReadIsNothing) {
    TempDir dir;
    testing_support::writeBytes(dir / "one.pdf", fixtures::onePagePdf(400, 200, 0, ""));
    // The path lies in the fresh temporary folder, so no such program exists. Creating the
    // processes object still works, and the failure shows only as reads without an answer.
    RenderProcesses gone({.program = dir / "no-such-helper", .helpers = 1});
    const ContentReads reads(gone);
    EXPECT_FALSE(reads.pdfFacts(dir / "one.pdf"));
    EXPECT_FALSE(reads.pdfPage(dir / "one.pdf", 0, 100));
    EXPECT_FALSE(reads.picture(dir / "one.pdf", 100));
}

} // namespace
} // namespace vitrine
