/*
 * Drives the on-disk picture and video cache with a hand-moved clock and checks what it keeps,
 * what it refuses and what it deletes. Entries are stored under a numeric key, the fake clock is
 * advanced, and the result is observed both through the cache's own lookups and by looking at
 * files in the temporary folder. Two limits matter throughout: an age of 43200 seconds and a byte
 * cap. Apart from the timer test, the caches are built with a zero interval, so a test that wants
 * a sweep calls it or triggers it by storing a video.
 */
#include "VitrineCore/FullView.h"

#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace vitrine;
using namespace std::chrono_literals;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

namespace {

// Builds a gradient in premultiplied form: the colour bytes are already scaled by alpha. With
// alpha on, the left half gets a = 0 and so four zero bytes, while an opaque pixel at x 20, y 10
// becomes 20, 10, 127, 255. Sizes up to 256 keep x and y from wrapping in a byte.
platform::Image picture(int width, int height, bool alpha) {
    auto im = platform::Image::blank(width, height, alpha);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = im.row(y) + 4 * x;
            const std::uint8_t a = alpha && x < width / 2 ? 0 : 255;
            p[0] = static_cast<std::uint8_t>(x * a / 255);
            p[1] = static_cast<std::uint8_t>(y * a / 255);
            p[2] = static_cast<std::uint8_t>(a / 2);
            p[3] = a;
        }
    return im;
}

// Stamps a file with a time from the fake clock, in whole seconds. UTIME_OMIT leaves the access
// time as it was. A failed ASSERT returns from this helper but does not stop the calling test.
void setModified(const std::string& path, platform::Clock::WallTime t) {
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch());
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(since.count()), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The cache receives a pointer to the fixture's clock, so advancing the clock also ages what an
// existing cache has stored.
class FullViewCacheTest : public ::testing::Test {
protected:
    // No timer: the tests sweep when they mean to.
    FullViewCache cache(std::int64_t cap) { return FullViewCache(dir.path() + "/full", cap, {&clock, 0ms}); }

    TempDir dir;
    platform::FakeClock clock;
};

TEST_F(FullViewCacheTest, PictureLivesTwelveHoursThenTheReadDeletesIt) {
    auto c = cache(FullViewCache::defaultCapBytes);
    c.store(7, picture(64, 48, false));
    EXPECT_EQ(c.url(7), dir.path() + "/full/0000000000000007.img");
    // Twelve hours are 43200 seconds, so this is one second short and the picture must still be
    // served.
    clock.advance(43199s);
    ASSERT_TRUE(c.read(7));
    EXPECT_EQ(c.read(7)->width, 64);
    EXPECT_EQ(c.size(7), (FullViewCache::PixelSize{64, 48}));
    // At exactly 43200 seconds the entry has expired: the limit itself is already too old, and the
    // read removes the file.
    clock.advance(1s);
    EXPECT_FALSE(c.read(7));
    EXPECT_FALSE(exists(c.url(7)));
    EXPECT_FALSE(c.size(7));
}

TEST_F(FullViewCacheTest, AlphaIsKeptAsPngUnderTheSameName) {
    auto c = cache(FullViewCache::defaultCapBytes);
    c.store(1, picture(32, 32, true));
    c.store(2, picture(32, 32, false));
    // Both files end in .img, so the format has to be told from the leading bytes: the PNG
    // signature or the JPEG start marker.
    EXPECT_EQ(readBytes(c.url(1)).substr(0, 4), "\x89PNG");
    EXPECT_EQ(readBytes(c.url(2)).substr(0, 2), "\xFF\xD8");
    const auto back = c.read(1);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->hasAlpha);
    // The key's 16 digits are those of its unsigned value.
    EXPECT_EQ(c.url(-1), dir.path() + "/full/ffffffffffffffff.img");
}

TEST_F(FullViewCacheTest, VideoCopiesAtAndOverTheCap) {
    auto c = cache(1000);
    writeBytes(dir / "old.mp4", std::string(300, 'o'));
    c.storeVideo(1, dir / "old.mp4");
    ASSERT_TRUE(c.video(1, "mp4"));
    // Makes the first copy a second older than what follows, so the later trim has a definite
    // oldest file.
    clock.advance(1s);

    writeBytes(dir / "empty.mov", "");
    writeBytes(dir / "big.mov", std::string(1001, 'b'));
    // An empty source, one a byte over the cap and one that does not exist are each refused
    // without an exception, and no copy appears under key 2.
    for (const char* source : {"empty.mov", "big.mov", "missing.mov"}) {
        c.storeVideo(2, dir / source);
        EXPECT_FALSE(c.video(2, "mov")) << source;
    }

    // Exactly the cap is copied; the sweep after it drops the older copy.
    writeBytes(dir / "clip.MOV", std::string(1000, 'v'));
    // 300 bytes are held and 1000 arrive, 1300 against a cap of 1000. Dropping the older copy
    // leaves exactly 1000, which is allowed.
    c.storeVideo(3, dir / "clip.MOV");
    const auto found = c.video(3, "MOV");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, dir.path() + "/full/0000000000000003.mov");
    EXPECT_EQ(c.video(3, "mov"), found);
    EXPECT_EQ(readBytes(*found), std::string(1000, 'v'));
    EXPECT_FALSE(c.video(1, "mp4"));
    EXPECT_FALSE(exists(dir / "full/0000000000000001.mp4"));
}

TEST_F(FullViewCacheTest, OnlyPlainExtensionsNameAVideoCopy) {
    auto c = cache(FullViewCache::defaultCapBytes);
    // The last three fail on an underscore, on length (eleven letters) and on a letter outside
    // ASCII. Ten letters or digits are accepted below and come back in lower case.
    for (const char* ext : {"", "m/v", "..", "mp4 ", "a_b", "abcdefghijk", "\xC3\xA9"})
        EXPECT_FALSE(c.videoURL(5, ext)) << ext;
    EXPECT_EQ(c.videoURL(5, "ABCDEFGH10"), dir.path() + "/full/0000000000000005.abcdefgh10");

    writeBytes(dir / "clip.mp4~", "x");
    writeBytes(dir / "noext", "x");
    c.storeVideo(5, dir / "clip.mp4~");
    c.storeVideo(5, dir / "noext");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/full"));
}

TEST_F(FullViewCacheTest, SweepTrimsTheOldestToTheCap) {
    // Three copies of 1000 bytes are trimmed to the cap: 2000 leaves keys 2 and 3, 1000 leaves key
    // 3 alone.
    for (const std::int64_t cap : {2000, 1000}) {
        std::filesystem::remove_all(dir.path() + "/full");
        // One MiB is far above the 3000 bytes stored, so this cache does not trim them itself and
        // the sweep below starts with three files.
        auto loose = cache(1 << 20);
        writeBytes(dir / "v.mp4", std::string(1000, 'v'));
        for (std::int64_t key : {1, 2, 3}) {
            loose.storeVideo(key, dir / "v.mp4");
            clock.advance(1s);
        }
        cache(cap).sweep();
        EXPECT_FALSE(exists(*loose.videoURL(1, "mp4"))) << cap;
        EXPECT_EQ(exists(*loose.videoURL(2, "mp4")), cap == 2000) << cap;
        EXPECT_TRUE(exists(*loose.videoURL(3, "mp4"))) << cap;
    }
}

TEST_F(FullViewCacheTest, SweepDeletesExpiredFilesOfAnyName) {
    auto c = cache(FullViewCache::defaultCapBytes);
    c.store(1, picture(8, 8, false));
    writeBytes(dir / "full/left-over.tmp", "x");
    // Already exactly 43200 seconds old, while the picture will be 43199 seconds old at the first
    // sweep. One sweep therefore has to tell the two apart.
    setModified(dir / "full/left-over.tmp", clock.wallNow() - 43200s);
    clock.advance(43199s);
    c.sweep();
    EXPECT_TRUE(exists(c.url(1)));
    EXPECT_FALSE(exists(dir / "full/left-over.tmp"));
    clock.advance(1s);
    c.sweep();
    EXPECT_FALSE(exists(c.url(1)));
}

TEST_F(FullViewCacheTest, TimerSweepsAtOnceAndStopsWithTheCache) {
    std::filesystem::create_directories(dir / "full");
    const auto expired = [&](const std::string& name) {
        writeBytes(dir / ("full/" + name), "x");
        setModified(dir / ("full/" + name), clock.wallNow() - 50000s);
    };
    expired("a");
    {
        FullViewCache c(dir / "full", FullViewCache::defaultCapBytes, {&clock, 10ms});
        // The sweep runs on the cache's own thread, so the test polls until the file is gone. The
        // file is stamped 50000 seconds back, well past the limit.
        EXPECT_TRUE(testing_support::eventually([&] { return !exists(dir / "full/a"); }));
    }
    // The cache joined its timer on the way out: nothing sweeps any more.
    expired("b");
    EXPECT_TRUE(exists(dir / "full/b"));
}

TEST_F(FullViewCacheTest, DamagedOrMissingPicturesReadAsNothing) {
    auto c = cache(FullViewCache::defaultCapBytes);
    EXPECT_FALSE(c.read(9));
    EXPECT_FALSE(c.size(9));
    writeBytes(c.url(9), "not a picture");
    // Writing gave the file the real time. Stamping it with the fake clock's time rules out age,
    // so the unreadable content is what makes the read fail.
    setModified(c.url(9), clock.wallNow());
    EXPECT_FALSE(c.read(9));
    EXPECT_FALSE(c.size(9));
}

} // namespace
