// The user's choice of appearance and its stored texts. Header-only and free
// of Qt so the model, which stores the choice, can use it headless; applying
// it to the program is the theme's work (Theme.h).
#pragma once

#include "Platform/Settings.h"

#include <array>
#include <optional>
#include <string_view>

namespace quorvane {

enum class Appearance { system, light, dark };

namespace appearances {

inline constexpr std::array<Appearance, 3> allCases{Appearance::system, Appearance::light, Appearance::dark};

// The user-defaults key that holds the raw text.
inline constexpr std::string_view settingKey = "appearance";

constexpr std::string_view rawValue(Appearance a) {
    switch (a) {
    case Appearance::light: return "light";
    case Appearance::dark: return "dark";
    case Appearance::system: break;
    }
    return "system";
}

// Exact texts only: "Dark" or "1" is no stored choice and follows the system.
constexpr Appearance fromStored(std::optional<std::string_view> text) {
    if (text == "light") return Appearance::light;
    if (text == "dark") return Appearance::dark;
    return Appearance::system;
}

// The stored choice; a missing key or a value that is not text reads as system.
inline Appearance saved(const platform::Settings& defaults) {
    const std::optional<std::string> text = defaults.stringValue(settingKey);
    return text ? fromStored(std::string_view(*text)) : Appearance::system;
}

} // namespace appearances
} // namespace quorvane
