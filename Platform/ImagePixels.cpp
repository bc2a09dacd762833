#include "Platform/ImagePixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Source taps and weights of one output position along one axis.
struct Taps {
    std::vector<int> first;    // per output index: first source index
    std::vector<int> count;    // number of taps
    std::vector<float> weight; // flattened, maxTaps per output index
    int maxTaps = 0;
};

Taps tapsFor(int source, int target) {
    Taps t;
    t.first.resize(target);
    t.count.resize(target);
    const double scale = static_cast<double>(source) / target;
    if (scale > 1.0) {
        // Each output pixel averages the source interval it covers.
        t.maxTaps = static_cast<int>(std::ceil(scale)) + 1;
        t.weight.assign(static_cast<std::size_t>(target) * t.maxTaps, 0.0f);
        for (int i = 0; i < target; ++i) {
            const double lo = i * scale, hi = (i + 1) * scale;
            const int j0 = static_cast<int>(std::floor(lo));
            const int j1 = std::min(source, static_cast<int>(std::ceil(hi)));
            t.first[i] = j0;
            t.count[i] = j1 - j0;
            for (int j = j0; j < j1; ++j) {
                const double overlap = std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j));
                t.weight[static_cast<std::size_t>(i) * t.maxTaps + (j - j0)] = static_cast<float>(overlap / scale);
            }
        }
    } else {
        t.maxTaps = 2;
        t.weight.assign(static_cast<std::size_t>(target) * 2, 0.0f);
        for (int i = 0; i < target; ++i) {
            const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, source - 1.0);
            const int j0 = static_cast<int>(std::floor(centre));
            const double f = centre - j0;
            t.first[i] = j0;
            t.count[i] = j0 + 1 < source ? 2 : 1;
            t.weight[static_cast<std::size_t>(i) * 2] = static_cast<float>(t.count[i] == 2 ? 1.0 - f : 1.0);
            if (t.count[i] == 2) t.weight[static_cast<std::size_t>(i) * 2 + 1] = static_cast<float>(f);
        }
    }
    return t;
}

constexpr int maxSample = 4096;

// One pixel's four channels as floats: each lane takes the same operations
// in the same order as a float of its own, so the sums are those of scalar code.
typedef float Pixel4 __attribute__((vector_size(16)));
typedef std::uint8_t Bytes4 __attribute__((vector_size(4)));
typedef std::int32_t Ints4 __attribute__((vector_size(16)));

Pixel4 pixelAt(const std::uint8_t* p) {
    Bytes4 bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    return __builtin_convertvector(bytes, Pixel4);
}

} // namespace

namespace pixels {

// Straight RGB or RGBA bytes, packed, into a premultiplied BGRA picture.
void fillPremultipliedRow(Image& image, int y, const std::uint8_t* src, int bands) {
    std::uint8_t* dst = image.row(y);
    for (int x = 0; x < image.width; ++x, src += bands, dst += 4) {
        const unsigned a = bands == 4 && image.hasAlpha ? src[3] : 255;
        dst[0] = static_cast<std::uint8_t>((src[2] * a + 127) / 255);
        dst[1] = static_cast<std::uint8_t>((src[1] * a + 127) / 255);
        dst[2] = static_cast<std::uint8_t>((src[0] * a + 127) / 255);
        dst[3] = static_cast<std::uint8_t>(a);
    }
}

void fillPremultiplied(Image& image, const std::uint8_t* src, int bands) {
    for (int y = 0; y < image.height; ++y, src += static_cast<std::size_t>(image.width) * bands)
        fillPremultipliedRow(image, y, src, bands);
}

bool wellFormed(const Image& image) {
    return !image.empty() && image.stride >= static_cast<std::size_t>(image.width) * 4 &&
           image.pixels.size() >=
               image.stride * static_cast<std::size_t>(image.height - 1) + static_cast<std::size_t>(image.width) * 4;
}

bool anyTransparent(const Image& image) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        if (image.pixels[i] != 255) return true;
    return false;
}

Size fitted(int width, int height, int box) {
    const int longSide = std::max(width, height);
    if (box <= 0 || longSide <= box) return {width, height};
    // The short side as the long side's scale gives it, rounded half up.
    const double scale = static_cast<double>(longSide) / box;
    const auto side = [&](int s) { return s == longSide ? box : std::max(1, static_cast<int>(s / scale + 0.5)); };
    return {side(width), side(height)};
}

// What decoding a picture of this header to `maxPixelSize` holds at most:
// the result twice (the decoder's packed copy and ours, 4 bytes a pixel
// each), and the whole picture besides when it is stored in passes.
std::uint64_t decodeMemory(const ImageInfo& info, int maxPixelSize) {
    const auto w = static_cast<std::uint64_t>(info.width), h = static_cast<std::uint64_t>(info.height);
    const std::uint64_t longSide = std::max(w, h);
    std::uint64_t outW = w, outH = h;
    if (maxPixelSize > 0 && longSide > static_cast<std::uint64_t>(maxPixelSize)) {
        const auto m = static_cast<std::uint64_t>(maxPixelSize);
        outW = std::max<std::uint64_t>(1, (w * m + longSide - 1) / longSide);
        outH = std::max<std::uint64_t>(1, (h * m + longSide - 1) / longSide);
    }
    return outW * outH * 8 + (info.interlaced ? w * h * 4 : 0);
}

bool overCaps(const ImageInfo& info, const DecodeOptions& options) {
    if (static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height) > options.pixelCap)
        return true;
    return options.memoryCap > 0 && decodeMemory(info, options.maxPixelSize) > options.memoryCap;
}

Image shrunk(const Image& image, int width, int height) {
    if (!wellFormed(image) || width < 1 || height < 1 || (width >= image.width && height >= image.height)) return image;
    width = std::min(width, image.width);
    height = std::min(height, image.height);
    const Taps tx = tapsFor(image.width, width);
    const Taps ty = tapsFor(image.height, height);
    Image out = Image::blank(width, height, image.hasAlpha);
    // Each output row sums its source rows first, then its columns: one
    // row of floats whatever the picture's size.
    std::vector<float> sum(static_cast<std::size_t>(image.width) * 4);
    for (int j = 0; j < height; ++j) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const float* wy = ty.weight.data() + static_cast<std::size_t>(j) * ty.maxTaps;
        for (int k = 0; k < ty.count[j]; ++k) {
            const std::uint8_t* src = image.row(ty.first[j] + k);
            for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += wy[k] * src[i];
        }
        std::uint8_t* dst = out.row(j);
        for (int i = 0; i < width; ++i, dst += 4) {
            float acc[4] = {0, 0, 0, 0};
            const float* wx = tx.weight.data() + static_cast<std::size_t>(i) * tx.maxTaps;
            const float* p = sum.data() + static_cast<std::size_t>(tx.first[i]) * 4;
            for (int k = 0; k < tx.count[i]; ++k, p += 4)
                for (int c = 0; c < 4; ++c) acc[c] += wx[k] * p[c];
            const auto byte = [](float v) {
                return static_cast<std::uint8_t>(std::clamp(std::floor(v + 0.5f), 0.0f, 255.0f));
            };
            dst[3] = byte(acc[3]);
            for (int c = 0; c < 3; ++c) dst[c] = std::min(byte(acc[c]), dst[3]);
        }
    }
    if (out.hasAlpha) out.hasAlpha = anyTransparent(out);
    return out;
}

} // namespace pixels

using pixels::fillPremultiplied;
using pixels::wellFormed;

std::optional<std::vector<std::uint8_t>> sampleRGBA(const Image& image, int width, int height) {
    if (!wellFormed(image) || width < 1 || height < 1 || width > maxSample || height > maxSample) return std::nullopt;
    const Taps tx = tapsFor(image.width, width);
    const Taps ty = tapsFor(image.height, height);

    // Horizontal pass over every source row, then vertical; floats keep the
    // averages exact enough that a same-size drawing is an exact copy. The
    // four channels of a pixel go side by side, each summed in tap order.
    std::vector<Pixel4> rows(static_cast<std::size_t>(width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* src = image.row(y);
        Pixel4* dst = rows.data() + static_cast<std::size_t>(y) * width;
        for (int i = 0; i < width; ++i) {
            Pixel4 acc{0, 0, 0, 0};
            const float* w = tx.weight.data() + static_cast<std::size_t>(i) * tx.maxTaps;
            const std::uint8_t* p = src + static_cast<std::size_t>(tx.first[i]) * 4;
            for (int k = 0; k < tx.count[i]; ++k, p += 4) acc += w[k] * pixelAt(p);
            dst[i] = acc;
        }
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    std::vector<Pixel4> acc(static_cast<std::size_t>(width));
    for (int j = 0; j < height; ++j) {
        const float* w = ty.weight.data() + static_cast<std::size_t>(j) * ty.maxTaps;
        // A whole output row at a time: the weighted sum of a few source rows.
        std::fill(acc.begin(), acc.end(), Pixel4{0, 0, 0, 0});
        for (int k = 0; k < ty.count[j]; ++k) {
            const float wk = w[k];
            const Pixel4* p = rows.data() + static_cast<std::size_t>(ty.first[j] + k) * width;
            for (int i = 0; i < width; ++i) acc[i] += wk * p[i];
        }
        std::uint8_t* d = out.data() + static_cast<std::size_t>(j) * width * 4;
        for (int i = 0; i < width; ++i, d += 4) {
            // floor(v + 0.5) clamped to 0..255, which is truncation once clamped.
            Pixel4 v = acc[i] + 0.5f;
            v = v < 0.0f ? 0.0f : v;
            v = v > 255.0f ? 255.0f : v;
            const Ints4 b = __builtin_convertvector(v, Ints4);
            const auto a = static_cast<std::uint8_t>(b[3]);
            // BGRA in, RGBA out; colour never above alpha after rounding.
            d[0] = std::min(static_cast<std::uint8_t>(b[2]), a);
            d[1] = std::min(static_cast<std::uint8_t>(b[1]), a);
            d[2] = std::min(static_cast<std::uint8_t>(b[0]), a);
            d[3] = a;
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> sampleAlpha(const Image& image, int width, int height) {
    auto rgba = sampleRGBA(image, width, height);
    if (!rgba) return std::nullopt;
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = (*rgba)[i * 4 + 3];
    return alpha;
}

Image imageFromRGBA(int width, int height, std::span<const std::uint8_t> rgba, bool hasAlpha) {
    Image image = Image::blank(width, height, hasAlpha);
    if (image.empty() || rgba.size() < static_cast<std::size_t>(width) * height * 4) return Image{};
    fillPremultiplied(image, rgba.data(), 4);
    return image;
}

Image orient(const Image& image, int orientation) {
    if (orientation < 2 || orientation > 8 || !wellFormed(image)) return image;
    const int w = image.width, h = image.height;
    const bool swap = orientation >= 5;
    Image out = Image::blank(swap ? h : w, swap ? w : h, image.hasAlpha);
    for (int y = 0; y < out.height; ++y) {
        auto* dst = reinterpret_cast<std::uint32_t*>(out.row(y));
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2:
                sx = w - 1 - x;
                break;
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4:
                sy = h - 1 - y;
                break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            case 8:
                sx = w - 1 - y;
                sy = x;
                break;
            default:
                break;
            }
            std::uint32_t v;
            std::memcpy(&v, image.row(sy) + static_cast<std::size_t>(sx) * 4, 4);
            dst[x] = v;
        }
    }
    return out;
}

} // namespace platform
