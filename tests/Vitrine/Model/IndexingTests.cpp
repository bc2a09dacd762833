#include "tests/Vitrine/Model/ModelFixture.h"

#include "Platform/Sql.h"
#include "tests/support/Unprivileged.h"

#include <sys/stat.h>

#include <filesystem>

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;

class IndexingTest : public ModelTest {
protected:
    // Starts the model over what an earlier session indexed and waits for
    // the first run to end.
    AppModel& startIndexed() {
        AppModel& m = model ? *model : make();
        indexEarlier(rules);
        m.start();
        finishRun();
        return m;
    }
    void finishRun() {
        ASSERT_TRUE(
            until([&] { return model->gridReadyAt() && !model->indexing().running() && !model->lastIndex().empty(); }));
        model->saveQueue().waitIdle();
        settle();
    }
    void reindexed() {
        model->reindex();
        finishRun();
    }
    vitrine::ScanRules rules;
};

TEST_F(IndexingTest, RequestsDuringARunFoldIntoOneFollowUp) {
    home.file("Desktop/a.png", 1'000);
    AppModel& m = make();
    scripted->holdItemsCall = 2; // the first run reading the items again
    m.start();
    ASSERT_TRUE(until([&] { return scripted->itemCalls == 2; }));
    EXPECT_TRUE(m.indexing().running());
    EXPECT_NE(m.activeScanner(), nullptr);
    const std::size_t watchedBefore = streams.watched().size();

    m.reindex();
    m.reindex();
    streams.changed();  // the folder watcher, after a quiet spell
    m.volumesChanged(); // a drive mounted: also points the watcher anew
    EXPECT_GT(streams.watched().size(), watchedBefore);
    scripted->released = true;

    ASSERT_TRUE(until([&] { return scripted->itemCalls == 3 && !m.indexing().running(); }));
    settle();
    EXPECT_EQ(scripted->itemCalls, 3); // the load, the run, one follow-up
    EXPECT_FALSE(m.indexing().running());
    EXPECT_EQ(m.activeScanner(), nullptr);
}

TEST_F(IndexingTest, OnlyARunThatChangedSomethingRepublishes) {
    const std::string a = home.file("Desktop/a.png", 1'000);
    AppModel& m = startIndexed();
    EXPECT_EQ(grid->itemsSet, 1); // the load's
    EXPECT_TRUE(m.lastIndex().starts_with("indexed in ") && m.lastIndex().ends_with("s (+0 ~0 -0)")) << m.lastIndex();

    const std::string b = home.file("Desktop/b.png", 2'000);
    reindexed();
    EXPECT_EQ(grid->itemsSet, 2);
    EXPECT_EQ(paths(grid->items), (Paths{b, a}));
    EXPECT_TRUE(m.lastIndex().ends_with("s (+1 ~0 -0)")) << m.lastIndex();
}

// A first index that cannot store what it found (a full disk) is no empty
// ready library: it says why, once a row of failures and after each try the
// user asks for, and the first-run screen stays setting up until one works.
TEST_F(IndexingTest, AFirstRunThatHitsAFullDiskSaysSoAndIsNotReady) {
    home.file("Desktop/a.png", 1'000);
    home.file("Documents/b.pdf", 2'000);
    platform::sql::failWritesForTesting(false);
    AppModel& m = make();
    platform::sql::failWritesForTesting(true);
    alerts.confirmAnswers = {true}; // "Try Again" once, with the disk still full
    m.start();
    ASSERT_TRUE(until([&] { return alerts.confirms.size() == 2 && !m.indexing().running(); }));
    settleAll();
    const Alerts::Confirm asked{.text = "Quorvane couldn't save the library: the disk is full.",
                                .informative =
                                    "database or disk is full\n\nCheck that the disk isn't full, then try again.",
                                .accept = "Try Again"};
    EXPECT_EQ(alerts.confirms.front(), asked);
    EXPECT_TRUE(m.indexing().firstRun());
    EXPECT_FALSE(m.indexing().firstRunIndexed());
    EXPECT_EQ(m.indexing().failure(), asked.text);
    EXPECT_EQ(m.lastIndex(), "index failed");

    // Runs the program starts itself (the folder watcher) fail quietly.
    reindexed();
    EXPECT_EQ(alerts.confirms.size(), 2u);

    platform::sql::failWritesForTesting(false);
    m.retryIndex(); // the first-run screen's "Try Again"
    finishRun();
    EXPECT_TRUE(m.indexing().firstRunIndexed());
    EXPECT_EQ(m.indexing().firstRunFound(), 2);
    EXPECT_EQ(m.indexing().failure(), std::nullopt);
    EXPECT_EQ(alerts.confirms.size(), 2u);
}

TEST_F(IndexingTest, SummaryOfARun) {
    vitrine::IndexStats stats;
    stats.totalSeconds = 2.44;
    stats.inserted = 12;
    stats.updated = 3;
    EXPECT_EQ(AppModel::indexSummary(stats), "indexed in 2.4s (+12 ~3 -0)");
    EXPECT_EQ(AppModel::indexSummary(std::nullopt), "index failed");
    for (const auto& [errors, ending] :
         {std::pair{1, " · 1 folder couldn't be read"}, {3, " · 3 folders couldn't be read"}}) {
        stats.scanErrors = errors;
        EXPECT_EQ(AppModel::indexSummary(stats), std::string("indexed in 2.4s (+12 ~3 -0)") + ending);
    }
}

// A subfolder the user's account may not read shows in the status line's
// index part, not as a silent gap.
TEST_F(IndexingTest, AnUnreadableSubfolderIsCountedInTheStatus) {
    testing_support::asUnprivileged(home.root, [&] {
        home.file("Documents/a.png", 1'000);
        home.file("Documents/Locked/b.png", 1'000);
        ::chmod((home.documents() + "/Locked").c_str(), 0);
        AppModel& m = make();
        startIndexed();
        ::chmod((home.documents() + "/Locked").c_str(), 0700);
        EXPECT_TRUE(m.lastIndex().ends_with(" · 1 folder couldn't be read")) << m.lastIndex();
        model.reset();
    });
}

TEST_F(IndexingTest, AFileMovedTwiceKeepsItsRatingAndCollection) {
    const std::string a = home.file("Desktop/a.png", 1'000);
    const std::string b = home.desktop() + "/b.png";
    const std::string c = home.documents() + "/c.png";
    AppModel& m = make();
    m.library().saveMeta({{a, rated(4)}});
    m.library().createCollection("Picks", {a});
    startIndexed();

    fs::rename(a, b);
    reindexed();
    fs::rename(b, c);
    reindexed();

    EXPECT_EQ(m.movedPaths(), (vitrine::PathMoves{{a, c}, {b, c}}));
    ASSERT_EQ(m.userData().meta().size(), 1u);
    EXPECT_EQ(m.userData().meta().at(c).rating, 4);
    const vitrine::MetaMap stored = m.library().loadMeta();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.at(c).rating, 4);
    ASSERT_EQ(m.userData().collections().size(), 1u);
    EXPECT_EQ(m.userData().collections()[0].paths, Paths{c});
    // A tile still showing the first place reads the rating of the newest.
    EXPECT_EQ(grid->callbacks.metaFor(a)->rating, 4);

    // A new file at the first place is itself again.
    home.file("Desktop/a.png", 5'000);
    reindexed();
    EXPECT_EQ(m.movedPaths(), (vitrine::PathMoves{{b, c}}));
    EXPECT_FALSE(grid->callbacks.metaFor(a));
}

TEST_F(IndexingTest, AMovedFilesTagsAndRatingReachEveryListAtOnce) {
    const std::string a = home.file("Desktop/a.png", 1'000);
    home.file("Desktop/b.png", 2'000);
    const std::string moved = home.documents() + "/a-final.png";
    AppModel& m = make();
    m.library().saveMeta({{a, rated(5, {"client"})}});
    startIndexed();
    const auto flush = [&] {
        queue.advance(std::chrono::milliseconds(200));
        settleAll();
    };
    m.filters().setTags({"client"});
    flush();
    ASSERT_EQ(paths(grid->items), Paths{a});
    ASSERT_EQ(m.counts().tagCounts(), (TagCounts{{"client", 1}}));

    fs::rename(a, moved);
    reindexed();
    flush();
    // The tag filter, the tag counts and the rating sort see the moved file
    // without any other edit.
    EXPECT_EQ(paths(grid->items), Paths{moved});
    EXPECT_EQ(m.counts().tagCounts(), (TagCounts{{"client", 1}}));
    m.filters().setTags({});
    m.filters().setSort(vitrine::Sorting::rating);
    flush();
    ASSERT_FALSE(grid->items.empty());
    EXPECT_EQ(grid->items.front().path, moved);
}

TEST_F(IndexingTest, ListsThatCannotBeReadAgainKeepWhatIsShown) {
    const std::string a = home.file("Desktop/a.png", 1'000);
    const std::string b = home.file("Desktop/b.png", 2'000);
    const std::string never = home.root.dir("home/Desktop/never");
    defaults().setStringList("neverIndex", {never});
    rules.never = {never};
    AppModel& m = make();
    scripted->rereadsFail = true;
    startIndexed();
    ASSERT_EQ(paths(grid->items), (Paths{b, a}));
    ASSERT_EQ(m.indexing().skipped().size(), 1u);

    home.file("Desktop/c.png", 3'000);
    reindexed();
    EXPECT_TRUE(m.lastIndex().ends_with("s (+1 ~0 -0)")) << m.lastIndex();
    EXPECT_EQ(paths(grid->items), (Paths{b, a}));
    EXPECT_EQ(m.allItems().size(), 2u);
    ASSERT_EQ(m.indexing().skipped().size(), 1u);
    EXPECT_EQ(m.indexing().skipped()[0].path, never);
}

} // namespace
} // namespace quorvane::testing
