#include "Platform/Sql.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace platform::sql {

namespace {

// How long a connection waits out another's lock before failing.
constexpr int busyMilliseconds = 5000;

// The errno behind a failure of the file system; SQLite keeps the last one
// of the connection, which only these codes are about.
int errnoOf(sqlite3* db, int extendedCode) {
    switch (extendedCode & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return db ? sqlite3_system_errno(db) : 0;
    default:
        return 0;
    }
}

// Thrown with what the connection says of its last failure.
[[noreturn]] void throwFrom(sqlite3* db, int code, const std::string& message) {
    throw Error(code, message, errnoOf(db, code));
}

std::string messageOf(sqlite3* db, int rc) {
    const char* m = db ? sqlite3_errmsg(db) : nullptr;
    return m && *m ? std::string(m) : std::string(sqlite3_errstr(rc));
}

int openFlags(Connection::Mode mode) {
    // Each connection is used by one thread at a time, so SQLite's own
    // per-connection mutex is not needed.
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case Connection::Mode::readWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case Connection::Mode::readWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Connection::Mode::readOnly: flags |= SQLITE_OPEN_READONLY; break;
    }
    return flags;
}

// SQLite makes a new database with the umask's 0644 and gives its -wal and
// -shm files the same mode; what is stored here is its user's alone, so a
// new file is made 0600 first (SQLite takes an empty file as a new database).
void createPrivately(const std::string& path) {
    if (path.empty() || path == ":memory:" || path.starts_with("file:")) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

} // namespace

Error::Error(int extendedCode, const std::string& message, int systemErrno)
    : std::runtime_error(message), code_(extendedCode), errno_(systemErrno) {}

// ---- Row

int Row::columns() const { return sqlite3_column_count(stmt_); }
bool Row::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
std::int64_t Row::int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Row::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string_view Row::text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!p) return {};
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::optional<std::int64_t> Row::optionalInt64(int column) const {
    if (isNull(column)) return std::nullopt;
    return int64(column);
}

// ---- Statement

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), 0, &stmt_, &tail);
    if (rc != SQLITE_OK) throwFrom(db, sqlite3_extended_errcode(db), messageOf(db, rc));
    if (!stmt_) throw Error(SQLITE_MISUSE, "empty SQL statement");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

void Statement::check(int rc) const {
    if (rc != SQLITE_OK) throwFrom(db_, sqlite3_extended_errcode(db_), messageOf(db_, rc));
}

void Statement::bindOne(int index, std::nullptr_t) { check(sqlite3_bind_null(stmt_, index)); }
void Statement::bindOne(int index, std::int64_t value) { check(sqlite3_bind_int64(stmt_, index, value)); }
void Statement::bindOne(int index, double value) { check(sqlite3_bind_double(stmt_, index, value)); }

void Statement::bindOne(int index, std::string_view value) {
    // An empty view may have no data pointer, which SQLite would store as NULL.
    const char* p = value.data() ? value.data() : "";
    check(sqlite3_bind_text64(stmt_, index, p, value.size(), borrow_ ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8));
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    const int code = sqlite3_extended_errcode(db_);
    std::string message = messageOf(db_, rc);
    const int systemErrno = errnoOf(db_, code);
    sqlite3_reset(stmt_);
    throw Error(code, message, systemErrno);
}

void Statement::reset() {
    // The step's error was already thrown; reset only repeats it.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// ---- Connection

Connection::Connection(const std::string& path, Mode mode) : path_(path) {
    // Memory statistics take a global mutex on every allocation; nothing here
    // reads them. Only possible before SQLite's first use in the process.
    [[maybe_unused]] static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    if (mode == Mode::readWriteCreate) createPrivately(path);
    const int rc = sqlite3_open_v2(path.c_str(), &db_, openFlags(mode), nullptr);
    if (rc != SQLITE_OK) {
        const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
        std::string message = messageOf(db_, rc);
        const int systemErrno = errnoOf(db_, code);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Error(code, message, systemErrno);
    }
    sqlite3_extended_result_codes(db_, 1);
}

Connection::~Connection() { sqlite3_close_v2(db_); }

void Connection::fail(int rc) const { throwFrom(db_, sqlite3_extended_errcode(db_), messageOf(db_, rc)); }

void Connection::execute(std::string_view sql) {
    const std::string text(sql);
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string message = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throwFrom(db_, sqlite3_extended_errcode(db_), message);
    }
}

std::int64_t Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

void Connection::backUpTo(Connection& destination) {
    sqlite3_backup* b = sqlite3_backup_init(destination.db_, "main", db_, "main");
    if (!b) destination.fail(sqlite3_errcode(destination.db_));
    const int stepRc = sqlite3_backup_step(b, -1);
    const int finishRc = sqlite3_backup_finish(b);
    if (stepRc != SQLITE_DONE) {
        // A fault of the source (damage) is reported by the step's code.
        throw Error(stepRc, sqlite3_errstr(stepRc));
    }
    if (finishRc != SQLITE_OK) destination.fail(finishRc);
}

void Connection::checkpoint(CheckpointMode mode) {
    int m = SQLITE_CHECKPOINT_PASSIVE;
    switch (mode) {
    case CheckpointMode::passive: m = SQLITE_CHECKPOINT_PASSIVE; break;
    case CheckpointMode::full: m = SQLITE_CHECKPOINT_FULL; break;
    case CheckpointMode::restart: m = SQLITE_CHECKPOINT_RESTART; break;
    case CheckpointMode::truncate: m = SQLITE_CHECKPOINT_TRUNCATE; break;
    }
    // A connection opens the WAL at its first read; before that SQLite's
    // checkpoint does nothing and still reports success.
    if (!inTransaction()) scalar<std::int64_t>("PRAGMA schema_version");
    const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, m, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(rc);
}

void Connection::keepWalOnClose(bool keep) {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, keep ? 1 : 0, nullptr);
}

// ---- Pool

Pool::Pool(std::string path) : Pool(std::move(path), Options{}) {}

Pool::Pool(std::string path, Options options) : path_(std::move(path)), options_(std::move(options)) {
    if (options_.readers < 1) options_.readers = 1;
    if (!options_.readOnly) {
        writer_ = openConnection(false);
    } else {
        // Surface a missing or unreadable file now rather than at the first read.
        idle_.push_back(openConnection(true));
        readersOpen_ = 1;
    }
}

Pool::~Pool() {
    idle_.clear();
    writer_.reset();
}

std::unique_ptr<Connection> Pool::openConnection(bool reader) {
    const auto mode = options_.readOnly ? Connection::Mode::readOnly
                      : reader          ? Connection::Mode::readWrite
                                        : Connection::Mode::readWriteCreate;
    auto c = std::make_unique<Connection>(path_, mode);
    // Until the set-up has read the file, a failure must not fold a WAL into
    // a file that may be damaged.
    c->keepWalOnClose(true);
    // Waits out short locks instead of failing: WAL recovery by another
    // process, or a checkpoint that needs the writer.
    sqlite3_busy_timeout(c->handle(), busyMilliseconds);
    if (!reader) {
        // Takes effect only when the file is new: fewer, larger pages make
        // long path keys cheaper to insert and a commit's log shorter.
        c->execute("PRAGMA page_size = 16384");
        c->scalar<std::string>("PRAGMA journal_mode = WAL");
        // A log that held one large write is cut back when it starts over,
        // and small writes fold into the file every few megabytes.
        c->execute("PRAGMA journal_size_limit = " + std::to_string(logLimit));
        const auto pageSize = c->scalar<std::int64_t>("PRAGMA page_size").value_or(4096);
        c->execute("PRAGMA wal_autocheckpoint = " + std::to_string(std::max<std::int64_t>(1, logLimit / pageSize)));
    }
    c->execute("PRAGMA synchronous = NORMAL");
    c->execute("PRAGMA foreign_keys = ON");
    // A larger page cache than SQLite's 2 MiB for the writer: an index run
    // touches every page of the file table and its two indexes in one
    // transaction. Readers mostly stream, so a smaller one serves them.
    c->execute(reader ? "PRAGMA cache_size = -16384" : "PRAGMA cache_size = -65536");
    if (reader && !options_.readOnly) c->execute("PRAGMA query_only = ON");
    if (options_.setUp) options_.setUp(*c);
    c->keepWalOnClose(false);
    return c;
}

Connection& Pool::writerConnection() {
    if (!writer_) throw std::logic_error(abandoned_ ? "the database pool was closed" : "the database is open read-only");
    return *writer_;
}

void Pool::rollback(Connection& c) noexcept {
    if (!c.inTransaction()) return; // SQLite may already have rolled back (full disk, I/O error)
    try {
        c.execute("ROLLBACK");
    } catch (...) {
    }
}

std::unique_ptr<Connection> Pool::takeReader() {
    {
        std::lock_guard lock(readersMutex_);
        if (abandoned_) throw std::logic_error("the database pool was closed");
    }
    // Another thread may take the reader that frees first: then wait again.
    while (true) {
        {
            std::unique_lock lock(readersMutex_);
            readerFree_.wait(lock, [&] { return !idle_.empty() || readersOpen_ < options_.readers; });
        }
        if (auto c = tryTakeReader()) return c;
    }
}

std::unique_ptr<Connection> Pool::tryTakeReader() {
    std::unique_lock lock(readersMutex_);
    if (abandoned_) throw std::logic_error("the database pool was closed");
    if (!idle_.empty()) {
        auto c = std::move(idle_.back());
        idle_.pop_back();
        return c;
    }
    if (readersOpen_ >= options_.readers) return nullptr;
    ++readersOpen_;
    lock.unlock();
    try {
        return openConnection(true);
    } catch (...) {
        lock.lock();
        --readersOpen_;
        readerFree_.notify_one();
        throw;
    }
}

void Pool::giveBack(std::unique_ptr<Connection> c) {
    rollback(*c);
    std::lock_guard lock(readersMutex_);
    if (abandoned_) {
        c->keepWalOnClose(true);
        --readersOpen_;
        return;
    }
    idle_.push_back(std::move(c));
    readerFree_.notify_one();
}

Pool::Relaxed::Relaxed(Connection& c) : c_(c), cacheSize_(c.scalar<std::int64_t>("PRAGMA cache_size").value_or(-2000)) {
    c_.execute("PRAGMA foreign_keys = OFF");
}

Pool::Relaxed::~Relaxed() {
    // Outside the transaction by now (committed or rolled back), where both
    // pragmas take effect.
    try {
        c_.execute("PRAGMA foreign_keys = ON");
        c_.execute("PRAGMA cache_size = " + std::to_string(cacheSize_));
    } catch (...) {
    }
}

Pool::Lease::Lease(Pool& pool) : pool_(pool), connection_(pool.takeReader()) {}

Pool::Lease::~Lease() { pool_.giveBack(std::move(connection_)); }

void Pool::Lease::begin(std::string_view sql) { connection_->execute(sql); }

// A read that throws is rolled back when its connection is given back.
void Pool::Lease::end() { connection_->execute("COMMIT"); }

Pool::Together::Together(Pool& pool, std::size_t count) {
    // Each transaction sees the state of its first read. The first
    // connection's data version, read before the others start and again as
    // its own transaction starts after them, is unchanged only when no commit
    // fell in between: then all of them started on one state.
    constexpr int attempts = 3;
    const auto version = [](Connection& c) { return c.scalar<std::int64_t>("PRAGMA data_version").value_or(0); };
    for (int attempt = 0; attempt < attempts && count > 1; ++attempt) {
        leases_.clear();
        leases_.push_back(std::make_unique<Lease>(pool));
        const std::int64_t before = version(leases_[0]->connection());
        while (leases_.size() < count) {
            auto c = pool.tryTakeReader();
            if (!c) break;
            leases_.push_back(std::make_unique<Lease>(pool, std::move(c)));
            leases_.back()->begin("BEGIN");
            leases_.back()->connection().scalar<std::int64_t>("PRAGMA schema_version");
        }
        leases_[0]->begin("BEGIN");
        if (version(leases_[0]->connection()) == before) break;
        if (attempt + 1 == attempts) leases_.resize(1); // the first alone is one state
    }
    if (leases_.empty()) {
        leases_.push_back(std::make_unique<Lease>(pool));
        leases_[0]->begin("BEGIN");
    }
    for (auto& lease : leases_) connections_.push_back(&lease->connection());
}

void Pool::Together::end() {
    for (auto& lease : leases_) lease->end();
}

void Pool::backUpTo(Connection& destination) {
    Lease lease(*this);
    lease.connection().backUpTo(destination);
}

void Pool::checkpoint(CheckpointMode mode) {
    std::lock_guard lock(writerMutex_);
    writerConnection().checkpoint(mode);
}

bool Pool::settleLog(std::chrono::milliseconds wait) {
    std::lock_guard lock(writerMutex_);
    Connection& c = writerConnection();
    // Only the wait for readers is shortened; they themselves go on.
    sqlite3_busy_timeout(c.handle(), static_cast<int>(wait.count()));
    try {
        c.checkpoint(CheckpointMode::truncate);
    } catch (const Error& e) {
        sqlite3_busy_timeout(c.handle(), busyMilliseconds);
        if (e.primaryCode() == codes::busy) return false;
        throw;
    }
    sqlite3_busy_timeout(c.handle(), busyMilliseconds);
    return true;
}

void Pool::abandon() {
    std::lock_guard writerLock(writerMutex_);
    std::lock_guard readersLock(readersMutex_);
    abandoned_ = true;
    for (auto& c : idle_) c->keepWalOnClose(true);
    readersOpen_ -= static_cast<int>(idle_.size());
    idle_.clear();
    if (writer_) writer_->keepWalOnClose(true);
    writer_.reset();
}

// ---- Migrator

Migrator::Migrator(std::vector<Migration> migrations) : migrations_(std::move(migrations)) {}

void Migrator::add(std::string identifier, Step step) {
    migrations_.push_back({std::move(identifier), std::move(step)});
}

namespace {

std::set<std::string, std::less<>> recorded(Connection& c) {
    std::set<std::string, std::less<>> ids;
    const auto exists = c.scalar<std::int64_t>("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                                               Migrator::table);
    if (exists.value_or(0) == 0) return ids;
    c.each("SELECT identifier FROM sql_migrations", [&](const Row& r) { ids.insert(r.string(0)); });
    return ids;
}

} // namespace

Migrator::State Migrator::state(Pool& pool) const {
    const auto ids = pool.read([](Connection& c) { return recorded(c); });
    State s;
    std::set<std::string_view> registered;
    for (const auto& m : migrations_) {
        registered.insert(m.identifier);
        if (ids.contains(m.identifier)) s.applied.push_back(m.identifier);
    }
    for (const auto& id : ids) {
        if (!registered.contains(id)) s.superseded = true;
    }
    s.complete = s.applied.size() == migrations_.size();
    return s;
}

void Migrator::migrate(Pool& pool) const {
    pool.write([](Connection& c) {
        c.execute("CREATE TABLE IF NOT EXISTS sql_migrations(identifier TEXT PRIMARY KEY NOT NULL)");
    });
    for (const auto& m : migrations_) {
        pool.write([&](Connection& c) {
            // Read again inside the transaction: another process may have
            // applied it since.
            if (c.scalar<std::int64_t>("SELECT 1 FROM sql_migrations WHERE identifier = ?", m.identifier)) return;
            m.step(c);
            c.run("INSERT INTO sql_migrations(identifier) VALUES (?)", m.identifier);
        });
    }
}

// ---- The tests' full disk: a VFS over the system's that forwards every
// call, except that writes fail while the fault is on.

namespace {

std::atomic<bool> writesFail{false};
sqlite3_vfs* systemVfs = nullptr;

struct FaultFile {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }
const sqlite3_io_methods& methodsOf(sqlite3_file* f) { return *realOf(f)->pMethods; }

int faultClose(sqlite3_file* f) { return methodsOf(f).xClose(realOf(f)); }
int faultRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return methodsOf(f).xRead(realOf(f), buffer, amount, offset);
}
int faultWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    if (writesFail.load()) return SQLITE_FULL;
    return methodsOf(f).xWrite(realOf(f), buffer, amount, offset);
}
int faultTruncate(sqlite3_file* f, sqlite3_int64 size) { return methodsOf(f).xTruncate(realOf(f), size); }
int faultSync(sqlite3_file* f, int flags) { return methodsOf(f).xSync(realOf(f), flags); }
int faultFileSize(sqlite3_file* f, sqlite3_int64* size) { return methodsOf(f).xFileSize(realOf(f), size); }
int faultLock(sqlite3_file* f, int level) { return methodsOf(f).xLock(realOf(f), level); }
int faultUnlock(sqlite3_file* f, int level) { return methodsOf(f).xUnlock(realOf(f), level); }
int faultCheckReservedLock(sqlite3_file* f, int* out) { return methodsOf(f).xCheckReservedLock(realOf(f), out); }
int faultFileControl(sqlite3_file* f, int op, void* arg) { return methodsOf(f).xFileControl(realOf(f), op, arg); }
int faultSectorSize(sqlite3_file* f) { return methodsOf(f).xSectorSize(realOf(f)); }
int faultDeviceCharacteristics(sqlite3_file* f) { return methodsOf(f).xDeviceCharacteristics(realOf(f)); }
int faultShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    if (methodsOf(f).iVersion < 2) return SQLITE_IOERR;
    return methodsOf(f).xShmMap(realOf(f), region, size, extend, out);
}
int faultShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return methodsOf(f).iVersion < 2 ? SQLITE_IOERR : methodsOf(f).xShmLock(realOf(f), offset, n, flags);
}
void faultShmBarrier(sqlite3_file* f) {
    if (methodsOf(f).iVersion >= 2) methodsOf(f).xShmBarrier(realOf(f));
}
int faultShmUnmap(sqlite3_file* f, int deleteFlag) {
    return methodsOf(f).iVersion < 2 ? SQLITE_OK : methodsOf(f).xShmUnmap(realOf(f), deleteFlag);
}
int faultFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    if (methodsOf(f).iVersion < 3) {
        *out = nullptr;
        return SQLITE_OK;
    }
    return methodsOf(f).xFetch(realOf(f), offset, amount, out);
}
int faultUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return methodsOf(f).iVersion < 3 ? SQLITE_OK : methodsOf(f).xUnfetch(realOf(f), offset, page);
}

const sqlite3_io_methods faultMethods = {
    3,
    faultClose,
    faultRead,
    faultWrite,
    faultTruncate,
    faultSync,
    faultFileSize,
    faultLock,
    faultUnlock,
    faultCheckReservedLock,
    faultFileControl,
    faultSectorSize,
    faultDeviceCharacteristics,
    faultShmMap,
    faultShmLock,
    faultShmBarrier,
    faultShmUnmap,
    faultFetch,
    faultUnfetch,
};

int faultOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* file = reinterpret_cast<FaultFile*>(f);
    // The system's file lives right behind ours, in the space SQLite gave.
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->base.pMethods = nullptr;
    const int rc = systemVfs->xOpen(systemVfs, name, file->real, flags, outFlags);
    if (file->real->pMethods != nullptr) file->base.pMethods = &faultMethods;
    return rc;
}
int faultDelete(sqlite3_vfs*, const char* name, int syncDir) { return systemVfs->xDelete(systemVfs, name, syncDir); }
int faultAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return systemVfs->xAccess(systemVfs, name, flags, out);
}
int faultFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return systemVfs->xFullPathname(systemVfs, name, size, out);
}
void* faultDlOpen(sqlite3_vfs*, const char* name) { return systemVfs->xDlOpen(systemVfs, name); }
void faultDlError(sqlite3_vfs*, int size, char* out) { systemVfs->xDlError(systemVfs, size, out); }
void (*faultDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return systemVfs->xDlSym(systemVfs, handle, symbol);
}
void faultDlClose(sqlite3_vfs*, void* handle) { systemVfs->xDlClose(systemVfs, handle); }
int faultRandomness(sqlite3_vfs*, int size, char* out) { return systemVfs->xRandomness(systemVfs, size, out); }
int faultSleep(sqlite3_vfs*, int microseconds) { return systemVfs->xSleep(systemVfs, microseconds); }
int faultCurrentTime(sqlite3_vfs*, double* out) { return systemVfs->xCurrentTime(systemVfs, out); }
int faultGetLastError(sqlite3_vfs*, int size, char* out) { return systemVfs->xGetLastError(systemVfs, size, out); }
int faultCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return systemVfs->xCurrentTimeInt64(systemVfs, out); }
int faultSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
    return systemVfs->xSetSystemCall(systemVfs, name, call);
}
sqlite3_syscall_ptr faultGetSystemCall(sqlite3_vfs*, const char* name) {
    return systemVfs->xGetSystemCall(systemVfs, name);
}
const char* faultNextSystemCall(sqlite3_vfs*, const char* name) { return systemVfs->xNextSystemCall(systemVfs, name); }

sqlite3_vfs faultVfs{};

} // namespace

void failWritesForTesting(bool on) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        systemVfs = sqlite3_vfs_find(nullptr);
        faultVfs = {3,
                    static_cast<int>(sizeof(FaultFile)) + systemVfs->szOsFile,
                    systemVfs->mxPathname,
                    nullptr,
                    "quorvane-write-faults",
                    nullptr,
                    faultOpen,
                    faultDelete,
                    faultAccess,
                    faultFullPathname,
                    faultDlOpen,
                    faultDlError,
                    faultDlSym,
                    faultDlClose,
                    faultRandomness,
                    faultSleep,
                    faultCurrentTime,
                    faultGetLastError,
                    faultCurrentTimeInt64,
                    faultSetSystemCall,
                    faultGetSystemCall,
                    faultNextSystemCall};
        sqlite3_vfs_register(&faultVfs, 1);
    });
    writesFail.store(on);
}

} // namespace platform::sql
