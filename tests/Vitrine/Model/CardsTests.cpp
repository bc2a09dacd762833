/*
 * Checks the summary card that each collection gets, meaning its member count and cover picture,
 * and which dropped URLs count as files. The first two tests call plain functions with hand-made
 * lists. The others drive a whole model on a library of three files: a change is asked for,
 * settleAll lets saves, reloads and refreshes run out, and the published cards are then read from
 * the user data. The last two tests pin the order of results, so that an outdated refresh can't
 * replace a newer one.
 */
#include "Vitrine/Model/Cards.h"

#include "tests/Vitrine/Model/ModelFixture.h"

#include <QObject>

#include <set>

namespace quorvane::testing {
namespace {

// Size and mtime are fixed, so two items made from the same path are alike. The picture lookup
// below needs that: it builds the item again from its path and compares thumbnail keys.
vitrine::Item file(const std::string& path, vitrine::Kind kind = vitrine::Kind::image) {
    vitrine::Item item;
    item.path = path;
    item.size = 100;
    item.mtime = 1;
    item.kind = kind;
    return item;
}

TEST(ComputeCards, CountsVisibleLibraryMembersAndTakesTheFirstCoverAmongTheFirst300) {
    Items all;
    for (int i = 0; i < 400; ++i) all.push_back(file("/l/" + std::to_string(i) + ".png"));
    // In the library but refused by the allows test, so it must neither count nor give a cover,
    // even where it has a picture.
    all.push_back(file("/l/hidden.png", vitrine::Kind::video));
    const ItemTest allows = [](const vitrine::Item& item) { return item.kind != vitrine::Kind::video; };
    const auto pathsFrom = [](int from, int to) {
        Paths out;
        for (int i = from; i < to; ++i) out.push_back("/l/" + std::to_string(i) + ".png");
        return out;
    };

    struct Case {
        const char* what;
        Paths paths;
        std::set<std::string> pictured;
        std::int64_t count;
        std::optional<std::string> cover;
    };
    // Positions start at 0, so "/l/299.png" is the 300th member and "/l/300.png" the 301st. With
    // 301 members the count is 301 in both cases, but a picture at position 300 alone gives no
    // cover: the search for a cover stops after 300 members, the count doesn't.
    const std::vector<Case> cases{
        {"outside or hidden only", {"/elsewhere/a.png", "/l/hidden.png"}, {"/l/hidden.png"}, 0, std::nullopt},
        {"the 301st member alone has a picture", pathsFrom(0, 301), {"/l/300.png"}, 301, std::nullopt},
        {"the 300th member has one", pathsFrom(0, 301), {"/l/299.png", "/l/300.png"}, 301, "/l/299.png"},
        {"stored order, not library order", {"/l/9.png", "/nowhere", "/l/3.png"}, {"/l/3.png", "/l/9.png"}, 2,
         "/l/9.png"},
        {"members without pictures", pathsFrom(0, 5), {}, 5, std::nullopt},
        {"empty", {}, {}, 0, std::nullopt},
    };
    Collections collections;
    // Ids run from 1 and differ from case to case. Cards are looked up by id, so two equal ids
    // would share one card and the size check at the end would fail.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        collections.push_back({static_cast<std::int64_t>(i + 1), cases[i].what, cases[i].paths});
    }
    // Each case on its own, so the pictures of one do not leak into another.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The callback is given only a key, so it goes through the paths that have a picture in
        // this case and compares their keys.
        const Cards cards = computeCards({collections[i]}, all, allows, [&](std::int64_t key) {
            return std::ranges::any_of(c.pictured,
                                       [&](const std::string& path) { return file(path).thumbKey() == key; });
        });
        ASSERT_EQ(cards.size(), 1u) << c.what;
        const CollectionCard& card = cards.at(collections[i].id);
        EXPECT_EQ(card.count, c.count) << c.what;
        // Reduced to an optional path, so that a missing cover compares equal to nullopt and is
        // never dereferenced.
        EXPECT_EQ(card.cover ? std::optional(card.cover->path) : std::nullopt, c.cover) << c.what;
    }
    // All at once: one card per collection.
    EXPECT_EQ(computeCards(collections, all, allows, [](std::int64_t) { return false; }).size(), cases.size());
}

TEST(DroppedFilePaths, KeepsFileUrlsInDropOrder) {
    // The web address ends in .png too, yet it goes: the scheme decides, not the extension. The
    // space in "a b.png" must come back as a space, not percent-encoded.
    EXPECT_EQ(droppedFilePaths({QUrl::fromLocalFile("/d/b.png"), QUrl("https://example.com/a.png"),
                                QUrl::fromLocalFile("/d/a b.png")}),
              (Paths{"/d/b.png", "/d/a b.png"}));
    EXPECT_TRUE(droppedFilePaths({QUrl("https://example.com/"), QUrl("mailto:x@example.com")}).empty());
    EXPECT_TRUE(droppedFilePaths({}).empty());
}

using CardsTest = ThreeFilesTest;

TEST_F(CardsTest, ADropMakesACollectionInLibraryOrderAndTheReloadCountsIt) {
    AppModel& m = startLibrary();
    alerts.promptAnswers = {"Pitch"};
    m.newCollection(Paths{c, "/not/in/library.png", b, a, b});
    settleAll();
    // The library's order, not the drop's; the stray path and the duplicate go.
    ASSERT_EQ(m.userData().collections().size(), 1u);
    const vitrine::FileCollection pitch = m.userData().collections().front();
    // Five paths were dropped, but the prompt already says 3: the stray path and the second b are
    // gone before the name is asked for.
    EXPECT_EQ(alerts.prompts.back().text, "New collection with 3 files");
    EXPECT_EQ(pitch.paths, (Paths{a, b, c}));
    ASSERT_TRUE(m.userData().cards().contains(pitch.id));
    EXPECT_EQ(m.userData().cards().at(pitch.id).count, 3);

    // A path outside the library joins the collection but is not counted.
    m.addToCollection(pitch.id, Paths{"/not/in/library.png"});
    settleAll();
    // Four paths are stored, three of them in the library. The count on the card therefore differs
    // from the length of the path list.
    EXPECT_EQ(m.userData().collections().front().paths.size(), 4u);
    EXPECT_EQ(m.userData().cards().at(pitch.id).count, 3);
}

TEST_F(CardsTest, NoneOfThePathsInTheLibraryStillAsksForAnEmptyCollection) {
    AppModel& m = startLibrary();
    alerts.promptAnswers = {"Nothing"};
    m.newCollection(Paths{"/not/here.png"});
    settleAll();
    // The only dropped path is filtered out, which leaves the same prompt as for an empty
    // collection, without a number of files.
    ASSERT_EQ(alerts.prompts.size(), 1u);
    EXPECT_EQ(alerts.prompts[0].text, "New collection");
    ASSERT_EQ(m.userData().collections().size(), 1u);
    EXPECT_TRUE(m.userData().collections().front().paths.empty());
    EXPECT_EQ(m.userData().cards().at(m.userData().collections().front().id).count, 0);
}

TEST_F(CardsTest, OnlyTheNewestRefreshPublishes) {
    AppModel& m = startLibrary();
    // Written straight to the library, past the model. The reload after newCollection picks it up,
    // which is why two cards are expected at the end.
    m.library().createCollection("Moodboard", {a});
    alerts.promptAnswers = {"Picks"};
    m.newCollection(Paths{b});
    settleAll();
    int published = 0;
    // Connected only after everything has settled, so the signals of the setup are not counted.
    QObject::connect(&m.userData(), &UserData::cardsChanged, &m, [&published] { ++published; });
    const std::int64_t before = m.cardsGeneration();
    // Both refreshes start before any result is delivered. Each raises the generation by one, so
    // the first result comes back with an outdated number and is dropped: two steps of the
    // generation, one signal.
    m.refreshCards();
    m.refreshCards();
    settleAll();
    EXPECT_EQ(m.cardsGeneration(), before + 2);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(m.userData().cards().size(), 2u);
}

TEST_F(CardsTest, WithoutCollectionsTheCardsEmptyAtOnceAndAStaleResultStaysOut) {
    AppModel& m = startLibrary();
    alerts.promptAnswers = {"Picks"};
    m.newCollection(Paths{a});
    settleAll();
    ASSERT_EQ(m.userData().cards().size(), 1u);

    // The reload that empties the list is queued before the result of a
    // refresh that still saw the collection.
    alerts.confirmAnswers = {true};
    m.deleteCollection(m.userData().collections().front());
    // Waits for the deletion to be stored without delivering its reload, so the model still lists
    // the collection when refreshCards runs on the next line.
    m.saveQueue().waitIdle();
    m.refreshCards();
    // Lets the refresh finish its work in the background, so that its result is waiting as well
    // before settleAll delivers anything.
    m.userWork().waitIdle();
    int published = 0;
    QObject::connect(&m.userData(), &UserData::cardsChanged, &m, [&] {
        ++published;
        // Checked inside the signal, because a short-lived wrong card would no longer be visible
        // after settling.
        EXPECT_TRUE(m.userData().cards().empty());
    });
    settleAll();
    EXPECT_TRUE(m.userData().collections().empty());
    EXPECT_TRUE(m.userData().cards().empty());
    EXPECT_EQ(published, 1);
}

} // namespace
} // namespace quorvane::testing
