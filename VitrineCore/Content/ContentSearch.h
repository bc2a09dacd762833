// The one search over a typed query: files whose name matches, whose picture
// shows the words, whose picture looks like the query, and files that match
// only through a folder of their path, in four lists joined in that order.
#pragma once

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

#include "VitrineCore/Content/ContentIndex.h"
#include "VitrineCore/Model.h"
#include "VitrineCore/SearchIndex.h"

namespace vitrine {

// How far the look results reach; the connector cuts its look results by
// the same value.
struct LookCut {
    float minScore = 0.17f; // lowest look score ever kept
    float spread = 0.035f;  // kept only this far below the best
    int limit = 400;        // most look candidates asked for

    // The lowest score kept when the best is `best`.
    float keepFrom(float best) const { return std::max(best - spread, minScore); }
    bool operator==(const LookCut&) const = default;
};

struct ContentSearch {
    struct Result {
        std::vector<Item> byName;
        std::vector<Item> byText;
        std::vector<Item> byLook;
        std::vector<Item> byFolder;
        double ms = 0;     // the whole search
        double nameMs = 0; // the name matching alone
        bool operator==(const Result&) const = default;

        std::vector<Item> ordered() const;
    };

    // The same lists as slots of the name index.
    struct Slots {
        std::vector<std::uint32_t> byName;
        std::vector<std::uint32_t> byText;
        std::vector<std::uint32_t> byLook;
        std::vector<std::uint32_t> byFolder;
        double ms = 0;
        double nameMs = 0;
        bool operator==(const Slots&) const = default;
    };

    // `text` is a copy of the content index's word table (may be empty);
    // `kinds` empty or all seven means any kind; `extra` is called from
    // several threads at once. Runs on the calling thread.
    static Result run(const SearchIndex& index, const ContentIndex* content, const ContentIndex::Words& text,
                      std::string_view query, const std::set<Kind>& kinds,
                      const std::function<bool(const Item&)>& extra = {}, const LookCut& cut = {});
    // The same search with `extra` asked by slot.
    static Slots runSlots(const SearchIndex& index, const ContentIndex* content, const ContentIndex::Words& text,
                          std::string_view query, const std::set<Kind>& kinds,
                          const SearchIndex::SlotTest& extra = {}, const LookCut& cut = {});

    // The look results kept: those within `spread` of the best and not below
    // `minScore`, in the given (best first) order.
    static std::size_t keptLooks(const std::vector<ContentIndex::Scored>& scored, const LookCut& cut = {});
};

} // namespace vitrine
