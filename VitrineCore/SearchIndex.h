// The in-memory name index: every item's full path folded once, queries
// matched as byte substrings of the folded paths.
#pragma once

#include "VitrineCore/Model.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vitrine {

class SearchIndex {
public:
    explicit SearchIndex(std::vector<Item> items);
    // Over a list that others hold too: shared, not copied.
    explicit SearchIndex(std::shared_ptr<const std::vector<Item>> items);
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // Case and diacritics folded with no locale; the connector uses it too.
    static std::string fold(std::string_view text);
    static bool contains(std::string_view haystack, std::string_view needle);

    const std::vector<Item>& items() const { return items_; }
    // The folded path of a slot.
    std::string_view folded(std::size_t slot) const { return folded_[slot]; }
    // The folded file name of a slot: fold(item.name()).
    std::string_view foldedName(std::size_t slot) const;
    std::optional<std::size_t> slot(std::int64_t key) const;

    // Items whose folded path holds every space-separated word, of the given
    // kinds (empty or all seven: any), that `extra` accepts; in slot order.
    // `extra` is called from several threads at once.
    std::vector<Item> filter(std::string_view query, const std::set<Kind>& kinds,
                             const std::function<bool(const Item&)>& extra = {}) const;
    // A test of a slot, called from several threads at once.
    using SlotTest = std::function<bool(std::size_t slot)>;
    // The same filter in slots, for callers that keep what they know of the
    // items by slot.
    std::vector<std::uint32_t> filterSlots(std::string_view query, const std::set<Kind>& kinds,
                                           const SlotTest& extra = {}) const;

    // The folded words of a query (split at the space character only).
    static std::vector<std::string> queryWords(std::string_view query);

private:
    std::shared_ptr<const std::vector<Item>> list_;
    const std::vector<Item>& items_; // *list_
    // Folded paths live in one arena per build chunk, for locality.
    std::vector<std::string> arenas_;
    std::vector<std::string_view> folded_;
    // By slot: where the folded name begins in the folded path, which ends
    // with it; a name folded otherwise than as part of its path is kept in
    // `otherNames_` instead (npos here).
    std::vector<std::size_t> nameAt_;
    std::unordered_map<std::size_t, std::string> otherNames_;
    // Every slot's item key with the slot, by key.
    std::vector<std::pair<std::int64_t, std::size_t>> bySlotKey_;
};

} // namespace vitrine
