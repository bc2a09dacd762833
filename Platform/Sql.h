// Our access layer on libsqlite3: connections, prepared statements with
// positional arguments, a pool of one writer and several readers on one file,
// online backup, WAL checkpoints and a registry of migrations.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::sql {

// A failure reported by SQLite; keeps the extended result code and, for
// a failure of the file system, the errno behind it.
class Error : public std::runtime_error {
public:
    Error(int extendedCode, const std::string& message, int systemErrno = 0);
    int extendedCode() const noexcept { return code_; }
    // The low 8 bits: SQLITE_CORRUPT, SQLITE_NOTADB, SQLITE_CANTOPEN, ...
    int primaryCode() const noexcept { return code_ & 0xff; }
    // ENOSPC, EACCES, ... of an I/O, open or permission failure; 0 otherwise.
    int systemErrno() const noexcept { return errno_; }

private:
    int code_;
    int errno_;
};

// The primary result codes callers test for, without including sqlite3.h.
namespace codes {
inline constexpr int permission = 3;
inline constexpr int busy = 5;
inline constexpr int readOnly = 8;
inline constexpr int ioError = 10;
inline constexpr int corrupt = 11;
inline constexpr int full = 13;
inline constexpr int cantOpen = 14;
inline constexpr int constraint = 19;
inline constexpr int notADatabase = 26;
} // namespace codes

// Tests only: while on, every write to a database file of the process fails
// as it does on a full disk (SQLITE_FULL). Only connections opened after the
// first call see it, so a test calls it (off) before opening anything.
void failWritesForTesting(bool on);

// A view of the current row of a statement; valid until the next step.
class Row {
public:
    explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
    int columns() const;
    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    // Bytes of a text column; valid until the next step or reset.
    std::string_view text(int column) const;
    std::string string(int column) const { return std::string(text(column)); }
    std::optional<std::int64_t> optionalInt64(int column) const;

    template <typename T> T get(int column) const {
        if constexpr (std::is_same_v<T, std::string>) return string(column);
        else if constexpr (std::is_same_v<T, std::string_view>) return text(column);
        else if constexpr (std::is_floating_point_v<T>) return static_cast<T>(real(column));
        else return static_cast<T>(int64(column));
    }

private:
    sqlite3_stmt* stmt_;
};

// One prepared statement. Arguments are bound by position, starting at 1;
// values never become part of the SQL text.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Resets the statement, clears earlier bindings and binds `args` in order.
    template <typename... Args> Statement& bind(const Args&... args) {
        reset();
        int index = 1;
        (bindOne(index++, args), ...);
        return *this;
    }
    // Advances to the next row; false when the statement is done.
    bool step();
    Row row() const { return Row(stmt_); }
    void reset();

    // Binds, runs to completion and resets; for statements without rows.
    template <typename... Args> void run(const Args&... args) {
        Borrowed borrowed(*this);
        bind(args...);
        while (step()) {
        }
    }

    // Runs the statement with arguments that `bind(statement)` binds one by
    // one with bindOne, as a statement of many rows needs; text is read in
    // place, so it must outlive the call.
    template <typename Bind> void runWith(Bind&& bind) {
        Borrowed borrowed(*this);
        reset();
        bind(*this);
        while (step()) {
        }
    }

    // Calls `body(row)` for every row of the statement with `args` bound.
    template <typename Body, typename... Args> void each(Body&& body, const Args&... args) {
        Borrowed borrowed(*this);
        bind(args...);
        while (step()) body(row());
    }

    void bindOne(int index, std::nullptr_t);
    void bindOne(int index, std::int64_t value);
    void bindOne(int index, double value);
    void bindOne(int index, std::string_view value);
    void bindOne(int index, const std::string& value) { bindOne(index, std::string_view(value)); }
    void bindOne(int index, const char* value) { bindOne(index, std::string_view(value)); }
    // Every other integer; 64-bit unsigned values (file identifiers) are
    // stored as their signed bit pattern.
    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, std::int64_t>)
    void bindOne(int index, T value) {
        bindOne(index, static_cast<std::int64_t>(value));
    }
    template <typename T> void bindOne(int index, const std::optional<T>& value) {
        if (value) bindOne(index, *value);
        else bindOne(index, nullptr);
    }

private:
    // While the arguments outlive every step (run, each), SQLite reads text
    // in place instead of copying it; the statement is reset at the end so
    // it never holds on to them.
    struct Borrowed {
        explicit Borrowed(Statement& s) : s_(s) { s_.borrow_ = true; }
        ~Borrowed() {
            s_.borrow_ = false;
            s_.reset();
        }
        Statement& s_;
    };
    void check(int rc) const;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool borrow_ = false;
};

enum class CheckpointMode { passive, full, restart, truncate };

// One open database connection, used by one thread at a time.
class Connection {
public:
    enum class Mode { readWriteCreate, readWrite, readOnly };

    // A plain connection with SQLite's default settings.
    explicit Connection(const std::string& path, Mode mode = Mode::readWriteCreate);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& path() const { return path_; }

    // Runs SQL text without arguments, possibly several statements (schema).
    void execute(std::string_view sql);
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }

    template <typename... Args> void run(std::string_view sql, const Args&... args) {
        prepare(sql).run(args...);
    }
    // First column of the first row; empty when there is no row or it is NULL.
    template <typename T, typename... Args> std::optional<T> scalar(std::string_view sql, const Args&... args) {
        auto st = prepare(sql);
        st.bind(args...);
        if (!st.step() || st.row().isNull(0)) return std::nullopt;
        return st.row().get<T>(0);
    }
    template <typename Body, typename... Args> void each(std::string_view sql, Body&& body, const Args&... args) {
        prepare(sql).each(std::forward<Body>(body), args...);
    }

    std::int64_t lastInsertRowId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    bool inTransaction() const;

    // Copies the whole database into `destination`, all pages in one step.
    void backUpTo(Connection& destination);
    void checkpoint(CheckpointMode mode);
    // Closing will leave the WAL as it is instead of folding it into the file.
    void keepWalOnClose(bool keep = true);

    sqlite3* handle() const { return db_; }

private:
    [[noreturn]] void fail(int rc) const;
    sqlite3* db_ = nullptr;
    std::string path_;
};

// One writer connection shared by every writer of the process and a pool of
// reader connections on the same file, all in WAL mode. Readers see the last
// committed state and never wait for the writer.
class Pool {
public:
    struct Options {
        // Most reader connections open at once; further reads wait for one.
        int readers = 4;
        // No writer; readers open the file read-only and never create it.
        bool readOnly = false;
        // Run on every connection after the layer's own set-up.
        std::function<void(Connection&)> setUp;
    };

    // Opens the writer (creating the file) and sets it up; readers open on
    // first use. Throws Error when the file cannot be opened or set up.
    explicit Pool(std::string path);
    Pool(std::string path, Options options);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    const std::string& path() const { return path_; }

    // Runs body(Connection&) in a read transaction on a reader connection and
    // returns its result. It sees committed data only, also when called from
    // inside a write.
    template <typename Body> auto read(Body&& body) {
        Lease lease(*this);
        lease.begin("BEGIN");
        return finish(lease, std::forward<Body>(body));
    }

    // Runs body(std::span<Connection* const>) with up to `count` reader
    // connections, each in a read transaction of its own, all of one committed
    // state, so that one read can be split across threads (a connection is
    // still used by one thread at a time). There is always at least one;
    // fewer than asked when the pool has no more free or the file changed
    // while they started.
    template <typename Body> auto readTogether(std::size_t count, Body&& body) {
        Together together(*this, count);
        if constexpr (std::is_void_v<decltype(body(together.connections()))>) {
            body(together.connections());
            together.end();
        } else {
            auto result = body(together.connections());
            together.end();
            return result;
        }
    }

    // Runs body(Connection&) in a write transaction on the writer; every write
    // of the process waits its turn. A body that throws rolls back. A write
    // started inside a write on the same thread joins the outer transaction.
    template <typename Body> auto write(Body&& body) {
        if (writerOwner_ == std::this_thread::get_id()) return body(writerConnection());
        std::unique_lock lock(writerMutex_);
        return transaction(writerConnection(), std::forward<Body>(body));
    }

    // A write of many rows whose references the body keeps sound itself:
    // foreign keys are not enforced in it, so a statement that inserts many
    // rows at once needs no statement journal. The body may raise the
    // writer's page cache for it; the size before is restored afterwards.
    // Inside another write it joins that one as write() does.
    template <typename Body> auto bulkWrite(Body&& body) {
        if (writerOwner_ == std::this_thread::get_id()) return body(writerConnection());
        std::unique_lock lock(writerMutex_);
        Connection& c = writerConnection();
        const Relaxed relaxed(c);
        return transaction(c, std::forward<Body>(body));
    }

    // Copies the committed database into `destination` from a reader's view.
    void backUpTo(Connection& destination);
    // Checkpoints the WAL on the writer, waiting for running writes.
    void checkpoint(CheckpointMode mode = CheckpointMode::passive);
    // After a large write: folds the whole WAL into the file and cuts it to
    // nothing, waiting at most `wait` for readers still on an older state.
    // Readers are never held up; with one still reading, what can be folded
    // is, and the log is cut back to `logLimit` at a later write. False then.
    bool settleLog(std::chrono::milliseconds wait);

    // The size the writer cuts the WAL back to once it starts over, and
    // about how much it lets it grow between automatic checkpoints.
    static constexpr std::int64_t logLimit = 4 << 20;
    // Closes every connection without folding the WAL into the file, so a
    // damaged file and its WAL can be moved aside as they are. The pool is
    // unusable afterwards.
    void abandon();

private:
    struct OwnerMark {
        explicit OwnerMark(std::atomic<std::thread::id>& owner) : owner_(owner) { owner_ = std::this_thread::get_id(); }
        ~OwnerMark() { owner_ = std::thread::id(); }
        std::atomic<std::thread::id>& owner_;
    };
    class Lease {
    public:
        explicit Lease(Pool& pool);
        Lease(Pool& pool, std::unique_ptr<Connection> connection) : pool_(pool), connection_(std::move(connection)) {}
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& connection() { return *connection_; }
        void begin(std::string_view sql);
        void end();

    private:
        Pool& pool_;
        std::unique_ptr<Connection> connection_;
    };
    // Read transactions on several readers that see one state.
    class Together {
    public:
        Together(Pool& pool, std::size_t count);
        std::span<Connection* const> connections() const { return connections_; }
        void end();

    private:
        std::vector<std::unique_ptr<Lease>> leases_;
        std::vector<Connection*> connections_;
    };
    // Foreign keys off and the page cache size noted, for one bulk write;
    // both as before at the end.
    class Relaxed {
    public:
        explicit Relaxed(Connection& c);
        ~Relaxed();
        Relaxed(const Relaxed&) = delete;
        Relaxed& operator=(const Relaxed&) = delete;

    private:
        Connection& c_;
        std::int64_t cacheSize_;
    };
    template <typename Body> auto transaction(Connection& c, Body&& body) {
        OwnerMark mark(writerOwner_);
        c.execute("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(body(c))>) {
                body(c);
                c.execute("COMMIT");
            } else {
                auto result = body(c);
                c.execute("COMMIT");
                return result;
            }
        } catch (...) {
            rollback(c);
            throw;
        }
    }
    template <typename Body> static auto finish(Lease& lease, Body&& body) {
        if constexpr (std::is_void_v<decltype(body(lease.connection()))>) {
            body(lease.connection());
            lease.end();
        } else {
            auto result = body(lease.connection());
            lease.end();
            return result;
        }
    }

    Connection& writerConnection();
    static void rollback(Connection& c) noexcept;
    std::unique_ptr<Connection> openConnection(bool reader);
    std::unique_ptr<Connection> takeReader();
    // An idle or new reader when one is free at once; null otherwise.
    std::unique_ptr<Connection> tryTakeReader();
    void giveBack(std::unique_ptr<Connection> c);

    std::string path_;
    Options options_;
    std::mutex writerMutex_;
    std::atomic<std::thread::id> writerOwner_;
    std::unique_ptr<Connection> writer_;
    std::mutex readersMutex_;
    std::condition_variable readerFree_;
    std::vector<std::unique_ptr<Connection>> idle_;
    int readersOpen_ = 0;
    bool abandoned_ = false;
};

// An ordered list of schema migrations. The identifiers of those applied are
// kept in the table "sql_migrations" of the database itself.
class Migrator {
public:
    using Step = std::function<void(Connection&)>;
    struct Migration {
        std::string identifier;
        Step step;
    };
    struct State {
        // The file records an identifier that is not registered.
        bool superseded = false;
        // Every registered identifier is recorded.
        bool complete = false;
        // Registered identifiers that are recorded, in registration order.
        std::vector<std::string> applied;
        bool operator==(const State&) const = default;
    };

    static constexpr std::string_view table = "sql_migrations";

    Migrator() = default;
    explicit Migrator(std::vector<Migration> migrations);
    void add(std::string identifier, Step step);
    const std::vector<Migration>& migrations() const { return migrations_; }

    // Answers the three questions in one read.
    State state(Pool& pool) const;
    // Applies the pending migrations in registration order, each in its own
    // write transaction together with its record; a failing one is not recorded.
    void migrate(Pool& pool) const;

private:
    std::vector<Migration> migrations_;
};

} // namespace platform::sql
