// The connector's in-memory copy of the library: every file a tool may
// return, with its thumbnail colours, user data and collections, kept to
// what the connector's privacy filter allows.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/Settings.h"
#include "VitrineCore/Connector.h"
#include "VitrineCore/Model.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vitrine::mcp {

// One file a tool may return.
struct Rec {
    Item item;
    // The full path folded as the desktop program's name search folds it
    // (case and diacritics, no locale), so both match names alike.
    std::string folded;
    std::string nameFolded; // the part of `folded` after its last "/"
    std::string rootLabel;
    std::string rootKind;
    bool operator==(const Rec&) const = default;

    static Rec of(Item item, std::string rootLabel, std::string rootKind);
};

// Readers use the fields directly and never change them. A default-made
// snapshot has no library behind it and is filled by hand (tests, tools).
class Snapshot {
public:
    using Time = std::chrono::system_clock::time_point;
    // Loads wait this long after the last one before they see new data.
    static constexpr std::chrono::seconds reloadInterval{30};

    struct Row {
        Item item;
        std::string rootLabel;
        std::string rootKind;
    };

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
    // Reads the whole library in one read transaction; throws Failure when
    // there is no library yet, the access layer's error when it cannot be read.
    void load();
    // Derives the visible files, their indexes, the hidden count and the
    // visible collections from the loaded rows.
    void apply(const ConnectorSettings& settings);
    // Appends a visible file and indexes it (apply's step; tests fill a
    // snapshot by hand with it).
    void add(Rec rec);
    void add(Item item, std::string rootLabel = {}, std::string rootKind = "local") {
        add(Rec::of(std::move(item), std::move(rootLabel), std::move(rootKind)));
    }

    std::vector<Rec> recs;                                  // newest first
    std::unordered_map<std::string, std::size_t> byPath;    // path -> index into recs
    std::unordered_map<std::int64_t, std::size_t> byKey;    // item key -> index into recs
    bool contentOn = true;                                  // "contentSearch"
    std::unordered_map<std::int64_t, std::uint16_t> colors; // item key -> colour mask, non-zero only
    std::unordered_set<std::int64_t> thumbOK;               // keys whose thumbnail file is present
    std::unordered_map<std::string, Meta> meta;             // path -> user data
    // Collection name -> paths of its files in recs; empty ones are absent.
    std::map<std::string, std::vector<std::string>> collections;
    std::size_t hidden = 0; // files the privacy filter keeps out
    Time loadedAt = Time::min();
    Time dbStamp = Time::min();
    std::vector<Row> rows; // every file as loaded, newest first
    std::unordered_map<std::int64_t, std::uint8_t> flags; // item key -> privacy bits, non-zero only
    std::map<std::string, std::vector<std::string>> allCollections;
    std::optional<ConnectorSettings> settings;
    std::string dbURL;
    std::string thumbDir;

private:
    platform::Settings* defaults_ = nullptr;
    const platform::Clock* clock_ = nullptr;
};

} // namespace vitrine::mcp
