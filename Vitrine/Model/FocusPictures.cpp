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

namespace {

// Three box blurs of a packed picture (stride = width × 4), in place.
void boxBlur(platform::Image& image, double sigma) {
    std::vector<std::uint8_t> scratch(image.pixels.size());
    const std::size_t stride = image.stride;
    for (const int width : boxWidths(sigma)) {
        const int radius = (width - 1) / 2;
        if (radius <= 0) continue;
        for (int y = 0; y < image.height; ++y)
            boxLine(image.row(y), scratch.data() + static_cast<std::size_t>(y) * stride, image.width, 4, radius);
        for (int x = 0; x < image.width; ++x) {
            const std::size_t column = static_cast<std::size_t>(x) * 4;
            boxLine(scratch.data() + column, image.pixels.data() + column, image.height, stride, radius);
        }
    }
}

// The picture averaged over blocks of `k` × `k` pixels (the last ones smaller).
platform::Image shrink(const platform::Image& picture, int k) {
    const int w = (picture.width + k - 1) / k, h = (picture.height + k - 1) / k;
    platform::Image out = platform::Image::blank(w, h, picture.hasAlpha);
    for (int by = 0; by < h; ++by)
        for (int bx = 0; bx < w; ++bx) {
            std::array<std::uint32_t, 4> sum{};
            std::uint32_t n = 0;
            for (int y = by * k; y < std::min(picture.height, (by + 1) * k); ++y) {
                const std::uint8_t* p = picture.row(y) + static_cast<std::size_t>(bx * k) * 4;
                for (int x = bx * k; x < std::min(picture.width, (bx + 1) * k); ++x, p += 4, ++n)
                    for (std::size_t c = 0; c < 4; ++c) sum[c] += p[c];
            }
            std::uint8_t* o = out.row(by) + static_cast<std::size_t>(bx) * 4;
            for (std::size_t c = 0; c < 4; ++c) o[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
        }
    return out;
}

// `small` stretched back to `width` × `height`, bilinear in fixed point,
// edges repeated.
platform::Image grow(const platform::Image& small, int width, int height, bool hasAlpha) {
    platform::Image out = platform::Image::blank(width, height, hasAlpha);
    // Source position of each column: left pixel and weight of the right one (0-256).
    std::vector<std::pair<int, int>> columns(static_cast<std::size_t>(width));
    const auto place = [](int i, int from, int to) {
        const double f = std::clamp((i + 0.5) * from / to - 0.5, 0.0, from - 1.0);
        const int at = static_cast<int>(f);
        return std::pair{at, static_cast<int>((f - at) * 256)};
    };
    for (int x = 0; x < width; ++x) columns[static_cast<std::size_t>(x)] = place(x, small.width, width);
    for (int y = 0; y < height; ++y) {
        const auto [y0, wy] = place(y, small.height, height);
        const std::uint8_t* top = small.row(y0);
        const std::uint8_t* bottom = small.row(std::min(y0 + 1, small.height - 1));
        std::uint8_t* o = out.row(y);
        for (int x = 0; x < width; ++x, o += 4) {
            const auto [x0, wx] = columns[static_cast<std::size_t>(x)];
            const std::size_t a = static_cast<std::size_t>(x0) * 4;
            const std::size_t b = static_cast<std::size_t>(std::min(x0 + 1, small.width - 1)) * 4;
            for (std::size_t i = 0; i < 4; ++i) {
                const int t = top[a + i] * (256 - wx) + top[b + i] * wx;
                const int u = bottom[a + i] * (256 - wx) + bottom[b + i] * wx;
                o[i] = static_cast<std::uint8_t>((t * (256 - wy) + u * wy + 32768) >> 16);
            }
        }
    }
    return out;
}

} // namespace

Picture FocusModel::blur(const platform::Image& picture) {
    if (picture.empty() || picture.stride < static_cast<std::size_t>(picture.width) * 4) return nullptr;
    // Premultiplied pixels blur without dark fringes at transparent edges.
    const double sigma = std::max(picture.width, picture.height) / 28.0;
    // So wide a blur keeps nothing finer than a few pixels: it is made on a
    // smaller copy and stretched back, a fraction of the work on the main thread.
    const int k = std::max(1, static_cast<int>(sigma / 3));
    platform::Image small = shrink(picture, k);
    boxBlur(small, sigma / k);
    if (k == 1) return std::make_shared<const platform::Image>(std::move(small));
    return std::make_shared<const platform::Image>(grow(small, picture.width, picture.height, picture.hasAlpha));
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
