/*
 * These tests cover small value types and helpers: date cut-offs, raw texts, stored shape codes,
 * the live status text and the hand-over between threads. Most compare results with fixed figures
 * and need no model. The local midnight cases switch the process's time zone for the length of one
 * case. The last test uses a model and has to run the main queue itself to receive its answer.
 */
#include "tests/Vitrine/Model/ModelFixture.h"

#include "tests/support/Eventually.h"

#include <ctime>
#include <thread>

namespace quorvane::testing {
namespace {

using std::chrono::system_clock;

// Keeps the fraction as far as the clock's resolution allows, so a test can pass a time such as
// 1'000'000.9.
system_clock::time_point at(double unixSeconds) {
    return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
        std::chrono::duration<double>(unixSeconds)));
}

// Sets the time zone of the whole process for as long as the object lives. tzset is called after
// each change so that the C library takes up the new TZ.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~LocalZone() {
        ::unsetenv("TZ");
        ::tzset();
    }
};

TEST(DateRange, CutOffs) {
    using namespace dateRanges;
    EXPECT_EQ(cutoff(DateRange::any, at(1'000'000)), std::nullopt);
    // Seven days are 604'800 seconds, and 1'000'000 less that is 395'200.
    EXPECT_EQ(cutoff(DateRange::week, at(1'000'000.9)), 395'200); // the fraction is cut off
    // A month is 30 days, 2'592'000 seconds, whatever the calendar says. The year below is 365
    // days, 31'536'000 seconds.
    EXPECT_EQ(cutoff(DateRange::month, at(3'000'000)), 408'000);
    EXPECT_EQ(cutoff(DateRange::year, at(40'000'000)), 8'464'000);
    EXPECT_EQ(fromRaw(4), DateRange::year);
    EXPECT_EQ(fromRaw(5), std::nullopt);
    EXPECT_EQ(fromRaw(-1), std::nullopt);
}

TEST(DateRange, TodayStartsAtLocalMidnight) {
    struct Case {
        const char* zone;
        double now;
        std::int64_t midnight;
    };
    // In UTC, now is 80'000 seconds past midnight, which is 22:13:20. In the Berlin case it is
    // 12:00 by the clock but only 11 hours, 39'600 seconds, after midnight, so subtracting the
    // clock time would land an hour too early.
    for (const Case& c : {
             Case{"UTC", 1'700'000'000, 1'699'920'000},
             Case{"America/New_York", 1'700'000'000, 1'699'938'000}, // 17:13 the same day
             Case{"Asia/Tokyo", 1'700'000'000, 1'699'974'000},       // already the next day
             Case{"Europe/Berlin", 1'711'879'200, 1'711'839'600},    // midnight before the clocks went forward
         }) {
        SCOPED_TRACE(c.zone);
        LocalZone zone(c.zone);
        EXPECT_EQ(dateRanges::cutoff(DateRange::today, at(c.now)), c.midnight);
    }
}

TEST(TileScaleAndAppearance, RawTextsMatchExactly) {
    EXPECT_EQ(tileScales::fromRaw("large"), TileScale::large);
    EXPECT_EQ(tileScales::fromRaw("Large"), std::nullopt);
    EXPECT_EQ(tileScales::fromRaw(""), std::nullopt);
    // Every case must survive the way to its text and back, which also covers a case added later.
    for (const TileScale s : tileScales::allCases) EXPECT_EQ(tileScales::fromRaw(tileScales::rawValue(s)), s);
    EXPECT_EQ(GridLayout::fromRaw("Masonry"), std::nullopt);
    EXPECT_EQ(GridLayout::fromRaw("list"), GridLayout::Mode::list);
    EXPECT_EQ(appearances::fromRaw("dark"), Appearance::dark);
    EXPECT_EQ(appearances::fromRaw("DARK"), std::nullopt);
}

// Small lists are read on the calling thread, large ones in chunks: every
// chunk's codes land at their own keys' places.
TEST(StoredShapes, CodesOfKeysInTheirOrderAndNoneForAnUnknownKey) {
    for (const std::int64_t n : {5, 50'000}) {
        StoredShapes::Codes codes;
        std::vector<std::int64_t> keys;
        std::vector<std::uint16_t> expected;
        // Keys are asked for from the highest down, so the result has to follow the order of the
        // question and not that of the keys.
        for (std::int64_t i = n; i > 0; --i) {
            keys.push_back(i * 7);
            const bool stored = i % 3 != 0;
            // Stored codes start at 400, so a 0 in the answer can only mean an unknown key, here
            // every third one.
            if (stored) codes[i * 7] = static_cast<std::uint16_t>(400 + i % 2000);
            expected.push_back(stored ? static_cast<std::uint16_t>(400 + i % 2000) : 0);
        }
        EXPECT_EQ(StoredShapes(codes).codesOf(keys), expected) << n;
        // Without any codes the answer still has one 0 for each key.
        EXPECT_EQ(StoredShapes().codesOf(keys), std::vector<std::uint16_t>(keys.size(), 0)) << n;
    }
    EXPECT_TRUE(StoredShapes(StoredShapes::Codes{{1, 500}}).codesOf({}).empty());
}

TEST(LiveStatus, StartsEmptyAndSignalsEachText) {
    LiveStatus live;
    int changes = 0;
    QObject::connect(&live, &LiveStatus::progressChanged, [&] { ++changes; });
    EXPECT_EQ(live.progress(), "");
    live.setProgress("Indexing 12 files");
    live.setProgress("Indexing 12 files");
    EXPECT_EQ(live.progress(), "Indexing 12 files");
    // Setting the same text again signals too, so listeners can't take a signal to mean that the
    // text differs.
    EXPECT_EQ(changes, 2);
}

TEST_F(ModelTest, OffMainRunsAwayAndAnswersOnTheMainQueue) {
    AppModel& m = make();
    const auto mainThread = std::this_thread::get_id();
    // Atomic because the worker writes it. The two optionals below are written only by the answer,
    // which runs on this thread.
    std::atomic<bool> ranElsewhere = false;
    std::optional<std::thread::id> answeredOn;
    std::optional<int> answer;
    m.offMain(
        [&] {
            ranElsewhere = std::this_thread::get_id() != mainThread;
            return 42;
        },
        [&](int result) {
            answeredOn = std::this_thread::get_id();
            answer = result;
        });
    // The answer comes only through the main queue, which this thread runs.
    ASSERT_TRUE(testing_support::eventually([&] {
        queue.runReady();
        return answer.has_value();
    }));
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(ranElsewhere);
    EXPECT_EQ(answeredOn, mainThread);
}

} // namespace
} // namespace quorvane::testing
