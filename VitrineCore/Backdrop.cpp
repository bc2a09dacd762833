/*
 * Samples a picture down to a few pixels and classifies it in two steps. Transparency is tested
 * first, and a picture with enough of it is matched to a contrasting backdrop by its brightness.
 * Otherwise the outermost pixels alone decide between paper and opaque.
 */
#include "VitrineCore/Backdrop.h"

#include "Platform/ImageIO.h"

#include <algorithm>

namespace vitrine::backdrops {
namespace {

constexpr int side = 48;
constexpr int blankSide = 96;
constexpr std::uint8_t nearWhite = 250;

} // namespace

Backdrop of(const platform::Image& image) {
    const auto sample = platform::sampleRGBA(image, side, side);
    if (!sample) return Backdrop::opaque;
    const auto& px = *sample;
    int transparent = 0;
    double total = 0, bright = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        const double a = px[i + 3];
        // Half-transparent pixels count as transparent, yet those with alpha 17 to 127 still add
        // to the brightness, weighted by alpha. Skipping the fainter ones also keeps zero out of
        // the division below.
        if (a < 128) {
            ++transparent;
            if (a < 17) continue;
        }
        // Premultiplied channels over alpha: the colour's own luminance, 0-1.
        const double y = (0.2126 * px[i] + 0.7152 * px[i + 1] + 0.0722 * px[i + 2]) / a;
        total += a;
        if (y > 0.82) bright += a;
    }
    // Of 2304 sampled pixels, 185 transparent ones are enough. With nothing visible left, total is
    // 0 and the result is light.
    if (static_cast<double>(transparent) / (side * side) >= 0.08)
        return total > 0 && bright / total > 0.55 ? Backdrop::dark : Backdrop::light;

    auto white = [&](int x, int y) {
        const std::size_t at = static_cast<std::size_t>(x + y * side) * 4;
        return std::all_of(px.begin() + static_cast<std::ptrdiff_t>(at), px.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           [](std::uint8_t v) { return v >= nearWhite; });
    };
    int ring = 0; // corners are looked at twice, as 192 positions
    for (int i = 0; i < side; ++i)
        ring += white(i, 0) + white(i, side - 1) + white(0, i) + white(side - 1, i);
    // At least 70 percent of the 192 looks must be white, so 134 gives opaque and 135 gives paper.
    return ring * 10 >= 4 * side * 7 ? Backdrop::paper : Backdrop::opaque;
}

bool isBlankWhite(const platform::Image& image) {
    const auto sample = platform::sampleRGBA(image, blankSide, blankSide);
    // Alpha is tested like the colour channels, so a see-through picture is not blank.
    return sample && std::all_of(sample->begin(), sample->end(), [](std::uint8_t v) { return v >= nearWhite; });
}

} // namespace vitrine::backdrops
