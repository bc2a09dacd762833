/*
 * These tests check the counts, source list, filters and status texts that the model derives from
 * its items and from what the workspace hides. CountsTest builds one library of seven files,
 * starts the model on it and compares exact figures, before and after files change sides between
 * Home and Work. The status line and its pill are redrawn by a timed task, so tests move the
 * queue's clock by 250 ms before reading them. The last test needs no model: it passes
 * StatusFigures to statusText and compares both texts.
 */
#include "tests/Vitrine/Model/ModelFixture.h"

#include "Vitrine/Model/StatusLine.h"

#include <QLocale>

#include <filesystem>

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vitrine::Kind;
using vitrine::RootKind;

// Each folder above `path`, up to its top-level folder.
PathSet ancestors(const std::string& path) {
    // Begins at the parent and stops at the root, so neither the path itself nor "/" is included:
    // "/a/b/c.png" gives "/a/b" and "/a".
    PathSet out;
    for (fs::path p = fs::path(path).parent_path(); p != p.root_path(); p = p.parent_path()) out.insert(p.string());
    return out;
}

// A library indexed earlier over six sources: the home folders, a folder
// indexed on its own inside Documents, a Drive account, and two volumes
// that have since been unplugged, one of them empty. One desktop file is
// marked Home, which the Work workspace hides.
class CountsTest : public ModelTest {
protected:
    // The order matters: files and the Home mark first, then the index, then the removal of the
    // volumes, then the tags, and the start last, so that the load finds all of it.
    AppModel& startLibrary() {
        logo = home.file("Desktop/Logo.png", 6'000);
        layered = home.file("Desktop/Old/a.psd", 5'000);
        family = home.file("Desktop/Family.png", 4'500);
        brief = home.file("Documents/Work/brief.pdf", 4'000);
        cover = home.file("Documents/cover.png", 3'000);
        drive = home.root.dir("home/CloudStorage/GoogleDrive-ann@example.com");
        shared = home.file("CloudStorage/GoogleDrive-ann@example.com/shared.png", 2'000);
        usb = home.root.dir("USB");
        onUsb = home.fileAt("USB/e.png", 1'000);
        const std::string gone = home.root.dir("Gone");
        defaults().setStringList("privateFiles", {family});

        AppModel& m = make();
        vitrine::Scanner scanner({});
        // Work lies inside Documents and is a root as well, so brief.pdf is within reach of two
        // roots. CountsTest expects it to be counted once, for the inner one.
        m.library().index({{home.desktop(), "Desktop", RootKind::local},
                           {home.documents(), "Documents", RootKind::local},
                           {home.documents() + "/Work", "Work", RootKind::custom},
                           {drive, "Drive · ann@example.com", RootKind::drive},
                           {usb, "USB", RootKind::volume},
                           {gone, "Gone", RootKind::volume}},
                          2, scanner);
        // Removed only after indexing, so the library still holds the row of e.png while its
        // folder is gone, as with an unplugged disk.
        fs::remove_all(usb);
        fs::remove_all(gone);
        m.library().saveMeta({{logo, rated(0, {"brand", "final"})},
                              {cover, rated(0, {"brand", "zine"})},
                              {shared, rated(0, {"final"})},
                              {family, rated(0, {"secret"})}});
        startSettled();
        return m;
    }
    std::string logo, layered, family, brief, cover, drive, shared, usb, onUsb;
};

TEST_F(CountsTest, CountsSourcesAndFoldersOfWhatTheWorkspaceShows) {
    AppModel& m = startLibrary();
    EXPECT_EQ(m.allItems().size(), 7u);
    // Of the seven files, Family.png is the one marked Home: 6 are visible and 1 is personal.
    EXPECT_EQ(m.counts().visibleCount(), 6);
    EXPECT_EQ(m.counts().personalCount(), 1);

    KindCounts kinds;
    // The six visible files, without family. Each extension must have a known kind, because the
    // result is dereferenced unchecked.
    for (const std::string& path : {logo, layered, brief, cover, shared, onUsb})
        ++kinds[*vitrine::kinds::forExtension(vitrine::fileExtension(path))];
    EXPECT_EQ(m.counts().kindCounts(), kinds);
    // Equal counts in ascending text order; the hidden file's tag is not counted.
    EXPECT_EQ(m.counts().tagCounts(), (TagCounts{{"brand", 2}, {"final", 2}, {"zine", 1}}));

    // The added "/x" stands for a child of the root, so that ancestors also returns the root
    // folder itself.
    PathSet dirs = ancestors(home.root.path() + "/x");
    // usb belongs here although its folder no longer exists: the folders come from the files in
    // the library, and e.png is still one of them.
    for (const std::string& folder : {home.desktop(), home.desktop() + "/Old", home.documents(),
                                      home.documents() + "/Work", drive, home.root / "home/CloudStorage",
                                      home.root / "home", usb})
        dirs.insert(folder);
    EXPECT_EQ(m.counts().visibleDirs(), dirs);
    EXPECT_FALSE(m.counts().visibleDirs().contains(""));
    EXPECT_FALSE(m.counts().visibleDirs().contains("/"));

    // The empty unplugged volume is gone; the one with files stays, offline.
    // The file of the inner root counts for it alone; Drive loses its prefix.
    const SourceList all{{home.desktop(), "Desktop", "local", true, 3},
                         {home.documents(), "Documents", "local", true, 1},
                         {home.documents() + "/Work", "Work", "custom", false, 1},
                         {drive, "ann@example.com", "drive", true, 1},
                         {usb, "USB", "volume", false, 1}};
    // The counts 3, 1, 1, 1 and 1 add up to all seven files, so this list includes the Home file.
    EXPECT_EQ(m.counts().allSources(), all);
    SourceList shown = all;
    // Only the desktop loses a file to the workspace, going from 3 to 2 without Family.png.
    shown[0].count = 2;
    EXPECT_EQ(m.counts().sources(), shown);
    EXPECT_FALSE(m.counts().folderTree().empty());
    EXPECT_TRUE(std::ranges::any_of(printed.lines(), [](const std::string& line) {
        return line.starts_with("folder tree: ") && line.ends_with(" ms");
    }));
}

TEST_F(CountsTest, AFolderOrTagNoLongerInViewIsDroppedAndKindsAreKept) {
    AppModel& m = startLibrary();
    // All three filters match something at this point, so what is dropped later is dropped because
    // of the marking below.
    m.filters().setFolder(home.desktop() + "/Old");
    m.filters().setTags({"brand", "zine"});
    m.filters().setKinds({Kind::image});
    settleAll();

    // Home files leave the Work workspace, with the only file of the folder
    // and the only one tagged "zine" in view.
    m.setHomeFiles({itemAt(m, layered), itemAt(m, cover)}, true);
    settleAll();
    // Six visible files less the two just marked leave 4. "brand" survives through Logo.png,
    // whereas Old and "zine" have no visible file left.
    EXPECT_EQ(m.counts().visibleCount(), 4);
    EXPECT_EQ(m.filters().folder(), std::nullopt);
    EXPECT_EQ(m.filters().tags(), PathSet{"brand"});
    EXPECT_EQ(m.filters().kinds(), KindSet{Kind::image});
    // False means that nothing was left to drop: the change of marks had already brought the
    // filters up to date.
    EXPECT_FALSE(m.dropEmptiedFilters());
}

TEST_F(CountsTest, TheStatusLineIsTheFileCountAloneWhileTheWorkspaceHidesFiles) {
    AppModel& m = startLibrary();
    // The status refresh runs four times a second; the previews settle.
    const auto refreshed = [&](const std::function<bool()>& done) {
        // Each poll moves the queue's clock one refresh further, because waiting in real time
        // alone would never redraw the status.
        return until([&] {
            queue.advance(250ms);
            return done();
        });
    };
    // Six of seven files are visible here, so the line must be the bare count, with no other part
    // even when all work is done.
    ASSERT_TRUE(refreshed([&] { return m.live().progress().empty(); }));
    EXPECT_EQ(m.counts().status(), "6 files");
    EXPECT_EQ(m.counts().shownCount(), 6);
    EXPECT_FALSE(m.counts().empty());

    // Taking the mark off the only hidden file makes everything visible, and that brings the full
    // line back.
    m.setHomeFiles({itemAt(m, family)}, false);
    settleAll();
    ASSERT_TRUE(refreshed([&] { return m.live().progress().empty() && m.counts().shownCount() == 7; }));
    EXPECT_TRUE(m.counts().status().starts_with("7 files · 0 online-only · " + m.lastIndex() + " · "))
        << m.counts().status();
    EXPECT_TRUE(m.counts().status().ends_with(" · queued 0/0/0 · cache 0 MB of 2048")) << m.counts().status();

    refilterWait([&] { m.filters().setQuery("nothing is called this"); });
    queue.advance(250ms);
    // Compares only the text before the first separator, since the parts after it depend on the
    // run.
    EXPECT_EQ(m.counts().status().substr(0, m.counts().status().find(" · ")), "0 of 7 files");
    // No match for the query makes the view empty, while the library still has its seven files.
    EXPECT_TRUE(m.counts().empty());
    EXPECT_FALSE(m.counts().libraryEmpty());
}

TEST_F(ModelTest, ThePillSaysIndexingWhileARunGoesAndAnEmptyLibraryIsEmpty) {
    AppModel& m = make();
    // The second read of the items blocks until released is set, which holds the run halfway while
    // the pill is checked.
    scripted->holdItemsCall = 2; // the run reading the items again
    m.start();
    ASSERT_TRUE(until([&] { return scripted->itemCalls == 2; }));
    queue.advance(250ms);
    EXPECT_EQ(m.live().progress(), "Indexing…");
    // There are no files at all here, yet the library isn't called empty as long as the run could
    // still find some.
    EXPECT_FALSE(m.counts().libraryEmpty());

    scripted->released = true;
    ASSERT_TRUE(until([&] { return !m.indexing().running(); }));
    queue.advance(250ms);
    EXPECT_EQ(m.live().progress(), "");
    EXPECT_TRUE(m.counts().libraryEmpty());
    // The two flags differ: with no files in the library it is libraryEmpty that is set, and empty
    // stays false.
    EXPECT_FALSE(m.counts().empty());
}

TEST_F(ModelTest, AFirstStartNeverCallsTheLibraryEmptyBeforeItsFirstRunHasLooked) {
    AppModel& m = make();
    std::vector<std::string> calledEmpty; // the last run's result each time it went empty
    QObject::connect(&m.counts(), &Counts::libraryEmptyChanged, [&] {
        if (m.counts().libraryEmpty()) calledEmpty.push_back(m.lastIndex());
    });
    // The load's publication ends by watching the sources: from then on a
    // status line may be drawn, so the first run counts as going already.
    std::optional<bool> runningWhenPublished;
    streams.onWatch = [&] {
        // Keeps the first call only, because later watch calls could come when the run is over.
        if (!runningWhenPublished) runningWhenPublished = m.indexing().running();
    };
    m.start();
    // At most 40 rounds of 250 ms, ten seconds on the queue's clock, so a run that never ends
    // fails the assertion below and doesn't hang the test.
    for (int i = 0; i < 40 && (m.indexing().running() || m.lastIndex().empty()); ++i) {
        queue.advance(250ms);
        settleAll();
    }
    ASSERT_FALSE(m.lastIndex().empty());
    queue.advance(250ms);
    // Without an entry the loop below would check nothing and pass.
    ASSERT_FALSE(calledEmpty.empty());
    for (const std::string& last : calledEmpty) EXPECT_FALSE(last.empty()) << "empty before the first run ended";
    // Comparing the optional with true also fails when no watch call came and it holds no value.
    EXPECT_EQ(runningWhenPublished, true);
}

TEST(StatusText, PartsInTheirOrderAndThePillWhilePartOfTheLibraryIsHidden) {
    const auto figures = [](std::int64_t shown, std::int64_t visible, std::int64_t all) {
        StatusFigures f;
        f.shown = shown;
        f.visible = visible;
        f.all = all;
        f.cloud = 2;
        f.lastIndex = "indexed in 0.4s (+3 ~0 -0)";
        f.content = 5;
        f.queuedDisk = 1;
        f.queuedLocal = 2;
        f.queuedCloud = 3;
        // One byte short of 6 MB must still read "cache 5 MB", so the size is rounded down. The
        // limit of 2'147'483'648 bytes divided by 1'048'576 gives the 2048.
        f.cacheBytes = 5 * 1'048'576 + 1'048'575;
        f.cacheCap = 2'147'483'648;
        return f;
    };
    StatusFigures idle = figures(3, 3, 3);
    EXPECT_EQ(statusText(idle),
              (StatusText{"3 files · 2 online-only · indexed in 0.4s (+3 ~0 -0) · content 5 · queued 1/2/3 · cache 5 MB of 2048",
                          ""}));

    // Two of three visible files are shown, which brings in "2 of 3". Work that is finished, such
    // as documents at 4 of 4, appears in neither text, and a content without a value loses its
    // part.
    StatusFigures busy = figures(2, 3, 3);
    busy.indexing = true;
    busy.thumbnails = {1, 4};
    busy.documents = {4, 4}; // finished
    busy.photoshop = {0, 2};
    busy.drivePhotos = {1, 3};
    busy.readingImages = {5, 10};
    busy.content.reset();
    // The two texts order their parts differently: Drive photo previews come before reading images
    // in the line and after them in the pill.
    EXPECT_EQ(statusText(busy),
              (StatusText{"2 of 3 files · 2 online-only · indexing… · preparing thumbnails 1 of 4 · Photoshop previews 0 of 2 · "
                          "Drive photo previews 1 of 3 · reading images 5 of 10 · queued 1/2/3 · cache 5 MB of 2048",
                          "Indexing… · Preparing thumbnails 1 of 4 · Photoshop previews 0 of 2 · Reading images 5 of 10 · "
                          "Drive photo previews 1 of 3"}));

    // With 9 files in all and only 3 visible, part of the library is hidden. The line shrinks to
    // the count and the pill to one general text without figures.
    StatusFigures hidden = busy;
    hidden.all = 9;
    EXPECT_EQ(statusText(hidden), (StatusText{"2 of 3 files", "Preparing previews…"}));
    // With the preview work gone the same figures read "Indexing…", so previews win when both are
    // going on. The finished documents don't count as work.
    hidden.thumbnails = hidden.photoshop = hidden.drivePhotos = hidden.readingImages = {};
    EXPECT_EQ(statusText(hidden), (StatusText{"2 of 3 files", "Indexing…"}));
    hidden.indexing = false;
    EXPECT_EQ(statusText(hidden), (StatusText{"2 of 3 files", ""}));

    const QLocale before;
    // Digit grouping follows the default locale, which holds for the whole process. It is fixed
    // here for "12,345" and put back at the end for later tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    StatusFigures large = figures(12'345, 12'345, 20'000);
    large.thumbnails = {1'000, 2'500};
    EXPECT_EQ(statusText(large), (StatusText{"12,345 files", "Preparing previews…"}));
    QLocale::setDefault(before);
}

} // namespace
} // namespace quorvane::testing
