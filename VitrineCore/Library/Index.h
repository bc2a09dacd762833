// The statistics of one index run (Library::index).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vitrine {

struct IndexStats {
    std::vector<std::string> roots;        // given roots whose folder opened, in order
    std::vector<std::string> skippedRoots; // given roots whose folder did not open
    std::int64_t dirs = 0;
    std::int64_t scanned = 0;
    std::int64_t inserted = 0;
    std::int64_t updated = 0;
    std::int64_t deleted = 0;
    std::int64_t unchanged = 0;
    std::int64_t moved = 0;
    std::unordered_map<std::string, std::string> moves; // old path to new path
    std::int64_t cloud = 0;
    std::int64_t scanErrors = 0;
    std::int64_t skippedFolders = 0;
    double scanSeconds = 0;
    double diffLoadSeconds = 0;
    double writeSeconds = 0;
    double totalSeconds = 0;
    bool operator==(const IndexStats&) const = default;

    // One line for the log; the moves and the root lists are left out.
    std::string description() const;
};

} // namespace vitrine
