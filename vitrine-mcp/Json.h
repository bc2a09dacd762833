// The connector's JSON value (members keep their insertion order), its
// bounded reader for request lines and its serialiser for protocol lines.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vitrine::mcp {

using Json = nlohmann::ordered_json;

// What one request line may build. Far past any request a client sends, and
// small enough that a hostile line (millions of empty arrays) costs a few
// megabytes before it is refused.
struct ReadLimits {
    std::size_t depth = 256;
    // Every scalar, container and member name counts once.
    std::size_t values = 100'000;
};

// The JSON text as a value; none when it is not JSON or would go past the
// limits. Reading stops at the first value past them, so nothing more is built.
std::optional<Json> readJson(std::string_view text, ReadLimits limits = {});

// Compact JSON, slashes unescaped, non-ASCII as UTF-8; bytes that are not
// valid UTF-8 become U+FFFD so a line is never refused for a file name.
std::string dumpJson(const Json& value, int indent = -1);

// The text a client reads for these bytes: as dumpJson writes them.
std::string shownText(std::string_view bytes);

// Library text (a name, a tag, a note) as it stands in a tool's text: the
// characters that break or forge a line (platform::lineBreakerAt) written as
// escapes ("\n", "\t", "\r", "\u001b", "\u2028"), and a backslash as "\\" so
// an escape can only come from here. Structured content keeps the value.
std::string escaped(std::string_view text);

} // namespace vitrine::mcp
