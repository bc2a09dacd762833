/*
 * Turns the model's small choices into text or numbers for storage and back, trims text, works out
 * date limits and looks up shape codes in bulk. The named choices are read back through matchRaw,
 * which compares the input with what rawValue returns, so one switch holds the spelling for both
 * directions. Unknown input gives nullopt and leaves the default to the caller, while naming a
 * value outside the enum falls back to a fixed name.
 */
#include "Vitrine/Model/Values.h"

#include "Platform/Parallel.h"
#include "Platform/Settings.h"
#include "Vitrine/Model/Grid.h"

#include <algorithm>
#include <ctime>
#include <thread>

namespace quorvane {

namespace {

// The match is exact, capitals included, and a case absent from the array can't be read back even
// if it has a name.
template <typename Enum, std::size_t N>
std::optional<Enum> matchRaw(std::string_view raw, const std::array<Enum, N>& cases, std::string_view (*name)(Enum)) {
    for (const Enum c : cases) {
        if (name(c) == raw) return c;
    }
    return std::nullopt;
}

} // namespace

std::string_view trimmed(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    // The second search can't fail, as a character to keep was found above. For "  a b " with
    // spaces trimmed, it takes 3 characters from index 2. The result is a view and must not
    // outlive the text.
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

std::optional<DateRange> dateRanges::fromRaw(std::int64_t raw) {
    // The number is a position in allCases, so reordering that array would change what stored
    // numbers mean. Negative values are refused before the cast, which would make them huge.
    if (raw < 0 || raw >= static_cast<std::int64_t>(allCases.size())) return std::nullopt;
    return allCases[static_cast<std::size_t>(raw)];
}

std::string_view dateRanges::label(DateRange r) {
    switch (r) {
    case DateRange::any: return "Any time";
    case DateRange::today: return "Today";
    case DateRange::week: return "Past 7 days";
    case DateRange::month: return "Past 30 days";
    case DateRange::year: return "Past year";
    }
    return {};
}

std::optional<std::int64_t> dateRanges::cutoff(DateRange r, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const std::int64_t seconds = duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    switch (r) {
    case DateRange::any: return std::nullopt;
    case DateRange::today: {
        const auto t = static_cast<std::time_t>(seconds);
        std::tm local{};
        localtime_r(&t, &local);
        local.tm_hour = 0;
        local.tm_min = 0;
        local.tm_sec = 0;
        local.tm_isdst = -1; // midnight may fall on the other side of a clock change
        return static_cast<std::int64_t>(std::mktime(&local));
    }
    // These are rolling spans of 7, 30 and 365 days of 86,400 seconds, counted back from now and
    // not from midnight.
    case DateRange::week: return seconds - 604'800;
    case DateRange::month: return seconds - 2'592'000;
    case DateRange::year: return seconds - 31'536'000;
    }
    return std::nullopt;
}

std::optional<std::int64_t> dateRanges::end(DateRange r, std::chrono::system_clock::time_point now) {
    // No upper limit without a range; otherwise the limit is 60 seconds after now.
    if (r == DateRange::any) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() + 60;
}

std::string_view tileScales::rawValue(TileScale s) {
    switch (s) {
    case TileScale::small: return "small";
    case TileScale::medium: return "medium";
    case TileScale::large: return "large";
    }
    return "medium";
}

std::optional<TileScale> tileScales::fromRaw(std::string_view raw) { return matchRaw(raw, allCases, &rawValue); }

std::string_view appearances::rawValue(Appearance a) {
    switch (a) {
    case Appearance::system: return "system";
    case Appearance::light: return "light";
    case Appearance::dark: return "dark";
    }
    return "system";
}

std::optional<Appearance> appearances::fromRaw(std::string_view raw) { return matchRaw(raw, allCases, &rawValue); }

std::vector<std::uint16_t> StoredShapes::codesOf(std::span<const std::int64_t> keys) const {
    // The result lines up with the keys by position, and 0 stands for a key with no code.
    std::vector<std::uint16_t> out(keys.size(), 0);
    if (!codes_ || codes_->empty()) return out;
    const Codes& codes = *codes_;
    // Each lookup waits on memory: a large list on a few threads, as the map is only read.
    const std::size_t chunks = keys.size() >= 20'000 ? std::clamp(std::thread::hardware_concurrency(), 1u, 8u) : 1;
    // hardware_concurrency may return 0, which the clamp turns into 1. Each chunk writes just its
    // own positions of the result, so no lock is needed.
    platform::parallelChunks(keys.size(), chunks, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            if (const auto code = codes.find(keys[i]); code != codes.end()) out[i] = code->second;
    });
    return out;
}

std::string_view GridLayout::rawValue(Mode m) {
    switch (m) {
    case Mode::grid: return "grid";
    case Mode::masonry: return "masonry";
    case Mode::list: return "list";
    }
    return "masonry";
}

std::optional<GridLayout::Mode> GridLayout::fromRaw(std::string_view raw) {
    static constexpr std::array<Mode, 3> modes{Mode::grid, Mode::masonry, Mode::list};
    return matchRaw(raw, modes, &rawValue);
}

} // namespace quorvane
