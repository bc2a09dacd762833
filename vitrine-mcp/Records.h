// How a tool writes a file: a text line for people and a record for the
// structured answer, with the helpers both use.
#pragma once

#include "vitrine-mcp/Json.h"
#include "vitrine-mcp/Snapshot.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vitrine::mcp {

// Why a search found a file.
enum class Match { name, folder, tagOrNote, text, look, weakLook };

namespace matches {
inline constexpr std::array<std::string_view, 6> rawTexts{
    "name", "folder", "tag or note", "words or labels in the picture", "looks like it", "might look like it"};
inline constexpr std::string_view rawText(Match m) { return rawTexts[static_cast<std::size_t>(m)]; }
std::optional<Match> fromRaw(std::string_view raw);
} // namespace matches

// "1.3 MB" from a million bytes up, else whole kilobytes, at least "1 KB".
std::string mb(std::int64_t bytes);
// The colour names whose bits are set, in colour order; bit 15 names none.
std::vector<std::string> colourNames(std::uint16_t mask);
// The UTC day of a Unix time as "YYYY-MM-DD".
std::string isoDay(std::int64_t seconds);

Json describe(const Rec& rec, const Snapshot& snapshot, std::optional<Match> match = std::nullopt);
std::string line(const Rec& rec, const Snapshot& snapshot, std::optional<Match> match = std::nullopt);

// The visible file named by the arguments' "path": exactly as given, or as
// an answer showed a name that is not valid UTF-8 (Snapshot::find); throws
// Failure when there is no path or no such visible file.
const Rec& record(const Json& arguments, const Snapshot& snapshot);

} // namespace vitrine::mcp
