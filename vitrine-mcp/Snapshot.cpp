#include "vitrine-mcp/Snapshot.h"

#include "Platform/Parallel.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Library/LibraryReader.h"
#include "VitrineCore/SearchIndex.h"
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

    LibraryReader::readFile(dbURL, [&](const LibraryReader& reader) {
        reader.eachThumb([&](std::int64_t key, const ThumbRow& row) {
            if (row.status == ThumbRow::ok) freshThumbs.insert(key);
            if (row.colors) freshColors[key] = row.colors;
            if (row.flags) freshFlags[key] = row.flags;
        });
        std::unordered_map<std::int64_t, RootRow> roots;
        for (auto& [id, root] : reader.roots()) roots.emplace(id, std::move(root));
        auto files = reader.files();
        freshRows.reserve(files.size());
        for (auto& file : files) {
            // A file without its source row has no label to show: left out, as a join leaves it.
            auto root = roots.find(file.rootID);
            if (root != roots.end()) freshRows.push_back(Row{std::move(file.item), root->second.label, root->second.kind});
        }
        freshMeta = reader.meta();
        // Collections are keyed by name: two of one name are one entry.
        for (auto& collection : reader.collections()) {
            auto& paths = freshCollections[collection.name];
            paths.insert(paths.end(), std::make_move_iterator(collection.paths.begin()),
                         std::make_move_iterator(collection.paths.end()));
        }
    });

    rows = std::move(freshRows);
    flags = std::move(freshFlags);
    colors = std::move(freshColors);
    thumbOK = std::move(freshThumbs);
    meta = std::move(freshMeta);
    allCollections = std::move(freshCollections);
    loadedAt = clock_->wallNow();
}

Rec Rec::of(Item item, std::string rootLabel, std::string rootKind) {
    std::string folded = SearchIndex::fold(item.path);
    std::string nameFolded(fileName(folded));
    return Rec{std::move(item), std::move(folded), std::move(nameFolded), std::move(rootLabel), std::move(rootKind)};
}

void Snapshot::add(Rec rec) {
    const std::size_t i = recs.size();
    byPath[rec.item.path] = i;
    byKey[rec.item.thumbKey()] = i;
    recs.push_back(std::move(rec));
}

void Snapshot::apply(const ConnectorSettings& with) {
    auto start = std::chrono::steady_clock::now();
    ConnectorFilter filter(with, flags);
    // Filtered and folded in chunks side by side, indexed in order after.
    const std::size_t chunks = rows.size() >= 20'000 ? 8 : 1;
    std::vector<std::vector<Rec>> parts(chunks);
    platform::parallelChunks(rows.size(), chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            if (filter.allows(rows[i].item)) parts[c].push_back(Rec::of(rows[i].item, rows[i].rootLabel, rows[i].rootKind));
    });
    recs.clear();
    byPath.clear();
    byKey.clear();
    std::size_t visible = 0;
    for (const auto& part : parts) visible += part.size();
    recs.reserve(visible);
    byPath.reserve(visible);
    byKey.reserve(visible);
    for (auto& part : parts)
        for (Rec& rec : part) add(std::move(rec));
    hidden = rows.size() - visible;
    collections.clear();
    for (const auto& [name, paths] : allCollections) {
        std::vector<std::string> kept;
        for (const auto& path : paths)
            if (byPath.contains(path)) kept.push_back(path);
        if (!kept.empty()) collections[name] = std::move(kept);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[128];
    std::snprintf(line, sizeof line, "%zu files may be returned (%zu left out), %.2fs", recs.size(), hidden, seconds);
    log(line);
}

} // namespace vitrine::mcp
