/*
 * Covers what happens when a library folder is opened: a new one is built, an older one is copied
 * and migrated, a newer one is refused, and a damaged one is moved aside. Tests first put files on
 * disk in a given state, then open them through the Library constructor or openRecovering, and
 * compare bytes, folder listings and recorded migration names. Older files are made by running
 * only the first part of the real migration list. Failures that are not damage must leave the
 * files where they are, which is checked as closely as the recovery itself.
 */
#include "VitrineCore/Library/Library.h"

#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace vitrine;
using platform::sql::Connection;
using platform::sql::Migrator;
using platform::sql::Pool;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;
namespace fs = std::filesystem;

namespace {

// Compared as a whole and in order with what a migrated file has recorded, so a new migration
// needs its name added at the end here too.
const std::vector<std::string> allMigrations{"v1",           "v2-meta-colours", "v3-skipped",
                                             "v4-privacy-flags", "v5-nsfw-level-model", "v6-thumb-aspect",
                                             "v7-meta-note", "v8-collections",  "v9-file-id"};

// A library file as an older build left it: only the first `n` migrations.
void makeLibraryAt(const std::string& directory, std::size_t n, const std::function<void(Connection&)>& fill = {}) {
    fs::create_directories(directory);
    const auto& all = Library::migrator().migrations();
    // The count n must not exceed the length of the list, or the end iterator would run past it.
    Migrator older(std::vector<Migrator::Migration>(all.begin(), all.begin() + static_cast<long>(n)));
    Pool pool(directory + "/library.sqlite");
    older.migrate(pool);
    // Runs against the old schema, so fill may use only tables and columns that the first n
    // migrations create. The pool closes on return, before a test opens the same file as a
    // Library.
    if (fill) pool.write(fill);
}

std::vector<std::string> recorded(Library& library) {
    return library.db().read([](Connection& c) {
        std::vector<std::string> ids;
        // Row order is the order of recording, so this shows the sequence in which migrations ran
        // and not just which ones did.
        c.each("SELECT identifier FROM sql_migrations ORDER BY rowid", [&](const auto& r) { ids.push_back(r.string(0)); });
        return ids;
    });
}

// Sorted, because directory iteration has no fixed order. A folder that does not exist gives an
// empty list.
std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The same seed gives the same bytes again, so a test can rebuild the expected content later
// instead of keeping it.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& ch : s) ch = static_cast<char>(gen());
    return s;
}

// Only the path of dir is set here; the folder does not exist until a test or the library creates
// it.
class LibraryTest : public ::testing::Test {
protected:
    TempDir tmp;
    std::string dir = tmp / "co.vorlk.vitrine";
};

} // namespace

TEST_F(LibraryTest, AFreshFolderGetsAllNineMigrationsAndNoCopy) {
    // Several levels of the path are missing, and opening has to create them all.
    Library library(tmp / "not/there/yet");
    EXPECT_EQ(library.url(), tmp / "not/there/yet/library.sqlite");
    EXPECT_EQ(recorded(library), allMigrations);
    EXPECT_FALSE(fs::exists(tmp / "not/there/yet/backups"));
    // The schema as built: every column the core writes exists with its default.
    library.db().write([](Connection& c) {
        // These inserts name only some of the columns, so the checks below read the defaults of
        // the others.
        c.run("INSERT INTO root(path, label, kind) VALUES (?,?,?)", "/r", "R", "local");
        c.run("INSERT INTO file(root_id, path, kind, size, mtime, flags) VALUES (1, '/r/a', 2, 1, 1, 0)");
        c.run("INSERT INTO thumb(key, bytes, used, status) VALUES (1, 1, 1, 1)");
        c.run("INSERT INTO meta(path) VALUES ('/r/a')");
        EXPECT_EQ(c.scalar<std::int64_t>("SELECT fid FROM file"), 0);
        // In SQL a NULL operand makes the whole sum NULL, so this also fails if one of the columns
        // lacks a default. The joined text below works the same way.
        EXPECT_EQ(c.scalar<std::int64_t>("SELECT colors + flags + aspect FROM thumb"), 0);
        EXPECT_EQ(c.scalar<std::string>("SELECT tags || note FROM meta"), "");
        EXPECT_EQ(c.scalar<std::int64_t>("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                                         "('file_mtime', 'thumb_used')"),
                  2);
    });
    // Opening again changes nothing and copies nothing.
    Library again(tmp / "not/there/yet");
    // The first library is still open here, so this also covers two of them on one file.
    EXPECT_EQ(recorded(again), allMigrations);
    EXPECT_FALSE(fs::exists(tmp / "not/there/yet/backups"));
}

TEST_F(LibraryTest, AnOlderFileIsCopiedOnceThenMigrated) {
    // One applied migration is the oldest possible file and eight is the last step before current.
    // The rows planted below must therefore fit the schema of the very first migration.
    for (std::size_t applied : {1u, 8u}) {
        SCOPED_TRACE(applied);
        TempDir t;
        const std::string d = t / "lib";
        makeLibraryAt(d, applied, [](Connection& c) {
            c.run("INSERT INTO root(path, label, kind) VALUES ('/r', 'R', 'local')");
            c.run("INSERT INTO file(root_id, path, kind, size, mtime, flags) VALUES (1, '/r/a.png', 2, 10, 20, 0)");
        });
        Library library(d);
        EXPECT_EQ(recorded(library), allMigrations);
        const auto copies = names(d + "/backups");
        ASSERT_EQ(copies.size(), 1u);
        // The number after "schema" is how many migrations the file had when it was copied, so 1
        // or 8 here.
        EXPECT_TRUE(std::regex_match(copies[0], std::regex("library-\\d{8}-\\d{6}-schema" + std::to_string(applied) +
                                                           "\\.sqlite")))
            << copies[0];
        // The copy is the file as it was before migrating.
        Connection copy(d + "/backups/" + copies[0]);
        // A copy taken after migrating would show nine.
        EXPECT_EQ(copy.scalar<std::int64_t>("SELECT count(*) FROM sql_migrations"), static_cast<std::int64_t>(applied));
        EXPECT_EQ(copy.scalar<std::string>("SELECT path FROM file"), "/r/a.png");
        ASSERT_EQ(library.loadItems().size(), 1u);
        EXPECT_EQ(library.loadItems()[0].path, "/r/a.png");
    }
}

TEST_F(LibraryTest, AFourthCopyPrunesTheOldestAndLeavesOtherFiles) {
    // One migration is still due, so opening makes a copy and with it the pruning.
    makeLibraryAt(dir, 8);
    const std::string backups = dir + "/backups";
    fs::create_directories(backups + "/damaged-20200101-000000");
    // Three earlier copies plus the new one make four, and three are kept. The damaged folder and
    // the userdata file carry the same oldest date, which shows that pruning picks by kind of name
    // and not by date alone.
    for (const char* n : {"library-20200101-000000-schema7.sqlite", "library-20200102-000000-schema7.sqlite",
                          "library-20200103-000000-schema7.sqlite", "userdata-20200101-n3.sqlite", "notes.txt"})
        writeBytes(backups + "/" + n, "x");
    Library library(dir);
    auto after = names(backups);
    // Six entries remain: three library copies, the damaged folder, the notes and the userdata
    // file.
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[0], "damaged-20200101-000000");
    EXPECT_EQ(after[1], "library-20200102-000000-schema7.sqlite");
    EXPECT_EQ(after[2], "library-20200103-000000-schema7.sqlite");
    EXPECT_TRUE(after[3].starts_with("library-2") && after[3].ends_with("-schema8.sqlite"));
    EXPECT_EQ(after[4], "notes.txt");
    EXPECT_EQ(after[5], "userdata-20200101-n3.sqlite");
}

TEST_F(LibraryTest, AFileOfANewerBuildIsRefusedAndLeftUnchanged) {
    { Library library(dir); }
    {
        Pool pool(dir + "/library.sqlite");
        // One recorded name that this build does not know is enough to mark the file as newer.
        pool.write([](Connection& c) { c.run("INSERT INTO sql_migrations(identifier) VALUES (?)", "v10-future"); });
    }
    const std::string before = readBytes(dir + "/library.sqlite");
    const auto listing = names(dir);
    const std::string text = "This library was last opened by a newer version of Quorvane. Install the latest "
                             "version to open it; nothing has been changed.";
    try {
        Library library(dir);
        FAIL() << "opened";
    } catch (const LibraryError& e) {
        EXPECT_EQ(e, LibraryError::newer());
        EXPECT_EQ(std::string(e.what()), text);
    }
    // The recovering way in must refuse as well. Treating a newer file as damaged would move a
    // healthy library aside.
    EXPECT_THROW(Library::openRecovering(dir), LibraryError);
    EXPECT_EQ(readBytes(dir + "/library.sqlite"), before);
    // With the listing unchanged, no backups folder and no extra side file can have appeared.
    EXPECT_EQ(names(dir), listing);
}

TEST_F(LibraryTest, ADamagedFileIsMovedAsideWithItsWalAndAFreshLibraryOpens) {
    // Each damage step starts with dir present and empty, and must leave a broken library.sqlite
    // in it.
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const std::vector<Case> cases{
        {"random bytes", [&] { writeBytes(dir + "/library.sqlite", randomBytes(50'000, 1)); }},
        {"truncated",
         [&] {
             {
                 // The inner block closes the library before the file is cut, so nothing writes to
                 // it afterwards.
                 Library library(dir);
                 library.db().write([](Connection& c) {
                     c.run("INSERT INTO root(path, label, kind) VALUES ('/r', 'R', 'local')");
                     auto insert = c.prepare(
                         "INSERT INTO file(root_id, path, kind, size, mtime, flags) VALUES (1, ?, 2, 1, 1, 0)");
                     // Enough rows to fill many pages, so that cutting the file in half takes away
                     // pages in use.
                     for (int i = 0; i < 3000; ++i) insert.run("/r/some/folder/file-" + std::to_string(i) + ".png");
                 });
             }
             fs::resize_file(dir + "/library.sqlite", fs::file_size(dir + "/library.sqlite") / 2);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also clears the backups of the case before, which the count of one at the end relies on.
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.damage();
        // Written after the damage step, because opening and closing a library there handles side
        // files of its own.
        writeBytes(dir + "/library.sqlite-wal", randomBytes(4096, 2));
        writeBytes(dir + "/library.sqlite-shm", randomBytes(32768, 3));
        const std::string db = readBytes(dir + "/library.sqlite");
        const std::string wal = readBytes(dir + "/library.sqlite-wal");

        // The plain constructor only reports the damage. The bytes read above are compared after
        // openRecovering, so this failed attempt must not have altered the database or its log.
        try {
            Library library(dir);
            FAIL() << "a damaged file opened";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.isDamage()) << e.what();
        }
        auto [library, movedAside] = Library::openRecovering(dir);
        ASSERT_TRUE(movedAside);
        // The folder name contains dots, which a pattern would take as any character, so they are
        // escaped first.
        EXPECT_TRUE(std::regex_match(*movedAside, std::regex(std::regex_replace(dir, std::regex("[.]"), "\\.") +
                                                             "/backups/damaged-\\d{8}-\\d{6}")))
            << *movedAside;
        // Comparing inside EXPECT_TRUE keeps a failure from printing 50,000 raw bytes.
        EXPECT_TRUE(readBytes(*movedAside + "/library.sqlite") == db);
        EXPECT_TRUE(readBytes(*movedAside + "/library.sqlite-wal") == wal);
        // The shared-memory index is SQLite's own scratch data, rebuilt on
        // every open; the database and its log are what must stay intact.
        EXPECT_TRUE(fs::exists(*movedAside + "/library.sqlite-shm"));
        EXPECT_EQ(recorded(*library), allMigrations);
        EXPECT_TRUE(library->loadItems().empty());
        // Only the damaged folder: a fresh file gets no pre-migration copy.
        EXPECT_EQ(names(dir + "/backups").size(), 1u);
    }
}

TEST_F(LibraryTest, ASecondRecoveryNeverReplacesTheFirstDamagedCopy) {
    std::set<std::string> folders;
    for (unsigned seed : {1u, 2u, 3u}) {
        fs::create_directories(dir);
        writeBytes(dir + "/library.sqlite", randomBytes(10'000, seed));
        auto recovered = Library::openRecovering(dir);
        ASSERT_TRUE(recovered.movedAside);
        // Closes the fresh library, so that the next round can overwrite its file and remove its
        // side files.
        recovered.library.reset();
        // A leftover log from the fresh library must not sit beside the next round's random bytes.
        // Removing a file that is absent is not an error.
        fs::remove(dir + "/library.sqlite-wal");
        fs::remove(dir + "/library.sqlite-shm");
        folders.insert(*recovered.movedAside);
        // Read back in the round that made it, while the set afterwards proves that no later round
        // reused a folder.
        EXPECT_EQ(readBytes(*recovered.movedAside + "/library.sqlite"), randomBytes(10'000, seed));
    }
    EXPECT_EQ(folders.size(), 3u); // within one second the names get "-2", "-3"
}

TEST_F(LibraryTest, AFileThatCannotBeOpenedForAnotherReasonThrowsAndNothingMoves) {
    // The database path is a folder: SQLite cannot open it, also for root.
    fs::create_directories(dir + "/library.sqlite");
    try {
        Library::openRecovering(dir);
        FAIL() << "opened";
    } catch (const DatabaseError& e) {
        // Damage is what makes openRecovering move files, so this answer must be false for an open
        // error.
        EXPECT_FALSE(e.isDamage());
        EXPECT_EQ(e.primaryCode(), platform::sql::codes::cantOpen);
    }
    EXPECT_TRUE(fs::is_directory(dir + "/library.sqlite"));
    EXPECT_FALSE(fs::exists(dir + "/backups"));

    // The library folder cannot be made: its parent is a file.
    writeBytes(tmp / "plain-file", "x");
    // This fails at the file system, before there is a database to open, hence a different error
    // type.
    EXPECT_THROW(Library::openRecovering(tmp / "plain-file/lib"), LibraryFileError);
}

TEST_F(LibraryTest, APermissionErrorThrowsAndNothingMoves) {
    // File modes do not stop root, so the refusal can only be seen as an ordinary user.
    testing_support::asUnprivileged(tmp, [&] {
        { Library library(dir); }
        const std::string before = readBytes(dir + "/library.sqlite");
        ::chmod((dir + "/library.sqlite").c_str(), 0);
        EXPECT_THROW(Library::openRecovering(dir), DatabaseError);
        ::chmod((dir + "/library.sqlite").c_str(), 0644);
        // Readable again only because the mode was restored just above.
        EXPECT_EQ(readBytes(dir + "/library.sqlite"), before);
        EXPECT_FALSE(fs::exists(dir + "/backups"));
    });
}

// After a read-only episode SQLite's side files keep the read-only mode it
// gave them; once the user gave the library its modes back it opens again.
TEST_F(LibraryTest, SideFilesLeftReadOnlyAreMadeWritableAgain) {
    testing_support::asUnprivileged(tmp, [&] {
        {
            Library library(dir);
            library.saveMeta({{"/a.png", Meta{.rating = 2, .tags = {}, .note = {}}}});
        }
        // An empty log holds no changes, so /a.png has to come from the main file.
        writeBytes(dir + "/library.sqlite-shm", std::string(32768, '\0'));
        writeBytes(dir + "/library.sqlite-wal", "");
        for (const char* side : {"-shm", "-wal"}) ::chmod((dir + "/library.sqlite" + side).c_str(), 0400);
        Library again(dir);
        again.saveMeta({{"/b.png", Meta{.rating = 3, .tags = {}, .note = {}}}});
        // One row was saved before the modes changed and one after, so both the old data and the
        // new write are there.
        EXPECT_EQ(again.loadMeta().size(), 2u);
        struct stat st {};
        ASSERT_EQ(::stat((dir + "/library.sqlite-shm").c_str(), &st), 0);
        // Masks out all but the owner's read and write bits; the test leaves the group and other
        // bits open.
        EXPECT_EQ(st.st_mode & 0600, 0600u);
    });
}

// What a failure was about, for the words the user is given.
TEST_F(LibraryTest, AFaultSaysWhetherTheDiskIsFullOrWhichFileRefuses) {
    using Kind = LibraryFault::Kind;
    { Library library(dir); }
    // Code 13 is SQLITE_FULL. The file error below carries the system's own "no space" code and
    // must lead to the same kind.
    const DatabaseError full(platform::sql::Error(13, "database or disk is full"));
    EXPECT_EQ(Library::faultOf(full, dir).kind, Kind::diskFull);
    const LibraryFileError noSpace("save the backup", dir + "/x", std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(Library::faultOf(noSpace, dir).kind, Kind::diskFull);
    // Errors that neither a full disk nor a refused write explains give the default fault, and
    // that includes damage, code 11.
    EXPECT_EQ(Library::faultOf(std::runtime_error("no"), dir), LibraryFault{});
    EXPECT_EQ(Library::faultOf(DatabaseError(platform::sql::Error(11, "malformed")), dir), LibraryFault{});

    testing_support::asUnprivileged(tmp, [&] {
        const std::string file = dir + "/library.sqlite";
        ::chmod(file.c_str(), 0400);
        // Either the opening or the save may be what fails; the fault has to name the database
        // file in both cases.
        try {
            Library library(dir);
            library.saveMeta({{"/a.png", Meta{.rating = 1, .tags = {}, .note = {}}}});
            ADD_FAILURE() << "wrote to a read-only library";
        } catch (const std::exception& e) {
            EXPECT_EQ(Library::faultOf(e, dir), (LibraryFault{Kind::notWritable, file}));
        }
        ::chmod(file.c_str(), 0600);
        ::chmod(dir.c_str(), 0500);
        // Now the file is writable but its folder is not. SQLite has to create its side files
        // there, so the same kind of fault names the folder instead.
        const DatabaseError readOnly(platform::sql::Error(8, "attempt to write a readonly database"));
        EXPECT_EQ(Library::faultOf(readOnly, dir), (LibraryFault{Kind::notWritable, dir}));
        ::chmod(dir.c_str(), 0700);
    });
}

TEST_F(LibraryTest, TheNsfwLevelMigrationClearsBitsFourEightAndSixteen) {
    // Four migrations give the thumb table its flags column but stop just short of the one under
    // test.
    makeLibraryAt(dir, 4, [](Connection& c) {
        auto insert = c.prepare("INSERT INTO thumb(key, bytes, used, status, flags) VALUES (?, 1, 1, 1, ?)");
        insert.run(1, 127);
        insert.run(2, 3);
        insert.run(3, 28 | 64);
    });
    Library library(dir);
    const auto flags = library.db().read([](Connection& c) {
        std::vector<std::int64_t> v;
        c.each("SELECT flags FROM thumb ORDER BY key", [&](const auto& r) { v.push_back(r.int64(0)); });
        return v;
    });
    // The cleared bits add up to 4 + 8 + 16 = 28. So 127 becomes 99, 3 has none of them and stays,
    // and 28 | 64, which is 92, becomes 64.
    EXPECT_EQ(flags, (std::vector<std::int64_t>{99, 3, 64}));
}

TEST_F(LibraryTest, AMigrationOfManyRowsLeavesTheLogFolded) {
    // The level migration changes all 20,000 rows, which sends a large amount of data through the
    // write-ahead log.
    makeLibraryAt(dir, 4, [](Connection& c) {
        auto insert = c.prepare("INSERT INTO thumb(key, bytes, used, status, flags) VALUES (?, 1, 1, 1, 28)");
        for (int key = 1; key <= 20000; ++key) insert.run(key);
    });
    Library library(dir);
    struct stat st {};
    // A log file that does not exist counts as size 0, which is just as good.
    const std::int64_t log = ::stat((dir + "/library.sqlite-wal").c_str(), &st) == 0 ? st.st_size : 0;
    const auto page = library.db().read([](Connection& c) { return c.scalar<std::int64_t>("PRAGMA page_size"); });
    // With 4096-byte pages the limit is 8192. A log has a 32-byte header and 24 bytes plus a page
    // per frame, so one frame (4152) fits and two (8272) do not.
    EXPECT_LE(log, 2 * page.value_or(0));
    // Each row held exactly the bits being cleared, so a sum of 0 proves the migration reached
    // them all.
    EXPECT_EQ(library.db().read([](Connection& c) { return c.scalar<std::int64_t>("SELECT sum(flags) FROM thumb"); }), 0);
}
