/*
 * Sorts single pixels into twelve named colours by hue, saturation and lightness, and builds a
 * picture's colour mask from the counts. palette samples the picture, undoes the premultiplied
 * alpha, passes each sufficiently opaque pixel to classify and sets a bit for each leading colour.
 * Labels and swatches come from one table indexed by the enum's raw value.
 */
#include "VitrineCore/Colors.h"

#include "Platform/ImageIO.h"

#include <algorithm>
#include <cmath>

namespace vitrine::colorNames {
namespace {

struct Row {
    std::string_view label;
    std::uint32_t hex;
};

// Rows must stay in the order of ColorName's raw values, because label and hex index the table by
// them.
constexpr std::array<Row, 12> table{{
    {"red", 0xE5484D},    {"orange", 0xF76B15}, {"yellow", 0xFFC53D}, {"green", 0x30A46C},
    {"teal", 0x12A594},   {"blue", 0x0090FF},   {"purple", 0x8E4EC6}, {"pink", 0xD6409F},
    {"brown", 0x8D5A3B},  {"black", 0x1C1C1C},  {"grey", 0x8B8D98},   {"white", 0xF5F5F5},
}};

constexpr int sampleSide = 40;

} // namespace

std::optional<ColorName> fromRaw(int raw) {
    if (raw < 0 || raw >= static_cast<int>(allCases.size())) return std::nullopt;
    return allCases[static_cast<std::size_t>(raw)];
}

std::string_view label(ColorName c) { return table[static_cast<std::size_t>(rawValue(c))].label; }

std::optional<ColorName> fromLabel(std::string_view text) {
    for (ColorName c : allCases)
        if (label(c) == text) return c;
    return std::nullopt;
}

std::uint32_t hex(ColorName c) { return table[static_cast<std::size_t>(rawValue(c))].hex; }

ColorName classify(int red, int green, int blue) {
    const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    const double l = (max + min) / 2, d = max - min;
    // Pure greys have no hue, and the divisions by d below would fail, so lightness alone decides.
    if (d == 0) {
        if (l < 0.14) return ColorName::black;
        if (l > 0.82) return ColorName::white;
        return ColorName::grey;
    }
    double h;
    if (max == r)
        h = std::fmod((g - b) / d, 6.0);
    else if (max == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    if (l < 0.14) return ColorName::black;
    const double s = l <= 0.5 ? d / (max + min) : d / (2 - max - min);
    if ((l > 0.9 && s < 0.5) || (l > 0.82 && s < 0.15)) return ColorName::white;
    if (s < 0.14) return ColorName::grey;
    double angle = h * 60;
    // Reds leaning to blue get a negative hue: -10 becomes 350, which the red test below expects.
    if (angle < 0) angle += 360;
    // Brown is dark orange. The swatches 8D5A3B and F76B15 both have a hue near 23 degrees, but
    // lightnesses of about 0.39 and 0.53.
    if (angle >= 15 && angle < 45 && l < 0.42) return ColorName::brown;
    if (angle < 12 || angle >= 345) return l >= 0.2 ? ColorName::red : ColorName::brown;
    if (angle < 45) return ColorName::orange;
    if (angle < 68) return ColorName::yellow;
    if (angle < 165) return ColorName::green;
    if (angle < 195) return ColorName::teal;
    if (angle < 255) return ColorName::blue;
    if (angle < 290) return ColorName::purple;
    return ColorName::pink;
}

std::uint16_t palette(const platform::Image& image) {
    const auto sample = platform::sampleRGBA(image, sampleSide, sampleSide);
    if (!sample) return computed;
    std::array<int, 12> counts{};
    int counted = 0;
    for (std::size_t i = 0; i < sample->size(); i += 4) {
        const unsigned a = (*sample)[i + 3];
        if (a < 128) continue;
        // Undoes premultiplication: 64 at alpha 128 becomes 127. The cap holds the result in range
        // if a channel exceeds its alpha.
        auto straight = [a](unsigned c) { return static_cast<int>(std::min(255u, c * 255u / a)); };
        const ColorName c = classify(straight((*sample)[i]), straight((*sample)[i + 1]), straight((*sample)[i + 2]));
        ++counts[static_cast<std::size_t>(rawValue(c))];
        ++counted;
    }
    // Without opaque pixels there is no leading colour, and the shares below would divide by zero.
    if (counted == 0) return computed;
    std::array<ColorName, 12> order = allCases;
    // Stable, so ties keep the enum's order and the same counts give the same mask.
    std::stable_sort(order.begin(), order.end(), [&](ColorName x, ColorName y) {
        return counts[static_cast<std::size_t>(rawValue(x))] > counts[static_cast<std::size_t>(rawValue(y))];
    });
    std::uint16_t mask = computed | bit(order[0]);
    // The leading colour needs no minimum share. The next three need a tenth of the counted
    // pixels, 160 of 1600 in a fully opaque picture.
    for (std::size_t k = 1; k < 4; ++k)
        if (static_cast<double>(counts[static_cast<std::size_t>(rawValue(order[k]))]) / counted >= 0.1)
            mask |= bit(order[k]);
    return mask;
}

} // namespace vitrine::colorNames
