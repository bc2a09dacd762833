// The focus viewer's two pictures made from a thumbnail: the blurred
// stand-by picture and the stage's backdrop colour.
#include "Vitrine/Model/FocusModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quorvane {

namespace {

// Widths of three box blurs that together approximate a Gaussian of sigma.
std::array<int, 3> boxWidths(double sigma) {
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const double wanted = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const int lowerCount = static_cast<int>(std::lround(wanted));
    std::array<int, 3> widths{};
    for (int i = 0; i < n; ++i) widths[static_cast<std::size_t>(i)] = i < lowerCount ? lower : upper;
    return widths;
}

// One box blur along a line of `count` pixels `step` bytes apart, the edge
// pixels repeated beyond the ends, from `in` to `out`.
void boxLine(const std::uint8_t* in, std::uint8_t* out, int count, std::size_t step, int radius) {
    const auto at = [&](int i) { return in + static_cast<std::size_t>(std::clamp(i, 0, count - 1)) * step; };
    const int width = 2 * radius + 1;
    std::array<std::int32_t, 4> sum{};
    for (int k = -radius; k <= radius; ++k)
        for (std::size_t c = 0; c < 4; ++c) sum[c] += at(k)[c];
    for (int i = 0; i < count; ++i) {
        std::uint8_t* o = out + static_cast<std::size_t>(i) * step;
        for (std::size_t c = 0; c < 4; ++c) o[c] = static_cast<std::uint8_t>((sum[c] + width / 2) / width);
        const std::uint8_t* enter = at(i + radius + 1);
        const std::uint8_t* leave = at(i - radius);
        for (std::size_t c = 0; c < 4; ++c) sum[c] += enter[c] - leave[c];
    }
}

double hueOf(double r, double g, double b, double max, double delta) {
    if (delta <= 0) return 0;
    double h = max == r ? (g - b) / delta : max == g ? 2 + (b - r) / delta : 4 + (r - g) / delta;
    h /= 6;
    return h < 0 ? h + 1 : h;
}

Colour fromHsv(double h, double s, double v) {
    if (s <= 0) return {v, v, v};
    const double sector = std::fmod(h, 1.0) * 6;
    const int i = static_cast<int>(std::floor(sector));
    const double f = sector - i;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i % 6) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
    }
}

} // namespace

Picture FocusModel::blur(const platform::Image& picture) {
    if (picture.empty() || picture.stride < static_cast<std::size_t>(picture.width) * 4) return nullptr;
    platform::Image out = platform::Image::blank(picture.width, picture.height, picture.hasAlpha);
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(picture.row(y), static_cast<std::size_t>(picture.width) * 4, out.row(y));
    // Premultiplied pixels blur without dark fringes at transparent edges.
    const double sigma = std::max(picture.width, picture.height) / 28.0;
    std::vector<std::uint8_t> scratch(out.pixels.size());
    const std::size_t stride = out.stride;
    for (const int width : boxWidths(sigma)) {
        const int radius = (width - 1) / 2;
        if (radius <= 0) continue;
        for (int y = 0; y < out.height; ++y)
            boxLine(out.row(y), scratch.data() + static_cast<std::size_t>(y) * stride, out.width, 4, radius);
        for (int x = 0; x < out.width; ++x) {
            const std::size_t column = static_cast<std::size_t>(x) * 4;
            boxLine(scratch.data() + column, out.pixels.data() + column, out.height, stride, radius);
        }
    }
    return std::make_shared<const platform::Image>(std::move(out));
}

Colour FocusModel::backdrop(const platform::Image& picture) {
    if (picture.empty() || picture.stride < static_cast<std::size_t>(picture.width) * 4) return initialGrey;
    // The average of the premultiplied pixels, as one 8-bit pixel would hold it.
    std::array<std::uint64_t, 4> sum{};
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* p = picture.row(y);
        for (int x = 0; x < picture.width; ++x, p += 4)
            for (std::size_t c = 0; c < 4; ++c) sum[c] += p[c];
    }
    const auto pixels = static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height);
    std::array<int, 4> byte{}; // B, G, R, A
    for (std::size_t c = 0; c < 4; ++c) byte[c] = static_cast<int>((sum[c] + pixels / 2) / pixels);
    // A fully transparent picture counts as alpha 1/255, never as 0; rounding
    // can leave a colour above its alpha, so every component is held to 1.
    const double a = std::max(1, byte[3]) / 255.0;
    const auto component = [a](int value) { return std::clamp(value / 255.0 / a, 0.0, 1.0); };
    const double r = component(byte[2]), g = component(byte[1]), b = component(byte[0]);
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    const double v = max;
    const double s = max > 0 ? (max - min) / max : 0;
    const double h = hueOf(r, g, b, max, max - min);
    return fromHsv(h, std::min(0.7, s * 0.85), std::min(1.0, v) * 0.22 + 0.12);
}

} // namespace quorvane
