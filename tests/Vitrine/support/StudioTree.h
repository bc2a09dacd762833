// A small folder tree as the derived counts would publish it.
#pragma once

#include "VitrineCore/Folders.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

// A folder node; `kids` absent makes a leaf.
inline vitrine::FolderNode node(std::string path, std::string label, long count,
                                std::optional<std::vector<vitrine::FolderNode>> kids = std::nullopt) {
    return {std::move(path), std::move(label), count, std::move(kids)};
}

// Two sources: /w/Studio with Clients (holding Acme and Harbor) and Type,
// and /w/Loose, a source without subfolders.
inline std::vector<vitrine::FolderNode> studioTree() {
    return {node("/w/Studio", "Studio", 12,
                 std::vector{node("/w/Studio/Clients", "Clients", 9,
                                  std::vector{node("/w/Studio/Clients/Acme", "Acme", 5),
                                              node("/w/Studio/Clients/Harbor", "Harbor", 4)}),
                             node("/w/Studio/Type", "Type", 3)}),
            node("/w/Loose", "Loose", 2)};
}

} // namespace quorvane::testing
