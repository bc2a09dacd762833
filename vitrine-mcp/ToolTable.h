// The six tool descriptions "tools/list" answers, and the protocol versions
// the connector speaks.
#pragma once

#include "vitrine-mcp/Json.h"

#include <array>
#include <string_view>

namespace vitrine::mcp {

inline constexpr std::string_view serverVersion = "0.2.0";

// Newest first; the second is the answer to a version we do not know.
inline constexpr std::array<std::string_view, 4> supportedVersions{"2025-11-25", "2025-06-18", "2025-03-26",
                                                                    "2024-11-05"};
inline constexpr std::string_view fallbackVersion = supportedVersions[1];

// The colour names of the colour filter, in their bit order.
inline constexpr std::array<std::string_view, 12> colourNameList{
    "red", "orange", "yellow", "green", "teal", "blue", "purple", "pink", "brown", "black", "grey", "white"};

// Built once; the same list in the same order on every call.
const Json& toolTable();

// The "instructions" text of the connection start.
std::string instructions();

} // namespace vitrine::mcp
