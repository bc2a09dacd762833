/*
 * Checks the one-time move of settings, library and caches from a legacy install's folders to the
 * current ones. Settings are merged key by key and closed with a marker, while files are copied
 * through a staging folder named after the target with ".copying" added. A library file already
 * present in the new folder is what tells a later start that nothing is left to do. The tests
 * build legacy folders whose newest rows sit only in SQLite's write-ahead log, run the move, and
 * then look at both sides, since the legacy copy must stay unchanged.
 */
#include "VitrineCore/Library/LegacyMigration.h"

#include "Platform/Sql.h"
#include "VitrineCore/Library/Library.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using namespace vitrine;
using platform::Settings;
using platform::sql::Connection;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;
namespace fs = std::filesystem;

namespace {

// A legacy library whose last changes are still only in its WAL.
void makeWalLibrary(const std::string& path, int rows) {
    Connection c(path);
    c.scalar<std::string>("PRAGMA journal_mode = WAL");
    // Turns off automatic checkpoints, so the table and its rows stay in the log however many are
    // added.
    c.execute("PRAGMA wal_autocheckpoint = 0");
    c.execute("CREATE TABLE meta(path TEXT PRIMARY KEY, rating INTEGER)");
    for (int i = 0; i < rows; ++i) c.run("INSERT INTO meta VALUES (?, ?)", "/p" + std::to_string(i), i % 6);
    // Closing the last connection normally folds the log into the file and deletes it. Keeping it
    // is what leaves the library in the state the tests need.
    c.keepWalOnClose();
}

// Opens read-only so that counting does not change the file. It throws when the table is missing
// or the file is locked, which two of the checks rely on.
std::int64_t rowsIn(const std::string& path) {
    Connection c(path, Connection::Mode::readOnly);
    return c.scalar<std::int64_t>("SELECT count(*) FROM meta").value_or(-1);
}

// These are just paths: none of the four folders is created here, so each test decides which of
// them exist before the move.
class LegacyMoveTest : public ::testing::Test {
protected:
    TempDir tmp;
    std::string oldSupport = tmp / "data/VitrineDev";
    std::string newSupport = tmp / "data/co.vorlk.vitrine";
    std::string oldCaches = tmp / "cache/VitrineDev";
    std::string newCaches = tmp / "cache/co.vorlk.vitrine";

    bool move() { return Migration::copyData(oldSupport, newSupport, oldCaches, newCaches); }
};

TEST_F(LegacyMoveTest, SettingsAreCopiedOnceWithoutReplacingAndWithTheNewSwitchesOn) {
    Settings store(tmp / "co.vorlk.vitrine.json");
    // Both values are set before the copy. "theme" also exists in the legacy settings, and
    // "homeChildren" is one of the switches that the copy turns on when they are unset.
    store.setString("theme", "light");
    store.setBool("homeChildren", false);
    // Legacy values arrive as JSON text, so a string carries its own quotes. Binary data is
    // wrapped as base64 under "$data": "AAE=" comes back below as the two bytes 0 and 1.
    const Migration::Defaults old{{"theme", "\"dark\""},
                                  {"gridSize", "180"},
                                  {"NSWindow Frame main", "\"0 0 800 600\""},
                                  {"relaunchState", "{\"open\":true}"},
                                  {"sources", "[\"/home/u/Work\"]"},
                                  {"pinned", "{\"$data\":\"AAE=\"}"}};
    Migration::copyDefaults(old, store);

    EXPECT_EQ(store.boolValue("migratedDefaults"), true);
    EXPECT_EQ(store.stringValue("theme"), "light");
    EXPECT_EQ(store.intValue("gridSize"), 180);
    EXPECT_EQ(store.stringList("sources"), std::vector<std::string>{"/home/u/Work"});
    EXPECT_EQ(store.dataValue("pinned"), std::string("\x00\x01", 2));
    // Window frames and relaunch state are dropped, while the other legacy keys are carried over.
    EXPECT_FALSE(store.contains("NSWindow Frame main"));
    EXPECT_FALSE(store.contains("relaunchState"));
    EXPECT_EQ(store.boolValue("homeCamera"), true);
    EXPECT_EQ(store.boolValue("homeFolderNames"), true);
    // Still off: a switch the user has already set is not turned on.
    EXPECT_EQ(store.boolValue("homeChildren"), false);
    EXPECT_EQ(store.boolValue("backgroundPSD"), true);

    // Once marked, never again.
    Migration::copyDefaults({{"later", "1"}}, store);
    EXPECT_FALSE(store.contains("later"));
}

TEST_F(LegacyMoveTest, WithoutALegacyInstallOnlyTheMarkerIsSet) {
    Settings store(tmp / "co.vorlk.vitrine.json");
    Migration::copyDefaults({}, store);
    // With no legacy settings the new switches are not written either. The marker alone is stored,
    // so later calls return early.
    EXPECT_EQ(store.keys(), std::vector<std::string>{"migratedDefaults"});

    EXPECT_FALSE(move());
    // A move with nothing to copy must not leave empty folders behind.
    EXPECT_FALSE(fs::exists(tmp / "data"));
    EXPECT_FALSE(fs::exists(tmp / "cache"));
}

TEST_F(LegacyMoveTest, ALibraryAlreadyInPlaceIsNeverTouched) {
    fs::create_directories(oldSupport);
    fs::create_directories(newSupport);
    makeWalLibrary(oldSupport + "/library.sqlite", 3);
    writeBytes(oldSupport + "/workspaces.json", "[]");
    // Not a database at all, which shows that the file's presence decides and its content is not
    // examined. The missing workspaces.json is not filled in either.
    writeBytes(newSupport + "/library.sqlite", "the user's own");
    EXPECT_FALSE(move());
    EXPECT_EQ(readBytes(newSupport + "/library.sqlite"), "the user's own");
    EXPECT_FALSE(fs::exists(newSupport + "/workspaces.json"));
    EXPECT_FALSE(fs::exists(newSupport + ".copying"));
}

TEST_F(LegacyMoveTest, TheInstallMovesWholeWithLinksAsLinksAndTheLegacyCopyUnchanged) {
    fs::create_directories(oldSupport + "/ClipImage.mlmodelc/weights");
    fs::create_directories(oldSupport + "/thumbs");
    fs::create_directories(oldSupport + "/notes");
    fs::create_directories(oldCaches + "/thumbs/ab");
    makeWalLibrary(oldSupport + "/library.sqlite", 200);
    writeBytes(oldSupport + "/workspaces.json", "[1]");
    writeBytes(oldSupport + "/notes/a.txt", "a");
    writeBytes(oldSupport + "/.DS_Store", "x");
    writeBytes(oldSupport + "/ClipImage.mlmodelc/weights/w.bin", "w");
    writeBytes(oldCaches + "/thumbs/ab/00ab.jpg", "jpeg");
    // The target does not exist, so following the link would fail. The move has to recreate the
    // link itself with its target text unchanged.
    fs::create_symlink("/nowhere/target", oldSupport + "/link");
    fs::create_symlink("a.txt", oldSupport + "/notes/inner-link");
    const std::string walBefore = readBytes(oldSupport + "/library.sqlite-wal");
    const std::string fileBefore = readBytes(oldSupport + "/library.sqlite");
    ASSERT_FALSE(walBefore.empty());

    EXPECT_TRUE(move());
    // symlink_status does not follow links, so a dangling one would be noticed too. "thumbs" is
    // left out of the support folder but is copied in the cache folder.
    for (const char* left : {".DS_Store", "ClipImage.mlmodelc", "thumbs", "library.sqlite-wal", "library.sqlite-shm"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(newSupport + "/" + left))) << left;
    // No log was brought along, yet the 200 rows are there, so the copy must have taken in the
    // log's content.
    EXPECT_EQ(rowsIn(newSupport + "/library.sqlite"), 200);
    EXPECT_EQ(readBytes(newSupport + "/workspaces.json"), "[1]");
    EXPECT_EQ(readBytes(newSupport + "/notes/a.txt"), "a");
    EXPECT_TRUE(fs::is_symlink(newSupport + "/link"));
    EXPECT_EQ(fs::read_symlink(newSupport + "/link"), "/nowhere/target");
    EXPECT_EQ(fs::read_symlink(newSupport + "/notes/inner-link"), "a.txt");
    EXPECT_EQ(readBytes(newCaches + "/thumbs/ab/00ab.jpg"), "jpeg");
    EXPECT_FALSE(fs::exists(newSupport + ".copying"));

    // Byte-for-byte comparison with what was read before the move. Even opening and closing the
    // legacy library the ordinary way could have folded its log.
    EXPECT_EQ(readBytes(oldSupport + "/library.sqlite-wal"), walBefore);
    EXPECT_EQ(readBytes(oldSupport + "/library.sqlite"), fileBefore);
    EXPECT_TRUE(fs::exists(oldSupport + "/ClipImage.mlmodelc/weights/w.bin"));

    // Done: the next start does nothing.
    writeBytes(oldSupport + "/later.json", "{}");
    EXPECT_FALSE(move());
    EXPECT_FALSE(fs::exists(newSupport + "/later.json"));
}

TEST_F(LegacyMoveTest, TheFileCopyFallbackFoldsTheLogIntoTheCopy) {
    fs::create_directories(oldSupport);
    // A connection that keeps the file to itself (a legacy program still
    // running) makes SQLite refuse the online copy, so the move copies the
    // files and checkpoints the copy.
    Connection holder(oldSupport + "/library.sqlite");
    // Set before the first access, so the connection keeps its locks from then on and no other
    // connection can read the file. It stays open during the move below.
    holder.execute("PRAGMA locking_mode = EXCLUSIVE");
    holder.scalar<std::string>("PRAGMA journal_mode = WAL");
    holder.execute("PRAGMA wal_autocheckpoint = 0");
    holder.execute("CREATE TABLE meta(path TEXT PRIMARY KEY, rating INTEGER)");
    for (int i = 0; i < 150; ++i) holder.run("INSERT INTO meta VALUES (?, 1)", "/p" + std::to_string(i));
    // The main file alone lacks the rows: they are in the log.
    fs::copy_file(oldSupport + "/library.sqlite", tmp / "alone.sqlite");
    // Even the table's definition is still in the log, so this copy has no "meta" to count.
    EXPECT_THROW(rowsIn(tmp / "alone.sqlite"), platform::sql::Error);
    EXPECT_THROW(rowsIn(oldSupport + "/library.sqlite"), platform::sql::Error);

    EXPECT_TRUE(move());
    EXPECT_FALSE(fs::exists(newSupport + "/library.sqlite-wal"));
    EXPECT_EQ(rowsIn(newSupport + "/library.sqlite"), 150);
}

TEST_F(LegacyMoveTest, WhatIsAlreadyInTheNewFoldersStaysAndAStaleStagingFolderIsRebuilt) {
    fs::create_directories(oldSupport);
    fs::create_directories(newSupport);
    fs::create_directories(oldCaches + "/thumbs");
    fs::create_directories(newCaches + "/thumbs");
    makeWalLibrary(oldSupport + "/library.sqlite", 5);
    writeBytes(oldSupport + "/workspaces.json", "legacy");
    writeBytes(oldSupport + "/extra.json", "extra");
    writeBytes(oldCaches + "/thumbs/1.jpg", "old");
    // The new folder already has one file but no library, so the move goes ahead. It has to add
    // what is missing without replacing this one.
    writeBytes(newSupport + "/workspaces.json", "current");
    // What a crash left in the staging folder.
    fs::create_directories(newSupport + ".copying");
    // Not a valid database. Ending up with five rows proves that the staging folder was thrown
    // away and filled again.
    writeBytes(newSupport + ".copying/library.sqlite", "half");
    writeBytes(newSupport + ".copying/junk", "junk");

    EXPECT_TRUE(move());
    EXPECT_EQ(readBytes(newSupport + "/workspaces.json"), "current");
    EXPECT_EQ(readBytes(newSupport + "/extra.json"), "extra");
    EXPECT_EQ(rowsIn(newSupport + "/library.sqlite"), 5);
    EXPECT_FALSE(fs::exists(newSupport + "/junk"));
    // "thumbs" already exists in the new cache folder and is kept as it is; its legacy content is
    // not merged into it.
    EXPECT_FALSE(fs::exists(newCaches + "/thumbs/1.jpg"));
    EXPECT_FALSE(fs::exists(newSupport + ".copying"));
}

TEST_F(LegacyMoveTest, AFailedCopyLeavesNoLibraryAndNoStagingSoTheNextStartTriesAgain) {
    fs::create_directories(oldSupport);
    makeWalLibrary(oldSupport + "/library.sqlite", 5);
    // A named pipe is neither a file, a folder nor a link, so the copy fails on it and the error
    // path can be tested.
    ASSERT_EQ(::mkfifo((oldSupport + "/socket-like").c_str(), 0600), 0);
    EXPECT_THROW(move(), LibraryFileError);
    // A library file left here would make the next start believe that the move was done, and the
    // rest would never be copied.
    EXPECT_FALSE(fs::exists(newSupport + "/library.sqlite"));
    EXPECT_FALSE(fs::exists(newSupport + ".copying"));

    fs::remove(oldSupport + "/socket-like");
    EXPECT_TRUE(move());
    EXPECT_EQ(rowsIn(newSupport + "/library.sqlite"), 5);
}

// Sets the XDG folders for one test and puts them back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // Copied at once, because the pointer from getenv may become invalid when setenv changes
        // the variable. A variable that was not set stays distinct from one set to an empty text,
        // and the destructor removes it again.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, and possibly too early, so copying is ruled
    // out.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Not copied: the text must outlive the object. The uses below pass string literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(LegacyMoveTest, RunMovesTheSettingsAndFilesOfTheUsersFolders) {
    // Must be set before the move looks up the folders. They lead to the same paths as the
    // fixture's old and new folders, for instance "data/VitrineDev", and keep the test away from
    // the user's real data.
    ScopedEnv data("XDG_DATA_HOME", tmp / "data");
    ScopedEnv cache("XDG_CACHE_HOME", tmp / "cache");
    ScopedEnv config("XDG_CONFIG_HOME", tmp / "config");
    fs::create_directories(tmp / "config");
    writeBytes(tmp / "config/co.vorlk.vitrine-dev.json", R"({"gridSize": 200, "NSFullScreen": true})");
    const std::string legacySettings = readBytes(tmp / "config/co.vorlk.vitrine-dev.json");
    fs::create_directories(oldSupport);
    {
        // The block closes the legacy library before the move starts, so no open connection is in
        // the way.
        Library legacy(oldSupport);
        legacy.saveMeta({{"/home/u/logo.ai", Meta{4, {"brand"}, ""}}});
    }

    Migration::run();
    const Settings current(tmp / "config/co.vorlk.vitrine.json", Settings::Mode::readOnly);
    EXPECT_EQ(current.intValue("gridSize"), 200);
    EXPECT_FALSE(current.contains("NSFullScreen"));
    EXPECT_EQ(current.boolValue("migratedDefaults"), true);
    EXPECT_EQ(current.boolValue("backgroundPSD"), true);
    // The legacy settings file is read but not rewritten, not even to drop the key that was left
    // behind.
    EXPECT_EQ(readBytes(tmp / "config/co.vorlk.vitrine-dev.json"), legacySettings);
    Library moved(newSupport);
    EXPECT_EQ(moved.loadMeta().at("/home/u/logo.ai").rating, 4);

    // By now the marker and the new library both exist, so this call has to pass without throwing,
    // even with the moved library open.
    Migration::run(); // nothing left to do
}

} // namespace
