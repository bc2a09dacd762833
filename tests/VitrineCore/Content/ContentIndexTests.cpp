/*
 * Tests the index that holds a look vector and recognised words for picture keys: its two record
 * files, the ranked search, the background fill and the analysis of one picture. File tests write
 * raw records by hand, or add some, flush, and open a second index to see what reached the disk.
 * Fill tests pass in callbacks for reading, pacing, analysing and sleeping, which run on the fill
 * thread, and they poll the counters until the work has settled. What those callbacks capture has
 * to stay alive as long as the fill may call them.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <csignal>
#include <condition_variable>
#include <thread>

#include "ContentFakes.h"
#include "Platform/Dispatch.h"
#include "VitrineCore/Content/ContentIndex.h"
#include "VitrineCore/Privacy/PictureLabeler.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextPicture.h"

using vitrine::ContentIndex;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;
using content_fakes::Looks;
using content_fakes::vectorWith;

namespace {

// Writes the lowest byte first: key 258 gives the bytes 2, 1 and six zeros. The cast to unsigned
// makes the shift bring in zero bits for a negative key as well.
std::string keyBytes(std::int64_t key) {
    std::string s;
    for (int i = 0; i < 8; ++i) s += static_cast<char>(static_cast<std::uint64_t>(key) >> (8 * i));
    return s;
}

// A record is 8 key bytes and 512 values, 520 bytes in all, so the values begin at offset 8.
std::string vecRecord(std::int64_t key, std::int8_t first, std::int8_t second = 0) {
    std::string s = keyBytes(key) + std::string(512, '\0');
    s[8] = static_cast<char>(first);
    s[9] = static_cast<char>(second);
    return s;
}

// After the key come two length bytes, low byte first, and then the words, so the fixed part is 10
// bytes. A length of 300 is stored as 44 and 1, since 256 + 44 = 300.
std::string textRecord(std::int64_t key, const std::string& words) {
    return keyBytes(key) + static_cast<char>(words.size() & 0xff) + static_cast<char>(words.size() >> 8) + words;
}

using testing_support::eventually;

} // namespace

// ---- Files

TEST(ContentIndexFiles, LoadKeepsWholeRecordsAndTheLastOfEachKey) {
    TempDir dir;
    // The last 100 bytes are less than a 520-byte record, so they are not read as one, though
    // diskBytes still counts them.
    writeBytes(dir / "content-clip.bin", vecRecord(1, 10) + vecRecord(2, 20) + std::string(100, '\x7f'));
    writeBytes(dir / "content-text.bin", textRecord(1, "first") + textRecord(3, "") + textRecord(1, "again"));
    ContentIndex index(dir.path());
    EXPECT_EQ(index.vectorCount(), 2u);
    // Three text records name two keys, 1 and 3. The count follows the text records, not the
    // vectors.
    EXPECT_EQ(index.count(), 2u);
    EXPECT_TRUE(index.has(3)); // a length-0 record still counts as analysed
    EXPECT_FALSE(index.has(2)); // a vector alone does not
    EXPECT_EQ(index.textSnapshot().at(1), "again");
    EXPECT_EQ(index.textSnapshot().at(3), "");
    EXPECT_EQ(index.diskBytes(), static_cast<std::int64_t>(2 * 520 + 100 + readBytes(dir / "content-text.bin").size()));
}

TEST(ContentIndexFiles, DuplicateVectorKeepsOneSlotWithTheLaterValues) {
    TempDir dir;
    // Key 7 points along dimension 0 at first and along dimension 1 later. Had the first values
    // been kept, it would score 0 against the embedding set below.
    writeBytes(dir / "content-clip.bin", vecRecord(7, 100) + vecRecord(8, 0, 100) + vecRecord(7, 0, 100));
    Looks looks;
    looks.embedding.set(content_fakes::along(1));
    ContentIndex index(dir.path(), looks.setup());
    EXPECT_EQ(index.vectorCount(), 2u);
    const auto hits = index.search("cat", 5, {});
    ASSERT_EQ(hits.size(), 2u);
    // Both now point along dimension 1; key 7 keeps its earlier slot.
    EXPECT_EQ(hits[0].first, 7);
    EXPECT_FLOAT_EQ(hits[0].second, 1.0f);
    EXPECT_FLOAT_EQ(hits[1].second, 1.0f);
}

TEST(ContentIndexFiles, TruncatedTextFileKeepsEarlierRecords) {
    TempDir dir;
    const std::string whole = textRecord(1, "one") + textRecord(2, "two");
    // The first cut falls inside the 10-byte fixed part of record 3, the second two bytes into its
    // words.
    for (std::size_t cut : {whole.size() + 5, whole.size() + 10 + 2}) {
        std::string bytes = whole + textRecord(3, "three hundred");
        writeBytes(dir / "content-text.bin", bytes.substr(0, cut));
        ContentIndex index(dir.path());
        EXPECT_EQ(index.count(), 2u) << cut;
        EXPECT_FALSE(index.has(3));
    }
}

TEST(ContentIndexFiles, AddFoldsCutsAndWritesOnFlush) {
    TempDir dir;
    std::string euros;
    for (int i = 0; i < 1334; ++i) euros += "€"; // 4002 bytes
    {
        ContentIndex index(dir.path());
        index.add(1, std::nullopt, "Café RÉSUMÉ");
        index.add(2, vectorWith(3, 4), euros);
        index.add(3, std::nullopt, std::string(5000, 'A'));
        // Two of the three pictures have no vector; they add nothing to the vector file, which is
        // why it holds a single record of 520 bytes below.
        EXPECT_EQ(index.vectorCount(), 1u);
        EXPECT_EQ(index.textSnapshot().at(1), "cafe resume");
        // 4000 bytes hold 1333 euro signs of 3 bytes (3999) and the first byte of the next one.
        EXPECT_EQ(index.textSnapshot().at(2), euros.substr(0, 4000)); // may end inside a character
        EXPECT_EQ(index.textSnapshot().at(3), std::string(4000, 'a'));
        index.flush();
        EXPECT_EQ(readBytes(dir / "content-clip.bin").size(), 520u);
        // Three fixed parts of 10 bytes, 11 bytes for "cafe resume" and two texts cut to 4000 make
        // 8041.
        EXPECT_EQ(readBytes(dir / "content-text.bin").size(), 3 * 10 + 11 + 4000 + 4000u);
    }
    ContentIndex reread(dir.path());
    EXPECT_EQ(reread.count(), 3u);
    EXPECT_EQ(reread.vectorCount(), 1u);
    EXPECT_EQ(reread.textSnapshot().at(2).size(), 4000u);
}

TEST(ContentIndexFiles, PendingBytesAreWrittenAt64KiB) {
    TempDir dir;
    ContentIndex index(dir.path());
    int added = 0;
    // The added bytes wait in memory and the file stays empty. After 123 pictures 65,313 bytes are
    // waiting, still under the limit, and the next one makes 65,844.
    while (readBytes(dir / "content-clip.bin").empty()) {
        index.add(added, vectorWith(1), "x");
        ++added;
        // Ends the loop if nothing is ever written.
        ASSERT_LT(added, 200);
    }
    // 520 + 11 bytes per picture: the 124th add crosses 65,536 bytes.
    EXPECT_EQ(added, 124);
    EXPECT_EQ(readBytes(dir / "content-clip.bin").size(), 124 * 520u);
}

TEST(ContentIndexFiles, PartialRecordLeftAtTheEndIsCutBeforeAppending) {
    TempDir dir;
    writeBytes(dir / "content-clip.bin", vecRecord(1, 10) + std::string(37, '\1'));
    writeBytes(dir / "content-text.bin", textRecord(1, "one") + std::string(7, '\1'));
    {
        ContentIndex index(dir.path());
        // The stray 37 bytes have to go before this record is appended. Otherwise it would start
        // at byte 557 instead of 520, and a reader going in steps of 520 would take its key from
        // the wrong place.
        index.add(2, vectorWith(20), "two");
        index.flush();
    }
    EXPECT_EQ(readBytes(dir / "content-clip.bin").size(), 2 * 520u);
    ContentIndex reread(dir.path());
    EXPECT_EQ(reread.vectorCount(), 2u);
    EXPECT_EQ(reread.count(), 2u);
    EXPECT_EQ(reread.textSnapshot().at(2), "two");
}

TEST(ContentIndexFiles, FailedAppendIsCutBackToTheLastWholeRecord) {
    TempDir dir;
    writeBytes(dir / "content-clip.bin", vecRecord(1, 10));
    writeBytes(dir / "content-text.bin", textRecord(1, "one"));
    ContentIndex index(dir.path());
    index.add(2, vectorWith(20), "two");
    index.add(3, vectorWith(30), "three");

    // Files may grow to 800 bytes: the vector batch (1040 bytes) is written short.
    std::signal(SIGXFSZ, SIG_IGN);
    // Passing the file size limit raises SIGXFSZ, which ends a process by default. With the signal
    // ignored, the write reports an error instead, and that is the case under test.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards without special
    // rights.
    small.rlim_cur = 800;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    index.flush();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);

    // The file already holds 520 bytes, so 280 of the 1040 fit, which is part of record 2. That
    // part is cut off again and the file ends on a whole record.
    EXPECT_EQ(readBytes(dir / "content-clip.bin").size(), 520u);
    EXPECT_EQ(index.vectorCount(), 3u); // still known for this run
    index.add(4, vectorWith(40), "four");
    index.flush();
    ContentIndex reread(dir.path());
    // The failed batch is not written again by the later flush, so the vectors of 2 and 3 are
    // missing after a reload while their words are there.
    EXPECT_EQ(reread.vectorCount(), 2u); // records 1 and 4, aligned
    EXPECT_EQ(reread.count(), 4u);       // the text batch fitted under the limit
}

TEST(ContentIndexFiles, MissingFolderStartsEmptyAndIgnoresWrites) {
    ContentIndex index("/nonexistent/quorvane-content");
    EXPECT_EQ(index.count(), 0u);
    index.add(1, vectorWith(1), "word");
    index.flush();
    // The picture counts as analysed for this run even though there is no folder to write to.
    EXPECT_TRUE(index.has(1));
    EXPECT_EQ(index.diskBytes(), 0);
}

// ---- Look search

TEST(ContentIndexSearch, RanksByCosineAndKeepsEarlierSlotOnTies) {
    TempDir dir;
    Looks looks;
    // The query has length 0.5, yet the scores below are plain cosines, so its length must be
    // divided out.
    looks.embedding.set(content_fakes::along(0, 0.5f));
    ContentIndex index(dir.path(), looks.setup());
    index.add(10, vectorWith(30, 95), "");  // 0.301
    index.add(11, vectorWith(28, 96), "");  // 0.28
    index.add(12, vectorWith(-50), "");     // -1
    index.add(13, vectorWith(28, 96), "");  // tie with 11
    const auto hits = index.search("cat", 3, {});
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].first, 10);
    EXPECT_NEAR(hits[0].second, 30 / std::sqrt(30.0f * 30 + 95 * 95), 1e-6);
    EXPECT_EQ(hits[1].first, 11);
    // The length of (28, 96) is exactly 100, since 784 + 9216 = 10,000, so the score is 0.28.
    EXPECT_FLOAT_EQ(hits[1].second, 0.28f);
    EXPECT_EQ(hits[2].first, 13);
    ASSERT_EQ(index.search("cat", 2, {}).size(), 2u);
    // Keys 11 and 13 tie for the last place. The later one does not push out the one already held.
    EXPECT_EQ(index.search("cat", 2, {})[1].first, 11);
    EXPECT_TRUE(index.search("cat", 0, {}).empty());

    // The predicate decides only for keys that would enter the list.
    std::vector<std::int64_t> asked;
    const auto one = index.search("cat", 1, [&](std::int64_t k) {
        asked.push_back(k);
        return k != 10;
    });
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].first, 11);
    // Key 10 is asked and refused, then 11 is asked and fills the single place. Key 12 scores
    // lower and 13 merely ties, so neither would enter and neither is asked.
    EXPECT_EQ(asked, (std::vector<std::int64_t>{10, 11}));
}

TEST(ContentIndexSearch, AnswersNothingWithoutVectorsModelsOrAUsableEmbedding) {
    TempDir dir;
    Looks looks;
    ContentIndex empty(dir.path(), looks.setup());
    empty.add(1, std::nullopt, "words only");
    looks.embedding.set(content_fakes::along(0));
    EXPECT_TRUE(empty.search("cat", 5, {}).empty());

    ContentIndex::Setup none;
    none.models = [] { return static_cast<vitrine::ClipModels*>(nullptr); };
    ContentIndex noModels(dir.path(), none);
    // The index does hold a vector here, so the empty answer is due to the missing models.
    noModels.add(1, vectorWith(1), "");
    EXPECT_TRUE(noModels.search("cat", 5, {}).empty());

    ContentIndex index(dir.path(), looks.setup());
    index.add(1, vectorWith(1), "");
    // Three embeddings that cannot be compared: one value short, all zeros and so without a
    // direction, and not a number.
    for (auto bad : {std::vector<float>(511, 1.0f), std::vector<float>(512, 0.0f),
                     std::vector<float>(512, std::numeric_limits<float>::quiet_NaN())}) {
        looks.embedding.set(bad);
        // The query text differs in each round because ClipModels caches embeddings by text; a
        // repeated word could be answered with the vector of an earlier round.
        EXPECT_TRUE(index.search("dog " + std::to_string(bad.size()) + std::to_string(bad[0]), 5, {}).empty());
    }
}

// ---- Fill thread

TEST(ContentIndexFill, NothingToDoStartsNoThread) {
    TempDir dir;
    ContentIndex index(dir.path());
    // Empty words are still a record, so both keys count as analysed and the first start finds
    // nothing left to do.
    index.add(1, std::nullopt, "");
    index.add(2, std::nullopt, "");
    std::mutex lock;
    std::vector<std::int64_t> reads;
    const auto read = [&](std::int64_t key) {
        std::lock_guard guard(lock);
        reads.push_back(key);
        return std::optional<platform::Image>{};
    };
    index.start({1, 2}, read, [] { return 0.0; });
    EXPECT_EQ(index.total(), 0);
    EXPECT_EQ(index.done(), 0);
    // A fill that has work reads only that: nothing was left running before it.
    index.start({1, 2, 3}, read, [] { return 0.0; });
    // The read gives no picture, but the key still counts as a finished step, so done reaches 1
    // with nothing added.
    ASSERT_TRUE(eventually([&] { return index.done() == 1; }));
    std::lock_guard guard(lock);
    EXPECT_EQ(reads, std::vector<std::int64_t>{3});
}

TEST(ContentIndexFill, AnalysesUnderTheLockOnANamedThreadAndWritesAtTheEnd) {
    TempDir dir;
    // The analyse callback needs the index, which can only be built once the setup exists. The
    // pointer is therefore filled in afterwards, and before start.
    ContentIndex* self = nullptr;
    std::vector<std::string> threadNames;
    std::atomic<int> lockFree{0};
    ContentIndex::Setup setup;
    setup.analyse = [&](const platform::Image& im) {
        threadNames.push_back(platform::currentThreadName());
        // The attempt is made from another thread because the fill thread should be holding the
        // lock, and a thread must not try a non-recursive mutex it already owns. A successful
        // try_lock would mean the analysis ran unlocked.
        std::thread([&] {
            if (self->analyseLock().try_lock()) {
                ++lockFree;
                self->analyseLock().unlock();
            }
        }).join();
        return ContentIndex::Analysis{vectorWith(static_cast<std::int8_t>(im.width)), "seen"};
    };
    ContentIndex index(dir.path(), setup);
    self = &index;
    index.add(2, std::nullopt, "done before");
    // Newest first: keys are taken in the given order; 3 has no picture.
    std::vector<std::int64_t> readOrder;
    index.start({1, 2, 3, 4},
                [&](std::int64_t k) {
                    readOrder.push_back(k);
                    if (k == 3) return std::optional<platform::Image>{};
                    return std::optional(platform::Image::blank(static_cast<int>(k), 1, false));
                },
                [] { return 0.0; });
    // Key 2 already has words, so three of the four keys are queued.
    EXPECT_EQ(index.total(), 3);
    ASSERT_TRUE(eventually([&] { return index.done() == 3; }));
    // The last step is counted before the files are sure to be written, so the write gets a wait
    // of its own.
    ASSERT_TRUE(eventually([&] { return !readBytes(dir / "content-text.bin").empty(); }));
    EXPECT_EQ(readOrder, (std::vector<std::int64_t>{1, 3, 4}));
    // Two names, for keys 1 and 4; key 3 had no picture and did not reach the analysis.
    EXPECT_EQ(threadNames, (std::vector<std::string>{"content.index", "content.index"}));
    EXPECT_EQ(lockFree.load(), 0);
    EXPECT_TRUE(index.has(1));
    EXPECT_FALSE(index.has(3)); // queued again by a later start
    EXPECT_EQ(index.vectorCount(), 2u);
    EXPECT_EQ(readBytes(dir / "content-clip.bin").size(), 2 * 520u);
}

TEST(ContentIndexFill, SecondStartAdoptsTheNewQueueAndResetsCounters) {
    TempDir dir;
    std::mutex m;
    std::condition_variable cv;
    bool release = false, firstTaken = false;
    std::vector<std::int64_t> readOrder;
    ContentIndex::Setup setup;
    setup.analyse = [](const platform::Image&) { return ContentIndex::Analysis{}; };
    ContentIndex index(dir.path(), setup);
    // The first read blocks here, which holds the fill in the middle of key 1 while the test
    // starts it again. Once release is set, later reads pass straight through.
    auto read = [&](std::int64_t k) {
        std::unique_lock held(m);
        readOrder.push_back(k);
        firstTaken = true;
        cv.notify_all();
        cv.wait(held, [&] { return release; });
        return std::optional(platform::Image::blank(1, 1, false));
    };
    index.start({1, 2, 3, 4}, read, [] { return 0.0; });
    {
        std::unique_lock held(m);
        cv.wait(held, [&] { return firstTaken; });
    }
    index.start({10, 11}, read, [] { return 0.0; }); // while key 1 is being read
    EXPECT_EQ(index.total(), 2);
    EXPECT_EQ(index.done(), 0);
    {
        std::lock_guard held(m);
        release = true;
    }
    cv.notify_all();
    // Key 1 is still stored although its queue was replaced while it was being read, which makes
    // three with 10 and 11.
    ASSERT_TRUE(eventually([&] { return index.count() == 3; }));
    // The old step is counted after the reset, so done may end above total, here 3 against 2.
    ASSERT_TRUE(eventually([&] { return index.done() == 3; })); // 1 step of the old fill, 2 of the new
    std::lock_guard held(m);
    // Keys 2, 3 and 4 of the first queue are dropped.
    EXPECT_EQ(readOrder, (std::vector<std::int64_t>{1, 10, 11}));

    // An empty start while idle does nothing; a later start runs a new thread.
    index.start({}, read, [] { return 0.0; });
    EXPECT_EQ(index.total(), 0);
}

TEST(ContentIndexFill, WaitsAsLongAsThePacingCallbackSays) {
    TempDir dir;
    std::vector<double> sleeps;
    std::atomic<int> asked{0};
    ContentIndex::Setup setup;
    setup.analyse = [](const platform::Image&) { return ContentIndex::Analysis{}; };
    // Sleeps are recorded instead of carried out, so the 30 seconds cost no time.
    setup.sleep = [&](double s) { sleeps.push_back(s); };
    ContentIndex index(dir.path(), setup);
    // The fill asks again after a wait and goes on at 0. It sleeps 30, then 0.25, takes key 1 on
    // the first 0 and key 2 on the second: four questions and two sleeps. The min below repeats
    // the last answer if it asks more often.
    const std::vector<double> answers{30, 0.25, 0, 0};
    index.start({1, 2}, [](std::int64_t) { return std::optional(platform::Image::blank(1, 1, false)); },
                [&] { return answers[std::min<std::size_t>(asked++, answers.size() - 1)]; });
    ASSERT_TRUE(eventually([&] { return index.count() == 2; }));
    ASSERT_TRUE(eventually([&] { return index.done() == 2; }));
    EXPECT_EQ(sleeps, (std::vector<double>{30, 0.25}));
    EXPECT_EQ(asked.load(), 4);
}

TEST(ContentIndexFill, ShutdownEndsAPausedFill) {
    TempDir dir;
    // The time is checked after the inner block has closed, so it includes the destructor, which
    // has to break off a pause of an hour instead of waiting for it.
    const auto begun = std::chrono::steady_clock::now();
    {
        ContentIndex index(dir.path());
        std::atomic<bool> asked{false};
        index.start({1}, [](std::int64_t) { return std::optional(platform::Image::blank(1, 1, false)); },
                    [&] { return asked = true, 3600.0; });
        ASSERT_TRUE(eventually([&] { return asked.load(); })); // the fill is pausing now
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
}

// ---- Picture analysis

// libvips draws text through fontconfig, which keeps its configuration for
// the life of the process; the leak checker is told that this is no leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {
// The scores lie on both sides of the cut: 0.3 is kept and 0.29 is dropped. The order is not
// sorted by score, so the tests can see that labels stay in the order given.
class FakeLabeler final : public vitrine::PictureLabeler {
public:
    std::optional<Labels> labels(const platform::Image&) const override {
        return Labels{{"outdoor", 0.3f}, {"golden_retriever", 0.9f}, {"blurry", 0.29f}};
    }
};
} // namespace

TEST(PictureAnalysis, JoinsConfidentLinesThenLabels) {
    ContentIndex::Analysers engines;
    engines.readText = [](const platform::Image&) {
        return std::vector<platform::TextLine>{{"ABC", 0.9f}, {"faint", 0.29f}, {"DEF", 0.3f}};
    };
    engines.labeler = std::make_shared<FakeLabeler>();
    const auto picture = platform::Image::blank(4, 4, false);
    auto found = ContentIndex::analyse(picture, engines);
    // Text lines come first and labels after them, and underscores in labels become spaces. The
    // separator keeps "ABC" and "DEF" from reading as one phrase. Capitals remain at this stage;
    // add is what folds them.
    EXPECT_EQ(found.words, "ABC \x1f DEF \x1f outdoor \x1f golden retriever");
    EXPECT_FALSE(found.vector); // no look models

    content_fakes::Embedding e;
    auto models = content_fakes::models(e);
    engines.models = models.get();
    found = ContentIndex::analyse(picture, engines);
    ASSERT_TRUE(found.vector);
    // The fake picture model sets a single 1.0 at the index given by the first pixel, 0 for this
    // blank picture, and the largest value becomes 127.
    EXPECT_EQ((*found.vector)[0], 127);

    // With no engines at all the result is an empty analysis, not a failure.
    EXPECT_EQ(ContentIndex::analyse(picture, ContentIndex::Analysers{}), ContentIndex::Analysis{});
}

TEST(PictureAnalysis, QuantiseCases) {
    EXPECT_FALSE(ContentIndex::quantise(std::vector<float>(511, 1.0f)));
    EXPECT_FALSE(ContentIndex::quantise(std::vector<float>(513, 1.0f)));
    EXPECT_FALSE(ContentIndex::quantise(std::vector<float>(512, 0.0f)));
    // A single value that is not finite makes the whole vector unusable, even with 511 good ones
    // beside it.
    auto inf = std::vector<float>(512, 0.1f);
    inf[3] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(ContentIndex::quantise(inf));
    auto nan = std::vector<float>(512, 0.1f);
    nan[3] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(ContentIndex::quantise(nan));

    // Values are scaled so that the largest magnitude becomes 127. Here that is 0.5, so 0.25 gives
    // 63.5 and rounds to 64, and 0.001 gives about 0.25 and rounds to 0.
    std::vector<float> v(512, 0.0f);
    v[0] = 0.5f;
    v[1] = -0.5f;
    v[2] = 0.25f;   // 63.5 rounds away from zero
    v[3] = -0.25f;
    v[4] = 0.001f;
    const auto q = ContentIndex::quantise(v);
    ASSERT_TRUE(q);
    EXPECT_EQ((*q)[0], 127);
    EXPECT_EQ((*q)[1], -127);
    EXPECT_EQ((*q)[2], 64);
    EXPECT_EQ((*q)[3], -64);
    EXPECT_EQ((*q)[4], 0);
}

TEST(PictureAnalysis, TheStandardEnginesReadTheWordsOfAPicture) {
    if (!platform::TextRecognizer().available()) GTEST_SKIP() << "Tesseract's English data is not installed";
    TempDir dir;
    Looks looks; // the fill's analysis takes the index's look models
    ContentIndex index(dir.path(), looks.setup());
    const auto picture = testing_support::wordsPicture("Summer Festival\nTickets", 100);
    index.start({5}, [&](std::int64_t) { return std::optional(picture); }, [] { return 0.0; });
    ASSERT_TRUE(eventually([&] { return index.has(5); }));
    // The words are lower-case here because they were folded on their way into the index.
    const std::string words = index.textSnapshot().at(5);
    EXPECT_NE(words.find("summer festival"), std::string::npos) << words;
    // The separator in front of "tickets" shows that the two lines of the picture were kept apart.
    EXPECT_NE(words.find(" \x1f tickets"), std::string::npos) << words;
    EXPECT_EQ(index.vectorCount(), 1u);
}
