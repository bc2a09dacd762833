// The one search over a typed query: files whose name matches, whose picture
// shows the words, whose picture looks like the query, and files that match
// only through a folder of their path, in four lists joined in that order.
#pragma once

#include <atomic>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

#include "VitrineCore/Content/ContentIndex.h"
#include "VitrineCore/Model.h"
#include "VitrineCore/SearchIndex.h"

namespace vitrine {

struct ContentSearch {
    // Read afresh by every search; the connector cuts its look results by them too.
    static inline std::atomic<float> minScore{0.17f}; // lowest look score ever kept
    static inline std::atomic<float> spread{0.035f};  // kept only this far below the best
    static inline std::atomic<int> limit{400};        // most look candidates asked for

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

    // `text` is a copy of the content index's word table (may be empty);
    // `kinds` empty or all seven means any kind; `extra` is called from
    // several threads at once. Runs on the calling thread.
    static Result run(const SearchIndex& index, const ContentIndex* content, const ContentIndex::Words& text,
                      std::string_view query, const std::set<Kind>& kinds,
                      const std::function<bool(const Item&)>& extra = {});

    // The look results kept: those within `spread` of the best and not below
    // `minScore`, in the given (best first) order.
    static std::size_t keptLooks(const std::vector<ContentIndex::Scored>& scored);
};

} // namespace vitrine
