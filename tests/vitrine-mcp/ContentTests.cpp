// The connector's holder of the picture-content index over real index
// files, and the search's picture stage on it with fake look models.
#include "McpProcess.h"
#include "VitrineCore/Content/ClipModels.h"
#include "vitrine-mcp/Content.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vitrine::mcp::testing {
namespace {

using namespace std::chrono_literals;

// Every text embeds along the first axis.
class AxisText final : public ClipTextModel {
public:
    std::optional<std::vector<float>> predict(const Tokens&) const override {
        std::vector<float> v(ContentIndex::dims, 0.0f);
        v[0] = 1.0f;
        return v;
    }
};

class NoImage final : public ClipImageModel {
public:
    std::optional<std::vector<float>> predict(const platform::Image&) const override { return std::nullopt; }
};

ClipModels* fakeModels() {
    static ClipModels* models = [] {
        std::string merges;
        for (std::size_t i = 0; i < ClipTokenizer::mergeLines; ++i) merges += "q" + std::to_string(i) + " z\n";
        return new ClipModels(std::make_unique<NoImage>(), std::make_unique<AxisText>(),
                              *ClipTokenizer::fromText(merges));
    }();
    return models;
}

ContentIndex::Setup withFakeModels() {
    ContentIndex::Setup setup;
    setup.models = [] { return fakeModels(); };
    return setup;
}

// A look vector whose cosine with the first axis is about `score`.
ContentIndex::Vector lookingLike(int first, int second) {
    ContentIndex::Vector v{};
    v[0] = static_cast<std::int8_t>(first);
    v[1] = static_cast<std::int8_t>(second);
    return v;
}

class PictureContent : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* p : {"/home/ann/Pictures/a.jpg", "/home/ann/Pictures/b.jpg", "/home/ann/Pictures/c.jpg",
                              "/home/ann/Desktop/receipt.png"}) {
            Item item{static_cast<std::int64_t>(snapshot.recs.size() + 1), p, 100, 1700000000, Kind::image, false};
            snapshot.add(item, "Pictures");
        }
    }
    std::int64_t key(std::size_t i) const { return snapshot.recs[i].item.thumbKey(); }
    // Written the way the desktop program's index writes them.
    void write(const std::function<void(ContentIndex&)>& fill) {
        ContentIndex writer(dir.path(), withFakeModels());
        fill(writer);
        writer.flush();
    }

    TempDir dir;
    Snapshot snapshot;
    platform::FakeClock clock;
};

TEST_F(PictureContent, LoadsWhenItsFilesHoldSomethingAndReloadsAfterThirtySeconds) {
    Content holder(dir.path(), clock, withFakeModels());
    EXPECT_EQ(holder.current(), nullptr);
    EXPECT_EQ(holder.sizes(), (std::array<std::int64_t, 2>{0, 0}));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/content-text.bin")); // reading creates nothing

    write([&](ContentIndex& i) { i.add(key(0), std::nullopt, "Harbor Coffee"); });
    ContentIndex* first = holder.current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->count(), 1u);

    write([&](ContentIndex& i) { i.add(key(1), lookingLike(127, 0), "menu"); });
    clock.advance(30s);
    EXPECT_EQ(holder.current()->count(), 1u); // not more than 30 seconds yet
    clock.advance(1s);
    ContentIndex* second = holder.current();
    EXPECT_EQ(second->count(), 2u);
    EXPECT_EQ(second->vectorCount(), 1u);
    clock.advance(60s);
    EXPECT_EQ(holder.current(), second); // unchanged files: kept
}

TEST_F(PictureContent, TheSearchReadsWordsAndLooksFromTheIndex) {
    write([&](ContentIndex& i) {
        i.add(key(3), std::nullopt, "Total Café 12,50");
        i.add(key(0), lookingLike(127, 0), "");    // about 1.0
        i.add(key(1), lookingLike(25, 97), "");    // about 0.25
        i.add(key(2), lookingLike(20, 98), "");    // about 0.20
    });
    Content holder(dir.path(), clock, withFakeModels());
    ContentPictures pictures(holder, [] { return fakeModels(); });

    // Every text looks like a.jpg here, so it comes second.
    Json result = search(Json{{"query", "cafe desktop"}}, snapshot, &pictures);
    ASSERT_EQ(result["structuredContent"]["total"], 2);
    EXPECT_EQ(result["structuredContent"]["files"][0]["path"], "/home/ann/Desktop/receipt.png");
    EXPECT_EQ(result["structuredContent"]["files"][0]["matched"], "words or labels in the picture");

    // Only the best is within the spread of 1.0.
    result = search(Json{{"query", "boat"}}, snapshot, &pictures);
    ASSERT_EQ(result["structuredContent"]["total"], 1) << result.dump();
    EXPECT_EQ(result["structuredContent"]["files"][0]["path"], "/home/ann/Pictures/a.jpg");
    EXPECT_EQ(result["structuredContent"]["files"][0]["matched"], "looks like it");

    // With a.jpg matched by name: b at 0.25 is the best look, c at 0.20 below its cut.
    result = search(Json{{"query", "a.jpg"}}, snapshot, &pictures);
    ASSERT_EQ(result["structuredContent"]["total"], 2) << result.dump();
    EXPECT_EQ(result["structuredContent"]["files"][1]["path"], "/home/ann/Pictures/b.jpg");
    EXPECT_EQ(result["structuredContent"]["files"][1]["matched"], "looks like it");

    ContentPictures without(holder, [] { return static_cast<ClipModels*>(nullptr); });
    result = search(Json{{"query", "boat"}}, snapshot, &without);
    EXPECT_EQ(result["content"][0]["text"], "No matching files. Try fewer or shorter words, or describe what's in the "
                                            "picture. (Matching by how pictures look is unavailable: Quorvane's "
                                            "picture models weren't found.)");
}

} // namespace
} // namespace vitrine::mcp::testing
