/*
 * Tests which user data a library copies into dated SQLite files in its backup folder, when it
 * declines to copy, and which older copies it then removes. The fixture gives a test a fresh
 * library in a temporary folder. A test changes data through saveMeta or plain SQL, calls
 * backUpUserData with the number of days to keep and a chosen time, then checks the returned path
 * and the folder listing. File names carry the day and the entry count, so a listing alone shows
 * what was kept. Calls within a test build on the copies made before them, so their order matters.
 */
#include "VitrineCore/Library/Library.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

using namespace vitrine;
using platform::sql::Connection;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;
namespace fs = std::filesystem;

namespace {

// Noon of a local day, so the day stamp is the same in every time zone.
std::chrono::system_clock::time_point localNoon(int year, int month, int day) {
    // tm counts years from 1900 and months from 0, so 2025, 3, 1 is stored as 125, 2, 1.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    // A negative value lets mktime work out whether daylight saving applies on that day.
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

class BackupTest : public ::testing::Test {
protected:
    // The order of these members matters: library lives inside tmp and folder is asked of library.
    // Destruction runs the other way, so the library is gone before its directory is removed.
    TempDir tmp;
    Library library{tmp / "support"};
    std::string folder = library.backupDirectory();

    // Lists whatever is in the folder, foreign and partial files too. It sorts because directory
    // iteration has no fixed order, and a folder not yet created gives an empty list.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (!fs::exists(folder)) return out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Replaces the whole record of the path, with an empty note. Leaving out the tags therefore
    // drops those saved earlier.
    void rate(const std::string& path, long rating, std::vector<std::string> tags = {}) {
        library.saveMeta({{path, Meta{rating, std::move(tags), ""}}});
    }
    // Rows in the rebuildable tables, which no backup keeps.
    void fillIndexTables() {
        // The file row points at root 1, the id expected for the root inserted just before it, so
        // this helper needs a library without roots.
        library.db().write([](Connection& c) {
            c.run("INSERT INTO root(path, label, kind) VALUES ('/r', 'R', 'local')");
            c.run("INSERT INTO file(root_id, path, kind, size, mtime, flags) VALUES (1, '/r/a.psd', 2, 1, 1, 0)");
            c.run("INSERT INTO thumb(key, bytes, used, status) VALUES (1, 1, 1, 1)");
            c.run("INSERT INTO skipped(path, reason, files) VALUES ('/r/node_modules', 'packageFolder', 9)");
        });
    }
};

// Rows in the index tables alone do not count as user data: the call returns nothing and does not
// even create the folder.
TEST_F(BackupTest, NoUserDataMeansNoFolderAndNoFile) {
    fillIndexTables();
    EXPECT_EQ(library.backUpUserData(5, localNoon(2025, 3, 1)), std::nullopt);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(BackupTest, ACopyHoldsTheUserDataAloneInRollbackJournalMode) {
    fillIndexTables();
    library.saveMeta({{"/r/a.psd", Meta{3, {"logo", "blue", "final"}, "for the client"}}});
    library.createCollection("Moodboard", {"/r/a.psd", "/r/b.png"});

    const auto made = library.backUpUserData(5, localNoon(2025, 3, 1));
    // 1 rating + 1 note + 3 tags + 1 collection + 2 entries.
    ASSERT_EQ(made, folder + "/userdata-20250301-n8.sqlite");
    EXPECT_EQ(names(), std::vector<std::string>{"userdata-20250301-n8.sqlite"});

    // SQLite records WAL mode in the database file itself, so "delete" here shows that the copy
    // was switched to the rollback journal and does not depend on a -wal file beside it.
    Connection copy(*made, Connection::Mode::readOnly);
    EXPECT_EQ(copy.scalar<std::string>("PRAGMA journal_mode"), "delete");
    // The queries would fail if the tables were missing, so this also shows that the copy keeps
    // the full schema and only leaves these tables empty.
    for (const char* table : {"file", "root", "thumb", "skipped"})
        EXPECT_EQ(copy.scalar<std::int64_t>(std::string("SELECT count(*) FROM ") + table), 0) << table;
    // Tags share one column, joined by newlines in the order they were given.
    EXPECT_EQ(copy.scalar<std::string>("SELECT tags || '|' || note FROM meta WHERE path = '/r/a.psd'"),
              "logo\nblue\nfinal|for the client");
    EXPECT_EQ(copy.scalar<std::int64_t>("SELECT count(*) FROM collection_item"), 2);
    // The library itself keeps its index.
    EXPECT_EQ(library.loadItems().size(), 1u);
}

TEST_F(BackupTest, EntriesAreCountedPerRatingNoteAndTag) {
    struct Case {
        long rating;
        const char* tags;
        const char* note;
        int count;
    };
    // A rating counts once whatever its value, so {5, "x", "y"} gives 1 + 1 + 1 = 3. The first
    // case is a row with nothing set: it still leads to a copy, named n0.
    const Case cases[] = {{0, "", "", 0}, {1, "", "", 1}, {0, "a\nb\nc", "", 3}, {0, "", "n", 1}, {5, "x", "y", 3}};
    int i = 0;
    for (const auto& c : cases) {
        TempDir own;
        Library lib(own / "support");
        lib.db().write([&](Connection& w) {
            w.run("INSERT INTO meta(path, rating, tags, note) VALUES ('/p', ?, ?, ?)", c.rating, c.tags, c.note);
        });
        // Each case has its own library, so its copy is the first one and is not compared with
        // that of another case.
        const auto made = lib.backUpUserData(5, localNoon(2025, 1, 1 + i++));
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->ends_with("-n" + std::to_string(c.count) + ".sqlite")) << *made;
    }
}

// A later day is no reason for a new copy; only changed data is. The second rating makes the count
// 2, and the new file takes the day of that call.
TEST_F(BackupTest, UnchangedDataIsNotCopiedAgainWhateverTheDay) {
    rate("/a", 2);
    ASSERT_TRUE(library.backUpUserData(5, localNoon(2025, 3, 1)));
    EXPECT_EQ(library.backUpUserData(5, localNoon(2025, 3, 1)), std::nullopt);
    EXPECT_EQ(library.backUpUserData(5, localNoon(2025, 3, 4)), std::nullopt);
    EXPECT_EQ(names(), std::vector<std::string>{"userdata-20250301-n1.sqlite"});

    rate("/b", 1);
    EXPECT_EQ(library.backUpUserData(5, localNoon(2025, 3, 4)), folder + "/userdata-20250304-n2.sqlite");
}

// Within one day the count decides. One rating and two tags give n3, dropping the tags gives n1,
// which must not push out the fuller copy, and one rating with three tags gives n4, which replaces
// both.
TEST_F(BackupTest, ASameDayCopyWithFewerEntriesStaysBesideAndOneWithMoreReplaces) {
    rate("/a", 2, {"red", "green"});
    ASSERT_TRUE(library.backUpUserData(5, localNoon(2025, 3, 1))); // n3
    rate("/a", 2, {});
    ASSERT_TRUE(library.backUpUserData(5, localNoon(2025, 3, 1))); // n1
    EXPECT_EQ(names(), (std::vector<std::string>{"userdata-20250301-n1.sqlite", "userdata-20250301-n3.sqlite"}));

    // Equal to neither, more than both: the day keeps one copy again.
    rate("/a", 2, {"red", "green", "blue"});
    ASSERT_TRUE(library.backUpUserData(5, localNoon(2025, 3, 1)));
    EXPECT_EQ(names(), std::vector<std::string>{"userdata-20250301-n4.sqlite"});
}

TEST_F(BackupTest, PruningKeepsTheLastDaysAndTheFullestCopy) {
    fs::create_directories(folder);
    // Names close to the pattern of a real copy. The n99 file would win as the fullest copy if the
    // prefix were not matched from the start of the name.
    for (const char* foreign : {"notes.txt", "userdata-20200101.txt", "library-20200101-120000-schema3.sqlite",
                                "old-userdata-20200101-n99.sqlite"})
        writeBytes(folder + "/" + foreign, "not ours");

    // Day 1 holds the most; days 2..7 fewer, each different.
    library.saveMeta({{"/full", Meta{1, {"a", "b", "c", "d", "e", "f", "g", "h", "i"}, ""}}});
    ASSERT_TRUE(library.backUpUserData(100, localNoon(2025, 5, 1)));
    library.saveMeta({{"/full", Meta{}}});
    // Day 1 holds 1 rating + 9 tags = n10. Clearing that record and rating one more path a day
    // gives n1 on day 2 up to n6 on day 7. Keeping 100 days removes nothing until day 7 asks for
    // 5: days 3 to 7 stay, day 2 goes, and day 1 survives as the fullest.
    for (int day = 2; day <= 7; ++day) {
        rate("/day" + std::to_string(day), 1);
        ASSERT_TRUE(library.backUpUserData(day < 7 ? 100 : 5, localNoon(2025, 5, day)));
    }
    EXPECT_EQ(names(), (std::vector<std::string>{
                           "library-20200101-120000-schema3.sqlite", "notes.txt", "old-userdata-20200101-n99.sqlite",
                           "userdata-20200101.txt", "userdata-20250501-n10.sqlite", "userdata-20250503-n2.sqlite",
                           "userdata-20250504-n3.sqlite", "userdata-20250505-n4.sqlite", "userdata-20250506-n5.sqlite",
                           "userdata-20250507-n6.sqlite"}));

    // Keeping no day at all still leaves the fullest copy and the foreign files.
    rate("/day8", 1);
    // The call still returns a path, although the n7 copy it made is pruned at once.
    ASSERT_TRUE(library.backUpUserData(0, localNoon(2025, 5, 8)));
    EXPECT_EQ(names(), (std::vector<std::string>{"library-20200101-120000-schema3.sqlite", "notes.txt",
                                                 "old-userdata-20200101-n99.sqlite", "userdata-20200101.txt",
                                                 "userdata-20250501-n10.sqlite"}));
    EXPECT_EQ(readBytes(folder + "/notes.txt"), "not ours");
}

TEST_F(BackupTest, ACopyThatCannotBeReadCountsAsDifferent) {
    rate("/a", 1);
    fs::create_directories(folder);
    // The damaged file has the very name the new copy will get, one rating on the same day, so it
    // must be replaced and not taken for an unchanged copy.
    writeBytes(folder + "/userdata-20250301-n1.sqlite", "damaged");
    EXPECT_EQ(library.backUpUserData(5, localNoon(2025, 3, 1)), folder + "/userdata-20250301-n1.sqlite");
    Connection copy(folder + "/userdata-20250301-n1.sqlite", Connection::Mode::readOnly);
    EXPECT_EQ(copy.scalar<std::int64_t>("SELECT rating FROM meta"), 1);
}

TEST_F(BackupTest, AFailureAfterThePartialCopyLeavesEarlierCopiesAndTheLibraryAsTheyWere) {
    rate("/a", 1);
    const auto first = library.backUpUserData(5, localNoon(2025, 3, 1));
    ASSERT_TRUE(first);
    const std::string before = readBytes(*first);

    // A folder where the new copy must go makes the last step fail after the
    // partial file is complete.
    rate("/b", 1);
    // The name must match the day and count of the next copy, here two ratings on 2 March. The
    // inner folder keeps the directory from being empty, so a rename cannot replace it.
    fs::create_directories(folder + "/userdata-20250302-n2.sqlite/blocker");
    EXPECT_THROW(library.backUpUserData(5, localNoon(2025, 3, 2)), LibraryFileError);
    EXPECT_EQ(readBytes(*first), before);
    EXPECT_EQ(library.loadMeta().size(), 2u);
    for (const auto& name : names()) EXPECT_FALSE(name.starts_with("userdata.partial")) << name;

    // What a run killed midway leaves behind goes with the next one.
    fs::remove_all(folder + "/userdata-20250302-n2.sqlite");
    writeBytes(folder + "/userdata.partial", "half a copy");
    // SQLite treats a file named like the database plus -journal as its rollback journal, so a
    // stale one must not be left beside a new partial copy.
    writeBytes(folder + "/userdata.partial-journal", "rollback");
    EXPECT_EQ(library.backUpUserData(5, localNoon(2025, 3, 2)), folder + "/userdata-20250302-n2.sqlite");
    EXPECT_EQ(names(), (std::vector<std::string>{"userdata-20250301-n1.sqlite", "userdata-20250302-n2.sqlite"}));
}

} // namespace
