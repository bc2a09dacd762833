/*
 * Tests an index that stores a short print of each picture in similar.bin and ranks pictures by
 * how alike their prints are. The first part writes files byte by byte with record() and
 * current(), loads them, and checks scores that can be worked out by hand. The next part drives
 * makePrint() and the fill with SetPrinter, whose answers a test chooses, then reads the file back
 * and opens it with a second index. The last part draws real pictures, alters them as exports,
 * crops or captions would, and asks the default printer to lead each one back to its original.
 * Filling goes on after start() returns, so tests wait with eventually() before they look.
 */
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "Platform/ImageIO.h"
#include "VitrineCore/Similar/SimilarIndex.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextPicture.h"

using vitrine::SimilarIndex;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

namespace {

// Builds one record of 136 bytes: the key as 8 bytes, lowest first, then 128 signed bytes of
// print. A shorter list is filled up with zeros, so {10} stands for a print with a single non-zero
// dimension.
std::string record(std::int64_t key, std::vector<std::int8_t> print) {
    std::string s;
    // The key is made unsigned before the shift, so complemented, negative keys are written bit
    // for bit; the cast to char keeps the lowest byte of each step.
    for (int i = 0; i < 8; ++i) s += static_cast<char>(static_cast<std::uint64_t>(key) >> (8 * i));
    print.resize(128, 0);
    for (auto v : print) s += static_cast<char>(v);
    return s;
}

// A file of current prints starts with the version record.
std::string current() {
    const auto& v = SimilarIndex::versionRecord();
    return {reinterpret_cast<const char*>(v.data()), v.size()};
}

using testing_support::eventually;

// A printer answering what the test sets, to reach every branch of makePrint.
class SetPrinter final : public platform::FeaturePrinter {
public:
    // An empty optional means that the printer has no such print. Tests fill in answer at least,
    // and leave art or centre empty to get files without those records.
    std::optional<platform::FeaturePrint> answer, art, centre;
    std::optional<platform::FeaturePrint> print(const platform::Image&) const override { return answer; }
    std::optional<platform::FeaturePrint> printArt(const platform::Image&) const override { return art; }
    std::optional<platform::FeaturePrint> printCentre(const platform::Image&) const override { return centre; }
};

// Packs floats into the raw bytes a printer hands over, 4 bytes to a value. The element type stays
// at its default, which RefusesWhatIsNotFloats changes to see it refused.
platform::FeaturePrint floats(std::vector<float> v) {
    platform::FeaturePrint fp;
    fp.count = v.size();
    fp.data.resize(v.size() * 4);
    std::memcpy(fp.data.data(), v.data(), fp.data.size());
    return fp;
}

} // namespace

// The 50 bytes at the end are less than a record and are ignored. Key 1 occurs twice and the later
// record counts, so two keys remain, and their prints have a product of 10 * 0 + 0 * 10 = 0.
TEST(SimilarIndexFile, LoadsWholeRecordsAndKeepsTheLastOfAKey) {
    TempDir dir;
    writeBytes(dir / "similar.bin",
               current() + record(1, {10}) + record(2, {10}) + record(1, {0, 10}) + std::string(50, '\x01'));
    SimilarIndex index(dir.path());
    EXPECT_EQ(index.count(), 2u);
    EXPECT_TRUE(index.has(1));
    EXPECT_FALSE(index.has(3));
    const auto near = index.nearest(2, 5);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0].first, 1);
    EXPECT_FLOAT_EQ(near[0].second, 0.0f); // key 1 now points along dimension 1
}

// A score is the product of two prints divided by the query's product with itself, held between 0
// and 1. The query gives 100, so key 5 scores 50 / 100 = 0.5, key 4 with 200 is cut to 1, and key
// 2 with -100 is raised to 0.
TEST(SimilarIndexNearest, ScoresAndOrder) {
    TempDir dir;
    writeBytes(dir / "similar.bin", current() + record(1, {10, 0}) + // the query
                                        record(2, {-10, 0}) +   // opposite: 0
                                        record(3, {10, 0}) +    // same: 1
                                        record(4, {20, 5}) +    // dot above the own square sum: 1
                                        record(5, {5, 0}) +     // 0.5
                                        record(6, {5, 9}));     // also 0.5, later slot
    SimilarIndex index(dir.path());
    const auto all = index.nearest(1, 10);
    ASSERT_EQ(all.size(), 5u);
    std::vector<std::int64_t> order;
    for (const auto& [k, s] : all) order.push_back(k);
    // Ordering uses the products before they are cut: 4 with 200 comes before 3 with 100, though
    // both score 1. Equal products, as for 5 and 6, keep the order of the file.
    EXPECT_EQ(order, (std::vector<std::int64_t>{4, 3, 5, 6, 2})); // never itself
    EXPECT_FLOAT_EQ(all[0].second, 1.0f);
    EXPECT_FLOAT_EQ(all[1].second, 1.0f);
    EXPECT_FLOAT_EQ(all[2].second, 0.5f);
    EXPECT_FLOAT_EQ(all[4].second, 0.0f);

    std::vector<std::int64_t> asked;
    // The filter is asked just for candidates that would enter the result. The products with key 5
    // are 50, -50, 50, 100 and 25 for keys 1, 2, 3, 4 and 6. Key 1 is taken, 2 and 3 do not beat
    // it, 4 does but is refused, and 6 falls short.
    const auto two = index.nearest(5, 1, [&](std::int64_t k) {
        asked.push_back(k);
        return k != 4;
    });
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].first, 1); // ties with 3; the earlier slot wins
    EXPECT_EQ(asked, (std::vector<std::int64_t>{1, 4}));

    // A limit of zero and a key that is not in the index both give an empty list, not an error.
    EXPECT_TRUE(index.nearest(1, 0).empty());
    EXPECT_TRUE(index.nearest(99, 5).empty());
}

// Dimensions from evenDims on change sign when a picture is mirrored. If their part of the product
// is negative, it counts as positive at half weight. For key 5 that is 100 + 100 / 2 = 150 of 200,
// or 0.75, where the plain product would give 0.
TEST(SimilarIndexNearest, AMirrorImageCountsHalfItsOppositeOddPart) {
    TempDir dir;
    auto print = [](int even, int odd) {
        std::vector<std::int8_t> p(128, 0);
        p[0] = static_cast<std::int8_t>(even);
        p[SimilarIndex::evenDims] = static_cast<std::int8_t>(odd);
        return p;
    };
    writeBytes(dir / "similar.bin", current() + record(1, print(10, 10)) + // the query: 200 to itself
                                        record(2, print(-10, 10)) +        // 0
                                        record(3, print(0, -10)) +         // 50 as a mirror: 0.25
                                        record(4, print(10, 0)) +          // 0.5
                                        record(5, print(10, -10)) +        // its mirror image: 0.75
                                        record(6, print(10, 10)));         // the same: 1
    SimilarIndex index(dir.path());
    const auto all = index.nearest(1, 10);
    // The floats are compared exactly, which works because quarters and halves have an exact
    // binary form.
    const std::vector<SimilarIndex::Scored> want{{6, 1.0f}, {5, 0.75f}, {4, 0.5f}, {3, 0.25f}, {2, 0.0f}};
    EXPECT_EQ(all, want);
}

// An art print is the record just before its picture's, keyed by the
// complement of the picture's key.
TEST(SimilarIndexNearest, PicturesThatBothHaveArtPrintsScoreTheBetterOfTwo) {
    TempDir dir;
    writeBytes(dir / "similar.bin", current() + record(~1, {0, 10}) + record(1, {10, 0}) + // the query
                                        record(2, {5, 0}) +                       // no art: 0.5
                                        record(~3, {0, 10}) + record(3, {-10, 0}) + // art alike: 1
                                        record(~4, {0, -10}) + record(4, {5, 0}) +  // art unlike: 0.5
                                        record(~5, {0, 10}) + record(6, {0, 0}) + record(5, {-10, 0}) + // stray art: 0
                                        record(~7, {0, 10}) + record(7, {-10, 0}) + record(7, {-10, 0}) + // later record has none: 0
                                        record(~8, {0, 10}));                   // no picture record after it
    SimilarIndex index(dir.path());
    // Keys 1 to 7. An art record adds no picture of its own, and key 8 has nothing but an art
    // record.
    EXPECT_EQ(index.count(), 7u);
    EXPECT_FALSE(index.has(8));
    EXPECT_FALSE(index.has(~1));
    // Key 3 is the opposite of the query as a picture, -100, but its art print gives 100 of 100,
    // so it leads with 1. Key 4 keeps the 0.5 of its picture, because its art print is worse.
    // Among the zeros, 6 with a product of 0 stands before 5 and 7 with -100.
    const std::vector<SimilarIndex::Scored> want{{3, 1.0f}, {2, 0.5f}, {4, 0.5f}, {6, 0.0f}, {5, 0.0f}, {7, 0.0f}};
    EXPECT_EQ(index.nearest(1, 10), want);
    // A query without an art print compares the pictures alone: 3 is opposite.
    const std::vector<SimilarIndex::Scored> plain{{1, 1.0f}, {4, 1.0f}, {6, 0.0f}, {3, 0.0f}, {5, 0.0f}, {7, 0.0f}};
    EXPECT_EQ(index.nearest(2, 10), plain);
}

// A centre print is a record of its own before its picture's (and before
// an art print), keyed by centreKey. Either whole print meets the other's
// centre, and the centres meet each other; that lifts a candidate from
// anywhere in the first hundred, past the `limit` asked for.
TEST(SimilarIndexNearest, CentrePrintsMeetTheWholeAndEachOther) {
    const auto centre = [](std::int64_t k) { return SimilarIndex::centreKey(k).value(); };
    TempDir dir;
    writeBytes(dir / "similar.bin",
               current() + record(centre(1), {0, 10}) + record(1, {10, 0}) + // the query
                   record(centre(2), {10, 0}) + record(2, {0, 0, 10}) +      // its centre is the query: 1
                   record(3, {0, 10}) +                                      // it is the query's centre: 1
                   record(centre(4), {0, -10}) + record(4, {5, 0}) +         // centre unlike: 0.5
                   record(centre(5), {0, 5}) + record(5, {-10, 0}) +         // the centres alike: 0.5
                   record(centre(6), {10}) + record(7, {0, 0, 0, 10}) +      // stray centre: 0
                   record(centre(8), {10}) + record(8, {0, 0, 0, 10}) + record(8, {0, 0, 0, 10})); // taken away: 0
    SimilarIndex index(dir.path());
    // Keys 1, 2, 3, 4, 5, 7 and 8. Key 6 has a centre record but no picture record, so it does not
    // exist for the index, and its centre must not pass to key 7, whose record follows.
    EXPECT_EQ(index.count(), 7u);
    EXPECT_FALSE(index.has(6));
    // Each score is the best of the pairings. Key 2 meets the query with its centre, 10 * 10 =
    // 100. Key 3 meets the query's centre, also 100. For key 5 the whole prints are opposite, but
    // the two centres give 10 * 5 = 50, hence 0.5.
    const std::vector<SimilarIndex::Scored> want{{2, 1.0f}, {3, 1.0f}, {4, 0.5f}, {5, 0.5f}, {7, 0.0f}, {8, 0.0f}};
    EXPECT_EQ(index.nearest(1, 10), want);
    EXPECT_EQ(index.nearest(1, 1), (std::vector<SimilarIndex::Scored>{{2, 1.0f}})); // ranked last by the whole prints
    // A query without a centre print still meets the others' centres.
    const std::vector<SimilarIndex::Scored> plain{{1, 1.0f}, {5, 0.5f}, {2, 0.0f}, {4, 0.0f}, {7, 0.0f}, {8, 0.0f}};
    EXPECT_EQ(index.nearest(3, 10), plain);
    EXPECT_FALSE(SimilarIndex::centreKey((std::int64_t{1} << 62) - 1)); // would meet the version record's key
    // For the largest key that has a centre key, the centre key must fall strictly between the
    // version key and the key of the art print, so the three kinds of record cannot be mistaken
    // for one another.
    EXPECT_LT(centre((std::int64_t{1} << 62) - 2), ~((std::int64_t{1} << 62) - 2));
    EXPECT_GT(centre((std::int64_t{1} << 62) - 2), SimilarIndex::versionKey);
}

// Expects the order version, centre, art, picture in the file. For key 3 that is 4 records of 136
// bytes, 544 in all; the large key gets no centre record and ends with 408.
TEST(SimilarIndexFill, WritesACentrePrintFirstOfAPicturesRecords) {
    auto printer = std::make_shared<SetPrinter>();
    printer->answer = floats({1, -1, 0.5f});
    printer->art = floats({-1, 1, 0.5f});
    printer->centre = floats({0.5f, 1, -1});
    const std::int64_t large = (std::int64_t{1} << 62) - 1; // no centre key left for it
    for (const std::int64_t key : {std::int64_t{3}, large}) {
        TempDir dir;
        {
            // The inner block destroys the index before the file is read. has() tells what the
            // index knows, and says nothing about what has reached the disk.
            SimilarIndex index(dir.path(), {printer, {}});
            index.start({key}, [](std::int64_t) { return std::optional(platform::Image::blank(1, 1, false)); },
                        [] { return 0.0; });
            ASSERT_TRUE(eventually([&] { return index.has(key); }));
        }
        // Starts with the records both keys have; the centre key is then put in right behind the
        // version record, where the key allows one.
        std::vector<std::int64_t> keys{SimilarIndex::versionKey, ~key, key};
        if (key != large) keys.insert(keys.begin() + 1, *SimilarIndex::centreKey(key));
        const std::string file = readBytes(dir / "similar.bin");
        ASSERT_EQ(file.size(), keys.size() * SimilarIndex::record) << key;
        // Compares just the 8 key bytes of each record, as the print bytes depend on the
        // projection.
        for (std::size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(file.substr(i * SimilarIndex::record, 8), record(keys[i], {}).substr(0, 8)) << key << " " << i;
        SimilarIndex reread(dir.path(), {printer, {}});
        EXPECT_EQ(reread.count(), 1u);
    }
}

// With no centre set on the printer, the file holds the version record, the art record under ~3
// and the picture under 3. The reread index counts one picture.
TEST(SimilarIndexFill, WritesAnArtPrintBeforeItsPicture) {
    TempDir dir;
    auto printer = std::make_shared<SetPrinter>();
    printer->answer = floats({1, -1, 0.5f});
    printer->art = floats({-1, 1, 0.5f});
    {
        SimilarIndex index(dir.path(), {printer, {}});
        index.start({3}, [](std::int64_t) { return std::optional(platform::Image::blank(1, 1, false)); },
                    [] { return 0.0; });
        ASSERT_TRUE(eventually([&] { return index.has(3); }));
    }
    const std::string file = readBytes(dir / "similar.bin");
    ASSERT_EQ(file.size(), 3 * SimilarIndex::record);
    EXPECT_EQ(file.substr(SimilarIndex::record, 8), record(~3, {}).substr(0, 8));
    EXPECT_EQ(file.substr(2 * SimilarIndex::record, 8), record(3, {}).substr(0, 8));
    SimilarIndex reread(dir.path(), {printer, {}});
    EXPECT_EQ(reread.count(), 1u);
}

TEST(SimilarIndexFile, PrintsOfAnotherEngineAreMadeAgain) {
    std::string otherVersion = current();
    // Byte 8 is where the print part of the version record starts, so this flips one bit of its
    // sixth byte and leaves the key as it was. The file still starts with a version record, but
    // with a different one.
    otherVersion[8 + 5] ^= 1;
    const std::string oldFiles[] = {record(3, {10}) + record(4, {20}), // from before files had a version
                                    otherVersion + record(3, {10})};
    auto printer = std::make_shared<SetPrinter>();
    printer->answer = floats({1, -1, 0.5f});
    for (const auto& old : oldFiles) {
        TempDir dir;
        writeBytes(dir / "similar.bin", old);
        {
            SimilarIndex index(dir.path(), {printer, {}});
            // Nothing of the old file is taken over, not even key 3, which is asked for again
            // below.
            EXPECT_EQ(index.count(), 0u);
            index.start({3, 7}, [](std::int64_t) { return std::optional(platform::Image::blank(1, 1, false)); },
                        [] { return 0.0; });
            ASSERT_TRUE(eventually([&] { return index.has(3) && index.has(7); }));
        }
        const std::string now = readBytes(dir / "similar.bin");
        // The version record and one record each for 3 and 7. Had the new prints been added behind
        // the old records, the file would be longer.
        ASSERT_EQ(now.size(), 3 * SimilarIndex::record);
        EXPECT_EQ(now.substr(0, SimilarIndex::record), current());
        SimilarIndex reread(dir.path(), {printer, {}});
        EXPECT_EQ(reread.count(), 2u);
    }
}

// odd says how many values at the end of a feature print change sign in a mirror image. With odd =
// 2, {1, 2, 3, -4} and {1, 2, -3, 4} are mirror images, so their prints agree below evenDims and
// are negations from there on. With odd = 0 the upper dimensions stay empty.
TEST(SimilarIndexPrint, MirrorPartsGoToTheirOwnDimensions) {
    TempDir dir;
    auto printer = std::make_shared<SetPrinter>();
    SimilarIndex index(dir.path(), {printer, {}});
    const auto picture = platform::Image::blank(2, 2, false);
    // Sets the answer that the index's printer gives and asks for a print straight away. If none
    // comes, the check fails and a print of zeros is returned, so the later loops still have
    // something to compare.
    auto make = [&](std::vector<float> v, std::size_t odd) {
        printer->answer = floats(std::move(v));
        printer->answer->odd = odd;
        const auto p = index.makePrint(picture);
        EXPECT_TRUE(p);
        return p.value_or(SimilarIndex::Print{});
    };
    const auto print = make({1, 2, 3, -4}, 2);
    const auto mirrored = make({1, 2, -3, 4}, 2);
    for (std::size_t i = 0; i < SimilarIndex::dims; ++i)
        EXPECT_EQ(mirrored[i], i < SimilarIndex::evenDims ? print[i] : -print[i]) << i;
    const auto plain = make({1, 2, 3, -4}, 0);
    for (std::size_t i = SimilarIndex::evenDims; i < SimilarIndex::dims; ++i) EXPECT_EQ(plain[i], 0) << i;
}

// Prints on disk are comparable only if each run projects with the same signs, so the matrix is
// recomputed here entry by entry. It has 128 entries for each input value, is built once for a
// given length and is handed out by reference; a second index must arrive at equal content.
TEST(SimilarIndexPrint, ProjectionIsFixedAndCached) {
    TempDir dir;
    SimilarIndex index(dir.path());
    const auto& p = index.projection(3);
    EXPECT_EQ(&p, &index.projection(3));
    ASSERT_EQ(p.size(), 3u * 128);
    // The mixing steps are those of SplitMix64. The lowest bit of the result picks the sign, and
    // the length n is part of the seed, so matrices for different lengths are not cut from one
    // another.
    auto entry = [](std::uint64_t n, std::uint64_t e) {
        std::uint64_t z = n + (e + 2) * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return (z & 1) ? -1.0f : 1.0f;
    };
    // The first two entries, one in the middle, and 383, the last of 3 * 128.
    for (std::size_t e : {0u, 1u, 200u, 383u}) EXPECT_EQ(p[e], entry(3, e)) << e;
    SimilarIndex other(dir.path());
    EXPECT_EQ(other.projection(3), p);
    int plus = 0;
    for (float v : index.projection(1000)) plus += v > 0;
    // Half of 128,000 entries. Fair coin flips would stray by about 179, so 1500 is a wide margin,
    // and the fixed formula gives the same count on each run.
    EXPECT_NEAR(plus, 64000, 1500);
}

TEST(SimilarIndexPrint, RefusesWhatIsNotFloats) {
    TempDir dir;
    auto printer = std::make_shared<SetPrinter>();
    SimilarIndex index(dir.path(), {printer, {}});
    const auto picture = platform::Image::blank(2, 2, false);
    // The printer has no answer set yet, so there is nothing to make a print from.
    EXPECT_FALSE(index.makePrint(picture));
    printer->answer = floats({1, 2, 3});
    const auto print = index.makePrint(picture);
    ASSERT_TRUE(print);
    // Only the direction counts: a longer print of the same direction is
    // the same, the opposite direction its negation.
    printer->answer = floats({10, 20, 30});
    // Equal byte for byte, so the length must be taken out before values are rounded to bytes.
    EXPECT_EQ(index.makePrint(picture), print);
    printer->answer = floats({-1, -2, -3});
    const auto opposite = index.makePrint(picture);
    ASSERT_TRUE(opposite);
    for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ((*opposite)[i], -(*print)[i]);
    // Changes the type alone and leaves the data of the last answer in place. The next call of
    // floats() builds a fresh answer with the default type.
    printer->answer->type = platform::FeaturePrint::ElementType::float64;
    EXPECT_FALSE(index.makePrint(picture));
    printer->answer = floats({1, 2, 3});
    printer->answer->count = 4; // more than the data holds
    EXPECT_FALSE(index.makePrint(picture));
    // All zeros have no direction, so no print can be made.
    printer->answer = floats({0, 0, 0});
    EXPECT_FALSE(index.makePrint(picture));
}

// Uses the printer an index has by default, on shapes that are easy to sample outside the picture:
// one pixel, one column, three rows. A print is expected wherever there is something to see; a
// wholly transparent picture gets none.
TEST(SimilarIndexPrint, PicturesOfEveryShapeAreSampledSafely) {
    auto picture = [](int w, int h, auto colour) {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) colour(x, y, px.data() + (static_cast<std::size_t>(y) * w + x) * 4);
        return platform::imageFromRGBA(w, h, px, true);
    };
    auto dotOnWhite = [](int x, int y, std::uint8_t* p) {
        // A spot 2 pixels wide and 3 high, at columns 40 and 41 and rows 30 to 32.
        const bool dot = x >= 40 && x < 42 && y >= 30 && y < 33;
        p[0] = p[1] = p[2] = dot ? 0 : 255;
        p[3] = 255;
    };
    auto stripes = [](int x, int y, std::uint8_t* p) {
        // The casts let the colours wrap, so the stripes go on across any size: at x = 37 the red
        // is 259 - 256 = 3.
        p[0] = static_cast<std::uint8_t>(x * 7), p[1] = static_cast<std::uint8_t>(y * 5), p[2] = 90, p[3] = 255;
    };
    auto clear = [](int, int, std::uint8_t* p) { p[0] = p[1] = p[2] = p[3] = 0; };
    struct Case {
        const char* name;
        platform::Image image;
        bool printed;
    };
    const Case cases[] = {
        {"one pixel", picture(1, 1, stripes), true},
        {"a thread", picture(1, 900, stripes), true},
        {"a long strip", picture(5000, 3, stripes), true},
        {"a speck on white", picture(300, 200, dotOnWhite), true}, // too small to cut to
        {"nothing but transparency", picture(64, 64, clear), false},
    };
    TempDir dir;
    SimilarIndex index(dir.path());
    for (const Case& c : cases) EXPECT_EQ(index.makePrint(c.image).has_value(), c.printed) << c.name;
}

TEST(SimilarIndexFill, WritesEvery64PrintsAndAtTheEnd) {
    TempDir dir;
    auto printer = std::make_shared<SetPrinter>();
    printer->answer = floats({1, -1, 0.5f});
    // Indexed by key, 1 to 65, with slot 0 unused. It is declared outside the block because the
    // fill writes to it through the callback for as long as the index lives.
    std::vector<std::size_t> sizeSeen(66, 0);
    {
        SimilarIndex index(dir.path(), {printer, {}});
        std::vector<std::int64_t> keys;
        for (int k = 1; k <= 65; ++k) keys.push_back(k);
        index.start(keys,
                    [&](std::int64_t k) {
                        // Notes the size of the file at the moment each picture is asked for,
                        // which shows what had been written by then. An empty or absent file reads
                        // as 0.
                        sizeSeen[static_cast<std::size_t>(k)] = readBytes(dir / "similar.bin").size();
                        return std::optional(platform::Image::blank(1, 1, false));
                    },
                    [] { return 0.0; });
        ASSERT_TRUE(eventually([&] { return index.done() == 65; }));
        // Waited for separately from done(), since the last, incomplete batch may reach the file
        // after the counter does. 65 prints and the version record make 66 * 136 = 8976 bytes.
        ASSERT_TRUE(eventually([&] { return readBytes(dir / "similar.bin").size() == 66 * 136u; }));
        EXPECT_EQ(index.count(), 65u);
    }
    EXPECT_EQ(sizeSeen[64], 0u);          // 63 pending records are not written yet
    EXPECT_EQ(sizeSeen[65], 136u + 8704); // the 64th wrote all 64 in one append, after the version record
    SimilarIndex reread(dir.path());
    EXPECT_EQ(reread.count(), 65u);
}

namespace {

using Paint = std::function<void(int x, int y, std::uint8_t* rgba)>;

// Opacity is set before the painter runs, so a painter need only give the three colours, and may
// still change the fourth byte.
platform::Image paint(int w, int h, const Paint& f) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            p[3] = 255;
            f(x, y, p);
        }
    return platform::imageFromRGBA(w, h, px, false);
}

void set(std::uint8_t* p, int r, int g, int b) {
    p[0] = static_cast<std::uint8_t>(r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
}

// A small scene: sky, field, a red house at `houseX`.
Paint scene(int houseX) {
    // The house is tested first because it crosses the horizon: it covers rows 150 to 259, while
    // the sky ends at row 179. The blue of the sky falls from 230 to 186 on the way down.
    return [houseX](int x, int y, std::uint8_t* p) {
        if (x >= houseX && x < houseX + 90 && y >= 150 && y < 260) set(p, 200, 30, 30);
        else if (y < 180) set(p, 110, 160, 230 - y / 4);
        else set(p, 40, 140 - (y - 180) / 3, 50);
    };
}

// Prints every picture through the fill, as the thumbnail service does.
bool filled(SimilarIndex& index, const std::map<std::int64_t, platform::Image>& pictures) {
    std::vector<std::int64_t> keys;
    for (const auto& [k, im] : pictures) keys.push_back(k);
    // The callback refers to the caller's map and runs while the fill goes on. Waiting until the
    // count reaches the number of pictures keeps the map in use no longer than this call when all
    // goes well; false means that time ran out.
    index.start(keys, [&](std::int64_t k) { return std::optional(pictures.at(k)); }, [] { return 0.0; });
    return eventually([&] { return index.count() == pictures.size(); });
}

} // namespace

// Picture 2 is the hard rival: the same colours and shapes with the house 110 pixels further
// right. The copy is both compressed again and made smaller, from 400 to 250 pixels in width, and
// must still come first with a clear lead.
TEST(SimilarIndexFill, AResizedRecompressedCopyIsFoundFirst) {
    std::map<std::int64_t, platform::Image> pictures;
    pictures[1] = paint(400, 300, scene(60));
    pictures[2] = paint(400, 300, scene(170)); // the same scene, house moved
    pictures[3] = paint(400, 300, [](int x, int, std::uint8_t* p) { set(p, 255 - x * 255 / 400, 40, x * 255 / 400); });
    pictures[4] = paint(300, 300, [](int x, int y, std::uint8_t* p) {
        const int v = ((x / 8 + y / 8) % 2) ? 255 : 0;
        set(p, v, v, v);
    });
    pictures[5] = paint(320, 240, [](int x, int y, std::uint8_t* p) {
        const bool in = (x - 160) * (x - 160) + (y - 120) * (y - 120) < 80 * 80;
        in ? set(p, 250, 250, 240) : set(p, 20, 20, 90);
    });
    pictures[6] = paint(300, 400, [](int x, int y, std::uint8_t* p) { ((x + y) / 20) % 2 ? set(p, 230, 200, 40) : set(p, 90, 30, 120); });
    pictures[7] = paint(256, 256, [](int x, int y, std::uint8_t* p) {
        // A new generator seeded from the position gives each pixel its colour, so the grain does
        // not depend on the order in which pixels are drawn.
        std::minstd_rand r(static_cast<unsigned>(y * 256 + x));
        set(p, static_cast<int>(r() % 256), static_cast<int>(r() % 256), static_cast<int>(r() % 256));
    });
    pictures[8] = paint(400, 300, [](int, int y, std::uint8_t* p) { set(p, 110, 160, 230 - y / 4); }); // sky only
    const auto jpeg = platform::encodeJpeg(pictures[1], 0.6);
    ASSERT_TRUE(jpeg);
    const auto copy = platform::decodeImage(*jpeg, {.maxPixelSize = 250});
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->width, 250);
    pictures[9] = *copy;

    TempDir dir;
    SimilarIndex index(dir.path());
    ASSERT_TRUE(filled(index, pictures));

    const auto near = index.nearest(1, 8);
    // Nine pictures without the one asked about, so all the others are ranked.
    ASSERT_EQ(near.size(), 8u);
    EXPECT_EQ(near[0].first, 9);
    EXPECT_GT(near[0].second, 0.9f);
    // The lead over the second is checked as well, so a print that finds everything alike would
    // fail even with the right order.
    EXPECT_GT(near[0].second, near[1].second + 0.1f);
    // The search also has to work from the copy back to the original.
    EXPECT_EQ(index.nearest(9, 1)[0].first, 1);
}

namespace {

// Straight RGBA pixels, drawn and changed here, stored as a designer's files
// would be: a PNG keeps them, a JPEG export is decoded again.
struct Rgba {
    // px holds w * h * 4 bytes, row after row, and the two forms of at() rely on that without
    // checking x or y. The row is widened to size_t before multiplying, so large pictures do not
    // overflow int.
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    std::uint8_t* at(int x, int y) { return px.data() + (static_cast<std::size_t>(y) * w + x) * 4; }
    const std::uint8_t* at(int x, int y) const { return px.data() + (static_cast<std::size_t>(y) * w + x) * 4; }
};

Rgba canvas(int w, int h, int r, int g, int b, int a) {
    Rgba out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (std::size_t i = 0; i < out.px.size(); i += 4) {
        out.px[i] = static_cast<std::uint8_t>(r);
        out.px[i + 1] = static_cast<std::uint8_t>(g);
        out.px[i + 2] = static_cast<std::uint8_t>(b);
        out.px[i + 3] = static_cast<std::uint8_t>(a);
    }
    return out;
}

platform::Image png(const Rgba& p) { return platform::imageFromRGBA(p.w, p.h, p.px, true); }

// Goes through a real encode and decode at quality 0.85, so the picture carries JPEG losses.
// Transparency is not handed on, which is why marks pass through over() first. A failed encode is
// recorded as a test failure and ends in an empty image.
platform::Image jpeg(const Rgba& p) {
    const auto bytes = platform::encodeJpeg(platform::imageFromRGBA(p.w, p.h, p.px, false), 0.85);
    EXPECT_TRUE(bytes);
    return platform::decodeImage(bytes.value_or(std::vector<std::uint8_t>{})).value_or(platform::Image{});
}

// libvips' Perlin noise, 0 to 1 per pixel.
std::vector<float> noise(int w, int h, int cell, int seed) {
    // A static local, so libvips is started once, on the first call, and later calls reuse the
    // outcome.
    static const bool started = vips_init("quorvane-tests") == 0;
    EXPECT_TRUE(started);
    VipsImage* im = nullptr;
    // Filled with the middle value first: should libvips fail, the drawing functions still get
    // usable numbers.
    std::vector<float> out(static_cast<std::size_t>(w) * h, 0.5f);
    if (vips_perlin(&im, w, h, "cell_size", cell, "seed", seed, nullptr) == 0) {
        std::size_t size = 0;
        if (void* mem = vips_image_write_to_memory(im, &size)) {
            const auto* f = static_cast<const float*>(mem);
            // Perlin noise runs from -1 to 1, so -1 becomes 0, 0 becomes 0.5 and 1 becomes 1. The
            // loop stops at the shorter of the two buffers.
            for (std::size_t i = 0; i < out.size() && i < size / sizeof(float); ++i) out[i] = 0.5f + 0.5f * f[i];
            // The buffer from vips_image_write_to_memory belongs to the caller and is freed apart
            // from the image.
            g_free(mem);
        }
        g_object_unref(im);
    }
    return out;
}

// Hills under a sky with the sun at `sunX`; `seed` shapes the land.
Rgba landscape(int w, int h, int seed, int sunX) {
    Rgba out = canvas(w, h, 0, 0, 0, 255);
    // One row of noise gives a single ridge height per column. The grain uses a seed 100 higher,
    // so the texture does not follow the outline of the hills.
    const auto hills = noise(w, 1, 90, seed);
    const auto grain = noise(w, h, 24, seed + 100);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = out.at(x, y);
            const float n = grain[static_cast<std::size_t>(y * w + x)];
            // Keeps the ridge between 35 and 70 percent of the height: rows 112 to 224 for a
            // height of 320.
            const int ridge = static_cast<int>(h * (0.35f + 0.35f * hills[static_cast<std::size_t>(x)]));
            const int dx = x - sunX, dy = y - h / 5;
            // Land is tested before the sun, so a hill in front hides the sun. For a height of 320
            // the sun has a radius of 32 and its middle at row 64.
            if (y > ridge) {
                p[0] = static_cast<std::uint8_t>(60 + 90 * n);
                p[1] = static_cast<std::uint8_t>(110 + 80 * n - (y - ridge) / 4);
                p[2] = static_cast<std::uint8_t>(40 + 30 * n);
            } else if (dx * dx + dy * dy < (h / 10) * (h / 10)) {
                p[0] = 255, p[1] = 230, p[2] = 120;
            } else {
                p[0] = static_cast<std::uint8_t>(100 + y * 60 / h);
                p[1] = static_cast<std::uint8_t>(150 + y * 50 / h);
                p[2] = 235;
            }
        }
    return out;
}

// A mark on transparency: a disc on the left, a bar leaning right, a dot.
Rgba logo(int side, std::array<int, 3> disc, std::array<int, 3> bar, int lean) {
    Rgba out = canvas(side, side, 0, 0, 0, 0);
    // Mixes a colour in by how much of the pixel the shape covers, which gives smooth edges.
    // Opacity takes the larger value, so a later shape cannot make an earlier one more
    // transparent.
    auto paint = [](std::uint8_t* p, const std::array<int, 3>& c, float cover) {
        if (cover <= 0) return;
        for (std::size_t i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(p[i] * (1 - cover) + c[i] * cover);
        p[3] = static_cast<std::uint8_t>(std::max<float>(p[3], 255 * cover));
    };
    const float r = side * 0.28f, cx = side * 0.38f, cy = side * 0.5f;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::uint8_t* p = out.at(x, y);
            const float d = std::hypot(x - cx, y - cy);
            // The cover of the full disc less that of a smaller one leaves a ring. For a side of
            // 320 the radius is 89.6 and the hole 40.3.
            paint(p, disc, std::clamp(r - d + 0.5f, 0.0f, 1.0f) - std::clamp(r * 0.45f - d + 0.5f, 0.0f, 1.0f));
            const float along = static_cast<float>(y) - side * 0.15f;
            // lean is in hundredths of a pixel per row, counted downwards. With 25 and a side of
            // 320 the bar runs over 224 rows, so its foot stands 56 pixels right of its top; a
            // negative value leans it the other way.
            const float barX = side * 0.62f + along * lean / 100.0f;
            if (along >= 0 && along <= side * 0.7f)
                paint(p, bar, std::clamp(side * 0.06f - std::abs(x - barX), 0.0f, 1.0f));
            paint(p, bar, std::clamp(side * 0.05f - std::hypot(x - side * 0.85f, y - side * 0.2f), 0.0f, 1.0f));
        }
    return out;
}

// Flattened over a ground, as an export is.
Rgba over(const Rgba& p, std::array<int, 3> ground) {
    Rgba out = p;
    for (std::size_t i = 0; i < out.px.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c)
            out.px[i + c] = static_cast<std::uint8_t>((p.px[i + c] * p.px[i + 3] + ground[c] * (255 - p.px[i + 3]) + 127) / 255);
        out.px[i + 3] = 255;
    }
    return out;
}

Rgba over(const Rgba& p, int grey) { return over(p, {grey, grey, grey}); }

// A dark band along the bottom with white strokes in it, as a caption is.
Rgba captioned(const Rgba& p) {
    Rgba out = p;
    // For a height of 320 the band takes the last 53 rows, and the strokes sit in rows 282 to 306.
    // Along the row they are 5 pixels wide with gaps of 10.
    const int band = p.h / 6;
    for (int y = p.h - band; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            std::uint8_t* px = out.at(x, y);
            const bool stroke = y > p.h - band * 3 / 4 && y < p.h - band / 4 && x > p.w / 6 && x < p.w * 5 / 6 &&
                                (x / 5) % 3 == 0;
            // What lies under the band shines through at 30 percent, so it is no brighter than 20
            // + 76 = 96 and still carries a trace of the picture.
            for (int c = 0; c < 3; ++c) px[c] = stroke ? 255 : static_cast<std::uint8_t>(20 + px[c] * 3 / 10);
        }
    return out;
}

Rgba mirrored(const Rgba& p) {
    Rgba out = p;
    // Reads from p and writes to out; swapping within one buffer in this way would read pixels
    // already replaced.
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) std::copy_n(p.at(p.w - 1 - x, y), 4, out.at(x, y));
    return out;
}

Rgba greyscale(const Rgba& p) {
    Rgba out = p;
    for (std::size_t i = 0; i < out.px.size(); i += 4) {
        // The usual brightness weights, which add up to 1, with 0.5 for rounding. Opacity is
        // copied unchanged, so a grey mark stays transparent around its edges.
        const auto v = static_cast<std::uint8_t>(0.299 * p.px[i] + 0.587 * p.px[i + 1] + 0.114 * p.px[i + 2] + 0.5);
        out.px[i] = out.px[i + 1] = out.px[i + 2] = v;
    }
    return out;
}

Rgba cropped(const Rgba& p, int x0, int y0, int w, int h) {
    Rgba out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    // The rectangle must lie inside p, as nothing is checked here. The hills, for example, are cut
    // at 30 + 420 = 450 of 480 columns and 20 + 280 = 300 of 320 rows.
    for (int y = 0; y < h; ++y) std::copy_n(p.at(x0, y0 + y), static_cast<std::size_t>(w) * 4, out.at(0, y));
    return out;
}

// Centred on a canvas of the given size and colour.
Rgba padded(const Rgba& p, int w, int h, int grey, int alpha) {
    // The canvas must be at least as large as the picture. The hills on 480 by 480 get bars of
    // (480 - 320) / 2 = 80 rows; rows are copied with their opacity, so a transparent mark stays
    // so.
    Rgba out = canvas(w, h, grey, grey, grey, alpha);
    for (int y = 0; y < p.h; ++y)
        std::copy_n(p.at(0, y), static_cast<std::size_t>(p.w) * 4, out.at((w - p.w) / 2, (h - p.h) / 2 + y));
    return out;
}

Rgba resized(const Rgba& p, int side) {
    const auto small = platform::imageFromPixels(p.w, p.h, 4, p.px, 1, side);
    EXPECT_TRUE(small);
    // Takes the size from the scaled picture, so the proportions are whatever the scaling made of
    // them.
    Rgba out = canvas(small->width, small->height, 0, 0, 0, 255);
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            const std::uint8_t* s = small->row(y) + x * 4; // premultiplied BGRA, opaque here
            std::uint8_t* d = out.at(x, y);
            // Blue comes first in the scaled image and red first in Rgba, so the outer two are
            // exchanged. Opacity stays at the 255 the canvas was made with.
            d[0] = s[2], d[1] = s[1], d[2] = s[0];
        }
    return out;
}

} // namespace

// The other files of one design: each finds its own original first among
// the originals and unrelated pictures, some of them made the same way.
TEST(SimilarIndexFill, TheOtherExportsOfAPictureFindIt) {
    const Rgba mark = logo(320, {230, 120, 30}, {30, 70, 200}, 25);
    const Rgba hills = landscape(480, 320, 3, 110);
    // Keys below 100 are originals and unrelated pictures, and those from 101 on are the altered
    // copies. The filter at the end depends on this split.
    std::map<std::int64_t, platform::Image> pictures;
    pictures[1] = png(mark);
    pictures[2] = jpeg(hills);
    // Unrelated, but made alike: other marks, other hills.
    pictures[3] = png(logo(320, {40, 160, 80}, {200, 40, 60}, -30));
    pictures[4] = png(logo(320, {90, 90, 90}, {230, 120, 30}, 0));
    pictures[5] = jpeg(landscape(480, 320, 11, 380));
    pictures[6] = jpeg(landscape(400, 300, 23, 240));
    pictures[7] = jpeg(over(logo(256, {200, 30, 160}, {20, 20, 20}, 60), 255));
    pictures[8] = testing_support::wordsPicture("Summer Sale\nAll posters half price", 110);
    pictures[9] = jpeg(greyscale(landscape(480, 320, 41, 60)));
    // A soft wallpaper and a vivid poster: little for a caption to hide, much
    // colour for a grey copy to lose.
    Rgba wallpaper = canvas(480, 320, 0, 0, 0, 255), poster = canvas(360, 480, 0, 0, 0, 255);
    const auto grain = noise(480, 320, 60, 7);
    for (int y = 0; y < wallpaper.h; ++y)
        for (int x = 0; x < wallpaper.w; ++x) {
            // The factor 480 is the width the noise was made with, and must stay equal to the
            // width of the wallpaper.
            const float n = grain[static_cast<std::size_t>(y * 480 + x)];
            std::uint8_t* p = wallpaper.at(x, y);
            p[0] = static_cast<std::uint8_t>(200 + 30 * n), p[1] = static_cast<std::uint8_t>(215 + 25 * n);
            p[2] = static_cast<std::uint8_t>(240 - y / 16);
        }
    for (int y = 0; y < poster.h; ++y)
        for (int x = 0; x < poster.w; ++x) {
            std::uint8_t* p = poster.at(x, y);
            // The disc is tested before the two halves, so it lies over the line between them at
            // column 180.
            const bool disc = std::hypot(x - 180, y - 200) < 90;
            const std::array<int, 3> c = disc ? std::array{250, 210, 30} : x < 180 ? std::array{210, 30, 40} : std::array{120, 220, 230};
            for (std::size_t i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(c[i]);
        }
    pictures[12] = jpeg(wallpaper);
    pictures[13] = jpeg(poster);
    // Other marks, exported on the artboards the mark is exported on below.
    pictures[10] = jpeg(over(logo(320, {40, 160, 80}, {200, 40, 60}, -30), {28, 44, 92}));
    pictures[11] = jpeg(over(logo(320, {90, 90, 90}, {230, 120, 30}, 0), {246, 200, 60}));

    // A grey copy keeps the brightness alone, and stays near its original
    // however much colour that had.
    struct Case {
        const char* name;
        std::int64_t original;
        platform::Image picture;
        // Left at 0, it asks for first place alone; the grey copies set 0.85, so they must also be
        // close.
        float least = 0; // the score it must reach at least
    };
    // Where a row draws landscape() again with the arguments of an original, it gets the same
    // picture, since all shapes come from fixed seeds. The row can then alter it without a named
    // copy.
    const Case cases[] = {
        {"the mark's JPEG on white", 1, jpeg(over(mark, 255))},
        {"the mark's JPEG on black", 1, jpeg(over(mark, 0))},
        {"the mark's JPEG on a navy artboard", 1, jpeg(over(mark, {28, 44, 92}))},
        {"the mark's JPEG on a yellow artboard", 1, jpeg(over(mark, {246, 200, 60}))},
        {"the mark on a wide white card", 1, jpeg(over(padded(mark, 640, 400, 255, 0), 255))},
        {"the mark mirrored", 1, png(mirrored(mark))},
        {"the mark in grey", 1, png(greyscale(mark)), 0.85f},
        {"the hills with white bars", 2, jpeg(padded(hills, 480, 480, 255, 255))},
        {"the hills mirrored", 2, jpeg(mirrored(hills))},
        {"the hills in grey", 2, jpeg(greyscale(hills)), 0.85f},
        {"the hills cropped", 2, jpeg(cropped(hills, 30, 20, 420, 280))},
        // Three quarters of a side, at an edge: the middle is what the
        // crop shares with its original.
        {"the hills cropped to their foot", 2, jpeg(cropped(hills, 0, 80, 360, 240))},
        {"the other hills cropped to a corner", 5, jpeg(cropped(landscape(480, 320, 11, 380), 0, 0, 360, 240))},
        {"the hills resized", 2, jpeg(resized(hills, 160))},
        {"the hills with a caption", 2, jpeg(captioned(hills))},
        {"the wallpaper with a caption", 12, jpeg(captioned(wallpaper))},
        {"the poster in grey", 13, jpeg(greyscale(poster)), 0.85f},
        {"the poster with a caption", 13, jpeg(captioned(poster))},
        {"the other hills with a caption", 5, jpeg(captioned(landscape(480, 320, 11, 380)))},
        {"the third hills with a caption", 6, jpeg(captioned(landscape(400, 300, 23, 240)))},
    };
    std::int64_t key = 100;
    // The first copy gets key 101. All copies are added before the fill, so every search runs over
    // one finished index.
    for (const Case& c : cases) pictures[++key] = c.picture;

    TempDir dir;
    SimilarIndex index(dir.path());
    ASSERT_TRUE(filled(index, pictures));

    // Starts again from 100 and walks the cases in the same order, which pairs each key with its
    // case.
    key = 100;
    for (const Case& c : cases) {
        // The filter leaves out the other copies. Without it, another export of the same design
        // could well be nearer than the original.
        const auto near = index.nearest(++key, 1, [](std::int64_t k) { return k < 100; });
        ASSERT_EQ(near.size(), 1u) << c.name;
        EXPECT_EQ(near[0].first, c.original) << c.name;
        EXPECT_GE(near[0].second, c.least) << c.name;
    }
}
