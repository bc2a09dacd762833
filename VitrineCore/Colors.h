// The twelve named colours of the colour filter, their swatches and mask bits,
// and the analysis that turns a picture into a colour mask.
#pragma once

#include "Platform/Image.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vitrine {

enum class ColorName : std::uint8_t {
    red = 0, orange = 1, yellow = 2, green = 3, teal = 4, blue = 5,
    purple = 6, pink = 7, brown = 8, black = 9, grey = 10, white = 11,
};

namespace colorNames {

inline constexpr std::array<ColorName, 12> allCases{
    ColorName::red,  ColorName::orange, ColorName::yellow, ColorName::green, ColorName::teal,  ColorName::blue,
    ColorName::purple, ColorName::pink, ColorName::brown,  ColorName::black, ColorName::grey, ColorName::white};

// Set on every mask the analysis returns: 0 means "not analysed yet".
inline constexpr std::uint16_t computed = 0x8000;

std::optional<ColorName> fromRaw(int raw);
inline constexpr int rawValue(ColorName c) { return static_cast<int>(c); }
inline constexpr std::uint16_t bit(ColorName c) { return static_cast<std::uint16_t>(1u << rawValue(c)); }
std::string_view label(ColorName c);
// The colour whose label this is ("red" to "white"), exactly.
std::optional<ColorName> fromLabel(std::string_view label);
// Swatch colour, 0xRRGGBB.
std::uint32_t hex(ColorName c);

// The colour one pixel (0-255 channels) belongs to.
ColorName classify(int r, int g, int b);
// The picture's colour mask: the most common colour and up to three more that
// cover a tenth of the picture, with `computed` set. Never fails.
std::uint16_t palette(const platform::Image& image);

} // namespace colorNames
} // namespace vitrine
