// The connector's in-memory copy of the library: every file a tool may
// return, with its thumbnail colours, user data and collections, kept to
// what the connector's privacy filter allows.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/Settings.h"
#include "VitrineCore/Connector.h"
#include "VitrineCore/Library/LibraryReader.h"
#include "VitrineCore/Model.h"
#include "vitrine-mcp/FlatTable.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vitrine::mcp {

// One file a tool may return.
struct Rec {
    Item item;
    // The full path folded as the desktop program's name search folds it
    // (case and diacritics, no locale), so both match names alike.
    std::string folded;
    std::uint32_t nameAt = 0;      // where the file name starts in `folded`
    const RootRow* root = nullptr; // its source, held by the snapshot
    bool operator==(const Rec&) const = default;

    // The part of `folded` after its last "/".
    std::string_view nameFolded() const { return std::string_view(folded).substr(nameAt); }
    const std::string& rootLabel() const;
    const std::string& rootKind() const;

    static Rec of(Item item, const RootRow* root);
};

// Full path to the index of its file in a list of files; the later of two
// files with one path wins.
class PathIndex {
public:
    explicit PathIndex(const std::vector<Rec>& recs) : recs_(recs) {}
    PathIndex(const PathIndex&) = delete;
    PathIndex& operator=(const PathIndex&) = delete;

    static std::uint64_t hash(std::string_view path) { return std::hash<std::string_view>{}(path); }

    void clear() { table_.clear(); }
    void reserve(std::size_t n) { table_.reserve(n); }
    std::size_t size() const { return table_.size(); }
    void prefetch(std::uint64_t pathHash) const { table_.prefetch(pathHash); }
    // Indexes recs[index]; `pathHash` is hash() of its path.
    void set(std::size_t index, std::uint64_t pathHash);
    // Indexes recs[0 ..< hashes.size()] in order, on several threads.
    void setAll(const std::vector<std::uint64_t>& hashes);
    std::optional<std::size_t> find(std::string_view path) const;
    bool contains(std::string_view path) const { return find(path).has_value(); }
    std::size_t at(std::string_view path) const;

private:
    const std::vector<Rec>& recs_;
    ShardedTable<std::size_t> table_;
};

// Readers use the fields directly and never change them. A default-made
// snapshot has no library behind it and is filled by hand (tests, tools).
class Snapshot {
public:
    using Time = std::chrono::system_clock::time_point;
    // Loads wait this long after the last one before they see new data.
    static constexpr std::chrono::seconds reloadInterval{30};

    // A file as loaded, with the row id of its source in `roots`.
    using Row = LibraryReader::File;

    Snapshot() = default;
    // `libraryFile` is library.sqlite, opened read-only and never created;
    // `defaults` the application's settings, opened read-only.
    Snapshot(std::string libraryFile, std::string thumbDir, platform::Settings& defaults,
             const platform::Clock& clock = platform::systemClock());
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // Reloads when the library changed (at most every 30 seconds) and
    // re-applies the privacy settings when they changed. Throws the load's
    // error and leaves the snapshot as it was.
    void refreshIfNeeded();
    // The later modification time of the library file and its WAL.
    Time stamp() const;
    // Reads the whole library as one state of the file (on several readers
    // side by side); throws Failure when
    // there is no library yet, the access layer's error when it cannot be read.
    // Once read, the visible files are empty until apply() derives them.
    void load();
    // Derives the visible files, their indexes, the hidden count and the
    // visible collections from the loaded rows.
    void apply(const ConnectorSettings& settings);
    // Appends a visible file and indexes it (apply's step; tests fill a
    // snapshot by hand with it).
    void add(Rec rec);
    // The same, with a source of that label and kind.
    void add(Item item, const std::string& rootLabel = {}, const std::string& rootKind = "local");
    // The visible file a client names by `path`: the file of exactly that
    // path, or else the one file whose path reaches clients as `path` (not
    // valid UTF-8, or escaped in a text line). None when no file, or more
    // than one, shows so.
    std::optional<std::size_t> find(std::string_view path) const;

    std::vector<Rec> recs;         // newest first
    PathIndex byPath{recs};        // path -> index into recs
    KeyMap<std::size_t> byKey;     // item key -> index into recs
    bool contentOn = true;         // "contentSearch"
    KeyMap<std::uint16_t> colors;  // item key -> colour mask, non-zero only
    KeySet thumbOK;                // keys whose thumbnail file is present
    // The shown forms of each visible path that clients see otherwise: not
    // valid UTF-8 (its invalid bytes replaced as every answer replaces them),
    // or escaped in text lines -> index into recs, or `several` where more
    // than one path shows so.
    std::unordered_map<std::string, std::size_t> shown;
    static constexpr std::size_t several = static_cast<std::size_t>(-1);
    std::unordered_map<std::string, Meta> meta;             // path -> user data
    // Collection name -> paths of its files in recs; empty ones are absent.
    std::map<std::string, std::vector<std::string>> collections;
    std::size_t hidden = 0; // files the privacy filter keeps out
    Time loadedAt = Time::min();
    Time dbStamp = Time::min();
    std::vector<Row> rows; // every file as loaded whose source is in roots, newest first
    std::unordered_map<std::int64_t, RootRow> roots; // source row id -> its label and kind
    KeyMap<std::uint8_t> flags;                      // item key -> privacy bits, non-zero only
    std::map<std::string, std::vector<std::string>> allCollections;
    std::optional<ConnectorSettings> settings;
    std::string dbURL;
    std::string thumbDir;

private:
    // What apply needs of a row that no setting changes, made as it loads.
    struct RowFacts {
        std::int64_t key = 0;        // its item key
        std::uint64_t pathHash = 0;  // PathIndex::hash of its path
        std::string folded;          // as Rec::folded; the first apply takes it
        std::uint32_t nameAt = 0;    // as Rec::nameAt
        bool shownOtherwise = false; // its path reaches clients as other text
    };
    static RowFacts factsOf(const Item& item);

    // Enters recs[i], whose path is not valid UTF-8, in `shown`.
    void noteShown(std::size_t i);

    std::vector<RowFacts> facts_; // by position in rows
    bool factsFolded_ = false;    // facts_ still hold their folded paths

    platform::Settings* defaults_ = nullptr;
    const platform::Clock* clock_ = nullptr;
};

} // namespace vitrine::mcp
