// The user's own data in the library: metadata and collections, keyed by
// path so they outlive the file rows and follow moved files.
#include "VitrineCore/Library/Library.h"

#include "Platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <set>
#include <tuple>
#include <unistd.h>

namespace vitrine {

using platform::sql::Connection;
namespace fs = std::filesystem;

namespace {

// ---- User-data backups

constexpr std::string_view backupPrefix = "userdata-";
// A finished name has the form userdata-YYYYMMDD-n12.sqlite: the local day, then the number of
// entries held. dayOf and heldCount read both parts back, so the format and these two must change
// together.
constexpr std::string_view backupSuffix = ".sqlite";
// Has a dot where the prefix has a hyphen, so isBackupName rejects it and a half-written copy is
// never listed as a backup.
constexpr const char* workName = "userdata.partial";

// The user data as sorted rows; char(31) is the unit separator.
constexpr const char* fingerprintSQL =
    "SELECT 'm' || char(31) || path || char(31) || rating || char(31) || tags || char(31) || note FROM meta\n"
    "UNION ALL SELECT 'c' || char(31) || id || char(31) || name FROM collection\n"
    "UNION ALL SELECT 'i' || char(31) || collection_id || char(31) || path FROM collection_item\n"
    "ORDER BY 1";

// Collections, their entries, and per meta row a rating, a note and each tag.
constexpr const char* countSQL =
    "SELECT (SELECT count(*) FROM collection) + (SELECT count(*) FROM collection_item) + coalesce(sum(\n"
    "    (rating > 0) + (note <> '') + CASE tags WHEN '' THEN 0 ELSE length(tags) - length(replace(tags, char(10), "
    "'')) + 1 END), 0)\n"
    "FROM meta";

// The rows come sorted, so two databases with the same user data give equal vectors whatever their
// storage order. The times in created and added are not part of it: a difference in those alone
// counts as no change.
std::vector<std::string> fingerprint(Connection& c) {
    std::vector<std::string> rows;
    c.each(fingerprintSQL, [&](const platform::sql::Row& r) { rows.push_back(r.string(0)); });
    return rows;
}

bool isBackupName(std::string_view name) { return name.starts_with(backupPrefix) && name.ends_with(backupSuffix); }

// The name must have passed isBackupName, since substr throws when the prefix is longer than the
// name. Days written as YYYYMMDD sort as text in date order. The result is a view into the name
// and must not outlive it.
std::string_view dayOf(std::string_view name) { return name.substr(backupPrefix.size(), 8); }

// The decimal number after the last "n"; 0 when there is none.
std::int64_t heldCount(std::string_view name) {
    // The suffix has to go first, because the digits must reach to the end of what is left:
    // "-n12.sqlite" gives 12, while "-n12x.sqlite" gives 0. A number too large for 64 bits also
    // gives 0.
    name.remove_suffix(backupSuffix.size());
    const auto n = name.rfind('n');
    const std::string_view digits = n == std::string_view::npos ? std::string_view{} : name.substr(n + 1);
    std::int64_t count = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return count;
}

// The backups in ascending name order.
std::vector<std::string> listBackups(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms do not throw on a file system error; a failure to open or to advance
    // ends the loop and is reported below, so a partial list is never returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (isBackupName(name)) names.push_back(std::move(name));
    }
    if (ec) throw LibraryFileError("list the folder", folder, ec);
    // The day comes first in the name, so the last entry belongs to the newest day. Within a day
    // the counts compare as text, "n9" after "n12", which is why callers use heldCount for them.
    std::sort(names.begin(), names.end());
    return names;
}

std::string dayStamp(std::chrono::system_clock::time_point now) {
    // The day is that of the local time zone. localtime_r fills our own struct instead of a buffer
    // shared between threads.
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

// Never removes a folder; failures do not matter to the caller.
void removeQuietly(const std::string& path) { ::unlink(path.c_str()); }

void removeWork(const std::string& folder) {
    // SQLite keeps its log and journal beside the database under these suffixes. A leftover one
    // could be taken as belonging to the next work file of the same name, so they go together with
    // it.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) removeQuietly(folder + "/" + workName + suffix);
}

bool sameFingerprint(const std::string& path, const std::vector<std::string>& rows) {
    try {
        // Opened read-only, as a comparison must not alter a backup. When the file cannot be read
        // the answer is false, and backUpUserData then goes on to write a new copy.
        Connection c(path, Connection::Mode::readOnly);
        return fingerprint(c) == rows;
    } catch (const platform::sql::Error&) {
        return false; // unreadable: not the same
    }
}

std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

} // namespace

// Writes the given rows as they are, replacing what is stored for those paths; other paths are
// left alone. An empty entry deletes its row, so clearing a rating, tags and note leaves nothing
// behind. saveMetaChanges is the variant that merges with the stored row.
void Library::saveMeta(const MetaMap& meta) {
    guarded([&] {
        db_->write([&](Connection& c) {
            auto remove = c.prepare("DELETE FROM meta WHERE path=?");
            auto upsert = c.prepare(
                "INSERT INTO meta(path, rating, tags, note) VALUES (?,?,?,?) ON CONFLICT(path) DO UPDATE SET "
                "rating=excluded.rating, tags=excluded.tags, note=excluded.note");
            for (const auto& [path, m] : meta) {
                if (m.isEmpty()) remove.run(path);
                else upsert.run(path, m.rating, stored::joinTags(m.tags), m.note);
            }
        });
    });
}

// A three-way merge per path: the stored row is read, and only what differs between `before` and
// `changed` is applied to it. Changes stored by someone else since `before` was loaded thus
// survive. The result holds the merged rows, with an empty Meta where the row was deleted, so the
// caller can update its own copy.
MetaMap Library::saveMetaChanges(const MetaMap& changed, const MetaMap& before) {
    return guarded([&] {
        return db_->write([&](Connection& c) {
            auto read = c.prepare("SELECT rating, tags, note FROM meta WHERE path=?");
            auto remove = c.prepare("DELETE FROM meta WHERE path=?");
            auto upsert =
                c.prepare("INSERT INTO meta(path, rating, tags, note) VALUES (?,?,?,?) ON CONFLICT(path) DO UPDATE SET "
                          "rating=excluded.rating, tags=excluded.tags, note=excluded.note");
            MetaMap after;
            for (const auto& [path, now] : changed) {
                const auto found = before.find(path);
                // A path that `before` does not know counts as having been empty, so whatever is
                // set in `changed` is a change.
                const Meta was = found == before.end() ? Meta{} : found->second;
                // Stays empty when the table has no row for the path, because the callback below
                // is then not called.
                Meta row;
                read.each(
                    [&](const platform::sql::Row& r) {
                        row = Meta{static_cast<long>(r.int64(0)), stored::splitTags(r.text(1)), r.string(2)};
                    },
                    path);
                // With 2 before and 2 now, a stored 4 stays 4; with 2 before and 5 now, the stored
                // value becomes 5. The note follows the same rule.
                if (now.rating != was.rating) row.rating = now.rating;
                if (now.note != was.note) row.note = now.note;
                if (now.tags != was.tags) {
                    const auto has = [](const std::vector<std::string>& tags, const std::string& tag) {
                        return std::ranges::find(tags, tag) != tags.end();
                    };
                    // Tags merge one by one instead of as a whole. Before {a, b}, now {a, c},
                    // stored {a, b, d}: b is dropped, d stays and c is appended, giving {a, d, c}.
                    // A mere change of order alters nothing in the stored row.
                    std::erase_if(row.tags,
                                  [&](const std::string& tag) { return has(was.tags, tag) && !has(now.tags, tag); });
                    for (const std::string& tag : now.tags)
                        if (!has(was.tags, tag) && !has(row.tags, tag)) row.tags.push_back(tag);
                }
                if (row.isEmpty())
                    remove.run(path);
                else
                    upsert.run(path, row.rating, stored::joinTags(row.tags), row.note);
                // The move comes last, since the statements above still read the row.
                after[path] = std::move(row);
            }
            return after;
        });
    });
}

std::int64_t Library::createCollection(const std::string& name) {
    return guarded([&] {
        return db_->write([&](Connection& c) {
            c.run("INSERT INTO collection(name, created) VALUES (?, ?)", name, nowSeconds());
            // Read inside the same write, before another insert on this connection can replace the
            // value.
            return c.lastInsertRowId();
        });
    });
}

void Library::createCollection(const std::string& name, const std::vector<std::string>& paths) {
    guarded([&] {
        db_->write([&](Connection& c) {
            c.run("INSERT INTO collection(name, created) VALUES (?, ?)", name, nowSeconds());
            // The id is taken as an argument, before add() runs its own inserts, which would
            // change the last row id.
            add(c, c.lastInsertRowId(), paths);
        });
    });
}

void Library::renameCollection(std::int64_t id, const std::string& name) {
    guarded([&] { db_->write([&](Connection& c) { c.run("UPDATE collection SET name=? WHERE id=?", name, id); }); });
}

void Library::deleteCollection(std::int64_t id) {
    guarded([&] {
        db_->write([&](Connection& c) {
            // Members go explicitly; the schema's cascade is not relied on.
            c.run("DELETE FROM collection_item WHERE collection_id=?", id);
            c.run("DELETE FROM collection WHERE id=?", id);
        });
    });
}

void Library::addToCollection(std::int64_t id, const std::vector<std::string>& paths) {
    guarded([&] { db_->write([&](Connection& c) { add(c, id, paths); }); });
}

void Library::add(Connection& c, std::int64_t id, const std::vector<std::string>& paths) {
    // One time for the whole call, so paths added together share it. A path already in the
    // collection is ignored and keeps its earlier time.
    const std::int64_t now = nowSeconds();
    auto insert = c.prepare("INSERT OR IGNORE INTO collection_item(collection_id, path, added) VALUES (?,?,?)");
    for (const auto& path : paths) insert.run(id, path, now);
}

void Library::removeFromCollection(std::int64_t id, const std::vector<std::string>& paths) {
    guarded([&] {
        db_->write([&](Connection& c) {
            auto remove = c.prepare("DELETE FROM collection_item WHERE collection_id=? AND path=?");
            for (const auto& path : paths) remove.run(id, path);
        });
    });
}

// Moves collection entries only; metadata is handled by rekey and saveMeta, or by moveUserData.
// Both statements work across collections, as a path may be in several.
void Library::followMoves(const PathMoves& moves) {
    guarded([&] {
        db_->write([&](Connection& c) {
            auto update = c.prepare("UPDATE OR IGNORE collection_item SET path=? WHERE path=?");
            auto remove = c.prepare("DELETE FROM collection_item WHERE path=?");
            for (const auto& [from, to] : moves) {
                // Where a collection already holds the new path, the update would break the
                // primary key and is ignored, leaving the old entry for the delete to clear. Where
                // the update went through, no old entry is left. The order matters: deleting first
                // would lose the membership.
                update.run(to, from);
                remove.run(from);
            }
        });
    });
}

// Drops what the library knows of a root but leaves meta and collection_item alone, so ratings and
// collections are there again if the folder is added back. For an unknown root only the skipped
// rows are deleted.
void Library::forget(const std::string& root) {
    guarded([&] {
        db_->write([&](Connection& c) {
            if (const auto id = c.scalar<std::int64_t>("SELECT id FROM root WHERE path=?", root)) {
                // Before the root row, since file.root_id refers to it.
                c.run("DELETE FROM file WHERE root_id=?", *id);
                c.run("DELETE FROM root WHERE id=?", *id);
            }
            // "0" follows "/" in code order: the range is exactly what lies below.
            c.run("DELETE FROM skipped WHERE path = ? OR (path >= ? AND path < ?)", root, root + "/", root + "0");
        });
    });
}

// Takes the connection, so it can be part of a write the caller has already begun. If the new path
// has its own row, that one wins and the old row stays where it was; unlike followMoves, nothing
// is deleted.
void Library::moveUserData(Connection& c, const std::string& from, const std::string& to) {
    c.run("UPDATE OR IGNORE meta SET path=? WHERE path=?", to, from);
    c.run("UPDATE OR IGNORE collection_item SET path=? WHERE path=?", to, from);
}

std::string Library::backupDirectory() const { return directory_ + "/backups"; }

namespace {

struct BackupRows {
    std::vector<std::tuple<std::string, std::int64_t, std::string, std::string>> meta;
    std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> collections;
    std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> items;
};

// Throws platform::sql::Error when the file is no readable backup.
BackupRows readBackup(const std::string& path) {
    // A file that opens but lacks one of the tables or columns fails at the query, so it is
    // reported in the same way as a damaged one.
    Connection c(path, Connection::Mode::readOnly);
    BackupRows rows;
    c.each("SELECT path, rating, tags, note FROM meta", [&](const platform::sql::Row& r) {
        rows.meta.emplace_back(r.string(0), r.int64(1), r.string(2), r.string(3));
    });
    c.each("SELECT id, name, created FROM collection",
           [&](const platform::sql::Row& r) { rows.collections.emplace_back(r.int64(0), r.string(1), r.int64(2)); });
    c.each("SELECT collection_id, path, added FROM collection_item",
           [&](const platform::sql::Row& r) { rows.items.emplace_back(r.int64(0), r.string(1), r.int64(2)); });
    return rows;
}

} // namespace

// Replaces the current metadata and collections with those of the first backup that can be read,
// and returns that backup's day. None means that no folder could be listed or no copy was
// readable; the library is then unchanged.
std::optional<std::string> Library::restoreUserData() {
    std::vector<std::string> names;
    try {
        names = listBackups(backupDirectory());
    } catch (const LibraryFileError&) {
        return std::nullopt;
    }
    // Newest day first; within a day the copy that holds the most.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Counts compare as numbers, so within a day n12 is tried before n9, although the names
        // sort the other way round.
        if (dayOf(a) != dayOf(b)) return dayOf(a) > dayOf(b);
        return heldCount(a) > heldCount(b);
    });
    for (const std::string& name : names) {
        BackupRows rows;
        try {
            // The copy is read into memory completely before the live tables are touched, so a
            // file that breaks off halfway costs nothing.
            rows = readBackup(backupDirectory() + "/" + name);
        } catch (const platform::sql::Error&) {
            continue; // a damaged or partial copy: the next one
        }
        // Outside the try above: its catch is for an unreadable backup, not for a failed write to
        // the library.
        guarded([&] {
            db_->write([&](Connection& c) {
                // Entries go before the collections they refer to, and are put back after them for
                // the same reason.
                c.execute("DELETE FROM collection_item; DELETE FROM collection; DELETE FROM meta;");
                auto meta = c.prepare("INSERT INTO meta(path, rating, tags, note) VALUES (?,?,?,?)");
                for (const auto& [path, rating, tags, note] : rows.meta) meta.run(path, rating, tags, note);
                auto collection = c.prepare("INSERT INTO collection(id, name, created) VALUES (?,?,?)");
                // The old ids are inserted explicitly, because the entries name their collection
                // by id.
                for (const auto& [id, name, created] : rows.collections) collection.run(id, name, created);
                auto item =
                    c.prepare("INSERT OR IGNORE INTO collection_item(collection_id, path, added) VALUES (?,?,?)");
                for (const auto& [id, path, added] : rows.items) item.run(id, path, added);
            });
        });
        // Copied into a string, as the view points into `names`, which ends with this function.
        return std::string(dayOf(name));
    }
    return std::nullopt;
}

// Copies the whole database to a work file, strips it to the user data, checks it and renames it
// into place, then thins out old days. Returns the path of the new backup, or none when there is
// no user data or the newest day already has an identical copy. A failure before the rename leaves
// the existing backups untouched.
std::optional<std::string> Library::backUpUserData(int keep, std::chrono::system_clock::time_point now) {
    const auto rows = guarded([&] { return db_->read([](Connection& c) { return fingerprint(c); }); });
    // Without this a library that has lost its data would add an empty backup.
    if (rows.empty()) return std::nullopt;

    const std::string folder = backupDirectory();
    if (const int error = platform::files::makePrivateFolder(folder))
        throw LibraryFileError("create the folder", folder, std::error_code(error, std::generic_category()));

    // Compared with the newest day's copies, not today's: nothing changed
    // since then means nothing to keep.
    const auto existing = listBackups(folder);
    if (!existing.empty()) {
        const auto newest = dayOf(existing.back());
        for (const auto& name : existing) {
            // The day may hold several copies, and a match with one of them is enough.
            if (dayOf(name) == newest && sameFingerprint(folder + "/" + name, rows)) return std::nullopt;
        }
    }

    const std::string work = folder + "/" + workName;
    std::string target;
    std::vector<std::string> replaced;
    // An interrupted earlier run may have left its work file, which the connection below would
    // otherwise open with its old contents.
    removeWork(folder);
    try {
        std::int64_t count = 0;
        guarded([&] {
            // Lives inside the lambda so that it is closed before the file is renamed.
            Connection copy(work);
            db_->backUpTo(copy);
            copy.execute("BEGIN IMMEDIATE");
            try {
                // The file table comes before root, which it refers to. What is left is the schema
                // with meta and the collections, the tables that readBackup reads.
                for (const char* table : {"file", "root", "thumb", "skipped"})
                    copy.execute(std::string("DELETE FROM ") + table);
                copy.execute("COMMIT");
            } catch (...) {
                // SQLite may already have rolled back by itself after some errors; a second
                // ROLLBACK would then fail and hide the first error.
                if (copy.inTransaction()) copy.execute("ROLLBACK");
                throw;
            }
            // Must follow the COMMIT, as SQLite refuses VACUUM inside a transaction. It rebuilds
            // the file without the pages the deleted rows had used.
            copy.execute("VACUUM");
            // Leaves write-ahead logging, so the contents are in the one file that the rename
            // moves.
            copy.scalar<std::string>("PRAGMA journal_mode = DELETE");
            std::vector<std::string> check;
            copy.each("PRAGMA quick_check", [&](const platform::sql::Row& r) { check.push_back(r.string(0)); });
            // A sound database answers with the single row "ok"; other output stops the backup
            // before it replaces anything.
            if (check != std::vector<std::string>{"ok"})
                throw platform::sql::Error(platform::sql::codes::corrupt, "The backup copy of the user data is damaged");
            // Counted in the copy, so the number in the name matches the file. A row with a
            // rating, a note and two tags gives 4; one collection with two entries adds 3, so the
            // name ends in n7.
            count = copy.scalar<std::int64_t>(countSQL).value_or(0);
        });

        const std::string name = std::string(backupPrefix) + dayStamp(now) + "-n" + std::to_string(count) +
                                 std::string(backupSuffix);
        target = folder + "/" + name;
        // An earlier copy of the day that held more entries stays beside the new one.
        for (const auto& other : listBackups(folder)) {
            // With n5 and n9 there for the day and a new n7, n5 is replaced and n9 stays. A file
            // of the same name is left out, because the rename overwrites it and deleting it later
            // would delete the new backup.
            if (dayOf(other) == dayOf(name) && heldCount(other) <= count && other != name) replaced.push_back(other);
        }
        // Within one folder a rename swaps the file in a single step, so the target name never
        // shows a half-written backup.
        if (::rename(work.c_str(), target.c_str()) != 0)
            throw LibraryFileError("save the backup", target, std::error_code(errno, std::generic_category()));
    } catch (...) {
        removeWork(folder);
        throw;
    }
    // Only now that the new copy is in place; until here a failure has cost no older backup.
    for (const auto& other : replaced) removeQuietly(folder + "/" + other);

    std::vector<std::string> kept;
    try {
        kept = listBackups(folder);
    } catch (...) {
        removeWork(folder);
        throw;
    }
    // The views point into `kept`, which must stay unchanged while the sets are in use.
    std::set<std::string_view> days;
    for (const auto& name : kept) days.insert(dayOf(name));
    // With 10 days and keep 7 this is 3, and the three oldest days are skipped. Fewer days than
    // keep gives a negative number, raised to 0 below, and a negative keep counts as 0.
    const auto drop = static_cast<std::ptrdiff_t>(days.size()) - std::max(keep, 0);
    std::set<std::string_view> keptDays(std::next(days.begin(), std::max<std::ptrdiff_t>(drop, 0)), days.end());
    // The fullest copy stays whatever its age; among equals the later one.
    std::size_t fullest = kept.empty() ? 0 : kept.size() - 1;
    // Runs from the end, and an equal count does not replace the choice, so the later name wins a
    // tie.
    for (std::size_t i = kept.size(); i-- > 0;) {
        if (heldCount(kept[i]) > heldCount(kept[fullest])) fullest = i;
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i != fullest && !keptDays.contains(dayOf(kept[i]))) removeQuietly(folder + "/" + kept[i]);
    }
    removeWork(folder);
    return target;
}

// Moves entries in the caller's map and returns the rows to store: an empty one for the old path,
// which saveMeta turns into a delete, and the data for the new path. Moves run in order, so later
// ones see the result of earlier ones.
MetaMap Library::rekey(MetaMap& meta, const PathMoves& moves) {
    MetaMap toStore;
    for (const auto& [from, to] : moves) {
        // Here the old path's entry also stays, both in the map and in the table.
        if (meta.contains(to)) continue; // the new path's own data wins
        Meta moved;
        if (auto it = meta.find(from); it != meta.end()) {
            // Taken out before the erase, which destroys the entry and makes the iterator invalid.
            moved = std::move(it->second);
            meta.erase(it);
            meta[to] = moved;
        }
        toStore[from] = Meta{};
        toStore[to] = std::move(moved);
    }
    return toStore;
}

} // namespace vitrine
