// The library's tables as every program reads them: the statements, the
// stored forms (tags, kind numbers, the online-only flag) and the thumbnail
// statuses, in one place. It only reads; the desktop program and the
// connector both go through it.
#pragma once

#include "Platform/Sql.h"
#include "VitrineCore/Model.h"

#include <cstdint>
#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vitrine {

using MetaMap = std::unordered_map<std::string, Meta>;

// One row of `thumb`.
struct ThumbRow {
    static constexpr std::uint8_t ok = 1;      // picture present
    static constexpr std::uint8_t none = 2;    // render failed
    static constexpr std::uint8_t evicted = 3; // picture evicted or lost

    std::int32_t bytes = 0;  // file length rounded up to 4096; 0 when no file is kept
    std::int32_t used = 0;   // last use, Unix seconds (low 32 bits)
    std::uint8_t status = 0; // ok, none or evicted
    std::uint16_t colors = 0;
    std::uint8_t flags = 0;
    std::uint16_t aspect = 0;
    bool operator==(const ThumbRow&) const = default;
};

// One row of `root` as read back; `kind` is the stored text, not parsed.
struct RootRow {
    std::string path;
    std::string label;
    std::string kind;
    std::optional<std::int64_t> lastScan;
    bool operator==(const RootRow&) const = default;
};

// How values are stored, for the writers as much as for the reads.
namespace stored {
// Tags are one text joined by line feeds; no tags is the empty text.
std::string joinTags(const std::vector<std::string>& tags);
std::vector<std::string> splitTags(std::string_view text);
// The kind whose number is the low 8 bits of the stored one; image when none is.
Kind kind(std::int64_t raw);
// The file system's dataless flag in a file's stored flags.
bool cloud(std::int64_t flags);
} // namespace stored

class LibraryReader {
public:
    // A file row with the row id of its source.
    struct File {
        Item item;
        std::int64_t rootID = 0;
    };

    // Reads through `c`; the caller holds it inside one read transaction
    // when the reads must see one state of the file.
    explicit LibraryReader(platform::sql::Connection& c) : c_(c) {}

    // Runs body(LibraryReader&) in one read transaction of a read-only
    // connection on the file at `path`, which is never created or changed.
    // Throws platform::sql::Error.
    template <typename Body> static auto readFile(const std::string& path, Body&& body) {
        platform::sql::Pool pool(path, platform::sql::Pool::Options{.readers = 1, .readOnly = true, .setUp = {}});
        return pool.read([&](platform::sql::Connection& c) {
            LibraryReader reader(c);
            return body(reader);
        });
    }

    // The same with up to `count` readers side by side, each for one thread,
    // all of one state of the file: body(std::span<const LibraryReader>).
    template <typename Body> static auto readFileTogether(const std::string& path, std::size_t count, Body&& body) {
        const int readers = static_cast<int>(std::max<std::size_t>(count, 1));
        platform::sql::Pool pool(path, platform::sql::Pool::Options{.readers = readers, .readOnly = true, .setUp = {}});
        return pool.readTogether(count, [&](std::span<platform::sql::Connection* const> connections) {
            std::vector<LibraryReader> each;
            each.reserve(connections.size());
            for (platform::sql::Connection* c : connections) each.emplace_back(*c);
            return body(std::span<const LibraryReader>(each));
        });
    }

    // The order files are listed in: newest first; equal times in row order.
    static bool newerFirst(const Item& a, const Item& b) {
        return a.mtime != b.mtime ? a.mtime > b.mtime : a.id < b.id;
    }

    // Every file, newest first; equal times in row order.
    std::vector<Item> items() const;
    // The lowest and highest row id of the files; none without files.
    std::optional<std::pair<std::int64_t, std::int64_t>> fileIDs() const;
    // The lowest and highest key of the thumbnail rows; none without rows.
    std::optional<std::pair<std::int64_t, std::int64_t>> thumbKeySpan() const;
    // Calls body(File&&), each file with its source's row id, for each file
    // whose row id is in [first, last], in row order: a share of the files
    // for one of several readers.
    void eachFile(std::int64_t first, std::int64_t last, const std::function<void(File&&)>& body) const;
    // The thumbnail keys of the files whose path `wanted` takes, in row order.
    std::vector<std::int64_t> thumbKeys(const std::function<bool(std::string_view path)>& wanted) const;
    // The sources in row-id order, each with its row id.
    std::vector<std::pair<std::int64_t, RootRow>> roots() const;
    // Calls body(key, row) for every thumbnail row.
    void eachThumb(const std::function<void(std::int64_t key, const ThumbRow& row)>& body) const;
    // The same for the rows whose key is in [first, last], by key.
    void eachThumb(std::int64_t first, std::int64_t last,
                   const std::function<void(std::int64_t key, const ThumbRow& row)>& body) const;
    MetaMap meta() const;
    // By name (ASCII letters without case), equal names by row id; each
    // collection's paths in the order they were added.
    std::vector<FileCollection> collections() const;

private:
    platform::sql::Connection& c_;
};

} // namespace vitrine
