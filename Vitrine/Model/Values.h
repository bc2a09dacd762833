// The small value types the model keeps: the date filter, a source as the
// sidebar shows it, a collection's card, the tile sizes and the appearance
// setting; and the trimming of typed text.
#pragma once

#include "VitrineCore/Model.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Settings;
}

namespace quorvane {

// The text without the leading and trailing characters of `characters`.
std::string_view trimmed(std::string_view text, std::string_view characters);
inline constexpr std::string_view spacesAndTabs = " \t";
inline constexpr std::string_view whiteSpace = " \t\n\v\f\r";

enum class DateRange { any = 0, today = 1, week = 2, month = 3, year = 4 };

namespace dateRanges {
inline constexpr std::array<DateRange, 5> allCases{DateRange::any, DateRange::today, DateRange::week,
                                                   DateRange::month, DateRange::year};
std::optional<DateRange> fromRaw(std::int64_t raw);
// "Any time", "Today", "Past 7 days", "Past 30 days", "Past year".
std::string_view label(DateRange r);
inline constexpr int rawValue(DateRange r) { return static_cast<int>(r); }
// Unix seconds from which a file's modification time passes; none for `any`.
// "today" starts at the local midnight of `now` in the current time zone.
std::optional<std::int64_t> cutoff(DateRange r, std::chrono::system_clock::time_point now);
// The last Unix second that passes: a range ends now, so a file dated in the
// future is in none, with a minute's slack for a clock that runs ahead of
// this one (a share, a camera). None for `any`.
std::optional<std::int64_t> end(DateRange r, std::chrono::system_clock::time_point now);
} // namespace dateRanges

// One source as the sidebar and the settings show it; `path` is its identity.
struct SourceInfo {
    std::string path;
    std::string label;
    std::string kind; // "local", "drive", "volume" or "custom"
    bool online = false;
    std::int64_t count = 0;

    const std::string& id() const { return path; }
    bool operator==(const SourceInfo&) const = default;
};

// A collection's file count and cover on the collections page.
struct CollectionCard {
    std::int64_t count = 0;
    std::optional<vitrine::Item> cover;
    bool operator==(const CollectionCard&) const = default;
};

enum class TileScale { small, medium, large };

namespace tileScales {
inline constexpr std::array<TileScale, 3> allCases{TileScale::small, TileScale::medium, TileScale::large};
std::string_view rawValue(TileScale s);
// Exact match of the raw text; anything else is none.
std::optional<TileScale> fromRaw(std::string_view raw);
} // namespace tileScales

enum class Appearance { system, light, dark };

namespace appearances {
inline constexpr std::array<Appearance, 3> allCases{Appearance::system, Appearance::light, Appearance::dark};
std::string_view rawValue(Appearance a);
std::optional<Appearance> fromRaw(std::string_view raw);
} // namespace appearances

} // namespace quorvane
