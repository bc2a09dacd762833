// The library_overview tool: what the assistant may search, in counts.
#pragma once

#include "vitrine-mcp/Json.h"
#include "vitrine-mcp/Snapshot.h"

#include <cstddef>
#include <string>
#include <unordered_map>

namespace vitrine::mcp {

using Counts = std::unordered_map<std::string, std::size_t>;

// Entries by count, largest first (equal counts by key), as "key count"
// joined by ", "; empty counts give the empty text.
std::string countList(const Counts& counts);

// The tool result; reads only the snapshot and never fails.
Json overview(const Snapshot& snapshot);

} // namespace vitrine::mcp
