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
#include <atomic>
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

// [first, last] cut into at most `count` ranges of about equal width.
std::vector<std::pair<std::int64_t, std::int64_t>> ranges(std::optional<std::pair<std::int64_t, std::int64_t>> span,
                                                          std::size_t count) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    if (!span) return out;
    const auto first = static_cast<std::uint64_t>(span->first);
    const std::uint64_t width = static_cast<std::uint64_t>(span->second) - first; // one less than the range's
    if (width > UINT64_MAX / 2) count = 1; // a whole int64 span: no room for sums
    const std::uint64_t step = width / std::max<std::uint64_t>(count, 1) + 1;
    for (std::uint64_t from = 0;; from += step) {
        const std::uint64_t to = std::min(width, from + step - 1);
        out.emplace_back(static_cast<std::int64_t>(first + from), static_cast<std::int64_t>(first + to));
        if (to == width) return out;
    }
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
    std::vector<RowFacts> freshFacts;
    std::unordered_map<std::int64_t, RootRow> freshRoots;
    KeyMap<std::uint8_t> freshFlags;
    KeyMap<std::uint16_t> freshColors;
    KeySet freshThumbs;
    std::unordered_map<std::string, Meta> freshMeta;
    std::map<std::string, std::vector<std::string>> freshCollections;

    // Each thread its own reader, all of one state of the file: the user data
    // and collections, then shares of the thumbnail rows by key and of the
    // files by row id.
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
    struct FileShare {
        std::vector<Row> rows; // in row order
        std::vector<RowFacts> facts;
        std::vector<std::uint32_t> order; // positions in rows, newest first
    };
    std::vector<std::vector<std::pair<std::int64_t, ThumbRow>>> thumbShares;
    std::vector<FileShare> fileShares;
    LibraryReader::readFileTogether(dbURL, threads, [&](std::span<const LibraryReader> readers) {
        for (auto& [id, root] : readers[0].roots()) freshRoots.emplace(id, std::move(root));
        // More shares than threads, so that a thread that falls behind on a
        // busy machine holds up little.
        const auto thumbRanges = ranges(readers[0].thumbKeySpan(), threads * 2);
        const auto fileRanges = ranges(readers[0].fileIDs(), threads * 4);
        thumbShares.resize(thumbRanges.size());
        fileShares.resize(fileRanges.size());
        const std::size_t tasks = 1 + thumbRanges.size() + fileRanges.size();
        const auto task = [&](std::size_t t, const LibraryReader& reader) {
            if (t == 0) {
                freshMeta = reader.meta();
                // Collections are keyed by name: two of one name are one entry.
                for (auto& collection : reader.collections()) {
                    auto& paths = freshCollections[collection.name];
                    paths.insert(paths.end(), std::make_move_iterator(collection.paths.begin()),
                                 std::make_move_iterator(collection.paths.end()));
                }
            } else if (t <= thumbRanges.size()) {
                auto& share = thumbShares[t - 1];
                const auto [first, last] = thumbRanges[t - 1];
                reader.eachThumb(first, last,
                                 [&](std::int64_t key, const ThumbRow& row) { share.emplace_back(key, row); });
            } else {
                FileShare& share = fileShares[t - 1 - thumbRanges.size()];
                const auto [first, last] = fileRanges[t - 1 - thumbRanges.size()];
                // Row ids are mostly dense: the range's width is about its count.
                const auto expected = static_cast<std::size_t>(std::min<std::uint64_t>(
                    static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) + 1, 1 << 16));
                share.rows.reserve(expected);
                share.facts.reserve(expected);
                reader.eachFile(first, last, [&](Row&& row) {
                    // A file without its source row has no label to show: left out, as a join leaves it.
                    if (!freshRoots.contains(row.rootID)) return;
                    share.facts.push_back(factsOf(row.item));
                    share.rows.push_back(std::move(row));
                });
                // Each share in order here; the shares are merged after.
                share.order.resize(share.rows.size());
                for (std::uint32_t i = 0; i < share.order.size(); ++i) share.order[i] = i;
                std::sort(share.order.begin(), share.order.end(), [&](std::uint32_t a, std::uint32_t b) {
                    return LibraryReader::newerFirst(share.rows[a].item, share.rows[b].item);
                });
            }
        };
        std::atomic<std::size_t> next = 0;
        std::vector<std::exception_ptr> failed(readers.size());
        const auto work = [&](std::size_t r) {
            try {
                for (std::size_t t; (t = next++) < tasks;) task(t, readers[r]);
            } catch (...) {
                failed[r] = std::current_exception();
                next = tasks; // the others stop at their next task
            }
        };
        {
            std::vector<std::jthread> others;
            for (std::size_t r = 1; r < readers.size(); ++r) others.emplace_back(work, r);
            work(0);
        }
        for (const auto& failure : failed)
            if (failure) std::rethrow_exception(failure);
    });

    {
        // The thumbnail tables fill beside the ordering of the files.
        std::size_t thumbs = 0;
        for (const auto& share : thumbShares) thumbs += share.size();
        const auto fill = [&](auto&& body) {
            return std::jthread([&, body] {
                for (const auto& share : thumbShares)
                    for (const auto& [key, row] : share) body(key, row);
            });
        };
        freshThumbs.reserve(thumbs);
        freshColors.reserve(thumbs);
        freshFlags.reserve(thumbs);
        const std::jthread ok = fill([&](std::int64_t key, const ThumbRow& row) {
            if (row.status == ThumbRow::ok) freshThumbs.insert(key);
        });
        const std::jthread coloured = fill([&](std::int64_t key, const ThumbRow& row) {
            if (row.colors) freshColors[key] = row.colors;
        });
        const std::jthread flagged = fill([&](std::int64_t key, const ThumbRow& row) {
            if (row.flags) freshFlags[key] = row.flags;
        });

        // The sorted shares merged into one list, newest first.
        std::size_t total = 0;
        for (const FileShare& share : fileShares) total += share.rows.size();
        freshRows.reserve(total);
        freshFacts.reserve(total);
        struct Head {
            std::int64_t mtime, id;
            std::size_t share, at;
        };
        // A heap whose top is the newest head of a share.
        const auto later = [](const Head& a, const Head& b) {
            return a.mtime != b.mtime ? a.mtime < b.mtime : a.id > b.id;
        };
        std::vector<Head> heads;
        const auto push = [&](std::size_t k, std::size_t at) {
            if (at == fileShares[k].order.size()) return;
            const Item& item = fileShares[k].rows[fileShares[k].order[at]].item;
            heads.push_back({item.mtime, item.id, k, at});
            std::push_heap(heads.begin(), heads.end(), later);
        };
        for (std::size_t k = 0; k < fileShares.size(); ++k) push(k, 0);
        while (!heads.empty()) {
            std::pop_heap(heads.begin(), heads.end(), later);
            const Head head = heads.back();
            heads.pop_back();
            FileShare& share = fileShares[head.share];
            freshRows.push_back(std::move(share.rows[share.order[head.at]]));
            freshFacts.push_back(std::move(share.facts[share.order[head.at]]));
            push(head.share, head.at + 1);
        }
    }

    // The visible files point into the rows' sources: apply derives them anew.
    recs.clear();
    byPath.clear();
    byKey.clear();
    shown.clear();
    rows = std::move(freshRows);
    facts_ = std::move(freshFacts);
    factsFolded_ = true;
    roots = std::move(freshRoots);
    flags = std::move(freshFlags);
    colors = std::move(freshColors);
    thumbOK = std::move(freshThumbs);
    meta = std::move(freshMeta);
    allCollections = std::move(freshCollections);
    loadedAt = clock_->wallNow();
}

namespace {

// The folded path of a Rec and where its name starts in it.
std::pair<std::string, std::uint32_t> foldedPath(std::string_view path) {
    // A name that is not valid UTF-8 matches as clients see it.
    std::string folded = platform::isValidUtf8(path) ? SearchIndex::fold(path) : SearchIndex::fold(shownText(path));
    const auto nameAt = static_cast<std::uint32_t>(folded.size() - fileName(folded).size());
    return {std::move(folded), nameAt};
}

} // namespace

Rec Rec::of(Item item, const RootRow* root) {
    auto [folded, nameAt] = foldedPath(item.path);
    return Rec{std::move(item), std::move(folded), nameAt, root};
}

const std::string& Rec::rootLabel() const { return root ? root->label : noText; }
const std::string& Rec::rootKind() const { return root ? root->kind : noText; }

void PathIndex::set(std::size_t index, std::uint64_t pathHash) {
    const std::string& path = recs_[index].item.path;
    table_.insert(pathHash, [&](std::size_t at) { return recs_[at].item.path == path; }, [&] { return index; }) = index;
}

void PathIndex::setAll(const std::vector<std::uint64_t>& hashes) {
    table_.fill(
        hashes.size(), [&](std::size_t i) { return hashes[i]; },
        [&](FlatTable<std::size_t>& part, std::size_t index) {
            const std::string& path = recs_[index].item.path;
            part.insert(
                hashes[index], [&](std::size_t at) { return recs_[at].item.path == path; }, [&] { return index; }) =
                index;
        });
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

Snapshot::RowFacts Snapshot::factsOf(const Item& item) {
    auto [folded, nameAt] = foldedPath(item.path);
    return RowFacts{item.thumbKey(), PathIndex::hash(item.path), std::move(folded), nameAt, shownOtherwise(item.path)};
}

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
    // Each row's flag bits are looked up once here; the filter takes them as given.
    const ConnectorFilter filter(with);
    const bool known = facts_.size() == rows.size(); // else the rows were not loaded here
    const auto flagsOf = [&](std::int64_t key) -> std::uint8_t {
        const std::uint8_t* bits = flags.find(key);
        return bits ? *bits : 0;
    };
    // Two passes over chunks side by side: which files pass, then each
    // chunk makes its files in place; indexed in order after.
    const std::size_t n = rows.size();
    const std::size_t chunks = n >= 20'000 ? 8 : 1;
    std::vector<char> passes(n, 0);
    std::vector<std::size_t> firsts(chunks + 1, 0);
    platform::parallelChunks(n, chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
        std::size_t count = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const Row& row = rows[i];
            if (!roots.contains(row.rootID)) continue;
            const std::int64_t key = known ? facts_[i].key : row.item.thumbKey();
            if (filter.allows(row.item, flagsOf(key))) {
                passes[i] = 1;
                ++count;
            }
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
            const RootRow* root = &roots.find(row.rootID)->second;
            if (known) {
                RowFacts& facts = facts_[i];
                keys[at] = facts.key;
                hashes[at] = facts.pathHash;
                otherwise[at] = facts.shownOtherwise;
                // The first apply after a load takes the folded path; later ones fold anew.
                recs[at] =
                    factsFolded_ ? Rec{row.item, std::move(facts.folded), facts.nameAt, root} : Rec::of(row.item, root);
            } else {
                recs[at] = Rec::of(row.item, root);
                keys[at] = row.item.thumbKey();
                hashes[at] = PathIndex::hash(row.item.path);
                otherwise[at] = shownOtherwise(row.item.path);
            }
            ++at;
        }
    });
    byPath.reserve(visible);
    byKey.reserve(visible);
    shown.clear();
    {
        // Three tables apart from each other, filled side by side, the two
        // large ones in parts of their own.
        std::jthread paths([&] { byPath.setAll(hashes); });
        std::jthread keyed([&] {
            byKey.assignEach(
                visible, [&](std::size_t i) { return keys[i]; }, [](std::size_t i) { return i; });
        });
        for (std::size_t i = 0; i < visible; ++i)
            if (otherwise[i]) noteShown(i);
    }
    factsFolded_ = false;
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
