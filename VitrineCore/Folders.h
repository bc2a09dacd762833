// The counted folder tree of the sidebar, built from the item list in one pass.
#pragma once

#include "VitrineCore/Model.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vitrine {

struct FolderNode {
    std::string path; // identity; for a shortened chain, its deepest folder
    std::string label;
    long count = 0;   // items here and below, children cut by the limit included
    std::optional<std::vector<FolderNode>> kids; // absent when no children are shown

    const std::string& id() const { return path; }
    bool operator==(const FolderNode&) const = default;

    // One top node per source folder (path, label) holding at least one item,
    // in the order of `roots`; at most `maxKids` children per node.
    static std::vector<FolderNode> build(const std::vector<Item>& items,
                                         const std::vector<std::pair<std::string, std::string>>& roots,
                                         std::size_t maxKids);
};

} // namespace vitrine
