// Requests to show one file: which workspace may show it, what is refused,
// what the window does first, and the outcome each request leaves.
#include "Platform/Log.h"
#include "VitrineCore/ThumbCache.h"
#include "tests/Vitrine/Model/ScreenFakes.h"
#include "tests/support/FolderWatch.h"

#include <algorithm>
#include <filesystem>

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;
using vitrine::Workspace;

// A studio's workspaces: work over the desktop (hides explicit pictures and
// personal files), life over the desktop and the documents (shows both), and
// the built-in personal one.
class LinkTest : public ScreenModelTest {
protected:
    void SetUp() override {
        brief = home.file("Desktop/brief.png", 5'000);
        flagged = home.file("Desktop/flagged.png", 4'000);
        diary = home.file("Desktop/diary.png", 3'000);
        moodboard = home.file("Documents/moodboard.png", 2'000);
        loose = home.file("Downloads/loose.png", 1'000);
        const auto space = [](std::string id, Paths sources, Workspace::Personal personal, bool hideNSFW) {
            Workspace w;
            w.id = w.name = std::move(id);
            w.allSources = sources.empty();
            w.sources = std::move(sources);
            w.personal = personal;
            w.hideNSFW = hideNSFW;
            return w;
        };
        const Workspace work = space("work", {home.desktop()}, Workspace::Personal::hide, true);
        const Workspace life = space("life", {home.desktop(), home.documents()}, Workspace::Personal::show, false);
        const Workspace personal = space("personal", {}, Workspace::Personal::only, false);
        defaults().setData("workspaces", vitrine::Workspaces({work, life, personal}, "work").data());
        defaults().setStringList("privateFiles", {diary});

        AppModel& m = makeOnScreen();
        // Flagged and checked before the start, and large enough to need no
        // upgrade or check, so no pass draws over the flags.
        indexEarlier();
        for (const vitrine::Item& item : m.library().loadItems())
            if (item.path == flagged || item.path == diary)
                m.cache().store(item.thumbKey(), platform::Image::blank(400, 400, false), 0.8, 0,
                                vitrine::Privacy::checked | vitrine::Privacy::nsfwChecked | vitrine::Privacy::nsfw);
        startIndexed();
    }

    // Makes `id` current with these sources switched off, and waits for its grid.
    void begin(const std::string& id, PathSet off = {}) {
        vitrine::Workspaces spaces = model->scope().spaces();
        spaces.select(id);
        model->scope().setSpaces(spaces);
        model->scope().setDisabledRoots(std::move(off));
        // The counts that follow a scope change can re-filter once more.
        settleAll();
        grid->selected.clear();
    }
    std::string lastLinkShow() { return defaults().stringValue("lastLinkShow").value_or(""); }

    std::string brief, flagged, diary, moodboard, loose;
};

TEST_F(LinkTest, EachOutcomeIsRecordedAndOnlyAllowedFilesAreShown) {
    struct Case {
        std::string current;
        PathSet off;
        std::string path;
        std::string outcome;
        std::string currentAfter;
        bool shown;
    };
    const Case cases[] = {
        {"work", {}, brief, "selected", "work", true},
        // Another workspace shows it.
        {"work", {}, moodboard, "selected (switched workspace)", "life", true},
        // A personal-only workspace is never the one switched to.
        {"personal", {}, brief, "selected (switched workspace)", "work", true},
        // Personal files are refused, before explicit pictures, whatever shows them.
        {"life", {}, diary, "refused: Home file", "life", false},
        {"work", {}, diary, "refused: Home file", "work", false},
        // The current workspace hides explicit pictures: no other is tried.
        {"work", {}, flagged, "refused: hidden NSFW", "work", false},
        {"life", {}, flagged, "selected", "life", true},
        {"work", {}, loose, "refused: not in any workspace", "work", false},
        {"work", {}, brief + "/", "not in library", "work", false},
        {"work", {}, home.root / "home/desktop/brief.png", "not in library", "work", false},
    };
    using namespace std::chrono;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " from " + c.current);
        begin(c.current, c.off);
        const int activated = windows.activated;
        platform::log::Capture log;
        clock.setWall(sys_days{year{2026} / 1 / 5} + 9h + 30min + 7s + 900ms);
        model->showInVitrine(c.path);
        EXPECT_EQ(windows.activated, activated + 1);
        queue.advance(1s); // the last case's outcome was written just now
        EXPECT_EQ(lastLinkShow(), "2026-01-05T09:30:07Z " + c.outcome);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].text, "show: " + c.outcome);
        settle();
        EXPECT_EQ(model->scope().spaces().currentID(), c.currentAfter);
        if (c.shown) {
            ASSERT_FALSE(grid->selected.empty());
            EXPECT_EQ(grid->selected.back(), std::make_pair(c.path, true));
        }
    }
}

TEST_F(LinkTest, TheSourcesThatHideTheFileAreSwitchedBackOnAndItIsSelected) {
    begin("work", {home.desktop(), home.documents()});
    model->display().setShowInspector(false);
    model->navigation().setPaletteOpen(true);
    model->navigation().setEditingWorkspace("life");
    model->showInVitrine(brief);
    queue.runReady(); // the first outcome goes at once
    EXPECT_TRUE(lastLinkShow().ends_with(" selected"));
    EXPECT_EQ(model->scope().disabledRoots(), PathSet{home.documents()});
    EXPECT_TRUE(model->display().showInspector());
    EXPECT_EQ(defaults().boolValue("showInspector"), true);
    EXPECT_FALSE(model->navigation().paletteOpen());
    EXPECT_FALSE(model->navigation().editingWorkspace());
    // The re-filter selects it, without waiting for the reveal's retry.
    settleAll();
    ASSERT_FALSE(grid->selected.empty());
    EXPECT_EQ(grid->selected.back(), std::make_pair(brief, true));
    EXPECT_FALSE(model->navigation().pendingReveal());
}

TEST_F(LinkTest, AFloodOfLinksWritesTheNewestOutcomeOnceASecondAndTheLastAtQuit) {
    begin("work");
    testing_support::FolderWatch settings(home.config(), IN_CREATE | IN_MOVED_TO);
    ASSERT_TRUE(settings.ok());
    // Five seconds of links, each with the receipt the delegate writes: one
    // write at once, then one a second.
    for (int i = 0; i < 200; ++i) {
        model->linkReceived();
        model->showInVitrine(i % 2 ? brief : loose);
        queue.advance(25ms);
    }
    settleAll();
    const int writes = settings.take()["co.vorlk.vitrine.json"].movedIn;
    EXPECT_GE(writes, 5);
    EXPECT_LE(writes, 6);
    EXPECT_TRUE(lastLinkShow().ends_with(" selected")) << lastLinkShow();

    // One more within the second waits for it, or for the quit.
    model->showInVitrine(loose);
    EXPECT_TRUE(lastLinkShow().ends_with(" selected")) << lastLinkShow();
    model->willTerminate();
    EXPECT_TRUE(lastLinkShow().ends_with(" refused: not in any workspace")) << lastLinkShow();
}

TEST_F(LinkTest, AnOpenFocusViewerClosesFirst) {
    begin("work");
    ASSERT_FALSE(model->grid().shown().empty());
    model->enterFocus(model->grid().shown().front());
    ASSERT_TRUE(model->navigation().focusing());
    model->showInVitrine(brief);
    EXPECT_FALSE(model->navigation().focusing());
    EXPECT_EQ(focus->closed, 1);
}

TEST_F(ScreenModelTest, OnlyTheLastOfTwoLinksBeforeTheLoadIsShown) {
    const std::string first = home.file("Desktop/first.png", 1'000);
    const std::string second = home.file("Desktop/second.png", 2'000);
    makeOnScreen();
    indexEarlier();
    model->showInVitrine(first);
    model->showInVitrine(second);
    EXPECT_EQ(model->pendingShow(), second);
    queue.runReady();
    EXPECT_TRUE(defaults().stringValue("lastLinkShow").value_or("").ends_with(" queued until the library loads"));
    model->start();
    ASSERT_TRUE(until([&] { return !grid->selected.empty(); }));
    settle();
    EXPECT_EQ(grid->selected, (std::vector<std::pair<std::string, bool>>{{second, true}}));
    queue.advance(1s);
    EXPECT_TRUE(defaults().stringValue("lastLinkShow").value_or("").ends_with(" selected"));
}

TEST_F(LinkTest, ARevealOfAFileTheFiltersHideClearsThemAndTriesAgain) {
    begin("work");
    refilterWait([&] { model->filters().setQuery("nothing matches this"); });
    ASSERT_TRUE(grid->items.empty());
    int followed = 0;
    const vitrine::Item item = *std::ranges::find(model->allItems(), brief, &vitrine::Item::path);
    model->reveal(item, [&] { ++followed; });
    EXPECT_EQ(model->filters().query(), "");
    queue.advance(100ms);
    settle();
    EXPECT_EQ(followed, 0);
    queue.advance(500ms);
    EXPECT_EQ(followed, 1);
    EXPECT_EQ(grid->selected.back(), std::make_pair(brief, true));
}

} // namespace
} // namespace quorvane::testing
