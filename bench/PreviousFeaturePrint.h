// The look-alike print as it was before borders, mirrors, transparency and
// greyscale copies were handled, kept only so the bench can show the change:
// its feature values, their projection to 128 bytes and the plain dot product
// it was ranked by.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "Platform/ImageIO.h"

namespace bench_support {

// Reduces a picture to 320 numbers and those to a 128-byte print, in two steps the caller joins.
// previousFeatures() samples the picture at 8 by 8 for lightness and two colour differences (3 *
// 64 values), then at 32 by 32 for edge directions in 4 by 4 cells (16 * 8 values).
// previousPrint() projects that list, so its matrix must be made for the same length and order of
// values. An empty picture, a failed sampling or a projection without length gives nullopt.
inline std::optional<std::vector<float>> previousFeatures(const platform::Image& image) {
    constexpr int grid = 8, side = 32, cells = 4, bins = 8;
    auto flatten = [](const std::uint8_t* p, float& r, float& g, float& b) {
        // Fills what the alpha leaves open with mid-grey: 0,0,0,0 becomes 127.5 / 255 = 0.5, while
        // an opaque pixel keeps its colour.
        const float back = (255.0f - p[3]) * 0.5f;
        r = (p[0] + back) / 255.0f;
        g = (p[1] + back) / 255.0f;
        b = (p[2] + back) / 255.0f;
    };
    if (image.empty()) return std::nullopt;
    std::vector<float> out;
    const auto colours = platform::sampleRGBA(image, grid, grid);
    if (!colours) return std::nullopt;
    float lum[grid * grid], rg[grid * grid], yb[grid * grid], mean = 0;
    for (int i = 0; i < grid * grid; ++i) {
        float r, g, b;
        flatten(colours->data() + 4 * i, r, g, b);
        lum[i] = 0.299f * r + 0.587f * g + 0.114f * b;
        rg[i] = r - g;
        yb[i] = 0.5f * (r + g) - b;
        mean += lum[i];
    }
    mean /= grid * grid;
    // Contrast to the mean weighs four times the overall brightness: v 0.8 with mean 0.6 gives 0.4
    // + 0.05 = 0.45.
    for (float v : lum) out.push_back(2.0f * (v - mean) + 0.5f * (mean - 0.5f));
    for (float v : rg) out.push_back(1.5f * v);
    for (float v : yb) out.push_back(1.5f * v);

    const auto sample = platform::sampleRGBA(image, side, side);
    if (!sample) return std::nullopt;
    float grey[side][side];
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            float r, g, b;
            flatten(sample->data() + 4 * (y * side + x), r, g, b);
            grey[y][x] = 0.299f * r + 0.587f * g + 0.114f * b;
        }
    float hist[cells][cells][bins] = {};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Clamped at the border, so column 0 is compared with column 1 and nothing outside the
            // array is read.
            const float gx = grey[y][std::min(x + 1, side - 1)] - grey[y][std::max(x - 1, 0)];
            const float gy = grey[std::min(y + 1, side - 1)][x] - grey[std::max(y - 1, 0)][x];
            const float mag = std::sqrt(gx * gx + gy * gy);
            if (mag <= 0) continue;
            float angle = std::atan2(gy, gx);
            // Opposite directions fold into one, so dark-to-light and light-to-dark edges count
            // alike.
            if (angle < 0) angle += std::numbers::pi_v<float>;
            // Bin centres lie on whole numbers: an angle of pi/2 gives 3.5 and is shared equally
            // by bins 3 and 4. Below 0 it wraps, so angle 0 is shared by bins 7 and 0.
            float pos = angle / std::numbers::pi_v<float> * bins - 0.5f;
            if (pos < 0) pos += bins;
            const int lo = static_cast<int>(pos) % bins, hi = (lo + 1) % bins;
            const float frac = pos - std::floor(pos);
            hist[y / (side / cells)][x / (side / cells)][lo] += mag * (1 - frac);
            hist[y / (side / cells)][x / (side / cells)][hi] += mag * frac;
        }
    for (auto& row : hist)
        for (auto& cell : row) {
            float sum = 0, sq = 0;
            for (float v : cell) sum += v;
            const float m = sum / bins;
            for (float v : cell) sq += (v - m) * (v - m);
            // The 0.05 keeps a flat cell from dividing by zero and holds faint edges down.
            const float norm = std::sqrt(sq) + 0.05f;
            for (float v : cell) out.push_back((v - m) / norm);
        }
    return out;
}

// The values projected by the index's matrix and quantised as the index does.
inline std::optional<std::array<std::int8_t, 128>> previousPrint(const std::vector<float>& x,
                                                                 const std::vector<float>& matrix) {
    // The matrix is read row by row and needs at least 128 * n entries, 40,960 for 320 values.
    const std::size_t n = x.size();
    std::array<float, 128> y{};
    float sq = 0;
    for (std::size_t i = 0; i < 128; ++i) {
        for (std::size_t j = 0; j < n; ++j) y[i] += x[j] * matrix[i * n + j];
        sq += y[i] * y[i];
    }
    const float norm = std::sqrt(sq);
    // Written as a negation so that NaN is turned away along with zero.
    if (!(norm > 0)) return std::nullopt;
    std::array<std::int8_t, 128> out{};
    // Scaled by 317.5: 0.1 becomes 32, and anything beyond 0.4 either way is cut to 127 or -127.
    for (std::size_t i = 0; i < 128; ++i)
        out[i] = static_cast<std::int8_t>(std::clamp(std::lround(y[i] / norm * 127.0f * 2.5f), -127L, 127L));
    return out;
}

} // namespace bench_support
