#include "vitrine-mcp/Snapshot.h"

#include "Platform/Sql.h"
#include "Platform/Text.h"
#include "VitrineCore/Brand.h"
#include "vitrine-mcp/Failure.h"
#include "vitrine-mcp/Stdio.h"

#include <cstdio>
#include <sys/stat.h>

namespace vitrine::mcp {

namespace {

Snapshot::Time modified(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Snapshot::Time::min();
    auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return Snapshot::Time(std::chrono::duration_cast<Snapshot::Time::duration>(since));
}

std::vector<std::string> splitTags(std::string_view text) {
    std::vector<std::string> tags;
    if (text.empty()) return tags;
    std::size_t start = 0;
    for (;;) {
        std::size_t lf = text.find('\n', start);
        tags.emplace_back(text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return tags;
}

} // namespace

Snapshot::Snapshot(std::string libraryFile, std::string thumbFolder, platform::Settings& defaults,
                   const platform::Clock& clock)
    : dbURL(std::move(libraryFile)), thumbDir(std::move(thumbFolder)), defaults_(&defaults), clock_(&clock) {}

Snapshot::Time Snapshot::stamp() const { return std::max(modified(dbURL), modified(dbURL + "-wal")); }

void Snapshot::refreshIfNeeded() {
    if (!defaults_) return; // made by hand: there is no library to read
    Time now = stamp();
    bool reload = rows.empty() || (now != dbStamp && clock_->wallNow() - loadedAt >= reloadInterval);
    if (reload) {
        load();
        dbStamp = now;
    }
    defaults_->reloadIfChanged();
    contentOn = defaults_->boolValue("contentSearch").value_or(true);
    auto fresh = ConnectorSettings(*defaults_);
    if (!reload && settings == fresh) return;
    settings = fresh;
    apply(*settings);
}

void Snapshot::load() {
    struct stat st {};
    if (::stat(dbURL.c_str(), &st) != 0) {
        const std::string product{Brand::name};
        throw Failure(product + " hasn't indexed anything yet. Open the " + product +
                      " app once and let it finish its first index.");
    }
    std::vector<Row> freshRows;
    std::unordered_map<std::int64_t, std::uint8_t> freshFlags;
    std::unordered_map<std::int64_t, std::uint16_t> freshColors;
    std::unordered_set<std::int64_t> freshThumbs;
    std::unordered_map<std::string, Meta> freshMeta;
    std::map<std::string, std::vector<std::string>> freshCollections;

    platform::sql::Pool pool(dbURL, platform::sql::Pool::Options{.readers = 1, .readOnly = true, .setUp = {}});
    pool.read([&](platform::sql::Connection& c) {
        c.each("SELECT key, status, colors, flags FROM thumb", [&](const platform::sql::Row& r) {
            std::int64_t key = r.int64(0);
            if (r.int64(1) == 1) freshThumbs.insert(key);
            if (auto mask = static_cast<std::uint16_t>(r.int64(2) & 0xffff)) freshColors[key] = mask;
            if (auto bits = static_cast<std::uint8_t>(r.int64(3) & 0xff)) freshFlags[key] = bits;
        });
        c.each("SELECT f.id, f.path, f.size, f.mtime, f.kind, f.flags, r.label, r.kind\n"
               "FROM file f JOIN root r ON r.id = f.root_id ORDER BY f.mtime DESC",
               [&](const platform::sql::Row& r) {
                   Item item;
                   item.id = r.int64(0);
                   item.path = r.string(1);
                   item.size = r.int64(2);
                   item.mtime = r.int64(3);
                   item.kind = kinds::fromRaw(static_cast<int>(r.int64(4))).value_or(Kind::image);
                   item.cloud = (r.int64(5) & SF_DATALESS) != 0;
                   freshRows.push_back(Row{std::move(item), r.string(6), r.string(7)});
               });
        c.each("SELECT path, rating, tags, note FROM meta", [&](const platform::sql::Row& r) {
            freshMeta[r.string(0)] = Meta{static_cast<long>(r.int64(1)), splitTags(r.text(2)), r.string(3)};
        });
        c.each("SELECT c.name, i.path FROM collection c JOIN collection_item i ON i.collection_id = c.id",
               [&](const platform::sql::Row& r) { freshCollections[r.string(0)].push_back(r.string(1)); });
    });

    rows = std::move(freshRows);
    flags = std::move(freshFlags);
    colors = std::move(freshColors);
    thumbOK = std::move(freshThumbs);
    meta = std::move(freshMeta);
    allCollections = std::move(freshCollections);
    loadedAt = clock_->wallNow();
}

void Snapshot::apply(const ConnectorSettings& with) {
    auto start = std::chrono::steady_clock::now();
    ConnectorFilter filter(with, flags);
    recs.clear();
    byPath.clear();
    byKey.clear();
    recs.reserve(rows.size());
    byPath.reserve(rows.size());
    byKey.reserve(rows.size());
    std::size_t left = 0;
    for (const Row& row : rows) {
        if (!filter.allows(row.item)) {
            ++left;
            continue;
        }
        std::size_t i = recs.size();
        byPath[row.item.path] = i;
        byKey[row.item.thumbKey()] = i;
        std::string lower = platform::lowerText(row.item.path);
        std::string nameLower(fileName(lower));
        recs.push_back(Rec{row.item, std::move(lower), std::move(nameLower), row.rootLabel, row.rootKind});
    }
    hidden = left;
    collections.clear();
    for (const auto& [name, paths] : allCollections) {
        std::vector<std::string> visible;
        for (const auto& path : paths)
            if (byPath.contains(path)) visible.push_back(path);
        if (!visible.empty()) collections[name] = std::move(visible);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[128];
    std::snprintf(line, sizeof line, "%zu files may be returned (%zu left out), %.2fs", recs.size(), hidden, seconds);
    log(line);
}

} // namespace vitrine::mcp
