// One design kept in several formats or format folders, shown as one item.
#pragma once

#include "VitrineCore/Model.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vitrine {

struct Variants {
    struct Grouped {
        std::vector<Item> shown;                                    // input order
        std::unordered_map<std::string, std::vector<Item>> members; // shown path -> group, shown first
        std::unordered_map<std::string, std::string> hiddenUnder;   // hidden path -> shown path
    };

    // A collapse in positions of the list its Grouping was made from.
    struct Collapsed {
        static constexpr std::uint32_t none = UINT32_MAX;

        std::vector<std::uint32_t> shown; // input order
        // The groups that collapsed, one after another, each in preference
        // order with its shown member first; group g is
        // members[starts[g], starts[g + 1]).
        std::vector<std::uint32_t> members;
        std::vector<std::uint32_t> starts{0};
        // By list position: the collapsed group holding it, or none.
        std::vector<std::uint32_t> groupOf;

        // The group of a position, shown member first; empty when the item
        // stands alone or was not collapsed.
        std::span<const std::uint32_t> group(std::uint32_t position) const;
        // The shown member a hidden position stands under.
        std::optional<std::uint32_t> hiddenUnder(std::uint32_t position) const;
        // The same result in items and paths; `items` is the grouping's list.
        // Without `copyShown` the shown items stay empty, for a caller that
        // reads them in place at `shown`.
        Grouped grouped(const std::vector<Item>& items, bool copyShown = true) const;
        // This collapse for its own positions in another order, as collapse()
        // would give it with unchanged preferences (a sort change needs no
        // new collapse); none when `positions` is not the set collapsed here.
        std::optional<Collapsed> reordered(std::span<const std::uint32_t> positions) const;

        bool operator==(const Collapsed&) const = default;
    };

    // What grouping needs of one item list, worked out once per list: the
    // variant keys, their groups and each group's order before `prefer`.
    // Every collapse of the list or of a part of it reuses it.
    class Grouping {
    public:
        Grouping() = default;
        explicit Grouping(const std::vector<Item>& items);

        std::size_t size() const { return groupOf_.size(); }
        // Collapses the items at `positions` of the list, in that order; each
        // position at most once. `prefer` is asked by position, so a caller
        // can answer from what it keeps per list instead of from the item;
        // it is asked from several threads at once. Throws
        // std::invalid_argument for a position outside the list.
        Collapsed collapse(std::span<const std::uint32_t> positions,
                           const std::function<bool(std::uint32_t)>& prefer) const;

    private:
        // By position: the group of its key, or none when no part of the
        // list can collapse it (no key, alone, or one format only).
        std::vector<std::uint32_t> groupOf_;
        std::vector<std::uint8_t> format_; // by position: its extension's place among the ranked ones
        // Group after group, each ordered by every preference rule but `prefer`.
        std::vector<std::uint32_t> members_;
        std::vector<std::uint32_t> starts_{0};
    };

    // Lower-case extension to preference (lower is preferred).
    static const std::unordered_map<std::string, int>& rank();
    static bool isFormatFolder(std::string_view name);

    static std::optional<std::string> key(const Item& item);
    // A grouping of `items` made for this one call; a caller that collapses
    // the same list often keeps a Grouping instead.
    static Grouped collapse(const std::vector<Item>& items, const std::function<bool(const Item&)>& prefer);
    // Distinct upper-case extensions in ascending text order.
    static std::vector<std::string> formats(const std::vector<Item>& items);
};

} // namespace vitrine
