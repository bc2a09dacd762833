// The connector's JSON value (members keep their insertion order) and its
// serialiser for protocol lines.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace vitrine::mcp {

using Json = nlohmann::ordered_json;

// Compact JSON, slashes unescaped, non-ASCII as UTF-8; bytes that are not
// valid UTF-8 become U+FFFD so a line is never refused for a file name.
std::string dumpJson(const Json& value, int indent = -1);

// The text a client reads for these bytes: as dumpJson writes them.
std::string shownText(std::string_view bytes);

} // namespace vitrine::mcp
