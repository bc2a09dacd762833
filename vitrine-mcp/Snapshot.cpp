#include "vitrine-mcp/Snapshot.h"

#include "Platform/Text.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Library/LibraryReader.h"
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
