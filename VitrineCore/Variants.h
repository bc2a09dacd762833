// One design kept in several formats or format folders, shown as one item.
#pragma once

#include "VitrineCore/Model.h"

#include <functional>
#include <optional>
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

    // Lower-case extension to preference (lower is preferred).
    static const std::unordered_map<std::string, int>& rank();
    static bool isFormatFolder(std::string_view name);

    static std::optional<std::string> key(const Item& item);
    static Grouped collapse(const std::vector<Item>& items, const std::function<bool(const Item&)>& prefer);
    // Distinct upper-case extensions in ascending text order.
    static std::vector<std::string> formats(const std::vector<Item>& items);
};

} // namespace vitrine
