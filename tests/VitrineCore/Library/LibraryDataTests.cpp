/*
 * Pins down what the library stores and what it hands back: items, roots, skipped folders,
 * metadata and collections. Tests that need exact times, flags or odd values plant rows with raw
 * SQL and read them through Library calls; others write through Library and look at the tables.
 * The tests on the fixture each open a fresh database in their own temporary folder, so row ids
 * start over each time. The rekey test works on plain maps without a database, and the last test
 * runs readers against a writing thread.
 */
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Scanner.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using namespace vitrine;
using platform::sql::Connection;
using testing_support::TempDir;

namespace {

// The library opens its database inside tmp, so tmp must stay declared first: members are built in
// order and destroyed in reverse, which closes the library before its folder goes.
class LibraryData : public ::testing::Test {
protected:
    TempDir tmp;
    Library library{tmp.path()};

    // Goes through the library's own write call, so planted rows land in the same database that
    // its loaders read.
    void sql(const std::function<void(Connection&)>& body) { library.db().write(body); }

    // Paths of a collection with their added times, in stored order.
    std::vector<std::pair<std::string, std::int64_t>> members(std::int64_t id) {
        // Rows with equal added times fall back to path order, which keeps the comparison with a
        // literal list stable.
        return library.db().read([&](Connection& c) {
            std::vector<std::pair<std::string, std::int64_t>> rows;
            c.each("SELECT path, added FROM collection_item WHERE collection_id = ? ORDER BY added, path",
                   [&](const auto& r) { rows.emplace_back(r.string(0), r.int64(1)); }, id);
            return rows;
        });
    }
    // The table name is joined into the text because SQL cannot bind a name as a parameter. A
    // missing result gives -1, which no real count can equal.
    std::int64_t count(const std::string& table) {
        return library.db()
            .read([&](Connection& c) { return c.scalar<std::int64_t>("SELECT count(*) FROM " + table); })
            .value_or(-1);
    }
};

} // namespace

// Order comes from mtime, largest first: 300, 200, 100, 50 gives new, odd, old, wide, which
// differs from the order of insertion.
TEST_F(LibraryData, LoadItemsNewestFirstWithKindAndCloud) {
    sql([](Connection& c) {
        c.run("INSERT INTO root(path, label, kind) VALUES ('/r', 'R', 'local')");
        auto insert = c.prepare("INSERT INTO file(root_id, path, kind, size, mtime, flags) VALUES (1, ?, ?, ?, ?, ?)");
        insert.run("/r/old.psd", 0, 10, 100, 0);
        insert.run("/r/new.mov", 3, 20, 300, 0x40000000 | 0x20);
        insert.run("/r/odd.bin", 9, 30, 200, 0);       // no kind has the number 9
        // 256 + 1 is 257, or 0x101; its low byte is 1, so the item reads as Kind::vector.
        insert.run("/r/wide.ai", 256 + 1, 40, 50, 0); // only the low 8 bits count
    });
    const auto items = library.loadItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].path, "/r/new.mov");
    EXPECT_EQ(items[0].kind, Kind::video);
    EXPECT_TRUE(items[0].cloud);
    EXPECT_EQ(items[0].size, 20);
    EXPECT_EQ(items[0].mtime, 300);
    EXPECT_EQ(items[1].path, "/r/odd.bin");
    // The unknown number 9 falls back to image instead of dropping the row or failing the load.
    EXPECT_EQ(items[1].kind, Kind::image);
    EXPECT_EQ(items[2].kind, Kind::design);
    EXPECT_FALSE(items[2].cloud);
    EXPECT_EQ(items[3].kind, Kind::vector);
    EXPECT_GT(items[0].id, 0);
}

// Roots come back in the order they were added, not by path: /b stays ahead of /a. The kind text
// is passed through unchecked, and a last_scan that was never set reads as nullopt.
TEST_F(LibraryData, RootsAndSkippedFolders) {
    sql([](Connection& c) {
        c.run("INSERT INTO root(path, label, kind, last_scan) VALUES ('/b', 'B', 'drive', 1700000000)");
        c.run("INSERT INTO root(path, label, kind) VALUES ('/a', 'A', 'whatever')");
        auto insert = c.prepare("INSERT INTO skipped(path, reason, files) VALUES (?, ?, ?)");
        insert.run("/t", "tiny", 5);
        insert.run("/c2", "code", 0);
        insert.run("/c1", "code", 0);
        insert.run("/c3", "code", 9);
        insert.run("/n", "never", 0);
        insert.run("/x", "junk", 3); // not one of the four texts
        insert.run("/p", "app", 0);
    });
    EXPECT_EQ(library.roots(), (std::vector<Library::RootRow>{{"/b", "B", "drive", 1700000000},
                                                              {"/a", "A", "whatever", std::nullopt}}));
    using R = Skipped::Reason;
    // Rows are grouped by reason, then sorted by file count downwards, then by path. Among the
    // code folders /c3 leads with 9 files, while /c1 and /c2 tie at 0 and are settled by path. The
    // row with the unknown reason is left out.
    EXPECT_EQ(library.skipped(), (std::vector<Skipped>{{"/p", R::appParts, 0},
                                                       {"/c3", R::codeProject, 9},
                                                       {"/c1", R::codeProject, 0},
                                                       {"/c2", R::codeProject, 0},
                                                       {"/n", R::never, 0},
                                                       {"/t", R::tinyImages, 5}}));
}

TEST_F(LibraryData, MetaIsUpsertedAndDeletedWhenEmpty) {
    // The entry for /b has rating 0 and no note, yet its tag list is not empty, so it still counts
    // as something to store.
    library.saveMeta({{"/a", Meta{3, {"a", "b"}, "note"}}, {"/b", Meta{0, {"", "x", ""}, ""}}, {"/c", Meta{1, {}, ""}}});
    // Tags share one text column, joined by newlines.
    EXPECT_EQ(library.db().read([](Connection& c) { return c.scalar<std::string>("SELECT tags FROM meta WHERE path='/a'"); }),
              "a\nb");
    auto meta = library.loadMeta();
    EXPECT_EQ(meta.at("/a"), (Meta{3, {"a", "b"}, "note"}));
    EXPECT_EQ(meta.at("/b"), (Meta{0, {"", "x", ""}, ""})); // empty pieces are kept
    EXPECT_EQ(meta.at("/c"), (Meta{1, {}, ""}));            // stored '' reads as no tags

    // Replaces all three columns; an empty Meta removes the row.
    library.saveMeta({{"/a", Meta{5, {}, ""}}, {"/c", Meta{}}, {"/never-stored", Meta{}}});
    // A save touches only the paths in its map: /b was not named and keeps its row, so /a and /b
    // make two. Removing a path that was never stored is no error.
    meta = library.loadMeta();
    EXPECT_EQ(meta.size(), 2u);
    EXPECT_EQ(meta.at("/a"), (Meta{5, {}, ""}));
    EXPECT_FALSE(meta.contains("/c"));
}

TEST_F(LibraryData, AFailedWriteStoresNothingOfTheCall) {
    sql([](Connection& c) {
        // The trigger makes the database itself refuse one path, so the call fails while it is
        // writing and not in some check beforehand.
        c.execute("CREATE TRIGGER refuse BEFORE INSERT ON meta WHEN NEW.path = '/bad' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    library.saveMeta({{"/kept", Meta{1, {}, ""}}});
    // Both entries in one map: whichever goes first, neither may stay.
    EXPECT_THROW(library.saveMeta({{"/good", Meta{2, {}, ""}}, {"/bad", Meta{2, {}, ""}}, {"/kept", Meta{}}}),
                 DatabaseError);
    // The failed map also asked for /kept to be deleted. Its row must still be there, whether or
    // not that delete ran before the refusal.
    const auto meta = library.loadMeta();
    EXPECT_EQ(meta.size(), 1u);
    EXPECT_EQ(meta.at("/kept"), (Meta{1, {}, ""}));
}

TEST_F(LibraryData, CollectionsKeepOrderAndIgnoreDuplicates) {
    const auto work = library.createCollection("work");
    library.createCollection("Alpha", {"/x", "/y"});
    library.createCollection("beta", {});
    // Fixed times of 100 and 200 lie far before the present, so whatever addToCollection adds
    // sorts after them.
    sql([&](Connection& c) {
        c.run("INSERT INTO collection_item(collection_id, path, added) VALUES (?, '/first', 100)", work);
        c.run("INSERT INTO collection_item(collection_id, path, added) VALUES (?, '/second', 200)", work);
    });
    // One path is already a member and another appears twice in the same call; neither may add a
    // second row or throw.
    library.addToCollection(work, {"/new", "/first", "/new"});
    const auto rows = members(work);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::int64_t>{"/first", 100})); // keeps its time and place
    EXPECT_EQ(rows[1], (std::pair<std::string, std::int64_t>{"/second", 200}));
    EXPECT_EQ(rows[2].first, "/new");

    // Unknown paths and the unused id 9999 are passed over silently, here and in the delete
    // further down.
    library.removeFromCollection(work, {"/second", "/not-there"});
    library.renameCollection(work, "Work");
    library.renameCollection(9999, "nobody");
    // Byte order would put "Work" before "beta", since W is 87 and b is 98. Ignoring case gives
    // Alpha, beta, Work.
    auto collections = library.loadCollections();
    ASSERT_EQ(collections.size(), 3u);
    // Ordered by name without ASCII case.
    EXPECT_EQ(collections[0].name, "Alpha");
    EXPECT_EQ(collections[0].paths.size(), 2u);
    EXPECT_EQ(collections[1], (FileCollection{collections[1].id, "beta", {}}));
    EXPECT_EQ(collections[2], (FileCollection{work, "Work", {"/first", "/new"}}));

    library.deleteCollection(9999);
    library.deleteCollection(collections[0].id);
    EXPECT_EQ(library.loadCollections().size(), 2u);
    // Deleting Alpha took its two items along; the two left are /first and /new in Work.
    EXPECT_EQ(count("collection_item"), 2);
}

TEST_F(LibraryData, FollowMovesCarriesMembershipAndTheExistingRowWins) {
    const auto both = library.createCollection("both");
    const auto one = library.createCollection("one");
    sql([&](Connection& c) {
        auto insert = c.prepare("INSERT INTO collection_item(collection_id, path, added) VALUES (?, ?, ?)");
        insert.run(both, "/old", 100);
        insert.run(both, "/new", 200);
        insert.run(one, "/old", 300);
        insert.run(one, "/other", 50);
    });
    library.saveMeta({{"/old", Meta{4, {}, ""}}});
    // In the first collection /new is already a member, so the /old row disappears and its time
    // 100 is lost. In the second the row only changes its path and keeps 300, so it still sorts
    // after /other at 50.
    library.followMoves({{"/old", "/new"}});
    EXPECT_EQ(members(both), (std::vector<std::pair<std::string, std::int64_t>>{{"/new", 200}}));
    EXPECT_EQ(members(one), (std::vector<std::pair<std::string, std::int64_t>>{{"/other", 50}, {"/new", 300}}));
    EXPECT_EQ(library.loadMeta().at("/old").rating, 4); // metadata is not touched
}

TEST_F(LibraryData, ForgetRemovesTheSourceAndOnlyFoldersBelowIt) {
    sql([](Connection& c) {
        c.run("INSERT INTO root(path, label, kind) VALUES ('/a/Work', 'Work', 'custom')");
        c.run("INSERT INTO root(path, label, kind) VALUES ('/a/Work2', 'Work2', 'custom')");
        auto file = c.prepare("INSERT INTO file(root_id, path, kind, size, mtime, flags) VALUES (?, ?, 2, 1, 1, 0)");
        // Root ids 1 and 2 follow from the two inserts above into an empty table.
        file.run(1, "/a/Work/x.png");
        file.run(2, "/a/Work2/y.png");
        auto skipped = c.prepare("INSERT INTO skipped(path, reason, files) VALUES (?, 'code', 0)");
        // The siblings share the text "/a/Work" but are not below it. Space and '.' sort just
        // before '/', while '2' and 'e' sort after it, so a plain prefix match or a careless range
        // comparison would catch some of them.
        for (const char* p : {"/a/Work", "/a/Work/sub", "/a/Work/sub/deeper", "/a/Work2", "/a/Work x", "/a/Work.old",
                              "/a/Workers", "/b/Work"})
            skipped.run(p);
    });
    library.saveMeta({{"/a/Work/x.png", Meta{2, {}, ""}}});
    library.addToCollection(library.createCollection("c"), {"/a/Work/x.png"});

    library.forget("/a/Work");
    std::vector<std::string> left;
    for (const auto& s : library.skipped()) left.push_back(s.path);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"/a/Work x", "/a/Work.old", "/a/Work2", "/a/Workers", "/b/Work"}));
    EXPECT_EQ(library.roots().size(), 1u);
    ASSERT_EQ(library.loadItems().size(), 1u);
    EXPECT_EQ(library.loadItems()[0].path, "/a/Work2/y.png");
    // User data stays, keyed by path.
    EXPECT_EQ(library.loadMeta().size(), 1u);
    EXPECT_EQ(library.loadCollections()[0].paths, (std::vector<std::string>{"/a/Work/x.png"}));

    // No root row: the skipped rows below the path still go.
    library.forget("/a/Workers");
    // No row is stored for /b itself; /b/Work goes because it lies below it.
    library.forget("/b");
    left.clear();
    for (const auto& s : library.skipped()) left.push_back(s.path);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"/a/Work x", "/a/Work.old", "/a/Work2"}));
}

// Rekey edits the map in place and returns the rows to write, in the form saveMeta takes, where an
// empty Meta means deletion.
TEST(LibraryRekey, CarriesMetaUnlessTheNewPathHasItsOwn) {
    const Meta a{3, {"t"}, "a"};
    const Meta b{1, {}, "b"};

    MetaMap meta{{"/old", a}, {"/new", b}};
    EXPECT_TRUE(Library::rekey(meta, {{"/old", "/new"}}).empty());
    EXPECT_EQ(meta, (MetaMap{{"/old", a}, {"/new", b}}));

    meta = {{"/old", a}, {"/other", b}};
    // The result names /old with an empty Meta so that its stored row is removed, while the map in
    // memory simply loses the key.
    EXPECT_EQ(Library::rekey(meta, {{"/old", "/new"}}), (MetaMap{{"/old", Meta{}}, {"/new", a}}));
    EXPECT_EQ(meta, (MetaMap{{"/new", a}, {"/other", b}}));

    // Nothing known under the old path: both rows are written empty.
    meta = {};
    EXPECT_EQ(Library::rekey(meta, {{"/gone", "/here"}}), (MetaMap{{"/gone", Meta{}}, {"/here", Meta{}}}));
    EXPECT_TRUE(meta.empty());
}

// A collection and its paths are created in one call, so a reader must see all 20 paths or no such
// collection. Readers only count mismatches; the main thread judges them.
TEST_F(LibraryData, ReadersSeeWholeCollectionsWhileOneThreadWrites) {
    constexpr int perCollection = 20;
    std::atomic<bool> stop = false;
    std::atomic<int> torn = 0;
    std::atomic<int> reads = 0;
    {
        // The threads capture locals by reference. Leaving this block joins them, so the counters
        // are final and still alive when they are checked.
        std::vector<std::jthread> readers;
        for (int r = 0; r < 4; ++r) {
            readers.emplace_back([&] {
                while (!stop) {
                    for (const auto& c : library.loadCollections())
                        if (c.paths.size() != perCollection) ++torn;
                    ++reads;
                }
            });
        }
        for (int n = 0; n < 40; ++n) {
            std::vector<std::string> paths;
            for (int i = 0; i < perCollection; ++i) paths.push_back("/f/" + std::to_string(n) + "/" + std::to_string(i));
            library.createCollection("c" + std::to_string(n), paths);
        }
        while (reads < 20) std::this_thread::yield();
        // Must be set before the block ends: the jthread destructor waits for loops that watch
        // only this flag. The wait above makes sure at least 20 full passes were counted, even if
        // the writer finished early.
        stop = true;
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(library.loadCollections().size(), 40u);
}
