// The one owner of the library database "library.sqlite": where it lives,
// how it opens, migrates and recovers from damage, its reads and the user's
// own data (metadata and collections).
#pragma once

#include "Platform/Sql.h"
#include "VitrineCore/Error.h"
#include "VitrineCore/Library/Index.h"
#include "VitrineCore/Library/LibraryReader.h"
#include "VitrineCore/Model.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace vitrine {

struct Skipped;
class Scanner;

// The file holds a migration this build does not know.
class LibraryError : public Error {
public:
    enum class Code { newer };
    explicit LibraryError(Code code);
    static LibraryError newer() { return LibraryError(Code::newer); }
    Code code() const noexcept { return code_; }
    bool operator==(const LibraryError& other) const noexcept { return code_ == other.code_; }

private:
    Code code_;
};

// A failure of the database, with SQLite's extended result code.
class DatabaseError : public Error {
public:
    explicit DatabaseError(const platform::sql::Error& e);
    int extendedCode() const noexcept { return code_; }
    int primaryCode() const noexcept { return code_ & 0xff; }
    // The errno behind a failure of the file system; 0 otherwise.
    int systemErrno() const noexcept { return errno_; }
    // Damage: the file is corrupt or not a database at all.
    bool isDamage() const noexcept;

private:
    int code_;
    int errno_;
};

// A failure of the file system around the database (folders, moves).
class LibraryFileError : public Error {
public:
    LibraryFileError(const std::string& action, const std::string& path, std::error_code code);
    const std::error_code& code() const noexcept { return code_; }

private:
    std::error_code code_;
};

// Why the library could not be opened or written, as the program tells its
// user what to do: the disk is full, or a file or folder of the library may
// not be written (its modes, a disk mounted read-only).
struct LibraryFault {
    enum class Kind { diskFull, notWritable, other };
    Kind kind = Kind::other;
    // The folder or the file of it that refuses; for notWritable only.
    std::string path;
    bool operator==(const LibraryFault&) const = default;
};

// Old path to new path of files that moved.
using PathMoves = std::unordered_map<std::string, std::string>;

class Library {
public:
    using RootRow = vitrine::RootRow;
    struct Recovered {
        std::unique_ptr<Library> library;
        // The "backups/damaged-" folder the damaged files went to, after a recovery.
        std::optional<std::string> movedAside;
    };

    // $XDG_DATA_HOME/co.vorlk.vitrine.
    static std::string defaultDirectory();

    // Opens `directory`/library.sqlite, creating the folder and the file when
    // missing, copies an older file to "backups" and migrates it. Throws
    // LibraryError::newer for a file of a newer build (untouched), a
    // LibraryFileError or a DatabaseError.
    explicit Library(const std::string& directory);
    // As the constructor, but a damaged file is moved aside with its WAL into
    // "backups/damaged-<stamp>" and a new library is started.
    static Recovered openRecovering(const std::string& directory);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // What the error of an open or a write of the library in `directory`
    // was about, looking at the folder's files for the one that refuses.
    static LibraryFault faultOf(const std::exception& error, const std::string& directory);

    // The nine migrations in their order.
    static const platform::sql::Migrator& migrator();

    // The pool on `url()`, shared with the thumbnail cache, the volume
    // functions and the user-data backups. Its errors are platform::sql::Error.
    platform::sql::Pool& db() const { return *db_; }
    const std::string& url() const { return url_; }
    const std::string& directory() const { return directory_; }

    // Reads: each one consistent state of the file (LibraryReader's).
    std::vector<Item> loadItems() const;
    std::vector<RootRow> roots() const;
    std::vector<Skipped> skipped() const;
    MetaMap loadMeta() const;
    std::vector<FileCollection> loadCollections() const;

    // Writes: each one transaction; nothing of a failed call is stored.
    void saveMeta(const MetaMap& meta);
    // Writes only what an edit changed: per path, the fields (and for tags,
    // the tags added and removed) in which `changed` differs from `before`,
    // applied to the row as stored now, so another writer's edit of other
    // fields of the same row is kept. Returns the rows as stored after it.
    MetaMap saveMetaChanges(const MetaMap& changed, const MetaMap& before);
    std::int64_t createCollection(const std::string& name);
    void createCollection(const std::string& name, const std::vector<std::string>& paths);
    void renameCollection(std::int64_t id, const std::string& name);
    void deleteCollection(std::int64_t id);
    void addToCollection(std::int64_t id, const std::vector<std::string>& paths);
    void removeFromCollection(std::int64_t id, const std::vector<std::string>& paths);
    void followMoves(const PathMoves& moves);
    void forget(const std::string& root);

    // The folder "backups" beside the library file; also holds the copies
    // made before migrating.
    std::string backupDirectory() const;
    // Keeps a dated copy of the user's own data (metadata and collections,
    // the rebuildable tables left empty) in backupDirectory(), unless it holds
    // nothing or the newest day's copies already hold exactly this; then
    // prunes to the last `keep` days and the fullest copy. Returns the new
    // file, or none when no copy was needed. Calls must not overlap. Throws
    // DatabaseError or LibraryFileError; earlier copies are never harmed.
    std::optional<std::string> backUpUserData(int keep, std::chrono::system_clock::time_point now);
    // After a damaged library was put aside: fills this new library's user
    // data (metadata and collections, replacing what it holds) from the
    // fullest backup of the newest day that reads. Returns that backup's day
    // ("yyyyMMdd"), or none when no backup reads. Throws DatabaseError when
    // the library cannot be written; nothing is then kept of the backup.
    std::optional<std::string> restoreUserData();

    // Carries the in-memory metadata along `moves`; returns the entries for
    // saveMeta (old paths emptied, new paths filled).
    static MetaMap rekey(MetaMap& meta, const PathMoves& moves);

    // Brings the file, root and skipped tables in line with the disk: scans
    // the sources that open (outside any transaction), then writes the
    // difference in one transaction, carrying the user data of moved files.
    // Throws only when that write fails; nothing of it is stored then.
    IndexStats index(const std::vector<Root>& roots, int threads, Scanner& scanner);
    // Paths of the stored volume sources, in path order.
    std::vector<std::string> volumeRoots() const;

private:
    // Runs `body`, turning the access layer's errors into DatabaseError.
    template <typename Body> static auto guarded(Body&& body) -> decltype(body()) {
        try {
            return body();
        } catch (const platform::sql::Error& e) {
            throw DatabaseError(e);
        }
    }
    void open();
    // After a large write: the log folded into the file and cut, so that it
    // does not keep that write's size. A failure here loses nothing: the
    // log still holds the write, and a later write cuts it back.
    void settleLog() noexcept;
    void backUp(const std::string& into, std::size_t schema);
    static std::string stamp();
    // Inside the caller's write transaction; the new path's own data wins.
    static void moveUserData(platform::sql::Connection& c, const std::string& from, const std::string& to);
    static void add(platform::sql::Connection& c, std::int64_t id, const std::vector<std::string>& paths);

    std::string directory_;
    std::string url_;
    std::unique_ptr<platform::sql::Pool> db_;
};

} // namespace vitrine
