#include <gtest/gtest.h>

#include <cmath>

#include "ContentFakes.h"
#include "VitrineCore/Content/ContentSearch.h"
#include "tests/support/TempDir.h"

using content_fakes::vectorWith;
using vitrine::ContentIndex;
using vitrine::ContentSearch;
using vitrine::Item;
using vitrine::Kind;

namespace {

Item item(const std::string& path, Kind kind = Kind::image) { return Item{0, path, 1, 1, kind, false}; }

std::vector<std::string> paths(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.path);
    return out;
}

std::vector<std::string> names(std::initializer_list<const char*> p) { return {p.begin(), p.end()}; }

// A small library with picture words and look vectors. Queries look like
// nothing stored unless a test points the embedding along dimension 0, where
// a vector (a, b) scores a / |(a, b)|.
class ContentSearchTest : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    content_fakes::Looks looks;
    ContentIndex content{dir.path(), looks.setup()};
    std::vector<Item> items{
        item("/home/u/Photos/Sunset Beach.jpg"),         // 0
        item("/home/u/sunset/trip.jpg"),                 // 1
        item("/home/u/invoices/scan1.png"),              // 2: words "total"
        item("/home/u/misc/scan2.png"),                  // 3: words "total"
        item("/home/u/misc/receipt.png"),                // 4: words "amount due", looks best
        item("/home/u/cars/a.jpg"),                      // 5: look 0.301
        item("/home/u/cars/b.jpg"),                      // 6: look 0.28
        item("/home/u/cars/c.jpg"),                      // 7: look 0.259
        item("/home/u/cars/d.pdf", Kind::document),      // 8: words "amount", look 0.9
    };
    vitrine::SearchIndex index{items};

    void SetUp() override {
        looks.embedding.set(content_fakes::along(5));
        content.add(items[2].thumbKey(), std::nullopt, "TOTAL");
        content.add(items[3].thumbKey(), std::nullopt, "total");
        content.add(items[4].thumbKey(), vectorWith(127), "Amount \x1f due");
        content.add(items[5].thumbKey(), vectorWith(30, 95), "");
        content.add(items[6].thumbKey(), vectorWith(28, 96), "");
        content.add(items[7].thumbKey(), vectorWith(26, 97), "");
        content.add(items[8].thumbKey(), vectorWith(90, 43), "amount");
        content.add(Item::key("/elsewhere/x.png", 1, 1), vectorWith(127), "sunset total amount");
    }
    ContentSearch::Result run(std::string_view query, const std::set<Kind>& kinds = {},
                              const std::function<bool(const Item&)>& extra = {}, bool withContent = true) {
        return ContentSearch::run(index, withContent ? &content : nullptr, content.textSnapshot(), query, kinds,
                                  extra, cut);
    }
    vitrine::LookCut cut;
};

} // namespace

TEST_F(ContentSearchTest, NameThenFolderMatches) {
    const auto r = run("sunset");
    EXPECT_EQ(paths(r.byName), names({"/home/u/Photos/Sunset Beach.jpg"}));
    EXPECT_EQ(paths(r.byFolder), names({"/home/u/sunset/trip.jpg"}));
    EXPECT_TRUE(r.byText.empty()); // the picture outside the searched items is never found
    EXPECT_EQ(paths(r.ordered()), names({"/home/u/Photos/Sunset Beach.jpg", "/home/u/sunset/trip.jpg"}));
    EXPECT_GE(r.ms, r.nameMs);
}

TEST_F(ContentSearchTest, PictureWordsJoinWithThePath) {
    // "total" in the picture and "invoices" in the folder: a text match.
    EXPECT_EQ(paths(run("total invoices").byText), names({"/home/u/invoices/scan1.png"}));
    // "total" in the picture and "nowhere" nowhere: no list at all.
    EXPECT_TRUE(run("total nowhere").ordered().empty());
    // Both words in the path already: a folder match, not a text match.
    const auto r = run("invoices scan1");
    EXPECT_EQ(paths(r.byFolder), names({"/home/u/invoices/scan1.png"}));
    EXPECT_TRUE(r.byText.empty());
}

TEST_F(ContentSearchTest, WordsInAPictureKeepItOutOfTheLookList) {
    looks.embedding.set(content_fakes::along(0));
    const auto r = run("amount");
    const auto found = paths(r.byText); // in the word table's order
    const std::set<std::string> text(found.begin(), found.end());
    EXPECT_EQ(text, (std::set<std::string>{"/home/u/misc/receipt.png", "/home/u/cars/d.pdf"}));
    // receipt.png and d.pdf look best but are text matches; a.jpg (0.301)
    // leads the look list and b.jpg (0.28) is within the spread.
    EXPECT_EQ(paths(r.byLook), names({"/home/u/cars/a.jpg", "/home/u/cars/b.jpg"}));
}

TEST_F(ContentSearchTest, KindsAndExtraApplyToPictureMatches) {
    looks.embedding.set(content_fakes::along(0));
    auto r = run("amount", {Kind::document});
    EXPECT_EQ(paths(r.byText), names({"/home/u/cars/d.pdf"}));
    EXPECT_TRUE(r.byLook.empty());
    r = run("amount", {}, [](const Item& i) { return i.path.find("receipt") == std::string::npos; });
    EXPECT_EQ(paths(r.byText), names({"/home/u/cars/d.pdf"}));
}

TEST_F(ContentSearchTest, ShortAndEmptyQueries) {
    looks.embedding.set(content_fakes::along(0));
    const int asked = looks.embedding.calls;
    auto r = run("q");
    EXPECT_TRUE(r.byText.empty()); // no word of two bytes
    EXPECT_EQ(looks.embedding.calls, asked + 1); // the look step still runs
    EXPECT_EQ(r.byLook.size(), 1u);             // receipt.png, the only one within the spread

    r = run("   ");
    EXPECT_EQ(r.byName.size(), items.size());
    EXPECT_TRUE(r.byText.empty());
    EXPECT_TRUE(r.byLook.empty());
    EXPECT_EQ(looks.embedding.calls, asked + 1);
}

TEST_F(ContentSearchTest, WithoutTheContentIndexOnlyNamesAndFolders) {
    const auto r = run("amount", {}, {}, false);
    EXPECT_TRUE(r.byText.empty());
    EXPECT_TRUE(r.byLook.empty());
    EXPECT_EQ(run("sunset", {}, {}, false).byFolder.size(), 1u);
}

TEST(ContentSearchCut, KeepsLooksNearTheBestAndAboveTheFloor) {
    struct Case {
        std::vector<float> scores;
        std::size_t kept;
    };
    const std::vector<Case> cases{
        {{0.30f, 0.28f, 0.26f}, 2},  // cut 0.265
        {{0.19f, 0.16f}, 1},         // cut 0.17, the floor
        {{0.169f, 0.15f}, 0},        // best below the floor
        {{}, 0},
    };
    for (const auto& c : cases) {
        std::vector<ContentIndex::Scored> scored;
        for (float s : c.scores) scored.emplace_back(1, s);
        EXPECT_EQ(ContentSearch::keptLooks(scored), c.kept) << c.scores.size();
    }
}

TEST_F(ContentSearchTest, SpreadAndLimitSettings) {
    looks.embedding.set(content_fakes::along(0));
    cut.spread = 0;
    EXPECT_EQ(paths(run("amount").byLook), names({"/home/u/cars/a.jpg"}));
    cut.spread = 1;
    EXPECT_EQ(run("amount").byLook.size(), 3u); // down to the 0.17 floor
    cut.limit = 2;
    EXPECT_EQ(run("amount").byLook.size(), 2u);
}
