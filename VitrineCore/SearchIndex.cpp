/*
 * Builds a folded copy of item paths and answers word queries over it by raw byte search. The
 * constructor does all the folding and sorting; the const methods afterwards only read that state,
 * so they take no locks. A query is split and folded by `queryWords`, narrowed to slots by
 * `filterSlots`, and turned into items by `filter`. A slot is an item's position in the list, and
 * the folded paths, name offsets and key table all refer to items by it.
 */
#include "VitrineCore/SearchIndex.h"

#include "Platform/Parallel.h"
#include "Platform/Text.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace vitrine {

namespace {
// Used for both building and querying, so that a query's chunk normally covers just the paths of
// one arena.
constexpr std::size_t kChunks = 8;
}

SearchIndex::SearchIndex(std::vector<Item> items)
    : SearchIndex(std::make_shared<const std::vector<Item>>(std::move(items))) {}

// A null list becomes an empty one. `items_` refers into `list_`, so `list_` has to be declared,
// and thus initialised, before it. The arenas get their final count here: views point into these
// strings, and growing the vector later could move them.
SearchIndex::SearchIndex(std::shared_ptr<const std::vector<Item>> items)
    : list_(items ? std::move(items) : std::make_shared<const std::vector<Item>>()), items_(*list_), arenas_(kChunks),
      folded_(items_.size()), nameAt_(items_.size()) {
    bySlotKey_.resize(items_.size());
    std::array<std::unordered_map<std::size_t, std::string>, kChunks> others;
    // Each chunk writes only its own arena, its own map and its own range of slots, so the threads
    // need no lock.
    platform::parallelChunks(items_.size(), kChunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
        std::string& arena = arenas_[c];
        std::vector<std::size_t> ends;
        ends.reserve(end - begin);
        std::size_t bytes = 0;
        for (std::size_t i = begin; i < end; ++i) bytes += items_[i].path.size();
        // Folding may lengthen text, so an eighth is added to spare most regrowth. A regrowth does
        // no harm, as only end offsets are noted until the arena is full.
        arena.reserve(bytes + bytes / 8);
        for (std::size_t i = begin; i < end; ++i) {
            platform::foldTextInto(arena, items_[i].path);
            ends.push_back(arena.size());
        }
        for (std::size_t i = begin; i < end; ++i) bySlotKey_[i] = {items_[i].thumbKey(), i};
        // Views are taken only once the arena has stopped growing.
        std::size_t start = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t stop = ends[i - begin];
            folded_[i] = std::string_view(arena).substr(start, stop - start);
            start = stop;
        }
        // A name folds as the end of its path almost always; checked, not assumed.
        std::string name;
        for (std::size_t i = begin; i < end; ++i) {
            name.clear();
            platform::foldTextInto(name, items_[i].name());
            // For the path "/a/B.jpg" folded to "/a/b.jpg", the name "b.jpg" is 5 of 8 bytes, so
            // it begins at 3.
            if (folded_[i].ends_with(name)) {
                nameAt_[i] = folded_[i].size() - name.size();
            } else {
                nameAt_[i] = std::string::npos;
                others[c].emplace(i, name);
            }
        }
    });
    for (auto& part : others) otherNames_.merge(part);
    // Pairs sort by key, then slot, which `slot` needs for its binary search and for finding the
    // highest slot of a shared key.
    platform::parallelSort(bySlotKey_.begin(), bySlotKey_.end(), std::less<>{});
}

std::string SearchIndex::fold(std::string_view text) { return platform::foldText(text); }

// The view points into an arena or `otherNames_`, so it must not outlive the index. The
// constructor gives every npos slot its entry in the map.
std::string_view SearchIndex::foldedName(std::size_t slot) const {
    if (nameAt_[slot] != std::string::npos) return folded_[slot].substr(nameAt_[slot]);
    return otherNames_.at(slot);
}

bool SearchIndex::contains(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > haystack.size()) return false;
    return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

std::optional<std::size_t> SearchIndex::slot(std::int64_t key) const {
    // The last slot of a key shared by several.
    const auto after = std::upper_bound(bySlotKey_.begin(), bySlotKey_.end(), std::pair{key, SIZE_MAX});
    // With the pairs (5,0), (5,3), (9,1), key 5 stops at (9,1) and steps back to slot 3; key 7
    // stops there too, but finds key 5 before it and gives nothing.
    if (after == bySlotKey_.begin() || std::prev(after)->first != key) return std::nullopt;
    return std::prev(after)->second;
}

std::vector<std::string> SearchIndex::queryWords(std::string_view query) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find(' ', start);
        if (end == std::string_view::npos) end = query.size();
        // Runs of spaces, and spaces at either end, make empty pieces that are dropped: "red  car"
        // gives two words.
        if (end > start) words.push_back(fold(query.substr(start, end - start)));
        start = end + 1;
    }
    return words;
}

std::vector<Item> SearchIndex::filter(std::string_view query, const std::set<Kind>& kinds,
                                      const std::function<bool(const Item&)>& extra) const {
    const bool kindTest = !kinds.empty() && kinds.size() < kinds::allCases.size();
    // With nothing to test, the whole list is copied without a search.
    if (!kindTest && !extra && queryWords(query).empty()) return items_;
    SlotTest test;
    if (extra) test = [&](std::size_t slot) { return extra(items_[slot]); };
    const std::vector<std::uint32_t> slots = filterSlots(query, kinds, test);
    std::vector<Item> out;
    out.reserve(slots.size());
    for (const std::uint32_t slot : slots) out.push_back(items_[slot]);
    return out;
}

std::vector<std::uint32_t> SearchIndex::filterSlots(std::string_view query, const std::set<Kind>& kinds,
                                                    const SlotTest& extra) const {
    // Slots are returned in 32 bits, so a longer list would have its slots cut short.
    if (items_.size() >= UINT32_MAX) throw std::length_error("too many items for slots");
    std::vector<std::string> words = queryWords(query);
    const bool kindTest = !kinds.empty() && kinds.size() < kinds::allCases.size();
    // The longest word is looked for first: it leaves the fewest candidates.
    std::ranges::stable_sort(words, std::greater<>{}, &std::string::size);
    // Starts at word 1 because the callers below have already matched word 0. `extra` runs before
    // the remaining words, so it also sees items that those words then reject.
    const auto passes = [&](std::size_t i) {
        if (kindTest && !kinds.contains(items_[i].kind)) return false;
        if (extra && !extra(i)) return false;
        for (std::size_t w = 1; w < words.size(); ++w)
            if (!contains(folded_[i], words[w])) return false;
        return true;
    };

    std::array<std::vector<std::uint32_t>, kChunks> parts;
    platform::parallelChunks(items_.size(), kChunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
        auto& part = parts[c];
        if (words.empty()) {
            for (std::size_t i = begin; i < end; ++i)
                if (passes(i)) part.push_back(static_cast<std::uint32_t>(i));
            return;
        }
        const std::string_view word = words.front();
        // The folded paths of a chunk lie end to end in its arena: one scan
        // of them for the first word instead of a search per path.
        bool adjoining = true;
        for (std::size_t i = begin + 1; adjoining && i < end; ++i)
            adjoining = folded_[i].data() == folded_[i - 1].data() + folded_[i - 1].size();
        // An empty chunk has to leave here, since the lines below read its first and last paths.
        if (!adjoining || begin == end) {
            for (std::size_t i = begin; i < end; ++i)
                if (contains(folded_[i], word) && passes(i)) part.push_back(static_cast<std::uint32_t>(i));
            return;
        }
        const char* const last = folded_[end - 1].data() + folded_[end - 1].size();
        const auto endOf = [&](std::size_t i) { return folded_[i].data() + folded_[i].size(); };
        std::size_t i = begin;
        const char* from = folded_[begin].data();
        while (i < end && from < last) {
            // The scan ignores path borders: with "/x/c" and "/a/b" end to end, "c/a" is found at
            // byte 3 and ends at 6, past the first path's end at 4, so it must not count.
            const void* hit = memmem(from, static_cast<std::size_t>(last - from), word.data(), word.size());
            if (!hit) break;
            const char* at = static_cast<const char*>(hit);
            while (i < end && endOf(i) <= at) ++i;
            if (i == end) break;
            // A match that runs on into the next path is none of this one's,
            // and no later match in this path can end inside it either.
            if (at + word.size() <= endOf(i) && passes(i)) part.push_back(static_cast<std::uint32_t>(i));
            // Going on from the next path's start, not from behind the match, gives each path at
            // most one entry and still finds a match that begins at the border.
            if (++i < end) from = folded_[i].data();
        }
    });
    std::vector<std::uint32_t> out;
    std::size_t total = 0;
    for (const auto& p : parts) total += p.size();
    out.reserve(total);
    // Each part is in ascending order, and joining them by chunk number keeps the result in slot
    // order whichever thread finished first.
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace vitrine
