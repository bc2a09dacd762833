// What the folder scanner reports; the scanner itself builds on these.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vitrine {

// One folder the scanner left out, and why.
struct Skipped {
    // Stored in the library's skipped table by their texts: "code", "app",
    // "tiny", "never".
    enum class Reason { codeProject, appParts, tinyImages, never };

    std::string path;
    Reason reason = Reason::never;
    // Indexable files not indexed in that folder; 0 when the whole folder was left out.
    std::int64_t files = 0;
    bool operator==(const Skipped&) const = default;
};

namespace skippedReasons {
inline constexpr std::array<std::pair<Skipped::Reason, std::string_view>, 4> texts{{
    {Skipped::Reason::codeProject, "code"},
    {Skipped::Reason::appParts, "app"},
    {Skipped::Reason::tinyImages, "tiny"},
    {Skipped::Reason::never, "never"},
}};
constexpr std::string_view rawValue(Skipped::Reason r) {
    for (const auto& [reason, text] : texts)
        if (reason == r) return text;
    return {};
}
constexpr std::optional<Skipped::Reason> fromRaw(std::string_view raw) {
    for (const auto& [reason, text] : texts)
        if (text == raw) return reason;
    return std::nullopt;
}
} // namespace skippedReasons

} // namespace vitrine
