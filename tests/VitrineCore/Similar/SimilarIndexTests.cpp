#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "Platform/ImageIO.h"
#include "VitrineCore/Similar/SimilarIndex.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

using vitrine::SimilarIndex;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

namespace {

std::string record(std::int64_t key, std::vector<std::int8_t> print) {
    std::string s;
    for (int i = 0; i < 8; ++i) s += static_cast<char>(static_cast<std::uint64_t>(key) >> (8 * i));
    print.resize(128, 0);
    for (auto v : print) s += static_cast<char>(v);
    return s;
}

using testing_support::eventually;

// A printer answering what the test sets, to reach every branch of makePrint.
class SetPrinter final : public platform::FeaturePrinter {
public:
    std::optional<platform::FeaturePrint> answer;
    std::optional<platform::FeaturePrint> print(const platform::Image&) const override { return answer; }
};

platform::FeaturePrint floats(std::vector<float> v) {
    platform::FeaturePrint fp;
    fp.count = v.size();
    fp.data.resize(v.size() * 4);
    std::memcpy(fp.data.data(), v.data(), fp.data.size());
    return fp;
}

} // namespace

TEST(SimilarIndexFile, LoadsWholeRecordsAndKeepsTheLastOfAKey) {
    TempDir dir;
    writeBytes(dir / "similar.bin", record(1, {10}) + record(2, {10}) + record(1, {0, 10}) + std::string(50, '\x01'));
    SimilarIndex index(dir.path());
    EXPECT_EQ(index.count(), 2u);
    EXPECT_TRUE(index.has(1));
    EXPECT_FALSE(index.has(3));
    const auto near = index.nearest(2, 5);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0].first, 1);
    EXPECT_FLOAT_EQ(near[0].second, 0.0f); // key 1 now points along dimension 1
}

TEST(SimilarIndexNearest, ScoresAndOrder) {
    TempDir dir;
    writeBytes(dir / "similar.bin", record(1, {10, 0}) + // the query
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
    EXPECT_EQ(order, (std::vector<std::int64_t>{4, 3, 5, 6, 2})); // never itself
    EXPECT_FLOAT_EQ(all[0].second, 1.0f);
    EXPECT_FLOAT_EQ(all[1].second, 1.0f);
    EXPECT_FLOAT_EQ(all[2].second, 0.5f);
    EXPECT_FLOAT_EQ(all[4].second, 0.0f);

    std::vector<std::int64_t> asked;
    const auto two = index.nearest(5, 1, [&](std::int64_t k) {
        asked.push_back(k);
        return k != 4;
    });
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].first, 1); // ties with 3; the earlier slot wins
    EXPECT_EQ(asked, (std::vector<std::int64_t>{1, 4}));

    EXPECT_TRUE(index.nearest(1, 0).empty());
    EXPECT_TRUE(index.nearest(99, 5).empty());
}

TEST(SimilarIndexPrint, ProjectionIsFixedAndCached) {
    TempDir dir;
    SimilarIndex index(dir.path());
    const auto& p = index.projection(3);
    EXPECT_EQ(&p, &index.projection(3));
    ASSERT_EQ(p.size(), 3u * 128);
    auto entry = [](std::uint64_t n, std::uint64_t e) {
        std::uint64_t z = n + (e + 2) * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return (z & 1) ? -1.0f : 1.0f;
    };
    for (std::size_t e : {0u, 1u, 200u, 383u}) EXPECT_EQ(p[e], entry(3, e)) << e;
    SimilarIndex other(dir.path());
    EXPECT_EQ(other.projection(3), p);
    int plus = 0;
    for (float v : index.projection(1000)) plus += v > 0;
    EXPECT_NEAR(plus, 64000, 1500);
}

TEST(SimilarIndexPrint, RefusesWhatIsNotFloats) {
    TempDir dir;
    auto printer = std::make_shared<SetPrinter>();
    SimilarIndex index(dir.path(), {printer, {}});
    const auto picture = platform::Image::blank(2, 2, false);
    EXPECT_FALSE(index.makePrint(picture));
    printer->answer = floats({1, 2, 3});
    const auto print = index.makePrint(picture);
    ASSERT_TRUE(print);
    // Only the direction counts: a longer print of the same direction is
    // the same, the opposite direction its negation.
    printer->answer = floats({10, 20, 30});
    EXPECT_EQ(index.makePrint(picture), print);
    printer->answer = floats({-1, -2, -3});
    const auto opposite = index.makePrint(picture);
    ASSERT_TRUE(opposite);
    for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ((*opposite)[i], -(*print)[i]);
    printer->answer->type = platform::FeaturePrint::ElementType::float64;
    EXPECT_FALSE(index.makePrint(picture));
    printer->answer = floats({1, 2, 3});
    printer->answer->count = 4; // more than the data holds
    EXPECT_FALSE(index.makePrint(picture));
    printer->answer = floats({0, 0, 0});
    EXPECT_FALSE(index.makePrint(picture));
}

TEST(SimilarIndexFill, WritesEvery64PrintsAndAtTheEnd) {
    TempDir dir;
    auto printer = std::make_shared<SetPrinter>();
    printer->answer = floats({1, -1, 0.5f});
    std::vector<std::size_t> sizeSeen(66, 0);
    {
        SimilarIndex index(dir.path(), {printer, {}});
        std::vector<std::int64_t> keys;
        for (int k = 1; k <= 65; ++k) keys.push_back(k);
        index.start(keys,
                    [&](std::int64_t k) {
                        sizeSeen[static_cast<std::size_t>(k)] = readBytes(dir / "similar.bin").size();
                        return std::optional(platform::Image::blank(1, 1, false));
                    },
                    [] { return 0.0; });
        ASSERT_TRUE(eventually([&] { return index.done() == 65; }));
        ASSERT_TRUE(eventually([&] { return readBytes(dir / "similar.bin").size() == 65 * 136u; }));
        EXPECT_EQ(index.count(), 65u);
    }
    EXPECT_EQ(sizeSeen[64], 0u);    // 63 pending records are not written yet
    EXPECT_EQ(sizeSeen[65], 8704u); // the 64th wrote all 64 in one append
    SimilarIndex reread(dir.path());
    EXPECT_EQ(reread.count(), 65u);
}

namespace {

using Paint = std::function<void(int x, int y, std::uint8_t* rgba)>;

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
    return [houseX](int x, int y, std::uint8_t* p) {
        if (x >= houseX && x < houseX + 90 && y >= 150 && y < 260) set(p, 200, 30, 30);
        else if (y < 180) set(p, 110, 160, 230 - y / 4);
        else set(p, 40, 140 - (y - 180) / 3, 50);
    };
}

} // namespace

TEST(SimilarIndexFill, AResizedRecompressedCopyIsFoundFirst) {
    std::map<std::int64_t, platform::Image> pictures;
    pictures[1] = paint(400, 300, scene(60));
    pictures[2] = paint(400, 300, scene(250)); // the same scene, house moved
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
    std::vector<std::int64_t> keys;
    for (const auto& [k, im] : pictures) keys.push_back(k);
    index.start(keys, [&](std::int64_t k) { return std::optional(pictures.at(k)); }, [] { return 0.0; });
    ASSERT_TRUE(eventually([&] { return index.count() == pictures.size(); }));

    const auto near = index.nearest(1, 8);
    ASSERT_EQ(near.size(), 8u);
    EXPECT_EQ(near[0].first, 9);
    EXPECT_GT(near[0].second, 0.9f);
    EXPECT_GT(near[0].second, near[1].second + 0.1f);
    EXPECT_EQ(index.nearest(9, 1)[0].first, 1);
}
