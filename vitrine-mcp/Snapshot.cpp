#include "vitrine-mcp/Snapshot.h"

#include "Platform/Parallel.h"
#include "Platform/Text.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Library/LibraryReader.h"
#include "VitrineCore/SearchIndex.h"
#include "vitrine-mcp/Failure.h"
#include "vitrine-mcp/Json.h"
#include "vitrine-mcp/Stdio.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>
#include <sys/stat.h>

namespace vitrine::mcp {

namespace {

const std::string noText;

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
    std::unordered_map<std::int64_t, RootRow> freshRoots;
    std::unordered_map<std::int64_t, std::uint8_t> freshFlags;
    KeyMap<std::uint16_t> freshColors;
    KeySet freshThumbs;
    std::unordered_map<std::string, Meta> freshMeta;
    std::map<std::string, std::vector<std::string>> freshCollections;

    LibraryReader::readFile(dbURL, [&](const LibraryReader& reader) {
        std::vector<std::pair<std::int64_t, ThumbRow>> thumbs;
        reader.eachThumb([&](std::int64_t key, const ThumbRow& row) { thumbs.emplace_back(key, row); });
        // The thumbnail tables fill beside the reading of the files.
        std::exception_ptr failed;
        std::jthread tables([&] {
            try {
                freshThumbs.reserve(thumbs.size());
                freshColors.reserve(thumbs.size());
                freshFlags.reserve(thumbs.size());
                for (const auto& [key, row] : thumbs) {
                    if (row.status == ThumbRow::ok) freshThumbs.insert(key);
                    if (row.colors) freshColors[key] = row.colors;
                    if (row.flags) freshFlags[key] = row.flags;
                }
            } catch (...) {
                failed = std::current_exception();
            }
        });
        for (auto& [id, root] : reader.roots()) freshRoots.emplace(id, std::move(root));
        freshRows = reader.files();
        // A file without its source row has no label to show: left out, as a join leaves it.
        std::erase_if(freshRows, [&](const Row& row) { return !freshRoots.contains(row.rootID); });
        freshMeta = reader.meta();
        // Collections are keyed by name: two of one name are one entry.
        for (auto& collection : reader.collections()) {
            auto& paths = freshCollections[collection.name];
            paths.insert(paths.end(), std::make_move_iterator(collection.paths.begin()),
                         std::make_move_iterator(collection.paths.end()));
        }
        tables.join();
        if (failed) std::rethrow_exception(failed);
    });

    // The visible files point into the rows' sources: apply derives them anew.
    recs.clear();
    byPath.clear();
    byKey.clear();
    shown.clear();
    rows = std::move(freshRows);
    roots = std::move(freshRoots);
    flags = std::move(freshFlags);
    colors = std::move(freshColors);
    thumbOK = std::move(freshThumbs);
    meta = std::move(freshMeta);
    allCollections = std::move(freshCollections);
    loadedAt = clock_->wallNow();
}

Rec Rec::of(Item item, const RootRow* root) {
    // A name that is not valid UTF-8 matches as clients see it.
    std::string folded = platform::isValidUtf8(item.path) ? SearchIndex::fold(item.path)
                                                          : SearchIndex::fold(shownText(item.path));
    const auto nameAt = static_cast<std::uint32_t>(folded.size() - fileName(folded).size());
    return Rec{std::move(item), std::move(folded), nameAt, root};
}

const std::string& Rec::rootLabel() const { return root ? root->label : noText; }
const std::string& Rec::rootKind() const { return root ? root->kind : noText; }

void PathIndex::set(std::size_t index, std::uint64_t pathHash) {
    const std::string& path = recs_[index].item.path;
    table_.insert(pathHash, [&](std::size_t at) { return recs_[at].item.path == path; }, [&] { return index; }) = index;
}

std::optional<std::size_t> PathIndex::find(std::string_view path) const {
    const std::size_t* at = table_.find(hash(path), [&](std::size_t i) { return recs_[i].item.path == path; });
    return at ? std::optional(*at) : std::nullopt;
}

std::size_t PathIndex::at(std::string_view path) const {
    if (auto i = find(path)) return *i;
    throw std::out_of_range("no such path");
}

namespace {

// Whether clients see the path as other text: bytes that are not UTF-8, or
// characters a text line escapes.
bool shownOtherwise(std::string_view path) {
    for (std::size_t i = 0; i < path.size(); ++i)
        if (path[i] == '\\' || platform::lineBreakerAt(path, i)) return true;
    return !platform::isValidUtf8(path);
}

} // namespace

void Snapshot::noteShown(std::size_t i) {
    const std::string& path = recs[i].item.path;
    // As the structured content shows it, and as the text lines do.
    for (std::string form : {shownText(path), shownText(escaped(path))}) {
        if (form == path) continue;
        auto [at, fresh] = shown.try_emplace(std::move(form), i);
        if (!fresh && at->second != i) at->second = several;
    }
}

void Snapshot::add(Item item, const std::string& rootLabel, const std::string& rootKind) {
    // Sources made by hand take ids below those of the library's rows.
    const RootRow root{"", rootLabel, rootKind, std::nullopt};
    auto same = std::find_if(roots.begin(), roots.end(), [&](const auto& entry) { return entry.second == root; });
    if (same == roots.end()) same = roots.emplace(-1 - static_cast<std::int64_t>(roots.size()), root).first;
    add(Rec::of(std::move(item), &same->second));
}

void Snapshot::add(Rec rec) {
    const std::size_t i = recs.size();
    recs.push_back(std::move(rec));
    const Item& item = recs[i].item;
    byPath.set(i, PathIndex::hash(item.path));
    byKey[item.thumbKey()] = i;
    if (shownOtherwise(item.path)) noteShown(i);
}

std::optional<std::size_t> Snapshot::find(std::string_view path) const {
    const auto exact = byPath.find(path);
    if (shown.empty()) return exact;
    const auto alike = shown.find(std::string(path));
    if (alike == shown.end()) return exact;
    // A file whose path shows so too: the client cannot mean one of them.
    if (exact || alike->second == several) return std::nullopt;
    return alike->second;
}

void Snapshot::apply(const ConnectorSettings& with) {
    auto start = std::chrono::steady_clock::now();
    ConnectorFilter filter(with, flags);
    // Two passes over chunks side by side: which files pass, then each
    // chunk makes its files in place; indexed in order after.
    const std::size_t n = rows.size();
    const std::size_t chunks = n >= 20'000 ? 8 : 1;
    std::vector<char> passes(n, 0);
    std::vector<std::size_t> firsts(chunks + 1, 0);
    platform::parallelChunks(n, chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
        std::size_t count = 0;
        for (std::size_t i = begin; i < end; ++i)
            if (roots.contains(rows[i].rootID) && filter.allows(rows[i].item)) {
                passes[i] = 1;
                ++count;
            }
        firsts[c + 1] = count;
    });
    for (std::size_t c = 0; c < chunks; ++c) firsts[c + 1] += firsts[c];
    const std::size_t visible = firsts[chunks];

    recs.clear();
    byPath.clear();
    byKey.clear();
    recs.resize(visible);
    std::vector<std::int64_t> keys(visible);
    std::vector<std::uint64_t> hashes(visible);
    std::vector<char> otherwise(visible, 0);
    platform::parallelChunks(n, chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
        std::size_t at = firsts[c];
        for (std::size_t i = begin; i < end; ++i) {
            if (!passes[i]) continue;
            const Row& row = rows[i];
            recs[at] = Rec::of(row.item, &roots.find(row.rootID)->second);
            keys[at] = row.item.thumbKey();
            hashes[at] = PathIndex::hash(row.item.path);
            otherwise[at] = shownOtherwise(row.item.path);
            ++at;
        }
    });
    byPath.reserve(visible);
    byKey.reserve(visible);
    shown.clear();
    {
        // Three tables apart from each other, filled side by side.
        std::jthread paths([&] {
            for (std::size_t i = 0; i < visible; ++i) byPath.set(i, hashes[i]);
        });
        std::jthread keyed([&] {
            for (std::size_t i = 0; i < visible; ++i) byKey[keys[i]] = i;
        });
        for (std::size_t i = 0; i < visible; ++i)
            if (otherwise[i]) noteShown(i);
    }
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
