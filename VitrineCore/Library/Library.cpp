#include "VitrineCore/Library/Library.h"

#include "Platform/Files.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Scanner.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::sql::Connection;
using platform::sql::Row;

namespace vitrine {

namespace {

constexpr const char* databaseName = "library.sqlite";

std::string newerText() {
    return "This library was last opened by a newer version of " + std::string(Brand::name) +
           ". Install the latest version to open it; nothing has been changed.";
}

// The library and its copies hold what the user keeps and the words read
// from their files: nobody else on the machine may read them.
void createFolders(const std::string& path) {
    if (const int error = platform::files::makePrivateFolder(path))
        throw LibraryFileError("create the folder", path, std::error_code(error, std::generic_category()));
}

bool exists(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return true;
    if (errno == ENOENT) return false;
    throw LibraryFileError("examine", path, std::error_code(errno, std::generic_category()));
}

constexpr std::array<const char*, 3> sideSuffixes{"-wal", "-shm", "-journal"};

// SQLite gives its side files the database's mode when it makes them; made
// during a read-only episode they stay read-only after the user restored
// the database's mode, and every later open fails on them. Ours alone, they
// get their owner's reading and writing back, as the folder does.
void repairSideFiles(const std::string& database) {
    for (const char* suffix : sideSuffixes) {
        const std::string path = database + suffix;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if ((st.st_mode & 0600) != 0600) ::chmod(path.c_str(), (st.st_mode & 07777) | 0600);
    }
}

bool refused(int error) { return error == EACCES || error == EPERM || error == EROFS; }
bool noSpace(int error) { return error == ENOSPC || error == EDQUOT; }

// The first of the folder and the files of the library this user may not
// write; the folder when it is none of them (a read-only disk says so there).
// A folder not made yet refuses in the nearest folder above it that exists.
std::string unwritableIn(const std::string& directory) {
    const auto writable = [](const std::string& path, int mode) {
        return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 || errno == ENOENT;
    };
    std::string folder = directory;
    for (struct stat st{}; ::stat(folder.c_str(), &st) != 0 && errno == ENOENT;) {
        const auto slash = folder.rfind('/');
        if (slash == std::string::npos || slash == 0) break;
        folder.erase(slash);
    }
    if (folder != directory) return writable(folder, W_OK | X_OK) ? directory : folder;
    if (!writable(directory, W_OK | X_OK)) return directory;
    const std::string database = directory + "/" + databaseName;
    if (!writable(database, R_OK | W_OK)) return database;
    for (const char* suffix : sideSuffixes)
        if (!writable(database + suffix, R_OK | W_OK)) return database + suffix;
    return directory;
}

// A new folder that did not exist before: recoveries within one second get
// "-2", "-3", ... so an earlier damaged copy is never mixed with or replaced.
std::string makeFreshFolder(const std::string& base) {
    for (int n = 1; n < 1000; ++n) {
        std::string path = n == 1 ? base : base + "-" + std::to_string(n);
        if (::mkdir(path.c_str(), 0700) == 0) return path;
        if (errno != EEXIST) throw LibraryFileError("create the folder", path, std::error_code(errno, std::generic_category()));
    }
    throw LibraryFileError("create the folder", base, std::make_error_code(std::errc::file_exists));
}

} // namespace

// ---- Errors

LibraryError::LibraryError(Code code) : Error(newerText()), code_(code) {}

DatabaseError::DatabaseError(const platform::sql::Error& e)
    : Error(e.what()), code_(e.extendedCode()), errno_(e.systemErrno()) {}

bool DatabaseError::isDamage() const noexcept {
    return primaryCode() == platform::sql::codes::corrupt || primaryCode() == platform::sql::codes::notADatabase;
}

LibraryFileError::LibraryFileError(const std::string& action, const std::string& path, std::error_code code)
    : Error("Could not " + action + " " + path + ": " + code.message()), code_(code) {}

// ---- Opening

std::string Library::defaultDirectory() { return AppPaths::support(); }

Library::Library(const std::string& directory) : directory_(directory), url_(directory + "/" + databaseName) {
    createFolders(directory_);
    repairSideFiles(url_);
    try {
        open();
    } catch (const platform::sql::Error& e) {
        DatabaseError error(e);
        // Leave a damaged file and its WAL exactly as found for the move aside.
        if (error.isDamage() && db_) db_->abandon();
        db_.reset();
        throw error;
    }
}

Library::~Library() = default;

LibraryFault Library::faultOf(const std::exception& error, const std::string& directory) {
    using Kind = LibraryFault::Kind;
    if (const auto* db = dynamic_cast<const DatabaseError*>(&error)) {
        const int code = db->primaryCode();
        if (code == platform::sql::codes::full || noSpace(db->systemErrno())) return {Kind::diskFull, {}};
        if (code == platform::sql::codes::readOnly || code == platform::sql::codes::permission ||
            refused(db->systemErrno()))
            return {Kind::notWritable, unwritableIn(directory)};
        return {};
    }
    std::error_code code;
    if (const auto* file = dynamic_cast<const LibraryFileError*>(&error))
        code = file->code();
    else if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        code = system->code();
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        if (noSpace(code.value())) return {Kind::diskFull, {}};
        if (refused(code.value())) return {Kind::notWritable, unwritableIn(directory)};
    }
    return {};
}

void Library::open() {
    db_ = std::make_unique<platform::sql::Pool>(url_);
    const auto state = migrator().state(*db_);
    if (state.superseded) throw LibraryError::newer();
    if (!state.complete && !state.applied.empty()) backUp(directory_ + "/backups", state.applied.size());
    migrator().migrate(*db_);
    if (!state.complete) settleLog();
}

void Library::backUp(const std::string& into, std::size_t schema) {
    createFolders(into);
    const std::string path = into + "/library-" + stamp() + "-schema" + std::to_string(schema) + ".sqlite";
    try {
        Connection copy(path);
        db_->backUpTo(copy);
    } catch (...) {
        // A half-written copy would count among the newest three and push a
        // good one out at the next pruning.
        std::error_code ignored;
        fs::remove(path, ignored);
        throw;
    }
    std::vector<std::string> copies;
    std::error_code ec;
    for (fs::directory_iterator it(into, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (n.starts_with("library-") && n.ends_with(".sqlite")) copies.push_back(std::move(n));
    }
    if (ec) throw LibraryFileError("list the folder", into, ec);
    std::sort(copies.begin(), copies.end());
    if (copies.size() <= 3) return;
    for (std::size_t i = 0; i + 3 < copies.size(); ++i) {
        std::error_code ignored;
        fs::remove(into + "/" + copies[i], ignored);
    }
}

std::string Library::stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

Library::Recovered Library::openRecovering(const std::string& directory) {
    try {
        return {std::make_unique<Library>(directory), std::nullopt};
    } catch (const DatabaseError& e) {
        if (!e.isDamage()) throw;
    }
    // The failed attempt's connections are closed by now, so nothing writes
    // to the files while they move.
    const std::string backups = directory + "/backups";
    createFolders(backups);
    const std::string damaged = makeFreshFolder(backups + "/damaged-" + stamp());
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string name = std::string(databaseName) + suffix;
        const std::string from = directory + "/" + name;
        if (!exists(from)) continue;
        if (const int error = platform::files::renameNoReplace(from, damaged + "/" + name))
            throw LibraryFileError("move", from, std::error_code(error, std::generic_category()));
    }
    return {std::make_unique<Library>(directory), damaged};
}

// ---- Reads

std::vector<Item> Library::loadItems() const {
    return guarded([&] { return db_->read([](Connection& c) { return LibraryReader(c).items(); }); });
}

std::vector<Library::RootRow> Library::roots() const {
    return guarded([&] {
        return db_->read([](Connection& c) {
            std::vector<RootRow> rows;
            for (auto& [id, row] : LibraryReader(c).roots()) rows.push_back(std::move(row));
            return rows;
        });
    });
}

std::vector<Skipped> Library::skipped() const {
    return guarded([&] {
        return db_->read([](Connection& c) {
            std::vector<Skipped> rows;
            c.each("SELECT path, reason, files FROM skipped ORDER BY reason, files DESC, path", [&](const Row& r) {
                if (const auto reason = skippedReasons::fromRaw(r.text(1)))
                    rows.push_back({r.string(0), *reason, r.int64(2)});
            });
            return rows;
        });
    });
}

MetaMap Library::loadMeta() const {
    return guarded([&] { return db_->read([](Connection& c) { return LibraryReader(c).meta(); }); });
}

std::vector<FileCollection> Library::loadCollections() const {
    return guarded([&] { return db_->read([](Connection& c) { return LibraryReader(c).collections(); }); });
}

} // namespace vitrine
