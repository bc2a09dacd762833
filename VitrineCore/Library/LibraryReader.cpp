/*
 * Turns rows of the library's SQLite tables into the program's own values, and holds the text and
 * number forms in which tags, kinds and flags are stored. Each read runs one or more statements on
 * the borrowed connection and builds its result row by row, either collected and returned or
 * handed to a callback. Columns are taken by position, so a SELECT list and the code that unpacks
 * its rows must change together. Reads made of several statements agree with each other only when
 * the caller holds one read transaction around them.
 */
#include "VitrineCore/Library/LibraryReader.h"

#include "Platform/Parallel.h"

#include <algorithm>

namespace vitrine {

using platform::sql::Row;

namespace stored {

// Nothing is escaped, so a tag must not contain a line feed: "a\nb" as one tag reads back as two.
// A list holding just one empty tag is stored like an empty list.
std::string joinTags(const std::vector<std::string>& tags) {
    std::string text;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i) text += '\n';
        text += tags[i];
    }
    return text;
}

std::vector<std::string> splitTags(std::string_view text) {
    std::vector<std::string> tags;
    // Without this early return the loop below would yield one empty tag for an item that has
    // none. Empty pieces elsewhere are kept: "a\n" gives "a" and "".
    if (text.empty()) return tags;
    std::size_t start = 0;
    while (true) {
        const auto nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            tags.emplace_back(text.substr(start));
            return tags;
        }
        tags.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

// Higher bits are dropped before the lookup, so a stored 258 (0x102) is looked up as 2.
Kind kind(std::int64_t raw) { return kinds::fromRaw(static_cast<int>(raw & 0xff)).value_or(Kind::image); }

bool cloud(std::int64_t flags) { return (static_cast<std::uint64_t>(flags) & SF_DATALESS) != 0; }

} // namespace stored

namespace {

// Columns id, path, size, mtime, kind, flags from the first.
Item fileItem(const Row& r) {
    Item item;
    item.id = r.int64(0);
    item.path.assign(r.text(1));
    item.size = r.int64(2);
    item.mtime = r.int64(3);
    item.kind = stored::kind(r.int64(4));
    item.cloud = stored::cloud(r.int64(5));
    return item;
}

// Read in row order and sorted here, side by side: walking the mtime index
// jumps through the table for every row and is several times slower. Equal
// times keep row-id order, as the index gives them.
template <typename T, typename ItemOf>
std::vector<T> readFiles(platform::sql::Connection& c, std::string_view sql, ItemOf itemOf,
                         const std::function<T(const Row&)>& make) {
    std::vector<T> rows;
    // The count only sizes the reservation; the rows themselves decide how many entries are
    // returned.
    const auto count = c.scalar<std::int64_t>("SELECT count(*) FROM file").value_or(0);
    if (count > 0) rows.reserve(static_cast<std::size_t>(count));
    c.each(sql, [&](const Row& r) { rows.push_back(make(r)); });
    // Ties are settled by row id, so no two files compare equal and the result does not depend on
    // the sort being stable.
    platform::parallelSort(rows.begin(), rows.end(),
                           [&](const T& a, const T& b) { return LibraryReader::newerFirst(itemOf(a), itemOf(b)); });
    return rows;
}

} // namespace

std::vector<Item> LibraryReader::items() const {
    return readFiles<Item>(
        c_, "SELECT id, path, size, mtime, kind, flags FROM file", [](const Item& i) -> const Item& { return i; },
        fileItem);
}

namespace {

// The lowest and highest of a rowid column, each in a lookup of its own:
// SQLite reads one end of the table only for a lone min() or max().
std::optional<std::pair<std::int64_t, std::int64_t>> rowidSpan(platform::sql::Connection& c, std::string_view low,
                                                               std::string_view high) {
    const auto first = c.scalar<std::int64_t>(low);
    const auto last = c.scalar<std::int64_t>(high);
    // min() and max() over an empty table are NULL, which ends here as no span instead of a false
    // 0 to 0.
    if (!first || !last) return std::nullopt;
    return std::pair(*first, *last);
}

// Starts at column 1 because column 0 is the key, which callers read themselves. The casts keep
// the low bits only: a `used` of 3000000000 becomes -1294967296.
ThumbRow thumbRow(const Row& r) {
    return ThumbRow{static_cast<std::int32_t>(r.int64(1)), static_cast<std::int32_t>(r.int64(2)),
                    static_cast<std::uint8_t>(r.int64(3)), static_cast<std::uint16_t>(r.int64(4)),
                    static_cast<std::uint8_t>(r.int64(5)), static_cast<std::uint16_t>(r.int64(6))};
}

} // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> LibraryReader::fileIDs() const {
    return rowidSpan(c_, "SELECT min(id) FROM file", "SELECT max(id) FROM file");
}

std::optional<std::pair<std::int64_t, std::int64_t>> LibraryReader::thumbKeySpan() const {
    return rowidSpan(c_, "SELECT min(key) FROM thumb", "SELECT max(key) FROM thumb");
}

// Both ends are included, so neighbouring shares must not touch: 1 to 100, then 101 to 200. A
// `first` above `last` matches no row.
void LibraryReader::eachFile(std::int64_t first, std::int64_t last, const std::function<void(File&&)>& body) const {
    c_.each(
        "SELECT id, path, size, mtime, kind, flags, root_id FROM file WHERE id BETWEEN ? AND ?",
        [&](const Row& r) {
            body(File{fileItem(r), r.int64(6)});
        },
        first, last);
}

std::vector<std::int64_t> LibraryReader::thumbKeys(const std::function<bool(std::string_view path)>& wanted) const {
    std::vector<std::int64_t> keys;
    c_.each("SELECT path, mtime, size FROM file", [&](const Row& r) {
        const std::string_view path = r.text(0);
        // The key is derived from path, mtime and size, so a file whose time or size changes
        // normally gets another key. The filter runs first, sparing refused paths that work.
        if (wanted(path)) keys.push_back(Item::key(path, r.int64(1), r.int64(2)));
    });
    return keys;
}

std::vector<std::pair<std::int64_t, RootRow>> LibraryReader::roots() const {
    std::vector<std::pair<std::int64_t, RootRow>> rows;
    c_.each("SELECT id, path, label, kind, last_scan FROM root ORDER BY id", [&](const Row& r) {
        // A NULL last_scan stays an empty optional, distinct from a stored 0.
        rows.emplace_back(r.int64(0), RootRow{r.string(1), r.string(2), r.string(3), r.optionalInt64(4)});
    });
    return rows;
}

void LibraryReader::eachThumb(const std::function<void(std::int64_t, const ThumbRow&)>& body) const {
    c_.each("SELECT key, bytes, used, status, colors, flags, aspect FROM thumb",
            [&](const Row& r) { body(r.int64(0), thumbRow(r)); });
}

void LibraryReader::eachThumb(std::int64_t first, std::int64_t last,
                              const std::function<void(std::int64_t, const ThumbRow&)>& body) const {
    c_.each(
        "SELECT key, bytes, used, status, colors, flags, aspect FROM thumb WHERE key BETWEEN ? AND ?",
        [&](const Row& r) { body(r.int64(0), thumbRow(r)); }, first, last);
}

MetaMap LibraryReader::meta() const {
    MetaMap meta;
    c_.each("SELECT path, rating, tags, note FROM meta", [&](const Row& r) {
        meta[r.string(0)] = Meta{static_cast<long>(r.int64(1)), stored::splitTags(r.text(2)), r.string(3)};
    });
    return meta;
}

std::vector<FileCollection> LibraryReader::collections() const {
    // Members are grouped by collection id first, so two statements serve however many collections
    // there are.
    std::unordered_map<std::int64_t, std::vector<std::string>> members;
    c_.each("SELECT collection_id, path FROM collection_item ORDER BY added",
            [&](const Row& r) { members[r.int64(0)].push_back(r.string(1)); });
    std::vector<FileCollection> collections;
    c_.each("SELECT id, name FROM collection ORDER BY name COLLATE NOCASE, id", [&](const Row& r) {
        FileCollection fc{r.int64(0), r.string(1), {}};
        // A collection without members keeps its empty path list. Moving the paths out is fine
        // because each id comes up once in this loop.
        if (auto it = members.find(fc.id); it != members.end()) fc.paths = std::move(it->second);
        collections.push_back(std::move(fc));
    });
    return collections;
}

} // namespace vitrine
