/*
 * Makes small clips with the ffmpeg command once for the suite, then reads frames and stream
 * information back and tells by colour which moment and which corner of the picture came out. The
 * clips are shared, so tests that need damaged or altered files write them under other names.
 * Apart from plain frames, the tests cover scaling, rotation, stops, time-outs, caps, broken files
 * and files that point to other media. The tests at the end check the recognition of such pointing
 * files on bytes in memory and need no ffmpeg.
 */
#include "Platform/Video.h"

#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::Image;
using platform::VideoOptions;

namespace {

struct Rgb {
    int r, g, b;
};

// Pixels are stored as blue, green, red, alpha, so the bytes are turned round here. The caller has
// to keep x and y inside the image; nothing checks them.
Rgb at(const Image& im, int x, int y) {
    const std::uint8_t* p = im.row(y) + static_cast<std::size_t>(x) * 4;
    return {p[2], p[1], p[0]};
}

// Lossy coding and the conversion to YUV and back shift the colours a little. A margin of 60
// allows for that and can't confuse the three test colours, which differ from one another by 255
// in two channels.
bool near(Rgb got, Rgb want) {
    return std::abs(got.r - want.r) < 60 && std::abs(got.g - want.g) < 60 && std::abs(got.b - want.b) < 60;
}

constexpr Rgb red{255, 0, 0}, blue{0, 0, 255}, lime{0, 255, 0};

using testing_support::runQuietly;

// ffmpeg, quiet and overwriting, with the input's arguments and then the output's.
std::vector<std::string> ffmpeg(std::vector<std::string> input, const std::vector<std::string>& rest) {
    input.insert(input.begin(), {"ffmpeg", "-v", "error", "-y"});
    input.insert(input.end(), rest.begin(), rest.end());
    return input;
}

// Clips made once by the ffmpeg command: 320 x 240, two seconds at 25 frames,
// left half red and right half blue; from 1 s on a lime box in the top-left
// corner, so the frame time shows.
class VideoTest : public testing::Test {
protected:
    // A failure here leaves ready false, and SetUp then skips each test. Without ffmpeg the
    // function returns before dir is set.
    static void SetUpTestSuite() {
        if (!testing_support::haveFfmpeg()) return;
        dir = std::make_unique<testing_support::TempDir>();
        const std::vector<std::string> source{
            "-f", "lavfi", "-i", "color=c=red:s=320x240:r=25:d=2", "-vf",
            "drawbox=x=160:y=0:w=160:h=240:color=blue:t=fill,"
            "drawbox=x=0:y=0:w=80:h=60:color=lime:t=fill:enable='gte(t,1)'"};
        // Key frames every 0.4 s: 0.8 s is the last one before 1 s.
        const std::vector<std::string> h264{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10", "-sc_threshold", "0"};
        const auto with = [](std::vector<std::string> a, const std::string& out) {
            a.push_back(out);
            return a;
        };
        // The chain stops at the first failure. Order matters for rotated.mp4, which is copied
        // from clip.mp4 without encoding it again.
        ready = runQuietly(ffmpeg(source, with(h264, path("clip.mp4")))) &&
                runQuietly(ffmpeg(source, {"-c:v", "mpeg4", "-q:v", "3", "-g", "10", path("clip.avi")})) &&
                runQuietly(ffmpeg(source, {"-c:v", "libvpx", "-b:v", "1M", "-g", "10", path("clip.webm")})) &&
                runQuietly(ffmpeg(source, with(h264, path("clip.ts")))) &&
                runQuietly(ffmpeg({"-i", path("clip.mp4")}, {"-c", "copy", "-metadata:s:v:0", "rotate=90", path("rotated.mp4")})) &&
                runQuietly(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48:r=25:d=0.4"},
                                  {"-c:v", "libx264", "-pix_fmt", "yuv420p", path("short.mp4")}));
    }
    static void TearDownTestSuite() { dir.reset(); }

    void SetUp() override {
        if (!ready) GTEST_SKIP() << "the ffmpeg command (with libx264 and libvpx) is needed to make the clips";
    }

    // Dereferences dir, which stays null without ffmpeg; SetUp skips before a test body can get
    // here in that case.
    static std::string path(const std::string& name) { return *dir / name; }

    static inline std::unique_ptr<testing_support::TempDir> dir;
    static inline bool ready = false;
};

// No tolerance means the frame at the wanted time itself and not an earlier key frame, so the lime
// box has to show.
VideoOptions exact() {
    VideoOptions options;
    options.toleranceBefore = 0;
    return options;
}

TEST_F(VideoTest, FrameAtTheFrameTimeInEveryContainer) {
    // MPEG-TS states no size in a header: its streams are analysed first.
    for (const char* name : {"clip.mp4", "clip.avi", "clip.webm", "clip.ts"}) {
        SCOPED_TRACE(name);
        const auto frame = platform::videoFrame(path(name), exact());
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->width, 320);
        EXPECT_EQ(frame->height, 240);
        EXPECT_FALSE(frame->hasAlpha);
        // The three points lie in the 80 x 60 box, in the red half below it and in the blue half.
        EXPECT_TRUE(near(at(*frame, 20, 20), lime));
        EXPECT_TRUE(near(at(*frame, 40, 200), red));
        EXPECT_TRUE(near(at(*frame, 280, 120), blue));
        EXPECT_EQ(at(*frame, 0, 0).r, frame->row(0)[2]);
        // Alpha is filled with 255 even though the image says that it has none.
        EXPECT_EQ(frame->row(0)[3], 255);

        VideoOptions first;
        // At time 0 the box is not there yet, so red in the same corner shows that the time asked
        // for was used.
        first.frameTime = 0;
        const auto start = platform::videoFrame(path(name), first);
        ASSERT_TRUE(start.has_value());
        EXPECT_TRUE(near(at(*start, 20, 20), red));
    }
}

TEST_F(VideoTest, AnyEarlierFrameByDefaultTakesTheKeyFrameBeforeTheTime) {
    // Key frames fall on 0, 0.4, 0.8 and 1.2 s. The clip is encoded with scene detection off, or
    // the sudden box could bring a key frame of its own at 1 s and this check would see lime.
    const auto frame = platform::videoFrame(path("clip.mp4"));
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(near(at(*frame, 20, 20), red)); // 0.8 s, before the box
    VideoOptions late = exact();
    // Half a frame's duration: for 1 s nothing before 0.98 s will do, which rules out both the key
    // frame at 0.8 s and the frame at 0.96 s.
    late.toleranceBefore = 0.02; // frames come every 0.04 s
    const auto near1s = platform::videoFrame(path("clip.mp4"), late);
    ASSERT_TRUE(near1s.has_value());
    EXPECT_TRUE(near(at(*near1s, 20, 20), lime));
}

TEST_F(VideoTest, ScaledToTheLongSideAndNeverEnlarged) {
    VideoOptions options;
    // 320 x 240 becomes 160 x 120. The stride is then 640 bytes, four for each pixel and no
    // padding at the end of a row.
    options.maxPixelSize = 160;
    const auto small = platform::videoFrame(path("clip.mp4"), options);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->width, 160);
    EXPECT_EQ(small->height, 120);
    EXPECT_EQ(small->stride, 160u * 4);

    options.maxPixelSize = 4096;
    const auto kept = platform::videoFrame(path("clip.mp4"), options);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->width, 320);
}

TEST_F(VideoTest, InfoGivesDurationAndTrackSize) {
    const auto info = platform::readVideoInfo(path("clip.mp4"));
    ASSERT_TRUE(info.has_value());
    // The clip has 50 frames of 0.04 s, but a container may state a slightly different length,
    // hence the margin.
    EXPECT_NEAR(info->duration, 2.0, 0.1);
    EXPECT_EQ(info->width, 320);
    EXPECT_EQ(info->height, 240);
    EXPECT_EQ(info->rotation, 0);
}

TEST_F(VideoTest, DisplayRotationIsApplied) {
    // The display matrix this writes turns the picture a quarter anticlockwise:
    // the stored left (red) half ends up at the bottom.
    const auto info = platform::readVideoInfo(path("rotated.mp4"));
    ASSERT_TRUE(info.has_value());
    // Width and height are those of the turned picture, not of the stored 320 x 240. The rotation
    // counts clockwise, so a quarter turn anticlockwise is 270.
    EXPECT_EQ(info->width, 240);
    EXPECT_EQ(info->height, 320);
    EXPECT_EQ(info->rotation, 270);

    const auto frame = platform::videoFrame(path("rotated.mp4"), exact());
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(frame->width, 240);
    ASSERT_EQ(frame->height, 320);
    // A stored point (x, y) lands on (y, 319 - x): the box's (19, 20) goes to (20, 300), and the
    // blue right half goes to the top.
    EXPECT_TRUE(near(at(*frame, 120, 20), blue));
    EXPECT_TRUE(near(at(*frame, 120, 300), red));
    EXPECT_TRUE(near(at(*frame, 20, 300), lime)); // the top-left corner went to the bottom left
}

TEST_F(VideoTest, ClipShorterThanTheFrameTimeGivesItsLastFrame) {
    // The clip has ten frames, the last at 0.36 s, so there is none at the default time.
    const auto frame = platform::videoFrame(path("short.mp4"));
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width, 64);
    EXPECT_TRUE(near(at(*frame, 32, 24), red));
}

TEST_F(VideoTest, StoppedOrTimedOutGivesNothing) {
    std::stop_source stop;
    // The stop is requested before the calls, so both have to notice it without waiting for a
    // change.
    stop.request_stop();
    EXPECT_FALSE(platform::videoFrame(path("clip.mp4"), {}, stop.get_token()).has_value());
    EXPECT_FALSE(platform::readVideoInfo(path("clip.mp4"), std::chrono::milliseconds(15000), stop.get_token()));
    VideoOptions instant;
    // Zero is a deadline that has already passed, not a way to wait without limit.
    instant.timeout = std::chrono::milliseconds(0);
    EXPECT_FALSE(platform::videoFrame(path("clip.mp4"), instant).has_value());
}

TEST_F(VideoTest, CapsRefuseBeforeDecoding) {
    VideoOptions options;
    // One less than the 76800 pixels of the frame, so the smallest possible excess is refused.
    options.pixelCap = 320 * 240 - 1;
    EXPECT_FALSE(platform::videoFrame(path("clip.mp4"), options).has_value());
    // Put back to the default so that the memory cap alone can cause the next refusal.
    options.pixelCap = platform::defaultVideoPixelCap;
    // 76800 bytes; a single 320 x 240 frame in yuv420p takes 115200.
    options.memoryCap = 320 * 240; // less than the frames a decoder holds
    EXPECT_FALSE(platform::videoFrame(path("clip.mp4"), options).has_value());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(VideoTest, AHeaderClaimingAHugeFrameIsRefused) {
    // The sample entry's width and height follow 24 bytes after its type.
    std::string bytes = testing_support::readBytes(path("clip.mp4"));
    // The search starts at the sample table's stsd. Should that be missing, the inner search gives
    // npos, the outer one then finds nothing either, and the assertion below stops the test.
    const std::size_t entry = bytes.find("avc1", bytes.find("stsd")); // not the brand in ftyp
    ASSERT_NE(entry, std::string::npos);
    // Skips the four letters of the type and those 24 bytes. Width and height are 16 bits each, so
    // both become 65535, over four thousand million pixels. Four bytes replace four, so the
    // offsets in the rest of the file still hold.
    bytes.replace(entry + 4 + 24, 4, "\xff\xff\xff\xff");
    writeFile(path("huge.mp4"), bytes);
    EXPECT_FALSE(platform::videoFrame(path("huge.mp4")).has_value());
    EXPECT_FALSE(platform::readVideoInfo(path("huge.mp4")).has_value());
}

TEST_F(VideoTest, FilesThatNameOtherFilesAreRefused) {
    // The lists name a clip that exists and plays. If one were followed, a frame would come back
    // and the test would fail; a missing target would give nothing either way and so prove
    // nothing.
    const std::string clip = path("clip.mp4");
    const std::string concat = "ffconcat version 1.0\nfile '" + clip + "'\n";
    const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + clip + "\n#EXT-X-ENDLIST\n";
    const std::string subfile = "file '" + clip + "'\n";
    for (const auto& [name, text] : {std::pair{"concat.mp4", concat}, std::pair{"list.mp4", playlist},
                                     std::pair{"list.m3u8", playlist}, std::pair{"list.ffconcat", subfile}}) {
        SCOPED_TRACE(name);
        writeFile(path(name), text);
        EXPECT_FALSE(platform::videoFrame(path(name)).has_value());
        EXPECT_FALSE(platform::readVideoInfo(path(name)).has_value());
    }
    // An image sequence pattern is a name, not a file.
    EXPECT_FALSE(platform::videoFrame(*dir / "frame-%03d.png").has_value());
    EXPECT_FALSE(platform::videoFrame(dir->path()).has_value());
    EXPECT_FALSE(platform::videoFrame(*dir / "missing.mp4").has_value());
}

TEST_F(VideoTest, DamagedFilesGiveNothingAndNeverCrash) {
    const std::string whole = testing_support::readBytes(path("clip.mp4"));
    // Keeps the lengths below distinct: half the file has to be well over 100 bytes.
    ASSERT_GT(whole.size(), 2000u);
    // ffmpeg writes the index at the end: cut short, the file has none or half of one.
    const std::size_t index = whole.find("moov");
    // Otherwise npos + 64 would wrap round to 63, and the last length would no longer reach into
    // the index.
    ASSERT_NE(index, std::string::npos);
    // From an empty file, by way of a bare box header of 8 bytes, to one that ends 64 bytes into
    // the index.
    for (std::size_t keep : {std::size_t{0}, std::size_t{8}, std::size_t{100}, whole.size() / 2, index + 64}) {
        SCOPED_TRACE(keep);
        writeFile(path("cut.mp4"), whole.substr(0, keep));
        EXPECT_FALSE(platform::videoFrame(path("cut.mp4")).has_value());
    }
    // Bytes overwritten anywhere: a picture or none, within the time-out.
    std::mt19937 random(7);
    for (const char* name : {"clip.mp4", "clip.avi", "clip.webm"}) {
        const std::string original = testing_support::readBytes(path(name));
        for (int round = 0; round < 12; ++round) {
            // A fresh copy for each round, so that damage does not pile up from one to the next.
            std::string bytes = original;
            for (int i = 0; i < 24; ++i) bytes[random() % bytes.size()] = static_cast<char>(random());
            // The name has no extension, so it gives no hint of the container.
            writeFile(path("damaged"), bytes);
            VideoOptions options;
            options.timeout = std::chrono::milliseconds(5000);
            const auto started = std::chrono::steady_clock::now();
            const auto frame = platform::videoFrame(path("damaged"), options);
            // Allows one second beyond the time-out for stopping and cleaning up.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(6000));
            if (frame) {
                EXPECT_GT(frame->width, 0);
                // Damage may change the stated size of the picture, so the buffer has to agree
                // with whatever size came out: readers step through it by stride and height.
                EXPECT_EQ(frame->pixels.size(), frame->stride * static_cast<std::size_t>(frame->height));
            }
            // The result does not matter here, just that the call comes back.
            platform::readVideoInfo(path("damaged"));
        }
    }
}

} // namespace

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// What a player probing with every demuxer would take for a description of
// media elsewhere, against the heads of the containers it plays.
TEST(NamesOtherMedia, PlaylistsAndManifestsAndPlainTextButNoContainer) {
    using Bytes = std::vector<std::uint8_t>;
    // The first byte is already NUL, so there is no leading text at all. The case with a playlist
    // appended further on builds on this.
    const Bytes mp4{0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'};
    // An EBML header of one-byte sizes: no NUL byte in its first fields.
    const Bytes webm{0x1A, 0x45, 0xDF, 0xA3, 0x9F, 0x42, 0x86, 0x81, 0x01, 0x42, 0xF7, 0x81, 0x01,
                     0x42, 0xF2, 0x81, 0x04, 0x42, 0xF3, 0x81, 0x08, 0x42, 0x82, 0x84, 'w', 'e', 'b', 'm'};
    // The playlist comes before the first NUL, so the binary tail must not make the whole pass for
    // a container.
    Bytes hlsThenBinary = bytesOf("#EXTM3U\n#EXTINF:1,\nother.mp4\n");
    hlsThenBinary.insert(hlsThenBinary.end(), {0, 0, 1, 0xBA}); // an MPEG pack after it
    Bytes bomHls{0xEF, 0xBB, 0xBF};
    const Bytes hls = bytesOf("#EXTM3U\n");
    bomHls.insert(bomHls.end(), hls.begin(), hls.end());
    Bytes mp4ThenText = mp4;
    const Bytes later = bytesOf("\n#EXTM3U\nc=IN IP4 10.0.0.1\n");
    mp4ThenText.insert(mp4ThenText.end(), later.begin(), later.end()); // past the first NUL: no demuxer looks

    struct Case {
        const char* what;
        Bytes head;
        bool refused;
    };
    // The WebM head passes without a NUL, so the absence of one can't be the sole sign of text.
    // Plain words and an empty head are refused although they name no other media: what is not
    // recognised as a container's start does not get through.
    const Case cases[] = {
        {"mp4", mp4, false},
        {"webm", webm, false},
        {"text after the first NUL", mp4ThenText, false},
        {"HLS", bytesOf("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nsegment.mp4\n#EXT-X-ENDLIST\n"), true},
        {"HLS before binary", hlsThenBinary, true},
        {"HLS after a byte-order mark", bomHls, true},
        {"ffconcat", bytesOf("ffconcat version 1.0\nfile 'a.mp4'\n"), true},
        {"SDP", bytesOf("v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 10.0.0.1\nm=video 5004 RTP/AVP 96\n"), true},
        {"DASH", bytesOf("<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\">"), true},
        {"plain text", bytesOf("just a few words, named like a video"), true},
        {"empty", {}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::namesOtherMedia(c.head), c.refused) << c.what;
}

} // namespace
