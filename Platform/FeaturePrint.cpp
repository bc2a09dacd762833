#include "Platform/FeaturePrint.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "Platform/ImageIO.h"

namespace platform {

namespace {

// Premultiplied RGBA composited over mid grey, so transparent areas read as
// neither light nor dark.
void flatten(const std::uint8_t* p, float& r, float& g, float& b) {
    const float back = (255.0f - p[3]) * 0.5f;
    r = (p[0] + back) / 255.0f;
    g = (p[1] + back) / 255.0f;
    b = (p[2] + back) / 255.0f;
}

} // namespace

std::optional<std::vector<float>> SampleFeaturePrinter::describe(const Image& image) {
    if (image.empty()) return std::nullopt;
    std::vector<float> out;
    out.reserve(length);

    // Colour layout. Brightness is centred on its picture mean and weighed
    // apart from it, so a lighter copy still lies close.
    const auto grid = sampleRGBA(image, colourGrid, colourGrid);
    if (!grid) return std::nullopt;
    constexpr int cells = colourGrid * colourGrid;
    float lum[cells], rg[cells], yb[cells];
    float meanLum = 0;
    for (int i = 0; i < cells; ++i) {
        float r, g, b;
        flatten(grid->data() + 4 * i, r, g, b);
        lum[i] = 0.299f * r + 0.587f * g + 0.114f * b;
        rg[i] = r - g;
        yb[i] = 0.5f * (r + g) - b;
        meanLum += lum[i];
    }
    meanLum /= cells;
    for (int i = 0; i < cells; ++i) out.push_back(2.0f * (lum[i] - meanLum) + 0.5f * (meanLum - 0.5f));
    for (int i = 0; i < cells; ++i) out.push_back(1.5f * rg[i]);
    for (int i = 0; i < cells; ++i) out.push_back(1.5f * yb[i]);

    // Edge structure: orientation histograms (unsigned, magnitude-weighted),
    // each cell normalised and centred, so it speaks of shape, not contrast.
    const auto sample = sampleRGBA(image, edgeSample, edgeSample);
    if (!sample) return std::nullopt;
    float grey[edgeSample][edgeSample];
    for (int y = 0; y < edgeSample; ++y)
        for (int x = 0; x < edgeSample; ++x) {
            float r, g, b;
            flatten(sample->data() + 4 * (y * edgeSample + x), r, g, b);
            grey[y][x] = 0.299f * r + 0.587f * g + 0.114f * b;
        }
    constexpr int cellSide = edgeSample / edgeCells;
    float hist[edgeCells][edgeCells][orientations] = {};
    for (int y = 0; y < edgeSample; ++y)
        for (int x = 0; x < edgeSample; ++x) {
            const float gx = grey[y][std::min(x + 1, edgeSample - 1)] - grey[y][std::max(x - 1, 0)];
            const float gy = grey[std::min(y + 1, edgeSample - 1)][x] - grey[std::max(y - 1, 0)][x];
            const float mag = std::sqrt(gx * gx + gy * gy);
            if (mag <= 0) continue;
            float angle = std::atan2(gy, gx);
            if (angle < 0) angle += std::numbers::pi_v<float>;
            float pos = angle / std::numbers::pi_v<float> * orientations - 0.5f;
            if (pos < 0) pos += orientations;
            const int lo = static_cast<int>(pos) % orientations;
            const int hi = (lo + 1) % orientations;
            const float frac = pos - std::floor(pos);
            hist[y / cellSide][x / cellSide][lo] += mag * (1 - frac);
            hist[y / cellSide][x / cellSide][hi] += mag * frac;
        }
    for (auto& row : hist)
        for (auto& cell : row) {
            float sum = 0, sq = 0;
            for (float v : cell) sum += v;
            const float mean = sum / orientations;
            for (float v : cell) sq += (v - mean) * (v - mean);
            // A flat cell (no edges) stays at zero instead of being blown up.
            const float norm = std::sqrt(sq) + 0.05f;
            for (float v : cell) out.push_back((v - mean) / norm);
        }
    return out;
}

std::optional<FeaturePrint> SampleFeaturePrinter::print(const Image& image) const {
    const auto values = describe(image);
    if (!values) return std::nullopt;
    FeaturePrint fp;
    fp.type = FeaturePrint::ElementType::float32;
    fp.count = values->size();
    fp.data.resize(values->size() * sizeof(float));
    std::memcpy(fp.data.data(), values->data(), fp.data.size());
    return fp;
}

} // namespace platform
