/*
 * Exercises the SQLite layer against real database files, from single connections to a pool with
 * one writer and several readers, and on to backups, checkpoints, bulk writes and migrations. The
 * usual path is to store rows through the pool's writer, then read them back through a pooled
 * reader or look at the size of the "-wal" file beside the database. Where two threads must meet
 * at a fixed point, promises order them instead of sleeps. Expected SQLite failures are compared
 * by numeric result code, and misuse of a pool by std::logic_error.
 */
#include "Platform/Sql.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

using namespace platform::sql;
using testing_support::TempDir;

namespace {

// GoogleTest builds a new fixture for each test, so no test sees another's database. The order of
// the members matters: file is computed from dir, and members are initialised in the order of
// their declaration.
class SqlTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string file = dir / "test.sqlite";
};

Pool::Options options(int readers, bool readOnly = false) {
    Pool::Options o;
    o.readers = readers;
    o.readOnly = readOnly;
    return o;
}

// Returns 0, SQLite's code for success, when f returns normally, so a comparison with a non-zero
// code also proves that f threw. An exception of another type passes through and fails the test.
int codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.extendedCode();
    }
    return 0;
}

} // namespace

TEST_F(SqlTest, BindsByPositionAndReadsColumnsByIndex) {
    Connection c(file);
    c.execute("CREATE TABLE t(a INTEGER, b TEXT, c REAL, d INTEGER)");
    // The top bit is set, so this is above the largest signed 64-bit integer. SQLite integers are
    // signed, so the value is stored as the negative number with the same bits, and the cast back
    // to unsigned below must restore it.
    const std::uint64_t big = 0xfedcba9876543210ull;
    // A default string_view has a null data pointer, yet it must be bound as empty text. The empty
    // optional in the last place is the one that becomes NULL.
    c.run("INSERT INTO t VALUES (?,?,?,?)", big, std::string_view{}, 2.5, std::optional<int>{});
    EXPECT_EQ(c.lastInsertRowId(), 1);
    // A value that looks like SQL stays a value.
    c.run("INSERT INTO t VALUES (?,?,?,?)", 7, "x'); DROP TABLE t; --", 0.0, std::optional<int>{3});
    EXPECT_EQ(c.lastInsertRowId(), 2);

    auto st = c.prepare("SELECT a, b, c, d FROM t ORDER BY rowid");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(static_cast<std::uint64_t>(st.row().int64(0)), big);
    EXPECT_FALSE(st.row().isNull(1)); // empty text is not NULL
    EXPECT_EQ(st.row().text(1), "");
    EXPECT_DOUBLE_EQ(st.row().real(2), 2.5);
    EXPECT_EQ(st.row().optionalInt64(3), std::nullopt);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.row().string(1), "x'); DROP TABLE t; --");
    EXPECT_EQ(st.row().optionalInt64(3), 3);
    EXPECT_FALSE(st.step());

    EXPECT_EQ(c.scalar<std::int64_t>("SELECT count(*) FROM t"), 2);
    EXPECT_EQ(c.scalar<std::string>("SELECT b FROM t WHERE a = ?", 7), "x'); DROP TABLE t; --");
    // There are two ways to nullopt: here no row matches, and in the next check the row exists but
    // its column is NULL. The result of scalar() does not tell them apart.
    EXPECT_EQ(c.scalar<std::int64_t>("SELECT a FROM t WHERE a = ?", 99), std::nullopt);
    EXPECT_EQ(c.scalar<std::int64_t>("SELECT d FROM t WHERE a = ?", big), std::nullopt);

    // Rebinding resets the earlier arguments.
    auto count = c.prepare("SELECT count(*) FROM t WHERE a = ?");
    // The value 7 matches the second row and gives 1, while 8 matches none and gives 0. The second
    // bind comes straight after a step that returned a row, without running the statement to its
    // end first.
    for (auto [value, expected] : {std::pair{7, 1}, std::pair{8, 0}}) {
        count.bind(value);
        ASSERT_TRUE(count.step());
        EXPECT_EQ(count.row().int64(0), expected);
    }
}

TEST_F(SqlTest, ErrorsKeepTheExtendedResultCode) {
    Connection c(file);
    c.execute("CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT UNIQUE NOT NULL)");
    c.run("INSERT INTO t(b) VALUES (?)", "x");
    // An extended code carries the primary code in its low byte: 2067 is 8 * 256 + 19 and 1299 is
    // 5 * 256 + 19, where 19 is SQLITE_CONSTRAINT.
    EXPECT_EQ(codeOf([&] { c.run("INSERT INTO t(b) VALUES (?)", "x"); }), 2067); // SQLITE_CONSTRAINT_UNIQUE
    EXPECT_EQ(codeOf([&] { c.run("INSERT INTO t(b) VALUES (?)", nullptr); }), 1299); // SQLITE_CONSTRAINT_NOTNULL
    EXPECT_EQ(codeOf([&] { c.prepare("SELEKT 1"); }), 1);                              // SQLITE_ERROR
    EXPECT_EQ(codeOf([&] { c.execute("INSERT INTO nothing VALUES (1)"); }), 1);
    try {
        c.run("INSERT INTO t(b) VALUES (?)", "x");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.primaryCode(), codes::constraint);
        EXPECT_NE(std::string(e.what()).find("UNIQUE"), std::string::npos);
    }
    // The mask keeps the primary code, because SQLite may put more detail about a failed open in
    // the higher bits.
    EXPECT_EQ(codeOf([&] { Connection missing(dir / "no/such/folder.sqlite"); }) & 0xff, codes::cantOpen);
    // A failure of the file system keeps the errno behind it.
    try {
        Connection missing(dir / "no/such/folder.sqlite");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.systemErrno(), ENOENT);
    }
}

// The tests' full disk: every write of a pool fails as on a full disk, reads
// go on, and nothing of a failed transaction is stored.
TEST_F(SqlTest, TheWriteFaultFailsWritesAsAFullDiskDoes) {
    // The switch takes no pool, so it is put into a known state before the setup writes, which
    // have to succeed.
    failWritesForTesting(false);
    Pool pool(file);
    pool.write([](Connection& c) { c.execute("CREATE TABLE t(v TEXT)"); });
    pool.write([](Connection& c) { c.run("INSERT INTO t VALUES (?)", "kept"); });
    failWritesForTesting(true);
    try {
        // The value is larger than the largest page SQLite allows (65536 bytes), so the insert has
        // to spread over several pages.
        pool.write([](Connection& c) { c.run("INSERT INTO t VALUES (?)", std::string(100'000, 'x')); });
        // ADD_FAILURE records the failure and goes on, so the fault is still switched off further
        // down. FAIL would return here and leave it on for later tests in the same process.
        ADD_FAILURE() << "the write went through";
    } catch (const Error& e) {
        EXPECT_EQ(e.primaryCode(), codes::full);
    }
    EXPECT_EQ(pool.read([](Connection& c) { return c.scalar<std::int64_t>("SELECT count(*) FROM t"); }), 1);
    failWritesForTesting(false);
    // The same pool must work again once the fault is gone. The count of 2 is "kept" and "later",
    // so the failed insert left no row behind.
    pool.write([](Connection& c) { c.run("INSERT INTO t VALUES (?)", "later"); });
    EXPECT_EQ(pool.read([](Connection& c) { return c.scalar<std::int64_t>("SELECT count(*) FROM t"); }), 2);
}

TEST_F(SqlTest, EveryConnectionIsSetUp) {
    Pool pool(file);
    pool.write([](Connection& c) {
        EXPECT_EQ(c.scalar<std::string>("PRAGMA journal_mode"), "wal");
        EXPECT_EQ(c.scalar<std::int64_t>("PRAGMA synchronous"), 1); // NORMAL
        EXPECT_EQ(c.scalar<std::int64_t>("PRAGMA foreign_keys"), 1);
        c.execute("CREATE TABLE p(id INTEGER PRIMARY KEY); CREATE TABLE k(p INTEGER REFERENCES p(id))");
        // The error is caught inside the callback, so the transaction still commits and table p
        // exists for the reader below. Without the table the reader's insert would fail for the
        // wrong reason.
        EXPECT_EQ(codeOf([&] { c.run("INSERT INTO k VALUES (?)", 5); }), 787); // SQLITE_CONSTRAINT_FOREIGNKEY
    });
    pool.read([](Connection& c) {
        EXPECT_EQ(c.scalar<std::int64_t>("PRAGMA synchronous"), 1);
        EXPECT_EQ(c.scalar<std::int64_t>("PRAGMA foreign_keys"), 1);
        // Readers cannot write by mistake.
        EXPECT_NE(codeOf([&] { c.run("INSERT INTO p VALUES (?)", 1); }), 0);
    });
    // Declared before the pool because the pool's setUp refers to it. The final count is 2
    // although two readers are allowed, which shows that a reader is opened when it is needed and
    // not in advance.
    int extra = 0;
    Pool custom(dir / "custom.sqlite", {.readers = 2, .readOnly = false, .setUp = [&](Connection&) { ++extra; }});
    custom.read([](Connection&) {});
    EXPECT_EQ(extra, 2); // the writer and one reader
}

TEST_F(SqlTest, AWriteThatThrowsRollsBackAndNestedWritesJoin) {
    Pool pool(file);
    pool.write([](Connection& c) { c.execute("CREATE TABLE t(v INTEGER)"); });
    EXPECT_THROW(pool.write([](Connection& c) {
        c.run("INSERT INTO t VALUES (?)", 1);
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    // The first insert succeeds and the second fails, so the rollback has to undo a row that was
    // already written.
    EXPECT_THROW(pool.write([](Connection& c) {
        c.run("INSERT INTO t VALUES (?)", 2);
        c.run("INSERT INTO missing VALUES (?)", 2);
    }),
                 Error);
    pool.write([&](Connection& c) {
        c.run("INSERT INTO t VALUES (?)", 3);
        // The inner call goes through the pool while the outer callback holds the writer on the
        // same thread. It has to join the open transaction, as SQLite cannot begin a second one
        // inside it.
        pool.write([](Connection& inner) { inner.run("INSERT INTO t VALUES (?)", 4); });
    });
    const auto sum = pool.read([](Connection& c) { return c.scalar<std::int64_t>("SELECT sum(v) FROM t"); });
    // Only 3 and 4 remain. A surviving row from either failed write would make the sum 8 or 9.
    EXPECT_EQ(sum, 7);
    // SQLite keeps the change count per connection, and BEGIN and COMMIT do not alter it. An empty
    // callback can therefore still see the count of the insert before it, as the pool reuses its
    // writer.
    EXPECT_EQ(pool.write([](Connection& c) { return c.changes(); }), 1); // the last insert
}

TEST_F(SqlTest, ReadersSeeTheLastCommitWhileAWriterHoldsItsTransaction) {
    Pool pool(file, options(3));
    pool.write([](Connection& c) { c.execute("CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (1)"); });

    // The first promise marks the moment when the row is inserted but not committed, and the
    // second lets the callback return and so commit. Both are declared before the thread that uses
    // them, so they outlive it.
    std::promise<void> written;
    std::promise<void> release;
    std::jthread writer([&] {
        pool.write([&](Connection& c) {
            c.run("INSERT INTO t VALUES (?)", 2);
            written.set_value();
            release.get_future().wait();
        });
    });
    written.get_future().wait();
    // The writer still holds its transaction: reads finish and see one row.
    for (int i = 0; i < 5; ++i) {
        // The read runs on a thread of its own so that the wait can be bounded. Ten seconds is the
        // limit for calling it blocked, not the time it should take.
        auto done = std::async(std::launch::async, [&] {
            return pool.read([](Connection& c) { return c.scalar<std::int64_t>("SELECT count(*) FROM t"); });
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(done.get(), 1);
    }
    release.set_value();
    writer.join();
    EXPECT_EQ(pool.read([](Connection& c) { return c.scalar<std::int64_t>("SELECT count(*) FROM t"); }), 2);
}

TEST_F(SqlTest, ConcurrentReadersNeverSeeHalfATransaction) {
    Pool pool(file, options(4));
    pool.write([](Connection& c) { c.execute("CREATE TABLE ledger(amount INTEGER NOT NULL)"); });
    std::atomic<bool> stop = false;
    // The writes may be over before the readers have done much, so the main thread waits for 50
    // reads before it stops them.
    std::atomic<int> reads = 0;
    std::atomic<int> torn = 0;
    {
        std::vector<std::jthread> readers;
        for (int r = 0; r < 6; ++r) { // more threads than connections: some wait for one
            readers.emplace_back([&] {
                while (!stop) {
                    pool.read([&](Connection& c) {
                        // Each transaction adds two rows that cancel out, so a whole state has an
                        // even count and a total of 0. If the first insert of the first
                        // transaction were visible alone, the count would be 1 and the total 1.
                        const auto rows = c.scalar<std::int64_t>("SELECT count(*) FROM ledger").value_or(0);
                        const auto sum = c.scalar<std::int64_t>("SELECT total(amount) FROM ledger").value_or(0);
                        if (rows % 2 != 0 || sum != 0) ++torn;
                    });
                    ++reads;
                }
            });
        }
        for (int t = 0; t < 300; ++t) {
            // Every transaction leaves the ledger balanced; only its middle is not.
            pool.write([&](Connection& c) {
                c.run("INSERT INTO ledger VALUES (?)", t + 1);
                c.run("INSERT INTO ledger VALUES (?)", -(t + 1));
            });
        }
        while (reads < 50) std::this_thread::yield();
        // Must be set before the block ends, because the vector's destructor joins the readers and
        // they loop until they see it.
        stop = true;
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(pool.read([](Connection& c) { return c.scalar<std::int64_t>("SELECT count(*) FROM ledger"); }), 600);
}

TEST_F(SqlTest, ReadersTogetherSeeOneStateWhileAWriterCommits) {
    Pool pool(file, options(4));
    pool.write([](Connection& c) { c.execute("CREATE TABLE t(x INTEGER NOT NULL)"); });
    // The fallback of -1 cannot be mistaken for a real count.
    const auto count = [](Connection& c) { return c.scalar<std::int64_t>("SELECT count(*) FROM t").value_or(-1); };

    // Quiet: as many as asked, up to the pool's readers.
    EXPECT_EQ(pool.readTogether(3, [](std::span<Connection* const> cs) { return cs.size(); }), 3u);
    // The request is held between 1 and the number of readers: 9 becomes 4, and 0 becomes 1 in the
    // next check.
    EXPECT_EQ(pool.readTogether(9, [](std::span<Connection* const> cs) { return cs.size(); }), 4u);
    EXPECT_EQ(pool.readTogether(0, [](std::span<Connection* const> cs) { return cs.size(); }), 1u);

    std::atomic<bool> stop = false;
    int apart = 0, reads = 0;
    {
        std::jthread writer([&] {
            for (int i = 0; !stop; ++i) pool.write([&](Connection& c) { c.run("INSERT INTO t VALUES (?)", i); });
        });
        for (; reads < 200; ++reads) {
            pool.readTogether(4, [&](std::span<Connection* const> cs) {
                // Read one after the other, so that a commit may fall between.
                const auto first = count(*cs[0]);
                // The first connection is counted again here, so the loop checks both that the
                // connections agree and that one connection stays on its state between two
                // statements.
                for (Connection* c : cs) {
                    std::this_thread::yield();
                    if (count(*c) != first) ++apart;
                }
            });
        }
        stop = true;
    }
    EXPECT_EQ(apart, 0);
}

TEST_F(SqlTest, BackupCheckpointAndReadOnlyPool) {
    {
        Pool pool(file);
        pool.write([](Connection& c) {
            c.execute("CREATE TABLE t(v TEXT)");
            for (int i = 0; i < 100; ++i) c.run("INSERT INTO t VALUES (?)", std::to_string(i));
        });
        // Shows that the rows went through the log, which gives the size of 0 after the checkpoint
        // its meaning.
        EXPECT_GT(std::filesystem::file_size(file + "-wal"), 0u);
        {
            Connection copy(dir / "copy.sqlite");
            // The backup runs before the checkpoint, so it has to include rows that are still in
            // the log.
            pool.backUpTo(copy);
            EXPECT_EQ(copy.scalar<std::int64_t>("SELECT count(*) FROM t"), 100);
        }
        // Truncating cuts the log to zero length but leaves the file in place, which is why its
        // size can still be asked for.
        pool.checkpoint(CheckpointMode::truncate);
        EXPECT_EQ(std::filesystem::file_size(file + "-wal"), 0u);

        Pool reader(file, options(4, true));
        // Row ids start at 1 and the values at 0, so row 100 holds "99".
        EXPECT_EQ(reader.read([](Connection& c) { return c.scalar<std::string>("SELECT v FROM t WHERE rowid = 100"); }),
                  "99");
        // The callback is empty, so the refusal comes from the call to write() itself and not from
        // a statement that SQLite rejects.
        EXPECT_THROW(reader.write([](Connection&) {}), std::logic_error);
    }
    EXPECT_EQ(codeOf([&] { Pool missing(dir / "missing.sqlite", options(4, true)); }) & 0xff, codes::cantOpen);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.sqlite"));
}

TEST_F(SqlTest, ACheckpointOnAFreshConnectionFoldsTheWalIntoTheFile) {
    {
        Connection writer(file);
        writer.scalar<std::string>("PRAGMA journal_mode = WAL");
        // Without this, SQLite could move committed pages into the main file by itself once the
        // log had grown enough.
        writer.execute("PRAGMA wal_autocheckpoint = 0");
        writer.execute("CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (7)");
        // SQLite normally folds the log and deletes it when the last connection closes. Keeping it
        // gives the next block a leftover log that no connection has open.
        writer.keepWalOnClose();
    }
    ASSERT_GT(std::filesystem::file_size(file + "-wal"), 0u);
    {
        Connection fresh(file, Connection::Mode::readWrite); // has read nothing yet
        fresh.checkpoint(CheckpointMode::truncate);
        EXPECT_EQ(std::filesystem::file_size(file + "-wal"), 0u);
    }
    // The main file is copied without its log, so the row can be found in the copy only if the
    // checkpoint really moved it.
    std::filesystem::copy_file(file, dir / "alone.sqlite");
    Connection alone(dir / "alone.sqlite", Connection::Mode::readOnly);
    EXPECT_EQ(alone.scalar<std::int64_t>("SELECT v FROM t"), 7);
}

TEST_F(SqlTest, AnAbandonedPoolLeavesItsWalInPlace) {
    Pool pool(file);
    pool.write([](Connection& c) { c.execute("CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (1)"); });
    // Opens a reader as well, so that abandon() has more than the writer to deal with.
    pool.read([](Connection&) {});
    const auto wal = std::filesystem::file_size(file + "-wal");
    ASSERT_GT(wal, 0u);
    pool.abandon();
    // An ordinary close of the last connection would fold the log and remove both side files. Here
    // the log must keep its exact size.
    EXPECT_EQ(std::filesystem::file_size(file + "-wal"), wal);
    EXPECT_TRUE(std::filesystem::exists(file + "-shm"));
    EXPECT_THROW(pool.write([](Connection&) {}), std::logic_error);
    EXPECT_THROW(pool.read([](Connection&) {}), std::logic_error);
    // The WAL still holds the data.
    Connection again(file);
    EXPECT_EQ(again.scalar<std::int64_t>("SELECT count(*) FROM t"), 1);
}

TEST_F(SqlTest, ABulkWriteSkipsForeignKeysForItselfOnly) {
    Pool pool(file);
    pool.write([](Connection& c) {
        c.execute("CREATE TABLE p(id INTEGER PRIMARY KEY); CREATE TABLE k(p INTEGER REFERENCES p(id))");
    });
    // The cache size belongs to a connection, so it is asked for through write() to see the
    // writer's own value.
    const auto cacheSize = [&] {
        return pool.write([](Connection& c) { return c.scalar<std::int64_t>("PRAGMA cache_size"); });
    };
    const auto before = cacheSize();
    pool.bulkWrite([](Connection& c) {
        EXPECT_EQ(c.scalar<std::int64_t>("PRAGMA foreign_keys"), 0);
        // A negative cache size is counted in KiB, so this asks for roughly 300 MB. The pool has
        // to put the former value back, which is checked after both bulk writes.
        c.execute("PRAGMA cache_size = -300000");
        c.run("INSERT INTO p VALUES (?)", 1);
        c.run("INSERT INTO k VALUES (?), (?)", 1, 1);
    });
    // The settings must also be restored when the callback throws, and the row must be rolled
    // back: the count at the end is 2, from the first bulk write alone.
    EXPECT_THROW(pool.bulkWrite([](Connection& c) {
        c.run("INSERT INTO k VALUES (?)", 1);
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(cacheSize(), before);
    pool.write([](Connection& c) {
        EXPECT_EQ(c.scalar<std::int64_t>("PRAGMA foreign_keys"), 1);
        EXPECT_EQ(codeOf([&] { c.run("INSERT INTO k VALUES (?)", 9); }), 787);
        EXPECT_EQ(c.scalar<std::int64_t>("PRAGMA journal_size_limit"), Pool::logLimit);
    });
    EXPECT_EQ(pool.read([](Connection& c) { return c.scalar<std::int64_t>("SELECT count(*) FROM k"); }), 2);
}

TEST_F(SqlTest, SettlingTheLogWaitsForAnOlderReaderOnlyAsLongAsAsked) {
    Pool pool(file, options(2));
    pool.write([](Connection& c) { c.execute("CREATE TABLE t(v INTEGER)"); });
    std::promise<void> holding, release;
    std::thread reader([&] {
        pool.read([&](Connection& c) {
            // SQLite fixes a reader's snapshot at its first read and not at BEGIN, so this query
            // has to run before the signal. The same query after the release must still give 0,
            // although 1000 rows were committed meanwhile.
            c.scalar<std::int64_t>("SELECT count(*) FROM t");
            holding.set_value();
            release.get_future().wait();
            EXPECT_EQ(c.scalar<std::int64_t>("SELECT count(*) FROM t"), 0);
        });
    });
    holding.get_future().wait();
    pool.write([](Connection& c) {
        for (int i = 0; i < 1000; ++i) c.run("INSERT INTO t VALUES (?)", i);
    });
    // The held snapshot keeps the log from being emptied, so the call gives up and returns false.
    // The next read shows that the pool stays usable, through its second reader.
    EXPECT_FALSE(pool.settleLog(std::chrono::milliseconds(20)));
    EXPECT_EQ(pool.read([](Connection& c) { return c.scalar<std::int64_t>("SELECT count(*) FROM t"); }), 1000);
    release.set_value();
    reader.join();
    EXPECT_TRUE(pool.settleLog(std::chrono::milliseconds(20)));
    EXPECT_EQ(std::filesystem::file_size(file + "-wal"), 0u);
}

TEST_F(SqlTest, MigrationsApplyOnceInOrderAndAFailureIsNotRecorded) {
    std::vector<std::string> ran;
    // The steps capture this by reference, so the same migrator can fail on its first run and
    // succeed on its second.
    bool failThird = true;
    Migrator migrator;
    migrator.add("a", [&](Connection& c) {
        ran.push_back("a");
        c.execute("CREATE TABLE t(v INTEGER)");
    });
    migrator.add("b", [&](Connection& c) {
        ran.push_back("b");
        c.execute("ALTER TABLE t ADD COLUMN w INTEGER NOT NULL DEFAULT 0");
    });
    migrator.add("c", [&](Connection& c) {
        ran.push_back("c");
        c.execute("CREATE TABLE u(v INTEGER)");
        // Fails after the table u was created, so there is something to roll back.
        if (failThird) c.execute("INSERT INTO nowhere VALUES (1)");
    });
    migrator.add("d", [&](Connection&) { ran.push_back("d"); });

    Pool pool(file);
    // In order, the fields tell whether the file holds migrations unknown to this migrator,
    // whether its own are all applied, and which of them are.
    EXPECT_EQ(migrator.state(pool), (Migrator::State{false, false, {}}));
    EXPECT_THROW(migrator.migrate(pool), Error);
    // The vector lies outside the transaction, so "c" shows up here although its step was rolled
    // back. The missing "d" shows that the run stopped at the failure.
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(migrator.state(pool), (Migrator::State{false, false, {"a", "b"}}));
    // The failed step's table is gone with its transaction.
    EXPECT_EQ(pool.read([](Connection& c) {
        return c.scalar<std::int64_t>("SELECT count(*) FROM sqlite_master WHERE name = 'u'");
    }),
              0);

    failThird = false;
    ran.clear();
    migrator.migrate(pool);
    EXPECT_EQ(ran, (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(migrator.state(pool), (Migrator::State{false, true, {"a", "b", "c", "d"}}));
    ran.clear();
    migrator.migrate(pool);
    EXPECT_TRUE(ran.empty());

    // A build that knows fewer migrations sees the file as superseded.
    Migrator older({migrator.migrations().begin(), migrator.migrations().begin() + 2});
    // The older migrator knows just "a" and "b". Both are applied, so its second flag is true too,
    // and the list leaves out the names it does not know.
    EXPECT_EQ(older.state(pool), (Migrator::State{true, true, {"a", "b"}}));
}
