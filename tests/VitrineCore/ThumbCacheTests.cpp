/*
 * Tests a thumbnail cache that keeps pictures as files in sharded folders and one entry per key,
 * written in batches to the library database's `thumb` table. The fixture gives each test its own
 * temporary folder, library and fake clock, and `open` builds a cache whose flush timer is an hour
 * away, so rows reach the table only by an explicit flush or by the destructor unless a test
 * shortens the interval. The tests then hold three views against each other: what the cache
 * answers from its entries, which files lie on disk, and what `row` reads from the table past the
 * cache. Time moves only when a test advances the clock, which makes last-use times and eviction
 * order exact.
 */
#include "VitrineCore/ThumbCache.h"

#include "EmbeddedFixtures.h"
#include "Platform/ImageIO.h"
#include "Platform/Sql.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Model.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

using namespace vitrine;
using Entry = ThumbCache::Entry;

namespace {

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Starting at 0 keeps `substr` from throwing on a file shorter than `n`, so an empty file fails
// the comparison instead of ending the test.
std::string head(const std::string& path, std::size_t n) { return testing_support::readBytes(path).substr(0, n); }

class ThumbCacheTest : public ::testing::Test {
protected:
    // The order of these members matters: `library` and `dir` are built from `tmp`, and since
    // members are destroyed in reverse, the temporary folder goes after the library that lives in
    // it.
    testing_support::TempDir tmp;
    Library library{tmp / "support"};
    platform::FakeClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
    std::string dir = tmp / "thumbs";

    // No timer flushes during a test unless it asks for them.
    std::unique_ptr<ThumbCache> open(std::int64_t cap = ThumbCache::defaultCapBytes,
                                     std::chrono::milliseconds interval = std::chrono::hours(1)) {
        // The cache gets a pointer to the fixture's clock, so it must be destroyed before the
        // fixture is; a local `unique_ptr` in the test body sees to that.
        return std::make_unique<ThumbCache>(library, dir, cap, ThumbCache::Options{interval, &clock});
    }
    // Whole seconds in 32 bits, the form in which an entry keeps its last use, so the two can be
    // compared for equality.
    std::int32_t now() const {
        return static_cast<std::int32_t>(
            std::chrono::duration_cast<std::chrono::seconds>(clock.wallNow().time_since_epoch()).count());
    }
    // Goes to the table directly, so it shows only what has been flushed; a key the cache knows
    // but has not yet written gives nullopt. The SELECT lists its columns in the order of Entry's
    // fields, and the two have to change together.
    std::optional<Entry> row(std::int64_t key) {
        return library.db().read([&](platform::sql::Connection& c) -> std::optional<Entry> {
            auto st = c.prepare("SELECT bytes, used, status, colors, flags, aspect FROM thumb WHERE key = ?");
            st.bind(key);
            if (!st.step()) return std::nullopt;
            const auto r = st.row();
            return Entry{static_cast<std::int32_t>(r.int64(0)), static_cast<std::int32_t>(r.int64(1)),
                         static_cast<std::uint8_t>(r.int64(2)), static_cast<std::uint16_t>(r.int64(3)),
                         static_cast<std::uint8_t>(r.int64(4)), static_cast<std::uint16_t>(r.int64(5))};
        });
    }
    void addFile(const std::string& path, std::int64_t mtime, std::int64_t size) {
        library.db().write([&](platform::sql::Connection& c) {
            // Files refer to root 1. OR IGNORE lets every call try to create it, the second and
            // later ones leaving the existing row as it is.
            c.run("INSERT OR IGNORE INTO root(id, path, label, kind) VALUES (1, '/r', 'r', 'custom')");
            // Size is bound before mtime, following the column list, although the function takes
            // mtime first.
            c.run("INSERT INTO file(root_id, path, kind, size, mtime, flags) VALUES (1, ?, 0, ?, ?, 0)", path, size, mtime);
        });
    }
};

// The usual picture of these tests: no alpha, so it is stored as JPEG, and its aspect code is 64 *
// 1000 / 48 = 1333.
const platform::Image opaque = fixtures::gradient(64, 48, false);

} // namespace

TEST(ThumbCacheNames, ShardsChargesAndAspects) {
    // The folder is the key's lowest byte in hex and the name is the whole key in 16 digits: 171
    // is 0xab and goes to "ab", while 256 is 0x100 and goes to "00".
    EXPECT_EQ(ThumbCache::fileName(171), "ab/00000000000000ab.jpg");
    EXPECT_EQ(ThumbCache::fileName(256), "00/0000000000000100.jpg");
    EXPECT_EQ(ThumbCache::fileName(0x7fffffffffffffff), "ff/7fffffffffffffff.jpg");
    // Lengths are charged in whole blocks of 4096 bytes, rounded up: 4097 bytes cost two blocks,
    // and an empty file costs nothing.
    const std::pair<std::size_t, std::int32_t> charges[] = {{1, 4096}, {4096, 4096}, {4097, 8192}, {0, 0}};
    for (const auto& [length, charged] : charges) EXPECT_EQ(ThumbCache::chargedBytes(length), charged) << length;
    // The code is width * 1000 / height, truncated and held between 125 and 8000: 1920 x 1080
    // gives 1777, 2000 x 10 would give 200000 and is cut to 8000, 10 x 2000 would give 5 and is
    // raised to 125. A side of zero or less gives 0, the value that stands for no known aspect.
    const std::tuple<int, int, int> aspects[] = {{1920, 1080, 1777}, {100, 100, 1000}, {2000, 10, 8000},
                                                 {10, 2000, 125},    {0, 5, 0},         {5, -1, 0}};
    for (const auto& [w, h, code] : aspects) EXPECT_EQ(ThumbCache::aspectCode(w, h), code) << w << "x" << h;
    EXPECT_TRUE(ThumbCache::defaultDirectory().ends_with("/co.vorlk.vitrine/thumbs"));
}

TEST(ThumbCacheNames, TransparencyFromAlphaSample) {
    EXPECT_FALSE(hasTransparency(opaque));
    EXPECT_TRUE(hasTransparency(fixtures::gradient(40, 40, true)));
    auto almost = platform::Image::blank(64, 64, true);
    // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
    for (std::size_t i = 3; i < almost.pixels.size(); i += 4) almost.pixels[i] = 252;
    EXPECT_FALSE(hasTransparency(almost)); // 250 or more everywhere counts as opaque
    almost.pixels[3 + 4 * (64 * 32 + 32)] = 0;
    // The hole covers x and y from 30 to 33, so 16 of the 4096 pixels are enough to make the
    // picture count as transparent.
    for (int y = 30; y < 34; ++y)
        for (int x = 30; x < 34; ++x) almost.row(y)[x * 4 + 3] = 0;
    EXPECT_TRUE(hasTransparency(almost));
}

TEST_F(ThumbCacheTest, StoresJpegOrPngUnderJpgNameAndReadsBack) {
    auto cache = open();
    // Steps of 51 try the shards 00, 33, 66, 99, cc and ff, both ends included. They must exist as
    // soon as the cache is open, before anything is stored.
    for (int i = 0; i < 256; i += 51) {
        char shard[3];
        std::snprintf(shard, sizeof shard, "%02x", i);
        EXPECT_TRUE(std::filesystem::is_directory(dir + "/" + shard));
    }
    cache->store(171, opaque, 0.7, 0x8001, 1);
    cache->store(172, fixtures::gradient(30, 60, true), 0.7, 0, 0);
    // The name ends in .jpg whatever the content, so only the leading bytes tell the formats
    // apart. The picture with alpha has to be a PNG, because JPEG would lose its transparency.
    EXPECT_EQ(head(cache->url(171), 2), "\xFF\xD8");
    EXPECT_EQ(head(cache->url(172), 4), "\x89PNG");
    EXPECT_EQ(cache->url(171), dir + "/ab/00000000000000ab.jpg");

    const auto e = cache->entry(171);
    ASSERT_TRUE(e);
    // The entry holds the charged size, not the file's length, and the store itself counts as a
    // use at the current time.
    EXPECT_EQ(*e, (Entry{ThumbCache::chargedBytes(std::filesystem::file_size(cache->url(171))), now(), ThumbCache::ok,
                         0x8001, 1, 1333}));
    EXPECT_EQ(cache->totalBytes(), e->bytes + cache->entry(172)->bytes);
    EXPECT_EQ(cache->aspectSnapshot(), (std::unordered_map<std::int64_t, std::uint16_t>{{171, 1333}, {172, 500}}));
    // Key 172 was stored with colours 0 and is left out here, though it appears among the aspects:
    // a value of 0 means there is nothing to report.
    EXPECT_EQ(cache->colorSnapshot(), (std::unordered_map<std::int64_t, std::uint16_t>{{171, 0x8001}}));

    // Without this step a use recorded by `read` would carry the same time as the store, and the
    // checks on `at` below would prove nothing.
    clock.advance(std::chrono::seconds(30));
    const auto back = cache->read(172);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 30);
    EXPECT_TRUE(back->hasAlpha);
    EXPECT_EQ(cache->status(172), (ThumbCache::Status{ThumbCache::ok, now()}));
    ASSERT_TRUE(cache->peek(171));
    EXPECT_EQ(cache->status(171)->at, now() - 30); // peek records nothing
    EXPECT_EQ(cache->count(), 2u);
}

TEST_F(ThumbCacheTest, StatusTransitions) {
    auto cache = open();
    const auto stored = [&](std::int64_t k) { cache->store(k, opaque, 0.7, 0, 0); };
    // The entry still says ok after the unlink. Only the failed read finds the file gone, and it
    // turns the entry to evicted with 0 bytes.
    const auto lose = [&](std::int64_t k) { // picture deleted from outside, noticed by a read
        ::unlink(cache->url(k).c_str());
        EXPECT_FALSE(cache->read(k));
    };

    // A failure for an unknown key creates an entry, so the key is remembered as having no
    // picture.
    cache->markNone(1);
    EXPECT_EQ(cache->entry(1), (Entry{0, now(), ThumbCache::none, 0, 0, 0}));
    stored(1);
    EXPECT_EQ(cache->status(1)->status, ThumbCache::ok);
    stored(1); // re-render
    EXPECT_EQ(cache->status(1)->status, ThumbCache::ok);
    lose(1);
    EXPECT_EQ(cache->entry(1)->status, ThumbCache::evicted);
    EXPECT_EQ(cache->entry(1)->bytes, 0);
    EXPECT_FALSE(cache->read(1)); // again: nothing changes
    EXPECT_EQ(cache->entry(1)->status, ThumbCache::evicted);
    // Evicted wins over none: a failed render does not erase the knowledge that this key once had
    // a picture. Only a new store brings it back to ok.
    cache->markNone(1);
    EXPECT_EQ(cache->entry(1)->status, ThumbCache::evicted);
    stored(1);
    EXPECT_EQ(cache->entry(1)->status, ThumbCache::ok);

    // A failed re-render of a present picture deletes its file: no bytes on
    // disk that the cap does not count.
    cache->markNone(1);
    EXPECT_EQ(cache->entry(1)->status, ThumbCache::none);
    EXPECT_FALSE(exists(cache->url(1)));
    EXPECT_EQ(cache->totalBytes(), 0);
    cache->markNone(1);
    EXPECT_EQ(cache->entry(1)->status, ThumbCache::none);

    // The setters change existing entries only. An unknown key gets none, its colours read as 0,
    // and the count stays at the single key 1.
    cache->setColors(99, 5);
    cache->setFlags(99, 5);
    EXPECT_FALSE(cache->status(99));
    EXPECT_EQ(cache->colors(99), 0);
    EXPECT_EQ(cache->count(), 1u);
}

TEST_F(ThumbCacheTest, FlagsMergeOnlyOverEvicted) {
    auto cache = open();
    // The three keys take different roads to the second store: 1 is evicted by then, 2 still ok
    // and 3 marked none. All start with every flag bit set, so any bit that is kept or lost shows.
    for (const std::int64_t k : {1, 2, 3}) {
        cache->store(k, opaque, 0.7, 0, 0xFF);
        EXPECT_EQ(cache->flags(k), 0xFF);
    }
    ::unlink(cache->url(1).c_str());
    cache->read(1); // now evicted, flags kept
    ASSERT_EQ(cache->entry(1)->status, ThumbCache::evicted);
    EXPECT_EQ(cache->flags(1), 0xFF);
    cache->markNone(3);

    for (const std::int64_t k : {1, 2, 3}) cache->store(k, opaque, 0.7, 0, 0);
    // 0xFF masked with 0xE3 loses the bits 4, 8 and 16; the new flags, 0 here, add nothing. Over
    // an ok or none entry the new flags replace the old ones entirely, as keys 2 and 3 show.
    EXPECT_EQ(cache->flags(1), 0xE3); // classification bits kept, nsfw-model bits dropped
    EXPECT_EQ(cache->flags(2), 0);
    EXPECT_EQ(cache->flags(3), 0);

    cache->setFlags(2, 1 | 32);
    cache->setFlags(3, 64);
    // Key 1 appears in both answers because 0xE3 contains 64 as well as 32; key 2 holds 33 and key
    // 3 holds 64.
    EXPECT_EQ(cache->flagged(64), (std::unordered_set<std::int64_t>{1, 3}));
    EXPECT_EQ(cache->flagged(32), (std::unordered_set<std::int64_t>{1, 2}));
}

TEST_F(ThumbCacheTest, EvictsOldestUseDownToNinetyPercent) {
    // The arithmetic below counts in blocks, so it holds only while the encoded picture fits into
    // one. If the fixture or encoder changes, this stops the test before misleading totals appear.
    ASSERT_LE(platform::encodeJpeg(opaque, 0.7)->size(), 4096u); // every picture here is charged one block
    auto cache = open(10 * 4096);
    for (std::int64_t k = 1; k <= 10; ++k) {
        cache->store(k, opaque, 0.7, 0, 0);
        ASSERT_EQ(cache->entry(k)->bytes, 4096);
        // Ten seconds between stores give each key its own last-use time, so the order of eviction
        // has no ties.
        clock.advance(std::chrono::seconds(10));
    }
    EXPECT_EQ(cache->totalBytes(), 10 * 4096); // exactly at the cap: nothing goes
    EXPECT_EQ(cache->evictions(), 0);

    cache->read(1); // 1 is now the most recent use; 2 and 3 the oldest
    clock.advance(std::chrono::seconds(10));
    cache->store(11, opaque, 0.7, 0, 0);
    // The eleventh block makes 45056 bytes against a cap of 40960. Eviction does not stop at the
    // cap but goes on to 36864, nine blocks, which takes two pictures.
    EXPECT_EQ(cache->totalBytes(), 9 * 4096); // 11 blocks down to at most 90 % of 10
    EXPECT_EQ(cache->evictions(), 2);
    for (const std::int64_t k : {2, 3}) {
        // An evicted key loses its file but keeps its entry.
        EXPECT_EQ(cache->entry(k)->status, ThumbCache::evicted) << k;
        EXPECT_FALSE(exists(cache->url(k))) << k;
    }
    for (const std::int64_t k : {1, 4, 11}) EXPECT_EQ(cache->entry(k)->status, ThumbCache::ok) << k;
}

TEST_F(ThumbCacheTest, RowsSurviveReopeningAndTheDestructorFlushes) {
    {
        auto cache = open();
        cache->store(5, opaque, 0.7, 0x8003, 33);
        cache->markNone(6);
        EXPECT_TRUE(cache->flush());
        EXPECT_TRUE(row(5));
        // Key 5 is already in the table, so this is a change to a written row, while key 7 is new.
        // Both are pending when the scope ends, and the destructor has to write both kinds.
        cache->setColors(5, 0x8007);
        cache->store(7, opaque, 0.7, 0, 0);
    } // pending changes written on the way out
    auto cache = open();
    EXPECT_EQ(cache->count(), 3u);
    EXPECT_EQ(cache->colors(5), 0x8007);
    EXPECT_EQ(cache->entry(6), row(6));
    EXPECT_EQ(cache->entry(7)->status, ThumbCache::ok);
    // The total is rebuilt from the loaded rows; key 6 has no picture and adds nothing.
    EXPECT_EQ(cache->totalBytes(), cache->entry(5)->bytes + cache->entry(7)->bytes);
}

TEST_F(ThumbCacheTest, FailedFlushIsRetried) {
    auto cache = open();
    cache->store(1, opaque, 0.7, 0, 0);
    // The trigger makes the database refuse any insert into `thumb`, which fails the flush without
    // touching the cache itself.
    library.db().write([](platform::sql::Connection& c) {
        c.execute("CREATE TRIGGER refuse BEFORE INSERT ON thumb BEGIN SELECT RAISE(ABORT, 'injected'); END");
    });
    EXPECT_FALSE(cache->flush());
    EXPECT_FALSE(row(1));
    cache->setColors(1, 0x8010); // changed again while waiting
    cache->markNone(2);
    library.db().write([](platform::sql::Connection& c) { c.execute("DROP TRIGGER refuse"); });
    EXPECT_TRUE(cache->flush());
    ASSERT_TRUE(row(1));
    // The row matches the entry as it is now, not as it was when the first flush failed, so the
    // retry must write current values and not a saved copy.
    EXPECT_EQ(row(1), cache->entry(1));
    EXPECT_EQ(row(1)->colors, 0x8010);
    EXPECT_EQ(row(2), cache->entry(2));
    EXPECT_TRUE(cache->flush()); // nothing left to write
}

TEST_F(ThumbCacheTest, TimerFlushesInTheBackground) {
    auto cache = open(ThumbCache::defaultCapBytes, std::chrono::milliseconds(10));
    cache->store(9, opaque, 0.7, 0, 0);
    // The write comes from the timer at no moment the test can know, so it polls the table instead
    // of sleeping for a fixed time.
    ASSERT_TRUE(testing_support::eventually([&] { return row(9).has_value(); }));
    EXPECT_EQ(row(9), cache->entry(9));
}

TEST_F(ThumbCacheTest, RefreshOncePerTag) {
    auto cache = open();
    const std::tuple<const char*, std::int64_t, std::int64_t> files[] = {
        {"/r/a.EPS", 10, 100}, {"/r/b.eps", 11, 101}, {"/r/c.eps", 12, 102}, {"/r/d.pdf", 13, 103}, {"/r/noext", 14, 104}};
    // These are only rows in the library; no such files exist on disk. The refresh learns from
    // them which paths, and so which extensions, belong to the cached keys.
    for (const auto& [path, mtime, size] : files) addFile(path, mtime, size);
    // A key is made from path, mtime and size together, so the values here must repeat those of
    // the file rows exactly or the refresh finds no match.
    const auto key = [](const char* path, std::int64_t mtime, std::int64_t size) { return Item::key(path, mtime, size); };
    cache->store(key("/r/a.EPS", 10, 100), opaque, 0.7, 0, 0);
    cache->store(key("/r/b.eps", 11, 101), opaque, 0.7, 0, 0);
    cache->markNone(key("/r/c.eps", 12, 102));
    cache->store(key("/r/d.pdf", 13, 103), fixtures::gradient(20, 20, true), 0.7, 0, 0);

    // Counts a.EPS and b.eps: the extension is matched without regard to case. c.eps matches too
    // but has no picture to drop, so it is not counted and stays none.
    EXPECT_EQ(cache->refreshOnce("eps-renderer-1", {"eps"}, library), 2);
    EXPECT_TRUE(exists(dir + "/.refreshed-eps-renderer-1"));
    EXPECT_EQ(cache->entry(key("/r/a.EPS", 10, 100))->status, ThumbCache::evicted);
    EXPECT_FALSE(exists(cache->url(key("/r/b.eps", 11, 101))));
    EXPECT_EQ(cache->entry(key("/r/c.eps", 12, 102))->status, ThumbCache::none);
    EXPECT_EQ(cache->refreshOnce("eps-renderer-1", {"eps"}, library), 0); // marker present

    // With a picture test: only the pictures it accepts go.
    const auto transparent = [](const platform::Image& im) { return hasTransparency(im); };
    cache->store(key("/r/a.EPS", 10, 100), opaque, 0.7, 0, 0);
    // A new tag has its own marker, so the work runs again. Both a.EPS and d.pdf match by
    // extension, but only the second has transparency.
    EXPECT_EQ(cache->refreshOnce("blank-pdf-1", {"pdf", "eps"}, library, transparent), 1);
    EXPECT_EQ(cache->entry(key("/r/d.pdf", 13, 103))->status, ThumbCache::evicted);
    EXPECT_EQ(cache->entry(key("/r/a.EPS", 10, 100))->status, ThumbCache::ok);

    EXPECT_EQ(cache->refreshOnce("nothing-1", {"svg"}, library), 0);
    EXPECT_TRUE(exists(dir + "/.refreshed-nothing-1")); // marked even when nothing matched
}

TEST_F(ThumbCacheTest, BackfillsMissingAspectsFromFiles) {
    {
        auto cache = open();
        cache->store(1, fixtures::gradient(200, 100, false), 0.7, 0, 0);
        cache->store(2, opaque, 0.7, 0, 0);
        cache->store(3, opaque, 0.7, 0, 0);
    }
    // Done while no cache is open, so the next one loads rows with aspect 0, and no earlier one
    // can write its own values over them.
    library.db().write([](platform::sql::Connection& c) { c.execute("UPDATE thumb SET aspect = 0"); });
    auto cache = open();
    ::unlink(cache->url(3).c_str()); // unreadable: skipped
    EXPECT_TRUE(cache->aspectSnapshot().empty());
    // Shapes are measured from the stored pictures: 200 x 100 gives 2000 and 64 x 48 gives 1333.
    // Key 3 has no file left and is not counted.
    EXPECT_EQ(cache->backfillAspects(), 2);
    EXPECT_EQ(cache->aspectSnapshot(), (std::unordered_map<std::int64_t, std::uint16_t>{{1, 2000}, {2, 1333}}));
    EXPECT_EQ(cache->backfillAspects(), 0);
}

TEST_F(ThumbCacheTest, SharedShapesAreMadeOnceAndFollowEveryChange) {
    using Codes = std::unordered_map<std::int64_t, std::uint16_t>;
    auto cache = open();
    cache->store(1, fixtures::gradient(200, 100, false), 0.7, 0, 0);
    auto first = cache->sharedAspects();
    // Compares addresses, not contents: an equal copy would fail here.
    EXPECT_EQ(cache->sharedAspects().get(), first.get()); // nothing changed: the same map
    EXPECT_EQ(*first, (Codes{{1, 2000}}));

    // A change while the map is held leaves the held one as it was handed out.
    cache->store(2, opaque, 0.7, 0, 0);
    EXPECT_EQ(*first, (Codes{{1, 2000}}));
    EXPECT_EQ(*cache->sharedAspects(), cache->aspectSnapshot());
    EXPECT_EQ(*cache->sharedAspects(), (Codes{{1, 2000}, {2, 1333}}));

    // Held by no one, it follows changes of shape, new pictures and failures alike.
    first.reset();
    cache->store(1, opaque, 0.7, 0, 0);
    cache->store(3, fixtures::gradient(30, 60, true), 0.7, 0, 0);
    // A key without a picture has aspect 0 and must not show up in the shared map.
    cache->markNone(4);
    EXPECT_EQ(*cache->sharedAspects(), (Codes{{1, 1333}, {2, 1333}, {3, 500}}));
    EXPECT_EQ(*cache->sharedAspects(), cache->aspectSnapshot());
}

TEST_F(ThumbCacheTest, CreationFailures) {
    // A plain file stands where a parent folder is needed, so the thumbs folder cannot be created
    // and the constructor throws.
    const std::string blocked = tmp / "file";
    testing_support::writeBytes(blocked, "x");
    EXPECT_THROW(ThumbCache(library, blocked + "/thumbs", 1000), Error);
    // Now the folder can be made but the table is missing, so it is the database side that makes
    // the constructor throw.
    library.db().write([](platform::sql::Connection& c) { c.execute("ALTER TABLE thumb RENAME TO gone"); });
    EXPECT_THROW(ThumbCache(library, dir, 1000), Error);
}
