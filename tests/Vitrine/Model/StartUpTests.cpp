/*
 * These tests take an AppModel through its start: construction, an optional early load, the load
 * that start brings on, the indexing run after it, and quitting. Work finishes on other threads,
 * so each test polls with until and then settles the queues before it reads the grid, the printed
 * lines or the watched streams. A library that must look used is filled first, through
 * indexEarlier or direct writes, since start reads what is stored by then. What must not happen
 * yet is checked right after start or before it, while no result has been delivered.
 */
#include "tests/Vitrine/Model/ModelFixture.h"

#include "VitrineCore/CloudFile.h"

#include <filesystem>

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;

// Gives the position of the first match, or lines.size() when the line is absent.
std::ptrdiff_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
    return std::ranges::find(lines, line) - lines.begin();
}

// Counts directory entries by their name prefix. A missing folder is answered first, because
// directory_iterator throws on one.
std::size_t backups(const AppModel& m) {
    const std::string folder = m.library().backupDirectory();
    if (!fs::exists(folder)) return 0;
    return static_cast<std::size_t>(std::ranges::count_if(fs::directory_iterator(folder), [](const auto& entry) {
        return entry.path().filename().string().starts_with("userdata-");
    }));
}

TEST_F(ModelTest, FirstLaunchFindsNothingThenShowsTheIndexedFilesNewestFirst) {
    // The files are made out of order, so the expected grid order 3'000, 2'000, 1'000, 500 can't
    // come from creation order or from the order of the folders.
    const std::string older = home.file("Desktop/older.png", 1'000);
    const std::string newest = home.file("Desktop/newest.png", 3'000);
    const std::string middle = home.file("Documents/middle.png", 2'000);
    const std::string volume = home.root.dir("media/Archive");
    const std::string onVolume = home.fileAt("media/Archive/oldest.png", 500);
    defaults().setStringList("allowedVolumes", {volume});
    AppModel& m = make();

    m.start();
    // Nothing is published, and no mount is watched, before the load is.
    EXPECT_FALSE(m.gridReadyAt());
    EXPECT_FALSE(m.watchingMounts());
    ASSERT_TRUE(until([&] { return m.indexing().firstRunIndexed(); }));
    settle();

    const auto lines = printed.lines();
    // The + 1 asks for neighbouring lines: "START loaded 0" has to come directly before "START on
    // main".
    EXPECT_EQ(indexOf(lines, "START loaded 0") + 1, indexOf(lines, "START on main"));
    EXPECT_TRUE(m.indexing().firstRun());
    EXPECT_EQ(m.indexing().firstRunSources(), (Paths{"Desktop", "Documents", "Archive"}));
    // Two files on the desktop, one in Documents and one on the volume make 4, the same figure as
    // the +4 below.
    EXPECT_EQ(m.indexing().firstRunFound(), 4);
    EXPECT_EQ(paths(grid->items), (Paths{newest, middle, older, onVolume}));
    EXPECT_TRUE(m.lastIndex().starts_with("indexed in ") && m.lastIndex().ends_with("s (+4 ~0 -0)")) << m.lastIndex();
    EXPECT_TRUE(m.gridReadyAt());
    EXPECT_TRUE(m.watchingMounts());
    // The folders on this computer's disks at once, the volume when known.
    const auto watched = streams.watched();
    // Only the first and the last call are compared, so further watch calls in between are
    // allowed.
    ASSERT_GE(watched.size(), 2u);
    EXPECT_EQ(watched.front(), (Paths{home.desktop(), home.documents()}));
    EXPECT_EQ(watched.back(), (Paths{home.desktop(), home.documents(), volume}));
}

TEST_F(ModelTest, ALoadBegunAtOpenShowsNothingBeforeTheStartAndTheSameListAfterIt) {
    const std::string older = home.file("Desktop/older.png", 1'000);
    const std::string newest = home.file("Desktop/newest.png", 3'000);
    const std::string middle = home.file("Documents/middle.png", 2'000);
    make();
    indexEarlier();
    // The first model only fills the library. It has to be gone before the second is made, so that
    // the second one's list can come from nowhere but the stored rows.
    model.reset();
    AppModel::Setup early = setup();
    early.loadAtOpen = true;
    model = AppModel::make(std::move(early));
    ASSERT_NE(model, nullptr);
    AppModel& m = *model;

    // Read and handed back, but kept until the start.
    ASSERT_TRUE(until([&] { return scripted->itemCalls.load() == 1; }));
    // Settling gives a load that is already read every chance to be published, so the checks below
    // would catch it arriving before start.
    settle();
    EXPECT_FALSE(m.gridReadyAt());
    EXPECT_EQ(grid->itemsSet, 0);
    EXPECT_TRUE(m.allItems().empty());

    m.start();
    settle();
    EXPECT_TRUE(m.gridReadyAt());
    EXPECT_EQ(paths(grid->items), (Paths{newest, middle, older}));
    const auto lines = printed.lines();
    // A count of one shows that start used the early load and did not add a second one.
    EXPECT_EQ(std::ranges::count(lines, "START loaded 3"), 1);
    EXPECT_EQ(std::ranges::count(lines, "START on main"), 1);
}

TEST_F(ModelTest, StartingAgainInstallsNothingMoreAndLoadsOnce) {
    home.file("Desktop/a.png", 1'000);
    AppModel& m = make();
    indexEarlier();
    m.start();
    // Both conditions are needed: the grid is ready after the load, while lastIndex stays empty
    // until a run has ended.
    ASSERT_TRUE(until([&] { return m.gridReadyAt() && !m.lastIndex().empty(); }));
    settle();
    EXPECT_FALSE(m.indexing().firstRun());
    EXPECT_EQ(grid->items.size(), 1u);
    // The hourly backup, the status line and the colour counts.
    EXPECT_TRUE(until([&] { return queue.pendingCount() == 3; }));
    int notices = 0;
    QObject::connect(&m.counts(), &Counts::freeUpNoticeChanged, [&] { ++notices; });

    // The second start must leave the three timed tasks at three, print no second load and keep
    // one post to one change signal.
    m.start();
    settle();
    EXPECT_TRUE(until([&] { return queue.pendingCount() == 3; }));
    EXPECT_EQ(std::ranges::count(printed.lines(), "START loaded 1"), 1);
    m.keptLocalCopy().post("“a.png” was left on this computer");
    queue.runReady();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(m.counts().freeUpNotice(), "“a.png” was left on this computer");
}

TEST_F(ModelTest, UnreadableUserDataIsReportedOnceAndBackedUpOnlyAtQuit) {
    const std::string a = home.file("Desktop/a.png", 1'000);
    AppModel& m = make();
    indexEarlier();
    m.library().saveMeta({{a, rated(2)}});
    m.library().createCollection("Picks", {a});
    // Reading fails only from here on, after a tag row and a collection have been stored. Empty
    // user data below therefore means that it couldn't be read, not that there was none.
    scripted->metaFails = true;

    m.start();
    ASSERT_TRUE(until([&] { return m.gridReadyAt() && !m.lastIndex().empty(); }));
    settle();
    // Whatever the save queue still held has run before the backups are counted, so a count of 0
    // isn't merely early.
    m.saveQueue().waitIdle();
    EXPECT_TRUE(m.userDataUnreadable());
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].text, "Not saved");
    EXPECT_EQ(alerts.shown[0].informative,
              "Your tags and collections couldn't be read, so changes to them won't be saved until you reopen "
              "Quorvane.\n\nthe meta table is damaged\n\nCheck that the disk isn't full, then try again.");
    EXPECT_TRUE(m.userData().meta().empty());
    EXPECT_TRUE(m.userData().collections().empty());
    EXPECT_EQ(grid->items.size(), 1u);
    EXPECT_EQ(backups(m), 0u);

    // The backup is counted straight after the call, so it must be complete when willTerminate
    // returns.
    m.willTerminate();
    EXPECT_EQ(backups(m), 1u);
}

TEST_F(ModelTest, ALinkFromBeforeTheStartIsShownOnceTheLibraryLoads) {
    home.file("Desktop/a.png", 1'000);
    const std::string b = home.file("Desktop/b.png", 2'000);
    AppModel& m = make();
    indexEarlier();
    // The path is kept as pendingShow until the load is published. It is then selected and both
    // pending values are cleared, so it isn't shown a second time.
    m.showAtStart(b);

    m.start();
    EXPECT_EQ(m.pendingShow(), b); // nothing is loaded yet
    ASSERT_TRUE(until([&] { return !grid->selected.empty(); }));
    EXPECT_EQ(grid->selected.front(), std::make_pair(b, true));
    EXPECT_FALSE(m.pendingShow());
    EXPECT_FALSE(m.navigation().pendingReveal());
}

} // namespace
} // namespace quorvane::testing
