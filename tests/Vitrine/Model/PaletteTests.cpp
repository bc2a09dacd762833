// The command palette's lists over a fake model: what an opening builds,
// the groups and their limits, the two ways of matching, and results that
// arrive after the text or the scope moved on.
#include "tests/Vitrine/Model/PaletteFakes.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

// An id starts with a letter for its group, such as "f:" for a file or "d:" for a folder, so
// comparing id lists checks the kind, the target and the order of the hits at once.
std::vector<std::string> ids(const PaletteModel::Hits& hits) {
    std::vector<std::string> out;
    for (const PaletteHit& hit : hits) out.push_back(hit.id());
    return out;
}

class PaletteTest : public ::testing::Test {
protected:
    // Opens over the source and waits for the opening build.
    void openBuilt() {
        palette.setApp(&source);
        palette.open();
        // A failed ASSERT leaves only this helper, not the test that called it, so the checks that
        // follow in the test still run.
        ASSERT_TRUE(land([&] { return palette.built(); }));
    }
    // Runs the main queue, past the typing wait, until `done`.
    bool land(const std::function<bool()>& done) {
        // The clock is fake, so nothing that waits for typing to pause would ever start by itself.
        // Each poll moves time on by a full typing wait before asking `done` again.
        return testing_support::eventually([&] {
            queue.advance(PaletteModel::typingWait);
            return done();
        });
    }
    // The order matters. The first wait lets an opening build finish, moving the clock ends the
    // typing wait and starts the search, the second wait lets the search finish, and the last run
    // of the queue applies its result.
    void type(const std::string& text) {
        palette.setQuery(text);
        pool.waitIdle();
        queue.advance(PaletteModel::typingWait);
        pool.waitIdle();
        queue.runReady();
    }

    platform::FakeClock clock;
    platform::ManualMainQueue queue{clock};
    // The test that holds up the pool posts one blocking task for each of these two threads, so
    // the two numbers must change together.
    platform::WorkerPool pool{"palette-test", 2};
    FakeSource source;
    // Declared last so that it is destroyed first, while the queue, the pool and the source it was
    // given still exist.
    PaletteModel palette{queue, pool};
};

TEST_F(PaletteTest, EmptyTextShowsRecentFilesFullestFoldersAndTheFixedRows) {
    // By time the visible files run 40, 30, 30, 20, 10, 5, and three are shown. By folder, /a
    // holds three, /b two and /c one, and the first two folders are shown.
    source.items = {file("/a/one.png", 10), file("/a/two.png", 30), file("/b/three.png", 30),
                    file("/b/four.png", 20), file("/a/five.png", 5), file("/c/six.png", 40),
                    file("/d/hidden.png", 99)};
    source.hidden = {"/d/hidden.png"};
    // One more collection than the three that show without text.
    for (int i = 1; i <= 4; ++i) source.collectionList.push_back({i, "Set " + std::to_string(i), {}});
    source.tags = {{"logo", 3}};
    openBuilt();

    // Text made of blanks alone must give the same lists as no text.
    for (const std::string text : {"", "  \t "}) {
        type(text);
        // Newest first; two at the same time keep the model's order; the hidden file never shows.
        EXPECT_EQ(ids(palette.files()), (std::vector<std::string>{"f:/c/six.png", "f:/a/two.png", "f:/b/three.png"}));
        EXPECT_EQ(ids(palette.folders()), (std::vector<std::string>{"d:/a", "d:/b"}));
        EXPECT_EQ(ids(palette.collections()), (std::vector<std::string>{"c:1", "c:2", "c:3"}));
        EXPECT_TRUE(palette.tags().empty());
        EXPECT_TRUE(palette.places().empty());
        EXPECT_EQ(ids(palette.actions()), (std::vector<std::string>{"a:filters", "a:new"}));
    }
}

TEST_F(PaletteTest, NameMatchesComeFirstAndEachGroupKeepsItsLimit) {
    // The folder-only match is listed first in the index.
    source.items = {file("/work/logo/brief.pdf"), file("/work/Old/logo-final.ai")};
    // Together with logo-final.ai these make 21 name matches for 8 places. The index order decides
    // among them: logo-final.ai takes the first place and "Logo 0" to "Logo 6" the other seven.
    for (int i = 0; i < 20; ++i) source.items.push_back(file("/many/Logo " + std::to_string(i) + ".png"));
    // Seven folders, collections and tags each, two more than the limit of five. The files called
    // x.png match "logo" only through their folder, so they must not push out a name match.
    for (int i = 0; i < 7; ++i) source.items.push_back(file("/logo" + std::to_string(i) + "/x.png"));
    for (int i = 0; i < 7; ++i) source.collectionList.push_back({i, "Logo set " + std::to_string(i), {}});
    for (int i = 0; i < 7; ++i) source.tags.emplace_back("logo-" + std::to_string(i), i);
    openBuilt();

    type("logo");
    ASSERT_EQ(palette.files().size(), 8u);
    EXPECT_EQ(palette.files()[0].id(), "f:/work/Old/logo-final.ai");
    EXPECT_EQ(palette.files()[7].id(), "f:/many/Logo 6.png");
    EXPECT_EQ(palette.folders().size(), 5u);
    EXPECT_EQ(palette.collections().size(), 5u);
    EXPECT_EQ(palette.tags().size(), 5u);
    // The grid action names the trimmed text and is always last.
    ASSERT_FALSE(palette.actions().empty());
    EXPECT_EQ(palette.actions().back().as<PaletteHit::Action>()->title, "Show all matches for “logo” in the grid");

    // Fewer than 8 name matches leave room for files found through their folders.
    type("final");
    EXPECT_EQ(ids(palette.files()), (std::vector<std::string>{"f:/work/Old/logo-final.ai"}));
    // The words are looked for separately and in any order: "brief" is in the file's name and
    // "logo" in its folder, although the path has them the other way round.
    type("brief logo");
    EXPECT_EQ(ids(palette.files()), (std::vector<std::string>{"f:/work/logo/brief.pdf"}));
}

TEST_F(PaletteTest, AccentsFoldForFilesButCountForTheOtherLists) {
    source.items = {file("/Café/menu.pdf"), file("/x/café-sign.png")};
    source.collectionList = {{1, "Café", {}}, {2, "cafe", {}}};
    source.tags = {{"café", 2}, {"CAFE", 1}};
    source.sourceList = {{"/mnt/cafe", "Café drive", "volume", false, 1}};
    openBuilt();

    type("cafe");
    // The file in /Café comes first in the index, but it matches only through its folder and so
    // follows the file that has the word in its name.
    EXPECT_EQ(ids(palette.files()), (std::vector<std::string>{"f:/x/café-sign.png", "f:/Café/menu.pdf"}));
    EXPECT_EQ(ids(palette.folders()), (std::vector<std::string>{"d:/Café"}));
    // "cafe" does not find the collection "Café" here, nor the tag "café". Case still folds, as
    // the tag "CAFE" shows.
    EXPECT_EQ(ids(palette.collections()), (std::vector<std::string>{"c:2"}));
    EXPECT_EQ(ids(palette.tags()), (std::vector<std::string>{"t:CAFE"}));
    // The source's path, /mnt/cafe, contains the text, yet there is no hit: a place is found by
    // its name, "Café drive".
    EXPECT_TRUE(palette.places().empty());
    // Upper case finds "Café drive", so case folds for the accented letter too.
    type("CAFÉ");
    EXPECT_EQ(ids(palette.places()), (std::vector<std::string>{"p:src:/mnt/cafe"}));
}

TEST_F(PaletteTest, PlacesAreListedInTheirOrderWithTheirIcons) {
    vitrine::Workspace plain;
    plain.id = "plain";
    plain.name = "Plain files";
    // Replaces the default workspaces with a single one, so exactly one "p:space:" row can appear
    // below.
    source.workspaces = vitrine::Workspaces({plain}, "plain");
    // Each name contains "files", so one search brings up all three sources. They must keep this
    // order, and the icon follows the kind: "drive" gets the cloud, "local" and "volume" the disk.
    source.sourceList = {{"/home/u", "Home files", "local", true, 3},
                         {"/home/u/CloudStorage/GoogleDrive-a@b.c", "Drive files", "drive", false, 1},
                         {"/mnt/v", "Volume files", "volume", false, 0}};
    palette.setApp(&source);
    palette.open();
    type("files");
    std::vector<std::pair<std::string, std::string>> got;
    for (const PaletteHit& hit : palette.places()) got.emplace_back(hit.id(), hit.as<PaletteHit::Place>()->icon);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"p:all", "square.grid.2x2"},
                                                                       {"p:space:plain", "square.on.square"},
                                                                       {"p:src:/home/u", "internaldrive"},
                                                                       {"p:src:/home/u/CloudStorage/GoogleDrive-a@b.c", "icloud"},
                                                                       {"p:src:/mnt/v", "internaldrive"}}));
    // File kinds are places as well; this one has no "files" in its name and so was not in the
    // list above.
    type("3D");
    EXPECT_EQ(ids(palette.places()), (std::vector<std::string>{"p:kind:6"}));
}

TEST_F(PaletteTest, ACollectionShowsItsCardsCountOnlyWhenItHasACard) {
    source.collectionList = {{1, "With card", {}}, {2, "Without", {}}};
    // A card that counts 0 is not the same as no card: the first collection must report 0, the
    // second no count at all.
    source.cardMap[1] = CollectionCard{0, std::nullopt};
    palette.setApp(&source);
    palette.open();
    // Neither the pool nor the main queue has been waited for, so `open` itself must fill the
    // collections.
    ASSERT_EQ(palette.collections().size(), 2u);
    EXPECT_EQ(palette.collections()[0].as<PaletteHit::Collection>()->count, std::optional<std::int64_t>(0));
    EXPECT_EQ(palette.collections()[1].as<PaletteHit::Collection>()->count, std::nullopt);
}

TEST_F(PaletteTest, TextTypedBeforeTheBuildIsSearchedWhenItLands) {
    source.items = {file("/a/logo.png")};
    palette.setApp(&source);
    palette.open();
    palette.setQuery("logo");
    // The main queue has not run since the opening, so no build can have landed yet.
    EXPECT_TRUE(palette.files().empty());
    // The places, collections and actions show while the build runs.
    EXPECT_FALSE(palette.actions().empty());
    ASSERT_TRUE(land([&] { return !palette.files().empty(); }));
    EXPECT_EQ(ids(palette.files()), (std::vector<std::string>{"f:/a/logo.png"}));
}

TEST_F(PaletteTest, OnlyTheNewestTextsResultIsApplied) {
    source.items = {file("/a/logo.png"), file("/a/brief.pdf")};
    openBuilt();
    palette.setQuery("logo");
    // Leaves the pool empty, so that the two blocking tasks posted next take both threads at once.
    pool.waitIdle();
    // Both of the pool's threads held, so the "logo" search, once started,
    // finishes only after the text changed.
    std::promise<void> release;
    const std::shared_future<void> gate = release.get_future().share();
    // Each task holds its own copy of the shared future, so a single `set_value` lets both go.
    for (int i = 0; i < 2; ++i) pool.post([gate](std::stop_token) { gate.wait(); });
    // Ends the typing wait for "logo": its search is now queued behind the two blocked threads.
    queue.advance(PaletteModel::typingWait);
    // Makes the queued search out of date before it can run. The clock has not moved since, so the
    // search for "brief" is still waiting when the old result arrives.
    palette.setQuery("brief");
    release.set_value();
    pool.waitIdle();
    queue.runReady();
    // Still the recent files the empty text showed.
    EXPECT_EQ(palette.files().size(), 2u);
    pool.waitIdle();
    // Only now does the wait for "brief" end and its search start.
    queue.advance(PaletteModel::typingWait);
    pool.waitIdle();
    queue.runReady();
    EXPECT_EQ(ids(palette.files()), (std::vector<std::string>{"f:/a/brief.pdf"}));
}

TEST_F(PaletteTest, SettingTheSameTextKeepsNavigatedAndAResetDropsTheBuild) {
    source.items = {file("/a/logo.png", 1)};
    openBuilt();
    type("lo");
    palette.setNavigated(true);
    // Setting equal text is no change, so the mark that the user moved through the rows survives.
    // One more letter clears it.
    palette.setQuery("lo");
    EXPECT_TRUE(palette.navigated());
    palette.setQuery("log");
    EXPECT_FALSE(palette.navigated());

    // A build started before a reset never lands.
    palette.open();
    // The reset comes while the build's result is still undelivered. Running the pool and the
    // queue afterwards gives that result every chance to land, and it must be dropped.
    palette.reset();
    pool.waitIdle();
    queue.runReady();
    EXPECT_FALSE(palette.built());
    EXPECT_TRUE(palette.all().empty());
    EXPECT_EQ(palette.app(), nullptr);
    // The reset also forgot the source, which `openBuilt` sets again before it opens.
    openBuilt();
    EXPECT_EQ(ids(palette.files()), (std::vector<std::string>{"f:/a/logo.png"}));
}

TEST_F(PaletteTest, TheSelectionStaysInsideTheRows) {
    source.items = {file("/a/logo.png", 1), file("/a/b.png", 2)};
    openBuilt();
    // Far beyond the rows there are. Once the text leaves a single row, 0 is the one index still
    // inside the list.
    palette.setSelected(40);
    type("zzz");
    // Only the grid action is left.
    EXPECT_EQ(palette.all().size(), 1u);
    EXPECT_EQ(palette.selected(), 0);
}

} // namespace
} // namespace quorvane::testing
