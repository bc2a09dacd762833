// The snapshot's reading of the library and its reload rules, in process,
// on a library the core made and a clock the test moves.
#include "FixtureLibrary.h"
#include "McpProcess.h"
#include "vitrine-mcp/Failure.h"
#include "vitrine-mcp/Snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace vitrine::mcp::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Reads real library files through Snapshot and checks both what it holds and when it reloads.
// Tests change the library through the fixture, move file times or the fake clock, then call
// refreshIfNeeded and look at the public fields. The snapshot is made on first use, so a test can
// prepare data and settings beforehand. It is declared last and so destroyed first, while the
// clock, the settings and the temporary folder still exist.
class SnapshotOfALibrary : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.makeFiles(folder("a"), "logo", "psd", 3);
        fixture.index({{folder("a"), "Desktop"}});
    }
    std::string folder(const std::string& name) const { return home.path() + "/" + name; }
    std::string dbPath() { return fixture.library().url(); }
    // Moves a file's modification time by a whole second, as a write would.
    static void touch(const std::string& path, int seconds) {
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
    }
    Snapshot& snapshot() {
        // Later calls return the same object, so its load time and old contents carry over from
        // one refresh to the next.
        if (!snapshot_) snapshot_ = std::make_unique<Snapshot>(dbPath(), folder("thumbs"), defaults, clock);
        return *snapshot_;
    }

    TempDir home;
    FixtureLibrary fixture{home.path()};
    // A second, read-only view of the fixture's settings file: values written through the fixture
    // reach the snapshot by way of that file.
    platform::Settings defaults{fixture.settings().filePath(), platform::Settings::Mode::readOnly};
    platform::FakeClock clock;
    std::unique_ptr<Snapshot> snapshot_;
};

TEST_F(SnapshotOfALibrary, ReloadsAChangedLibraryOnlyThirtySecondsAfterTheLastLoad) {
    snapshot().refreshIfNeeded();
    EXPECT_EQ(snapshot().recs.size(), 3u);

    clock.advance(10s);
    fixture.makeFiles(folder("b"), "mock", "png", 1);
    fixture.index({{folder("b"), "Downloads"}});
    // A picture without a checked thumbnail record is hidden, so without this line the count would
    // stay at 3 even after the reload.
    fixture.thumb(folder("b") + "/mock-0.png", 1, 0, 33);
    // Makes sure the file's time differs from the one seen at the first load, however fast the
    // test runs.
    touch(dbPath(), 1);
    snapshot().refreshIfNeeded();
    EXPECT_EQ(snapshot().recs.size(), 3u);
    clock.advance(19s);
    snapshot().refreshIfNeeded();
    EXPECT_EQ(snapshot().recs.size(), 3u);
    // The clock stood at 10 and then 29 seconds after the load, both too early; this second makes
    // it 30, which is enough. The refreshes in between did not restart the wait.
    clock.advance(1s);
    snapshot().refreshIfNeeded();
    EXPECT_EQ(snapshot().recs.size(), 4u);

    // Unchanged files: no reload however long it has been.
    fixture.makeFiles(folder("c"), "more", "psd", 1);
    // Folder c exists on disk but is not indexed, so the library files are unchanged. An equal
    // stamp afterwards shows that the wait alone sets off nothing.
    auto stamp = snapshot().stamp();
    clock.advance(60s);
    snapshot().refreshIfNeeded();
    EXPECT_EQ(snapshot().dbStamp, stamp);
}

TEST_F(SnapshotOfALibrary, AChangedWriteAheadLogAloneCountsAsAChange) {
    snapshot().refreshIfNeeded();
    fixture.makeFiles(folder("b"), "poster", "psd", 2);
    fixture.index({{folder("b"), "Downloads"}});
    // SQLite keeps recent commits in this log until a checkpoint, so new rows can exist while the
    // main file looks untouched. Setting its time below would throw if it were missing.
    ASSERT_TRUE(fs::exists(dbPath() + "-wal"));
    // The database file keeps its time; the log moves past it.
    fs::last_write_time(dbPath() + "-wal", fs::last_write_time(dbPath()) + 5s);
    clock.advance(30s);
    snapshot().refreshIfNeeded();
    // Three files from SetUp and the two posters, which a check of the main file's time alone
    // could miss.
    EXPECT_EQ(snapshot().recs.size(), 5u);
}

TEST_F(SnapshotOfALibrary, ADeletedLibraryFailsLaterCallsButKeepsTheOldCopy) {
    snapshot().refreshIfNeeded();
    // Moves the log's contents into the database and empties the log before the files are removed.
    fixture.library().db().checkpoint(platform::sql::CheckpointMode::truncate);
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(dbPath() + suffix);
    clock.advance(29s);
    // At 29 seconds the files are not looked at yet, so their absence goes unnoticed.
    EXPECT_NO_THROW(snapshot().refreshIfNeeded());
    clock.advance(1s);
    try {
        snapshot().refreshIfNeeded();
        // FAIL records the failure and returns from the test; it does not throw, so the handler
        // below cannot swallow it.
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), "Quorvane hasn't indexed anything yet. Open the Quorvane app once and let it "
                                     "finish its first index.");
    }
    // The failed reload leaves the earlier records in place.
    EXPECT_EQ(snapshot().recs.size(), 3u);
}

TEST_F(SnapshotOfALibrary, ReadsThumbnailsUserDataAndCollectionsAsStored) {
    const std::string a = folder("a");
    fixture.makeFiles(folder("p"), "pic", "png", 4);
    fixture.index({{folder("p"), "Pictures"}});
    const std::string pic = folder("p") + "/pic-";
    fixture.thumb(pic + "0.png", 1, 0x8003, 33);
    fixture.thumb(pic + "1.png", 2, 0, 33);
    fixture.thumb(pic + "2.png", 3, 0, 1); // lacks the explicit-content check: kept out
    fixture.library().db().write([&](platform::sql::Connection& c) {
        // Turns a design into an image that has no thumbnail record, which is enough to hide it.
        c.run("UPDATE file SET kind = 9 WHERE path = ?", a + "/logo-0.psd");
    });
    MetaMap meta;
    meta[a + "/logo-1.psd"] = Meta{3, {"red", "blue"}, "note"};
    meta[a + "/logo-2.psd"] = Meta{1, {}, ""};
    fixture.library().saveMeta(meta);
    // Two collections share a name and are read as one list, in order of creation. pic-2 is hidden
    // and drops out, which leaves logo-1 and pic-0.
    fixture.library().createCollection("Same", {a + "/logo-1.psd", pic + "2.png"});
    fixture.library().createCollection("Same", {pic + "0.png"});
    // Both members are hidden, so the name is absent from collections but stays in allCollections
    // with its two paths.
    fixture.library().createCollection("Only hidden", {pic + "2.png", pic + "3.png"});
    fixture.settings().setBool("contentSearch", false);

    Snapshot& s = snapshot();
    s.refreshIfNeeded();
    // Two designs, pic-0 and pic-1; logo-0 reads as an unchecked image.
    EXPECT_EQ(s.recs.size(), 4u);
    // logo-0, pic-2 and pic-3: with the four records above they make up the seven indexed files.
    EXPECT_EQ(s.hidden, 3u);
    EXPECT_FALSE(s.byPath.contains(pic + "2.png"));
    auto key = [&](const std::string& path) { return s.recs[s.byPath.at(path)].item.thumbKey(); };
    // pic-1 is listed, but its record was stored with 2 where pic-0 has 1, so it does not count as
    // having a usable thumbnail.
    EXPECT_EQ(s.thumbOK.size(), 1u);
    EXPECT_TRUE(s.thumbOK.contains(key(pic + "0.png")));
    // A stored colour mask of 0 gets no entry, so pic-1 is absent here.
    EXPECT_EQ(s.colors.size(), 1u);
    EXPECT_EQ(s.colors.at(key(pic + "0.png")), 0x8003);
    EXPECT_EQ(s.byKey.at(key(pic + "1.png")), s.byPath.at(pic + "1.png"));
    EXPECT_EQ(s.meta.at(a + "/logo-1.psd").tags, (std::vector<std::string>{"red", "blue"}));
    EXPECT_TRUE(s.meta.at(a + "/logo-2.psd").tags.empty());
    // rows keeps hidden files as well, so the changed kind can be read there although byPath does
    // not know the file.
    auto row = std::find_if(s.rows.begin(), s.rows.end(), [&](const auto& r) { return r.item.path == a + "/logo-0.psd"; });
    ASSERT_NE(row, s.rows.end());
    EXPECT_EQ(row->item.kind, Kind::image);
    EXPECT_FALSE(s.byPath.contains(a + "/logo-0.psd"));
    EXPECT_EQ(s.collections, (std::map<std::string, std::vector<std::string>>{{"Same", {a + "/logo-1.psd", pic + "0.png"}}}));
    EXPECT_EQ(s.allCollections.at("Only hidden").size(), 2u);
    EXPECT_FALSE(s.contentOn);
    const Rec& rec = s.recs[s.byPath.at(a + "/logo-1.psd")];
    EXPECT_EQ(rec.rootLabel(), "Desktop");
    EXPECT_EQ(rec.rootKind(), "local");
    EXPECT_EQ(rec.nameFolded(), "logo-1.psd");

    // The newest file first.
    for (std::size_t i = 1; i < s.recs.size(); ++i) EXPECT_GE(s.recs[i - 1].item.mtime, s.recs[i].item.mtime);
}

TEST_F(SnapshotOfALibrary, ReadsTheLibraryAsTheDesktopProgramDoes) {
    const std::string a = folder("a");
    fixture.library().db().write([&](platform::sql::Connection& c) {
        // High bits in a stored kind: both read the low byte (5, a document).
        c.run("UPDATE file SET kind = 261 WHERE path = ?", a + "/logo-0.psd");
        // With equal times the order depends on how ties are broken, and the list comparison below
        // requires the same order from both readers.
        c.run("UPDATE file SET mtime = 7 WHERE path != ?", a + "/logo-0.psd"); // equal times
    });
    // Empty tags and a tag with a space have to come out of both readers alike, whatever they make
    // of them.
    fixture.library().saveMeta({{a + "/logo-1.psd", Meta{2, {"", "a b", ""}, "n"}}});
    fixture.library().createCollection("x", {a + "/logo-2.psd"});
    // The names differ only in case and must stay two collections.
    fixture.library().createCollection("X", {a + "/logo-1.psd"});
    fixture.thumb(a + "/logo-2.psd", 1, 0x1ffff, 0x1ff);

    Snapshot& s = snapshot();
    s.refreshIfNeeded();
    std::vector<Item> items;
    for (const auto& row : s.rows) items.push_back(row.item);
    EXPECT_EQ(items, fixture.library().loadItems());
    EXPECT_EQ(s.recs[s.byPath.at(a + "/logo-0.psd")].item.kind, Kind::document);
    EXPECT_EQ(s.meta, fixture.library().loadMeta());
    std::map<std::string, std::vector<std::string>> byName;
    // Lists with exactly the same name are joined in load order, which gives the shape
    // allCollections has.
    for (const auto& c : fixture.library().loadCollections())
        byName[c.name].insert(byName[c.name].end(), c.paths.begin(), c.paths.end());
    EXPECT_EQ(s.allCollections, byName);
    const std::int64_t key = std::find_if(s.rows.begin(), s.rows.end(), [&](const auto& r) {
                                 return r.item.path == a + "/logo-2.psd";
                             })->item.thumbKey();
    // The stored values are cut to their width: 0x1ffff keeps its low 16 bits, and the flags value
    // 0x1ff its low 8.
    EXPECT_EQ(s.colors.at(key), 0xffff);
    EXPECT_EQ(s.flags.at(key), 0xff);
}

TEST_F(SnapshotOfALibrary, AFileThatIsNotADatabaseFailsAndIsLeftAlone) {
    const std::string bogus = folder("bogus.sqlite");
    // The unnamed stream closes at the end of this statement, so all 4096 bytes are on disk before
    // the snapshot opens the file.
    std::ofstream(bogus) << std::string(4096, 'z');
    Snapshot s(bogus, folder("thumbs"), defaults, clock);
    // Constructing the snapshot above does not fail; the error comes with the first refresh.
    EXPECT_THROW(s.refreshIfNeeded(), std::runtime_error);
    EXPECT_EQ(fs::file_size(bogus), 4096u);
    EXPECT_TRUE(s.recs.empty());
}

} // namespace
} // namespace vitrine::mcp::testing
