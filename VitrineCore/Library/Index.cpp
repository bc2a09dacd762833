// The index run: scan the reachable sources, then write the difference to
// the library in one transaction, carrying user data along moved files.
#include "VitrineCore/Library/Index.h"

#include "Platform/Files.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Scanner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <unordered_set>

namespace vitrine {

using platform::sql::Connection;
namespace files = platform::files;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A stored row of a scanned source.
struct Old {
    std::int64_t id = 0, size = 0, mtime = 0, flags = 0, fid = 0, root = 0;
};

// Stable storage for the paths of the stored rows.
class PathArena {
public:
    std::string_view keep(std::string_view text) {
        if (chunks_.empty() || used_ + text.size() > chunkSize_) {
            const std::size_t size = std::max(chunkSize_, text.size());
            chunks_.push_back(std::make_unique<char[]>(size));
            used_ = 0;
        }
        char* at = chunks_.back().get() + used_;
        std::copy(text.begin(), text.end(), at);
        used_ += text.size();
        return {at, text.size()};
    }

private:
    static constexpr std::size_t chunkSize_ = 1 << 20;
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t used_ = 0;
};

struct Added {
    const ScannedFile* file;
    std::int64_t root;
};

// How long folding the log after a large write waits for a reader still on
// the state before it (the connector loading its snapshot, say).
constexpr std::chrono::milliseconds logWait{1000};

// Page cache for an index run: about what a row takes in the file, between
// the writer's usual size and a bound on memory.
constexpr std::int64_t bytesPerRow = 320;
constexpr std::int64_t minCacheKiB = 64 * 1024;
constexpr std::int64_t maxCacheKiB = 512 * 1024;

// New rows, many to a statement and in the scan's path order: the path
// index grows at its end and each statement's cursors stay where the last
// row left them.
void insertFiles(Connection& c, const std::vector<Added>& added) {
    constexpr int perStatement = 64;
    constexpr std::string_view row = "(?,?,?,?,?,?,?)";
    const auto prepare = [&](int rows) {
        std::string sql = "INSERT OR IGNORE INTO file(root_id, path, kind, size, mtime, flags, fid) VALUES ";
        for (int i = 0; i < rows; ++i) {
            if (i) sql += ',';
            sql += row;
        }
        return c.prepare(sql);
    };
    const auto bind = [](platform::sql::Statement& s, int first, const Added& a) {
        const ScannedFile& f = *a.file;
        s.bindOne(first, a.root);
        s.bindOne(first + 1, std::string_view(f.path));
        s.bindOne(first + 2, kinds::rawValue(f.kind));
        s.bindOne(first + 3, f.size);
        s.bindOne(first + 4, f.mtime);
        s.bindOne(first + 5, static_cast<std::int64_t>(f.flags));
        s.bindOne(first + 6, static_cast<std::int64_t>(f.fileID));
    };
    std::size_t i = 0;
    if (added.size() >= perStatement) {
        auto many = prepare(perStatement);
        for (; i + perStatement <= added.size(); i += perStatement)
            many.runWith([&](platform::sql::Statement& s) {
                for (int k = 0; k < perStatement; ++k) bind(s, 1 + 7 * k, added[i + static_cast<std::size_t>(k)]);
            });
    }
    if (i == added.size()) return;
    auto one = prepare(1);
    for (; i < added.size(); ++i) one.runWith([&](platform::sql::Statement& s) { bind(s, 1, added[i]); });
}

} // namespace

std::string IndexStats::description() const {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "files %lld (cloud %lld) in %lld dirs | +%lld ~%lld -%lld =%lld | scan %.2fs, load-existing %.2fs, "
                  "write %.2fs, total %.2fs | dir errors %lld",
                  static_cast<long long>(scanned), static_cast<long long>(cloud), static_cast<long long>(dirs),
                  static_cast<long long>(inserted), static_cast<long long>(updated), static_cast<long long>(deleted),
                  static_cast<long long>(unchanged), scanSeconds, diffLoadSeconds, writeSeconds, totalSeconds,
                  static_cast<long long>(scanErrors));
    return buf;
}

IndexStats Library::index(const std::vector<Root>& roots, int threads, Scanner& scanner) {
    const auto t0 = Clock::now();
    IndexStats stats;

    // Stage 1, outside any transaction: which sources can be opened, and the scan.
    std::vector<const Root*> reachable;
    std::vector<std::string> cloudRoots;
    for (const Root& r : roots) {
        if (files::openFolderError(r.path) == 0) {
            reachable.push_back(&r);
            stats.roots.push_back(r.path);
            if (r.kind == RootKind::drive) cloudRoots.push_back(r.path);
        } else {
            stats.skippedRoots.push_back(r.path);
        }
    }
    ScanResult scan = scanner.scan(stats.roots, threads, cloudRoots);
    stats.dirs = scan.dirs;
    stats.scanned = static_cast<std::int64_t>(scan.files.size());
    stats.scanErrors = scan.errorCount;
    stats.skippedFolders = static_cast<std::int64_t>(scan.skipped.size());
    stats.scanSeconds = scan.seconds;
    for (const ScannedFile& f : scan.files)
        if (f.cloud()) ++stats.cloud;

    // Stage 2, one write transaction: a failing statement rolls all of it back.
    // The file rows refer only to root rows this same transaction has just
    // read, so their foreign keys need no checking, and a statement of many
    // rows no statement journal.
    guarded([&] {
        db_->bulkWrite([&](Connection& c) {
            const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));

            std::unordered_map<std::string, std::int64_t> rootIDs;
            {
                auto upsert = c.prepare("INSERT INTO root(path, label, kind) VALUES (?,?,?) ON CONFLICT(path) DO "
                                        "UPDATE SET label=excluded.label");
                auto select = c.prepare("SELECT id FROM root WHERE path=?");
                for (const Root& r : roots) {
                    upsert.run(r.path, r.label, rootKinds::rawValue(r.kind));
                    select.bind(r.path);
                    if (select.step()) rootIDs[r.path] = select.row().int64(0);
                    else rootIDs.erase(r.path);
                    select.reset();
                }
                auto lastScan = c.prepare("UPDATE root SET last_scan=? WHERE path=?");
                for (const Root* r : reachable) lastScan.run(now, r->path);
            }

            // The stored rows of the scanned sources.
            const auto t1 = Clock::now();
            // Keyed by views into one arena: a row costs one map node, not a
            // node and a string of its own.
            PathArena arena;
            std::unordered_map<std::string_view, Old> old;
            old.reserve(scan.files.size() + 1024);
            std::unordered_map<std::int64_t, std::string> rootPaths; // id to folder
            std::string ids;
            for (const Root* r : reachable) {
                const auto it = rootIDs.find(r->path);
                if (it == rootIDs.end()) continue;
                rootPaths.emplace(it->second, r->path);
                if (!ids.empty()) ids += ",";
                ids += std::to_string(it->second); // row ids from the database, never outside text
            }
            if (!ids.empty()) {
                c.each("SELECT id, path, size, mtime, flags, fid, root_id FROM file WHERE root_id IN (" + ids + ")",
                       [&](const platform::sql::Row& row) {
                           old.emplace(arena.keep(row.text(1)), Old{row.int64(0), row.int64(2), row.int64(3), row.int64(4),
                                                          row.int64(5), row.int64(6)});
                       });
            }
            stats.diffLoadSeconds = since(t1);

            const auto t2 = Clock::now();
            // Room in the page cache for the whole file after the run, so that
            // no page is written out and read back before the commit.
            const auto rows = static_cast<std::int64_t>(old.size() + scan.files.size());
            c.execute("PRAGMA cache_size = -" + std::to_string(std::clamp<std::int64_t>(rows * bytesPerRow / 1024,
                                                                                        minCacheKiB, maxCacheKiB)));
            auto update = c.prepare("UPDATE file SET size=?, mtime=?, flags=?, fid=? WHERE id=?");
            // Deepest source first, so a file under nested sources goes to the inner one.
            std::vector<std::pair<std::string, std::int64_t>> prefixes;
            for (const Root* r : reachable)
                if (const auto it = rootIDs.find(r->path); it != rootIDs.end())
                    prefixes.emplace_back(r->path + "/", it->second);
            std::stable_sort(prefixes.begin(), prefixes.end(),
                             [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });

            std::vector<Added> added;
            for (const ScannedFile& f : scan.files) {
                const auto fid = static_cast<std::int64_t>(f.fileID);
                const auto flags = static_cast<std::int64_t>(f.flags);
                if (auto it = old.find(std::string_view(f.path)); it != old.end()) {
                    const Old o = it->second;
                    old.erase(it);
                    if (o.size != f.size || o.mtime != f.mtime || o.flags != flags) {
                        update.run(f.size, f.mtime, flags, fid, o.id);
                        ++stats.updated;
                    } else {
                        if (o.fid != fid) update.run(f.size, f.mtime, flags, fid, o.id);
                        ++stats.unchanged;
                    }
                    continue;
                }
                if (prefixes.empty()) continue;
                std::int64_t root = prefixes.front().second;
                for (const auto& [prefix, id] : prefixes)
                    if (f.path.starts_with(prefix)) {
                        root = id;
                        break;
                    }
                added.push_back({&f, root});
            }
            insertFiles(c, added);
            stats.inserted = static_cast<std::int64_t>(added.size());

            // Rows below a folder that could not be listed, or below a drive or
            // volume that listed empty (not mounted yet, a sync tool still
            // starting), stay as they are; rows below a never folder go anyway.
            std::unordered_set<std::string> protectedSet(scan.errors.begin(), scan.errors.end());
            for (const Root* r : reachable)
                if ((r->kind == RootKind::drive || r->kind == RootKind::volume) && scan.bare.contains(r->path))
                    protectedSet.insert(r->path);
            if (!protectedSet.empty()) {
                const auto& never = scanner.rules().never;
                for (auto it = old.begin(); it != old.end();) {
                    bool isProtected = false, mustGo = false;
                    std::string_view p = it->first;
                    for (auto slash = p.rfind('/'); slash != std::string_view::npos && slash > 0;
                         slash = p.rfind('/')) {
                        p = p.substr(0, slash);
                        const std::string ancestor(p);
                        if (never.contains(ancestor)) {
                            mustGo = true;
                            break;
                        }
                        if (protectedSet.contains(ancestor)) isProtected = true;
                    }
                    if (mustGo || !isProtected) ++it;
                    else it = old.erase(it);
                }
            }

            // Moves, matched by file identifier. Identifiers are reused once a
            // file is deleted, so a new file may carry the number of a vanished
            // one: the pair is believed only when it is the one candidate on
            // each side, size and modification time agree, and both lie under
            // the same source or on the same device.
            std::unordered_map<std::int64_t, std::vector<std::string_view>> vanished;
            for (const auto& [path, o] : old)
                if (o.fid != 0) vanished[o.fid].push_back(path);
            std::unordered_map<std::int64_t, std::vector<const Added*>> arrived;
            if (!vanished.empty())
                for (const Added& a : added)
                    if (const auto fid = static_cast<std::int64_t>(a.file->fileID); vanished.contains(fid))
                        arrived[fid].push_back(&a);
            std::unordered_map<std::int64_t, std::optional<std::uint64_t>> devices;
            auto deviceOf = [&](std::int64_t root) -> std::optional<std::uint64_t> {
                if (const auto it = devices.find(root); it != devices.end()) return it->second;
                std::optional<std::uint64_t> dev;
                if (const auto p = rootPaths.find(root); p != rootPaths.end())
                    if (const auto st = files::status(p->second, true)) dev = st->id.device;
                devices.emplace(root, dev);
                return dev;
            };
            for (const auto& [fid, news] : arrived) {
                const auto& gone = vanished[fid];
                if (news.size() != 1 || gone.size() != 1) continue;
                const Added& a = *news.front();
                const std::string from(gone.front());
                const Old& o = old.at(gone.front());
                if (o.size != a.file->size || o.mtime != a.file->mtime) continue;
                if (o.root != a.root) {
                    const auto d1 = deviceOf(o.root), d2 = deviceOf(a.root);
                    if (!d1 || !d2 || *d1 != *d2) continue;
                }
                moveUserData(c, from, a.file->path);
                ++stats.moved;
                stats.moves[from] = a.file->path;
            }

            auto remove = c.prepare("DELETE FROM file WHERE id=?");
            for (const auto& [path, o] : old) remove.run(o.id);
            stats.deleted = static_cast<std::int64_t>(old.size());

            auto clear = c.prepare("DELETE FROM skipped WHERE path = ? OR (path >= ? AND path < ?)");
            for (const Root* r : reachable) clear.run(r->path, r->path + "/", r->path + "0");
            auto skip = c.prepare("INSERT OR REPLACE INTO skipped(path, reason, files) VALUES (?,?,?)");
            for (const Skipped& s : scan.skipped) skip.run(s.path, skippedReasons::rawValue(s.reason), s.files);

            stats.writeSeconds = since(t2);
        });
    });
    stats.totalSeconds = since(t0);
    settleLog();
    return stats;
}

void Library::settleLog() noexcept {
    try {
        db_->settleLog(logWait);
    } catch (...) {
    }
}

std::vector<std::string> Library::volumeRoots() const {
    return guarded([&] {
        return db_->read([](Connection& c) {
            std::vector<std::string> paths;
            c.each("SELECT path FROM root WHERE kind = 'volume' ORDER BY path",
                   [&](const platform::sql::Row& row) { paths.push_back(row.string(0)); });
            return paths;
        });
    });
}

} // namespace vitrine
