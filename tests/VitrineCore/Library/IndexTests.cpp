/*
 * Runs the library's index over small trees on disk and compares the returned counts with the
 * rows, roots, metadata and collections left in the database. Most tests index once, change the
 * tree or the database behind the library's back, and index again, because the second run has to
 * tell updates, moves, deletions and unreachable folders apart. Later tests cover the write
 * itself: that a failure, a full disk or a kill leaves the earlier state whole, and that the
 * write-ahead log is folded back afterwards. The counts overlap, since a move is also counted as
 * one insertion and one deletion.
 */
#include "VitrineCore/Library/Index.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Scanner.h"
#include "Platform/Files.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

using namespace vitrine;
using platform::sql::Connection;
using testing_support::TempDir;

namespace {

// The temporary folder is declared before the library, so the library is destroyed first and
// closes its files while the folder still exists. The library lives in "lib" beside the indexed
// trees, so its own files are not scanned unless a test names that folder as a source.
class IndexRun : public ::testing::Test {
protected:
    TempDir t;
    Library lib{t.path("lib")};

    // Each call makes a new Scanner, so a run can have its own rules, and what one run passes on
    // to the next is held by the library. The home folder given here does not exist, which keeps
    // the real user's folders out of the result.
    IndexStats run(const std::vector<Root>& roots, ScanRules rules = {}) {
        Scanner scanner(std::move(rules), "/nonexistent-home");
        return lib.index(roots, 4, scanner);
    }
    // The root's name is the last component of its path, so "docs/inner" is named "inner".
    Root custom(const std::string& rel) { return {t.path(rel), std::string(fileName(t.path(rel))), RootKind::custom}; }

    // Stored file rows: path relative to the tree -> root path relative to the tree.
    std::map<std::string, std::string> rows() {
        // One more than the folder's length, to drop the slash too: with "/tmp/x" the cut is 7 and
        // "/tmp/x/src/a.png" becomes "src/a.png".
        const std::size_t cut = t.path().size() + 1;
        return lib.db().read([&](Connection& c) {
            std::map<std::string, std::string> out;
            c.each("SELECT file.path, root.path FROM file JOIN root ON root.id = file.root_id",
                   [&](const platform::sql::Row& r) { out[r.string(0).substr(cut)] = r.string(1).substr(cut); });
            return out;
        });
    }
    // Goes around the index to set up states that a run would not produce by itself, such as
    // shared identifiers or a trigger that fails. The statement is run as it stands, so paths put
    // into it must not contain a quote.
    void sql(const std::string& statement) {
        lib.db().write([&](Connection& c) { c.execute(statement); });
    }
    // `count` documents in folders of a hundred, sized without data.
    void makeFiles(const std::string& rel, int count) {
        for (int i = 0; i < count; ++i) {
            // The folder is made when its first file comes up, before that file is opened: file
            // 200 creates "part 2", and files 201 to 299 rely on it.
            if (i % 100 == 0) t.dir(rel + "/part " + std::to_string(i / 100));
            const std::string p = t.path(rel + "/part " + std::to_string(i / 100) + "/doc " + std::to_string(i) + ".pdf");
            const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0) << p;
            // Gives the file a size of 4096 bytes without writing data, so thousands of files stay
            // cheap.
            ASSERT_EQ(::ftruncate(fd, 4096), 0);
            ::close(fd);
        }
    }
    // A file that cannot be examined counts as 0 bytes, so a log that has been removed looks the
    // same as an empty one.
    static std::int64_t sizeOf(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
    }
    // Size of the write-ahead log in whole database pages. The log also holds a 32-byte header and
    // 24 bytes for each page, which the division mostly absorbs: with 4096-byte pages, two logged
    // pages take 8272 bytes and give 2.
    std::int64_t logPages() {
        const auto page = lib.db().read([](Connection& c) { return c.scalar<std::int64_t>("PRAGMA page_size"); });
        return sizeOf(lib.url() + "-wal") / page.value_or(1);
    }
    // Creates the target's parent folders first, since a rename fails when they are missing. The
    // file keeps its inode, which is what lets a later run recognise it.
    void rename(const std::string& from, const std::string& to) {
        std::filesystem::create_directories(std::filesystem::path(t.path(to)).parent_path());
        std::filesystem::rename(t.path(from), t.path(to));
    }
};

} // namespace

TEST_F(IndexRun, FirstRunThenUnchangedSecondRun) {
    t.file("src/a.png");
    t.file("src/sub/b.pdf", 100);
    t.file("src/site/package.json");
    t.file("src/site/c.png");
    // "gone" was never created, so it is reported as a skipped root and does not make the run
    // fail.
    const auto first = run({custom("src"), custom("gone")});
    EXPECT_EQ(first.roots, (std::vector<std::string>{t.path("src")}));
    EXPECT_EQ(first.skippedRoots, (std::vector<std::string>{t.path("gone")}));
    // The package.json makes "src/site" a code project, so c.png inside it is not counted. That
    // leaves a.png and b.pdf, and one skipped folder.
    EXPECT_EQ(first.scanned, 2);
    EXPECT_EQ(first.inserted, 2);
    EXPECT_EQ(first.updated + first.deleted + first.unchanged + first.moved, 0);
    EXPECT_EQ(first.skippedFolders, 1);
    EXPECT_EQ(rows(), (std::map<std::string, std::string>{{"src/a.png", "src"}, {"src/sub/b.pdf", "src"}}));

    // The unreachable root gets a row as well, but without a scan time, which tells it from a root
    // that was scanned and found empty.
    const auto roots = lib.roots();
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].kind, "custom");
    EXPECT_TRUE(roots[0].lastScan);
    EXPECT_FALSE(roots[1].lastScan); // never opened
    EXPECT_EQ(lib.skipped(), (std::vector<Skipped>{{t.path("src/site"), Skipped::Reason::codeProject, 0}}));

    const auto second = run({custom("src"), custom("gone")});
    EXPECT_EQ(second.unchanged, 2);
    EXPECT_EQ(second.inserted + second.updated + second.deleted + second.moved, 0);
    // Still one entry: the second run replaces the list of skipped folders and does not add to it.
    EXPECT_EQ(lib.skipped().size(), 1u);

    // A changed size or time is an update; the row keeps its id.
    const auto idBefore = lib.loadItems();
    t.file("src/a.png", 9000);
    const auto third = run({custom("src")});
    // a.png was rewritten with 9000 bytes and b.pdf was left alone, hence one of each.
    EXPECT_EQ(third.updated, 1);
    EXPECT_EQ(third.unchanged, 1);
    EXPECT_EQ(lib.loadItems().size(), idBefore.size());
}

TEST_F(IndexRun, RenameCarriesMetaAndCollections) {
    t.file("src/a.png");
    t.file("src/keep.png");
    run({custom("src")});
    // Ratings, tags and notes are keyed by path, so without move detection they would stay behind
    // under the old name.
    lib.saveMeta({{t.path("src/a.png"), Meta{4, {"logo"}, "final"}}});
    lib.createCollection("Picks", {t.path("src/a.png"), t.path("src/keep.png")});

    rename("src/a.png", "src/moved/renamed.png");
    const auto s = run({custom("src")});
    // The new path is an insertion and the old one a deletion; pairing them adds the move on top,
    // so one renamed file shows up in three counters.
    EXPECT_EQ(s.inserted, 1);
    EXPECT_EQ(s.deleted, 1);
    EXPECT_EQ(s.moved, 1);
    EXPECT_EQ(s.moves, (PathMoves{{t.path("src/a.png"), t.path("src/moved/renamed.png")}}));
    const auto meta = lib.loadMeta();
    EXPECT_FALSE(meta.contains(t.path("src/a.png")));
    EXPECT_EQ(meta.at(t.path("src/moved/renamed.png")), (Meta{4, {"logo"}, "final"}));
    const auto collections = lib.loadCollections();
    ASSERT_EQ(collections.size(), 1u);
    // Compared as a set, because the order of the members is not what this test is about.
    std::set<std::string> members(collections[0].paths.begin(), collections[0].paths.end());
    EXPECT_EQ(members, (std::set<std::string>{t.path("src/moved/renamed.png"), t.path("src/keep.png")}));
}

TEST_F(IndexRun, MoveAcrossSourcesOnOneDevice) {
    t.file("one/a.png");
    t.dir("two");
    run({custom("one"), custom("two")});
    lib.saveMeta({{t.path("one/a.png"), Meta{2, {}, ""}}});
    rename("one/a.png", "two/a.png");
    const auto s = run({custom("one"), custom("two")});
    EXPECT_EQ(s.moved, 1);
    // The row now belongs to the second source. Vanished and new files are therefore paired over
    // the whole run and not root by root.
    EXPECT_EQ(rows(), (std::map<std::string, std::string>{{"two/a.png", "two"}}));
    EXPECT_EQ(lib.loadMeta().at(t.path("two/a.png")).rating, 2);
}

TEST_F(IndexRun, NoMoveAcrossDevices) {
    // A second source on another file system; identifiers there never meet
    // ours by chance, so the vanished row is given the new file's one.
    struct stat here {}, there {};
    // The case needs two device numbers. Where the temporary folder is itself on /dev/shm, or
    // /dev/shm is missing, the test is skipped.
    if (::stat("/dev/shm", &there) != 0 || ::stat(t.path().c_str(), &here) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    std::string other = "/dev/shm/quorvane-test-XXXXXX";
    ASSERT_NE(::mkdtemp(other.data()), nullptr);
    const Root away{other, "away", RootKind::volume};
    t.file("src/a.png");
    run({custom("src"), away});
    lib.saveMeta({{t.path("src/a.png"), Meta{3, {}, ""}}});
    std::filesystem::copy_file(t.path("src/a.png"), other + "/a.png");
    // The copy already has the same size. Giving it the same time as well removes every other
    // difference that could explain why no move is seen.
    std::filesystem::last_write_time(other + "/a.png", std::filesystem::last_write_time(t.path("src/a.png")));
    std::filesystem::remove(t.path("src/a.png"));
    struct stat moved {};
    ASSERT_EQ(::stat((other + "/a.png").c_str(), &moved), 0);
    const auto fid = static_cast<std::int64_t>(platform::files::FileID{moved.st_dev, moved.st_ino}.packed());
    // No WHERE is needed, since a.png is the one row stored at this point. After this the vanished
    // row and the new file carry the same identifier, and the devices alone set them apart.
    sql("UPDATE file SET fid = " + std::to_string(fid));
    const auto s = run({custom("src"), away});
    std::filesystem::remove_all(other);
    EXPECT_EQ(s.inserted, 1);
    EXPECT_EQ(s.deleted, 1);
    EXPECT_EQ(s.moved, 0);
    EXPECT_EQ(lib.loadMeta().at(t.path("src/a.png")).rating, 3); // stays under the old path
}

TEST_F(IndexRun, WhatIsNotAMove) {
    t.file("src/changed.png");
    t.file("src/copied.png");
    t.file("src/unknown.png");
    t.file("src/twice.png");
    t.file("src/other.png");
    run({custom("src")});
    MetaMap meta;
    // other.png gets no metadata. It is there to compete with twice.png for the same identifier.
    for (const char* n : {"changed", "copied", "unknown", "twice"}) meta[t.path(std::string("src/") + n + ".png")] = Meta{1, {}, ""};
    lib.saveMeta(meta);

    // Moved and rewritten in one go.
    rename("src/changed.png", "src/changed2.png");
    t.file("src/changed2.png", 5000);
    // Copied, then the original deleted: a new identifier.
    std::filesystem::copy_file(t.path("src/copied.png"), t.path("src/copied2.png"));
    std::filesystem::remove(t.path("src/copied.png"));
    // A row stored before identifiers were known.
    sql("UPDATE file SET fid = 0 WHERE path = '" + t.path("src/unknown.png") + "'");
    rename("src/unknown.png", "src/unknown2.png");
    // Two vanished rows share the identifier of one new file.
    sql("UPDATE file SET fid = (SELECT fid FROM file WHERE path = '" + t.path("src/twice.png") +
        "') WHERE path = '" + t.path("src/other.png") + "'");
    rename("src/twice.png", "src/twice2.png");
    std::filesystem::remove(t.path("src/other.png"));

    const auto s = run({custom("src")});
    // Having two candidates for one new file counts as no match, because picking one could hand a
    // file's rating to the wrong picture.
    EXPECT_EQ(s.moved, 0);
    EXPECT_TRUE(s.moves.empty());
    EXPECT_EQ(s.inserted, 4);
    // Five old paths are gone: changed, copied, unknown, twice and other. Four new ones appeared,
    // since other.png was deleted without a successor.
    EXPECT_EQ(s.deleted, 5);
    const auto after = lib.loadMeta();
    // Metadata outlives the row it described. It stays under the old path, so a file that returns
    // there finds its rating again.
    for (const char* n : {"changed", "copied", "unknown", "twice"}) EXPECT_TRUE(after.contains(t.path(std::string("src/") + n + ".png"))) << n;
}

TEST_F(IndexRun, UnpluggedAndEmptySourcesKeepTheirRows) {
    t.file("Volumes/Disk/a.png");
    t.file("Volumes/Empty/b.png");
    t.file("CloudStorage/GoogleDrive-x/c.png");
    t.file("plain/d.png");
    // The kind of a root decides what an empty listing means. For a volume or a drive it may just
    // not be ready, so its rows stay; for a custom folder it is taken at its word.
    const std::vector<Root> roots{{t.path("Volumes/Disk"), "Disk", RootKind::volume},
                                  {t.path("Volumes/Empty"), "Empty", RootKind::volume},
                                  {t.path("CloudStorage/GoogleDrive-x"), "Drive · x", RootKind::drive},
                                  custom("plain")};
    EXPECT_EQ(run(roots).inserted, 4);
    std::filesystem::remove_all(t.path("Volumes/Disk")); // unplugged: the mount folder is gone
    std::filesystem::remove(t.path("Volumes/Empty/b.png")); // mounted, nothing listed yet
    std::filesystem::remove(t.path("CloudStorage/GoogleDrive-x/c.png"));
    std::filesystem::remove(t.path("plain/d.png")); // an empty custom folder really is empty
    const auto s = run(roots);
    // Only the missing mount folder counts as skipped. The two empty roots were opened, yet their
    // rows are kept as well.
    EXPECT_EQ(s.skippedRoots, (std::vector<std::string>{t.path("Volumes/Disk")}));
    EXPECT_EQ(s.deleted, 1);
    EXPECT_EQ(rows(), (std::map<std::string, std::string>{{"Volumes/Disk/a.png", "Volumes/Disk"},
                                                          {"Volumes/Empty/b.png", "Volumes/Empty"},
                                                          {"CloudStorage/GoogleDrive-x/c.png", "CloudStorage/GoogleDrive-x"}}));
}

TEST_F(IndexRun, FolderThatCannotBeListedKeepsItsRows) {
    t.file("src/a.png");
    run({custom("src")});
    // A folder the scan cannot open (its path is too long, which no
    // permission can change), with rows stored below it earlier.
    testing_support::tooLongFolder(t.path("src"));
    Scanner probe(ScanRules{}, "/nonexistent-home");
    // Scanned once by hand to learn which path is reported as unreadable, so the rows below can be
    // placed under exactly that folder.
    const auto listed = probe.scan({t.path("src")}, 1);
    ASSERT_EQ(listed.errors.size(), 1u);
    const std::string unreadable = listed.errors.front();
    for (const char* rel : {"/x.png", "/private/y.png", "/deeper/z.png"})
        sql("INSERT INTO file(root_id, path, kind, size, mtime, flags, fid) SELECT id, '" + unreadable + std::string(rel) +
            "', 2, 1, 1, 0, 0 FROM root");
    ScanRules rules;
    // A never rule leaves the folder out on purpose, which outweighs the listing error above it:
    // rows under "private" go, while "x.png" and "deeper/z.png" stay because nothing is known
    // about them.
    rules.never = {unreadable + "/private"};
    const auto s = run({custom("src")}, rules);
    EXPECT_EQ(s.scanErrors, 1);
    EXPECT_EQ(s.deleted, 1); // only the row below the never folder
    const std::size_t cut = t.path().size() + 1;
    const auto r = rows();
    EXPECT_TRUE(r.contains(unreadable.substr(cut) + "/x.png"));
    EXPECT_TRUE(r.contains(unreadable.substr(cut) + "/deeper/z.png"));
    EXPECT_FALSE(r.contains(unreadable.substr(cut) + "/private/y.png"));
    EXPECT_TRUE(r.contains("src/a.png"));
}

TEST_F(IndexRun, NewlyLeftOutFoldersAndNestedSources) {
    t.file("docs/proj/package.json");
    t.file("docs/proj/a.png");
    t.file("docs/inner/b.png");
    ScanRules off;
    // With the code project rule off, proj/a.png is indexed next to inner/b.png. The second run
    // uses the default rules, so the same folder is left out and its row has to go.
    off.code = false;
    EXPECT_EQ(run({custom("docs")}, off).inserted, 2);
    t.file("docs/inner/c.png");
    const auto s = run({custom("docs"), custom("docs/inner")});
    EXPECT_EQ(s.deleted, 1); // the code project's picture
    EXPECT_EQ(s.inserted, 1);
    // b.png was stored under "docs" and stays there although the nested source now covers it too.
    // The new c.png goes to the inner source, and neither file is listed twice.
    EXPECT_EQ(rows(), (std::map<std::string, std::string>{{"docs/inner/b.png", "docs"}, {"docs/inner/c.png", "docs/inner"}}));
    EXPECT_EQ(lib.skipped(), (std::vector<Skipped>{{t.path("docs/proj"), Skipped::Reason::codeProject, 0}}));
}

TEST_F(IndexRun, FailedWriteStoresNothing) {
    t.file("src/a.png");
    run({custom("src")});
    const auto rootsBefore = lib.roots();
    t.file("src/b.png");
    std::filesystem::remove(t.path("src/a.png"));
    // The trigger fails the first insertion. In SQLite, ABORT undoes just that statement and
    // leaves the transaction open, so whatever the run had written before it must be rolled back
    // by the library.
    sql("CREATE TRIGGER fail AFTER INSERT ON file BEGIN SELECT RAISE(ABORT, 'injected'); END");
    t.dir("other");
    EXPECT_THROW(run({custom("src"), custom("other")}), DatabaseError);
    EXPECT_EQ(rows(), (std::map<std::string, std::string>{{"src/a.png", "src"}}));
    // The new source "other" must not appear either: roots and files are stored together or not at
    // all.
    EXPECT_EQ(lib.roots(), rootsBefore);
    sql("DROP TRIGGER fail");
    EXPECT_EQ(run({custom("src"), custom("other")}).inserted, 1); // and the next run is whole again
}

TEST_F(IndexRun, LogIsFoldedIntoTheFileAfterARun) {
    makeFiles("src", 3000);
    EXPECT_EQ(run({custom("src")}).inserted, 3000);
    // Inserting 3000 rows writes far more than two pages to the log, so a small log here means it
    // was checkpointed and cut after the run.
    EXPECT_LE(logPages(), 2);
    EXPECT_EQ(lib.loadItems().size(), 3000u);
}

TEST_F(IndexRun, ReadsGoOnWhileTheConnectorHoldsASnapshot) {
    makeFiles("src", 2000);
    // A separate read-only pool on the same database file stands in for another program that reads
    // it.
    platform::sql::Pool connector(lib.url(), {.readers = 1, .readOnly = true, .setUp = {}});
    std::promise<void> holding, release;
    std::int64_t seenBefore = -1, seenAfter = -1;
    std::thread reader([&] {
        connector.read([&](Connection& c) {
            seenBefore = c.scalar<std::int64_t>("SELECT count(*) FROM file").value_or(-1);
            // Signalled after the first query, because SQLite takes a snapshot at the first read
            // of a transaction and not when it begins. Signalling earlier would let the index
            // commit before the snapshot exists.
            holding.set_value();
            release.get_future().wait();
            seenAfter = c.scalar<std::int64_t>("SELECT count(*) FROM file").value_or(-1);
        });
    });
    holding.get_future().wait();
    // In write-ahead mode a reader does not block the writer, so the run has to finish while the
    // snapshot is still held.
    const auto s = run({custom("src")});
    EXPECT_EQ(s.inserted, 2000);
    EXPECT_EQ(lib.loadItems().size(), 2000u);
    release.set_value();
    // Joining first makes the two counts safe to read here, since the other thread writes them.
    reader.join();
    EXPECT_EQ(seenBefore, 0);
    EXPECT_EQ(seenAfter, 0); // one snapshot throughout
    EXPECT_EQ(connector.read([](Connection& c) { return c.scalar<std::int64_t>("SELECT count(*) FROM file"); }), 2000);

    // The log the snapshot kept is cut by the next run.
    run({custom("src")});
    EXPECT_LE(logPages(), 2);
}

// A second run that a full disk fails, or that is killed while it commits,
// leaves the first run's library whole. Each runs in a child process of its
// own on a library this process has not opened.
TEST_F(IndexRun, AFailedOrKilledRunLeavesTheLibraryWhole) {
    makeFiles("src", 500);
    const std::string folder = t.path("kept");
    const std::vector<Root> roots{custom("src")};
    {
        // The block closes this library before any fork. SQLite connections must not be carried
        // into a child process.
        Library first(folder);
        Scanner scanner({}, "/nonexistent-home");
        ASSERT_EQ(first.index(roots, 4, scanner).inserted, 500);
    }
    makeFiles("more/src", 3000);
    const std::vector<Root> more{custom("src"), custom("more")};
    const std::string wal = folder + "/library.sqlite-wal";

    // Runs the body in a forked child and returns the raw wait status. The child leaves through
    // _exit, so it never returns into the test framework and never runs the fixture's destructors,
    // which would delete the folder the parent is still using.
    const auto inChild = [&](const std::function<void()>& body) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            body();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    };
    const int full = inChild([&] {
        // Writes past a size limit fail as they would on a full disk.
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit applies to each file separately: the database's present size plus 64 KiB.
        // Logging 3000 more rows has to exceed it. With the signal ignored, the write returns an
        // error and does not end the process.
        const rlimit limit{static_cast<rlim_t>(sizeOf(folder + "/library.sqlite") + (64 << 10)), RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            Library second(folder);
            Scanner scanner({}, "/nonexistent-home");
            second.index(more, 4, scanner);
        } catch (const DatabaseError&) {
            ::_exit(3);
        }
    });
    ASSERT_TRUE(WIFEXITED(full));
    // 3 is the exit code of the catch block. A run that succeeded in spite of the limit would end
    // with 0.
    EXPECT_EQ(WEXITSTATUS(full), 3);

    // Killed as soon as the commit starts writing the log. The log is cut
    // right after the commit, so a busy machine can let a run finish unseen;
    // such a run exits 4 and the next try indexes a new batch.
    std::vector<Root> tried = more;
    // Number of files under the roots in "tried": 500 from the first run and 3000 more. It rises
    // by 3000 with each new batch.
    std::size_t expected = 3500;
    int killed = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        killed = inChild([&] {
            Library second(folder);
            std::atomic<bool> done = false;
            std::thread watcher([&] {
                // Polls without sleeping, because the moment between the first log write and the
                // end of the commit is short. The flag lets the thread finish when the run
                // completes first.
                while (sizeOf(wal) == 0)
                    if (done) return;
                ::kill(::getpid(), SIGKILL);
            });
            Scanner scanner({}, "/nonexistent-home");
            second.index(tried, 4, scanner);
            done = true;
            watcher.join();
            ::_exit(4);
        });
        // Any result but exit 4 ends the loop. The check after it then demands that the child was
        // ended by a signal.
        if (!WIFEXITED(killed) || WEXITSTATUS(killed) != 4) break;
        const std::string batch = "again" + std::to_string(attempt);
        makeFiles(batch + "/src", 3000);
        tried.push_back(custom(batch));
        expected += 3000;
    }
    ASSERT_TRUE(WIFSIGNALED(killed));
    EXPECT_EQ(WTERMSIG(killed), SIGKILL);

    Library after(folder);
    EXPECT_EQ(after.db().read([](Connection& c) { return c.scalar<std::string>("PRAGMA integrity_check"); }), "ok");
    const auto count = after.loadItems().size();
    // Either the last batch is missing entirely or it is there entirely. For a kill at the first
    // attempt that means 500 or 3500, and any number between would be half a commit.
    EXPECT_TRUE(count == expected - 3000 || count == expected) << count;
    Scanner scanner({}, "/nonexistent-home");
    after.index(tried, 4, scanner);
    // A further run on the survivor picks up whatever is missing, so the killed run needs no
    // repair step.
    EXPECT_EQ(after.loadItems().size(), expected);
}

TEST(IndexStats, DescriptionFormat) {
    IndexStats s;
    s.scanned = 1200;
    s.cloud = 3;
    s.dirs = 45;
    s.inserted = 7;
    s.updated = 2;
    s.deleted = 1;
    s.unchanged = 1190;
    s.moved = 1;
    s.moves = {{"/a", "/b"}};
    s.scanSeconds = 0.456;
    s.diffLoadSeconds = 0.014;
    // Prints as 1.00 and not 1.01, because the nearest double to 1.005 lies slightly below it.
    s.writeSeconds = 1.005;
    s.totalSeconds = 2;
    s.scanErrors = 4;
    // The signs stand for inserted, updated, deleted and unchanged. The moved count is set above
    // but has no place in the text.
    EXPECT_EQ(s.description(), "files 1200 (cloud 3) in 45 dirs | +7 ~2 -1 =1190 | scan 0.46s, load-existing 0.01s, "
                               "write 1.00s, total 2.00s | dir errors 4");
}
