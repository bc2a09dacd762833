/*
 * Resamples a picture region in two separable passes. taps() works out, for every output column
 * and row, which source pixels count and by how much. The horizontal pass turns a source row into
 * outW RGB floats the first time a vertical tap asks for it, and the vertical pass blends those
 * rows into the output. The two wrappers at the end only choose the rectangle.
 */
#include "Platform/ModelRuntime/Resample.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// weights[k] belongs to source index first + k. That index may be negative or past the picture, so
// the user of a tap has to clamp it.
struct Tap {
    int first = 0;
    std::vector<float> weights;
};

// Filter taps along one axis for every output position.
std::vector<Tap> taps(double start, double length, int out) {
    std::vector<Tap> result(static_cast<std::size_t>(out));
    const double scale = length / out;
    // Never below one source pixel, so enlarging becomes linear interpolation. With start 0,
    // length 8 and out 4, scale and radius are 2, the first centre is 1.0, and indices -1 to 3 get
    // 0.25, 0.75, 0.75, 0.25 and 0, or 0.125, 0.375, 0.375, 0.125 and 0 once normalised.
    const double radius = std::max(1.0, scale);
    for (int i = 0; i < out; ++i) {
        const double centre = start + (i + 0.5) * scale;
        const int lo = static_cast<int>(std::floor(centre - radius));
        const int hi = static_cast<int>(std::ceil(centre + radius));
        Tap& t = result[static_cast<std::size_t>(i)];
        t.first = lo;
        double sum = 0;
        for (int s = lo; s <= hi; ++s) {
            const double w = std::max(0.0, 1.0 - std::abs(s + 0.5 - centre) / radius);
            t.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        // Weights that sum to 1 keep a flat colour unchanged.
        if (sum > 0)
            for (auto& w : t.weights) w = static_cast<float>(w / sum);
    }
    return result;
}

} // namespace

std::vector<float> resampleRGB(const Image& image, double x, double y, double w, double h, int outW, int outH) {
    std::vector<float> out(static_cast<std::size_t>(std::max(0, outW)) * std::max(0, outH) * 3, 0.0f);
    // The caller still gets a buffer of the size it asked for, all black, or an empty one when an
    // output side is not positive.
    if (image.empty() || outW <= 0 || outH <= 0 || w <= 0 || h <= 0) return out;
    const auto tx = taps(x, w, outW);
    const auto ty = taps(y, h, outH);
    // Horizontal pass over every source row the vertical taps reach.
    std::vector<float> rows(static_cast<std::size_t>(image.height) * outW * 3, 0.0f);
    // Neighbouring output rows share source rows, so each is filtered once and then reused.
    std::vector<char> done(static_cast<std::size_t>(image.height), 0);
    // Taps outside the region repeat its edge: nothing beyond a crop bleeds in.
    const int x0 = std::clamp(static_cast<int>(std::floor(x)), 0, image.width - 1);
    // The last pixel the region touches: x = 2.5 and w = 3 give columns 2 to 5. The lower bound x0
    // keeps the range valid for clampX.
    const int x1 = std::clamp(static_cast<int>(std::ceil(x + w)) - 1, x0, image.width - 1);
    const int y0 = std::clamp(static_cast<int>(std::floor(y)), 0, image.height - 1);
    const int y1 = std::clamp(static_cast<int>(std::ceil(y + h)) - 1, y0, image.height - 1);
    auto clampX = [&](int s) { return std::clamp(s, x0, x1); };
    auto clampY = [&](int s) { return std::clamp(s, y0, y1); };
    auto horizontal = [&](int sy) {
        if (done[static_cast<std::size_t>(sy)]) return;
        done[static_cast<std::size_t>(sy)] = 1;
        const std::uint8_t* src = image.row(sy);
        float* dst = rows.data() + static_cast<std::size_t>(sy) * outW * 3;
        for (int i = 0; i < outW; ++i) {
            float r = 0, g = 0, b = 0;
            const Tap& t = tx[static_cast<std::size_t>(i)];
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                // Source pixels are four bytes, blue first; the output order is R, G, B.
                const std::uint8_t* p = src + static_cast<std::size_t>(clampX(t.first + static_cast<int>(k))) * 4;
                const float wk = t.weights[k];
                b += wk * p[0];
                g += wk * p[1];
                r += wk * p[2];
            }
            dst[3 * i] = r / 255.0f;
            dst[3 * i + 1] = g / 255.0f;
            dst[3 * i + 2] = b / 255.0f;
        }
    };
    for (int j = 0; j < outH; ++j) {
        const Tap& t = ty[static_cast<std::size_t>(j)];
        float* dst = out.data() + static_cast<std::size_t>(j) * outW * 3;
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const int sy = clampY(t.first + static_cast<int>(k));
            horizontal(sy);
            const float* src = rows.data() + static_cast<std::size_t>(sy) * outW * 3;
            const float wk = t.weights[k];
            for (int i = 0; i < outW * 3; ++i) dst[i] += wk * src[i];
        }
    }
    // Float rounding in the weights can carry a sum slightly past 1.
    for (auto& v : out) v = std::clamp(v, 0.0f, 1.0f);
    return out;
}

std::vector<float> centreCropRGB(const Image& image, int size) {
    // A 640 x 480 picture gives side 480 starting at x = 80, y = 0.
    const double side = std::min(image.width, image.height);
    return resampleRGB(image, (image.width - side) / 2, (image.height - side) / 2, side, side, size, size);
}

std::vector<float> scaleFillRGB(const Image& image, int outW, int outH) {
    return resampleRGB(image, 0, 0, image.width, image.height, outW, outH);
}

} // namespace platform
