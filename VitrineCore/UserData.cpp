// The user's own data in the library: metadata and collections, keyed by
// path so they outlive the file rows and follow moved files.
#include "VitrineCore/Library.h"

#include <ctime>

namespace vitrine {

using platform::sql::Connection;

namespace {

std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// One tag per line without a newline at the end: "red" and "blue" become "red\nblue", and an empty
// list gives an empty string.
std::string joinTags(const std::vector<std::string>& tags) {
    std::string text;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i) text += '\n';
        text += tags[i];
    }
    return text;
}

} // namespace

// Touches only the paths in `meta`; rows for other paths stay, so a caller can pass just what
// changed, such as the map rekey() returns.
void Library::saveMeta(const MetaMap& meta) {
    guarded([&] {
        db_->write([&](Connection& c) {
            auto remove = c.prepare("DELETE FROM meta WHERE path=?");
            auto upsert = c.prepare(
                "INSERT INTO meta(path, rating, tags, note) VALUES (?,?,?,?) ON CONFLICT(path) DO UPDATE SET "
                "rating=excluded.rating, tags=excluded.tags, note=excluded.note");
            for (const auto& [path, m] : meta) {
                // An empty entry means "delete this path's row". rekey() relies on it to clear the
                // path a file has left.
                if (m.isEmpty()) remove.run(path);
                else upsert.run(path, m.rating, joinTags(m.tags), m.note);
            }
        });
    });
}

std::int64_t Library::createCollection(const std::string& name) {
    return guarded([&] {
        return db_->write([&](Connection& c) {
            c.run("INSERT INTO collection(name, created) VALUES (?, ?)", name, nowSeconds());
            // Has to be read on this connection straight after the insert, before another insert
            // replaces the value.
            return c.lastInsertRowId();
        });
    });
}

void Library::createCollection(const std::string& name, const std::vector<std::string>& paths) {
    guarded([&] {
        db_->write([&](Connection& c) {
            c.run("INSERT INTO collection(name, created) VALUES (?, ?)", name, nowSeconds());
            // The id is taken before add() runs, since its own inserts would change the last row
            // id. Creating and filling share one write, on one connection.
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

// Works on the caller's connection so that it can be part of a larger write. The whole batch gets
// one `added` time, and OR IGNORE skips a row that would break a uniqueness constraint instead of
// failing the rest.
void Library::add(Connection& c, std::int64_t id, const std::vector<std::string>& paths) {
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

// Moves are applied in the order given, each on the result of the one before.
void Library::followMoves(const PathMoves& moves) {
    guarded([&] {
        db_->write([&](Connection& c) {
            auto update = c.prepare("UPDATE OR IGNORE collection_item SET path=? WHERE path=?");
            auto remove = c.prepare("DELETE FROM collection_item WHERE path=?");
            for (const auto& [from, to] : moves) {
                update.run(to, from);
                // Clears what the update had to ignore: if a collection holds both the old and the
                // new path, the old row cannot be renamed onto the existing one and would
                // otherwise stay behind as a dead entry.
                remove.run(from);
            }
        });
    });
}

// Ratings, notes and collection entries are left alone. The skipped paths are cleared even when no
// such root is stored; for "/a" that takes "/a" and "/a/x" but not "/ab" or "/a.bak".
void Library::forget(const std::string& root) {
    guarded([&] {
        db_->write([&](Connection& c) {
            if (const auto id = c.scalar<std::int64_t>("SELECT id FROM root WHERE path=?", root)) {
                c.run("DELETE FROM file WHERE root_id=?", *id);
                c.run("DELETE FROM root WHERE id=?", *id);
            }
            // "0" follows "/" in code order: the range is exactly what lies below.
            c.run("DELETE FROM skipped WHERE path = ? OR (path >= ? AND path < ?)", root, root + "/", root + "0");
        });
    });
}

// Where the new path already has a row, that row wins and the old one stays under its old path;
// unlike followMoves(), nothing is deleted here.
void Library::moveUserData(Connection& c, const std::string& from, const std::string& to) {
    c.run("UPDATE OR IGNORE meta SET path=? WHERE path=?", to, from);
    c.run("UPDATE OR IGNORE collection_item SET path=? WHERE path=?", to, from);
}

// Changes `meta` in place and returns what saveMeta() must write to match. If a, rated 4, moves to
// b, `meta` loses a and gains b, and the result holds an empty entry for a and the rating for b.
MetaMap Library::rekey(MetaMap& meta, const PathMoves& moves) {
    MetaMap toStore;
    for (const auto& [from, to] : moves) {
        if (meta.contains(to)) continue; // the new path's own data wins
        Meta moved;
        if (auto it = meta.find(from); it != meta.end()) {
            moved = std::move(it->second);
            meta.erase(it);
            meta[to] = moved;
        }
        // With a to b followed by b to c, the second move overwrites b's entry with an empty one,
        // so the data ends up under c alone.
        toStore[from] = Meta{};
        toStore[to] = std::move(moved);
    }
    return toStore;
}

} // namespace vitrine
