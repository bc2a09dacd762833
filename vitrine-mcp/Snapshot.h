// The connector's in-memory copy of the library: every file a tool may
// return, with its thumbnail colours, user data and collections.
#pragma once

#include "VitrineCore/Model.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vitrine::mcp {

// One file a tool may return.
struct Rec {
    Item item;
    std::string lower;     // the full path lower-cased
    std::string nameLower; // the part of `lower` after its last "/"
    std::string rootLabel;
    std::string rootKind;
    bool operator==(const Rec&) const = default;
};

// Readers use the fields directly and never change them.
class Snapshot {
public:
    std::vector<Rec> recs;                                 // newest first
    std::unordered_map<std::string, std::size_t> byPath;   // path -> index into recs
    std::unordered_map<std::int64_t, std::size_t> byKey;   // item key -> index into recs
    bool contentOn = true;                                 // "contentSearch"
    std::unordered_map<std::int64_t, std::uint16_t> colors; // item key -> colour mask, non-zero only
    std::unordered_set<std::int64_t> thumbOK;              // keys whose thumbnail file is present
    std::unordered_map<std::string, Meta> meta;            // path -> user data
    // Collection name -> paths of its files in recs; empty ones are absent.
    std::map<std::string, std::vector<std::string>> collections;
    std::size_t hidden = 0; // files the privacy filter keeps out
};

} // namespace vitrine::mcp
