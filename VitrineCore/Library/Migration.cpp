// The library's schema, built step by step; a step once shipped never changes.
#include "VitrineCore/Library/Library.h"

namespace vitrine {

using platform::sql::Connection;
using platform::sql::Migrator;

// Built on the first call and shared by later ones. Later steps build on the tables of earlier
// ones: v2 alters the thumb table of v1, and v5 clears bits in the flags column that v4 adds, so
// 13 becomes 1 and a row without those bits is not written. New steps therefore belong at the end
// of the list.
const Migrator& Library::migrator() {
    static const Migrator migrator({
        {"v1",
         [](Connection& c) {
             // The reference from file to root has no cascade, so file rows have to go before
             // their root, as forget() does it. The unique path keeps a file from being listed
             // twice, even under two roots that overlap.
             c.execute(R"(
                CREATE TABLE root(
                    id INTEGER PRIMARY KEY,
                    path TEXT NOT NULL UNIQUE,
                    label TEXT NOT NULL,
                    kind TEXT NOT NULL,
                    last_scan INTEGER);
                CREATE TABLE file(
                    id INTEGER PRIMARY KEY,
                    root_id INTEGER NOT NULL REFERENCES root(id),
                    path TEXT NOT NULL UNIQUE,
                    kind INTEGER NOT NULL,
                    size INTEGER NOT NULL,
                    mtime INTEGER NOT NULL,
                    flags INTEGER NOT NULL);
                CREATE INDEX file_mtime ON file(mtime DESC);
                CREATE TABLE thumb(
                    key INTEGER PRIMARY KEY,
                    bytes INTEGER NOT NULL,
                    used INTEGER NOT NULL,
                    status INTEGER NOT NULL);
                CREATE INDEX thumb_used ON thumb(used);
             )");
         }},
        {"v2-meta-colours",
         [](Connection& c) {
             // SQLite adds a NOT NULL column only with a default that is not null; rows already in
             // thumb read 0 here. The meta table refers to no file row, so a rating or tag
             // survives when that row is deleted.
             c.execute(R"(
                ALTER TABLE thumb ADD COLUMN colors INTEGER NOT NULL DEFAULT 0;
                CREATE TABLE meta(
                    path TEXT PRIMARY KEY,
                    rating INTEGER NOT NULL DEFAULT 0,
                    tags TEXT NOT NULL DEFAULT '');
             )");
         }},
        {"v3-skipped",
         [](Connection& c) {
             c.execute(R"(
                CREATE TABLE skipped(
                    path TEXT PRIMARY KEY,
                    reason TEXT NOT NULL,
                    files INTEGER NOT NULL);
             )");
         }},
        {"v4-privacy-flags", [](Connection& c) { c.execute("ALTER TABLE thumb ADD COLUMN flags INTEGER NOT NULL DEFAULT 0"); }},
        // Bits 4, 8 and 16 belonged to an earlier explicit-content model.
        {"v5-nsfw-level-model",
         [](Connection& c) { c.execute("UPDATE thumb SET flags = flags & ~28 WHERE flags & 28 != 0"); }},
        {"v6-thumb-aspect", [](Connection& c) { c.execute("ALTER TABLE thumb ADD COLUMN aspect INTEGER NOT NULL DEFAULT 0"); }},
        {"v7-meta-note", [](Connection& c) { c.execute("ALTER TABLE meta ADD COLUMN note TEXT NOT NULL DEFAULT ''"); }},
        {"v8-collections",
         [](Connection& c) {
             // The two-column primary key lets a path be in many collections but only once in
             // each. The INSERT OR IGNORE and UPDATE OR IGNORE statements on this table rest on
             // it.
             c.execute(R"(
                CREATE TABLE collection(
                    id INTEGER PRIMARY KEY,
                    name TEXT NOT NULL,
                    created INTEGER NOT NULL);
                CREATE TABLE collection_item(
                    collection_id INTEGER NOT NULL REFERENCES collection(id) ON DELETE CASCADE,
                    path TEXT NOT NULL,
                    added INTEGER NOT NULL,
                    PRIMARY KEY(collection_id, path));
             )");
         }},
        {"v9-file-id", [](Connection& c) { c.execute("ALTER TABLE file ADD COLUMN fid INTEGER NOT NULL DEFAULT 0"); }},
    });
    return migrator;
}

} // namespace vitrine
