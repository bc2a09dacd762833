#include "Platform/FeaturePrint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace platform {

namespace {

constexpr int work = SampleFeaturePrinter::workGrid;
constexpr int cells = work * work;

// Premultiplied B, G, R, A: transparency is then a colour like any other
// (clear pixels are all zero), so a clear border is cut like a white one.
using Pixel = std::array<int, 4>;

// Within this of the border colour on every channel (compression noise and
// the faint edge of anti-aliasing stay within it).
constexpr int tolerance = 24;

Pixel pixelAt(const Image& image, int x, int y) {
    const std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

bool near(const std::uint8_t* p, const Pixel& c) {
    for (int ch = 0; ch < 4; ++ch)
        if (std::abs(p[ch] - c[ch]) > tolerance) return false;
    return true;
}

bool near(const Pixel& a, const Pixel& b) {
    for (int ch = 0; ch < 4; ++ch)
        if (std::abs(a[ch] - b[ch]) > tolerance) return false;
    return true;
}

struct Rect {
    int x0, y0, x1, y1; // [x0, x1) x [y0, y1)
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

// The colour all four corners share, if they do.
std::optional<Pixel> cornerColour(const Image& image) {
    const int w = image.width - 1, h = image.height - 1;
    const Pixel c[4] = {pixelAt(image, 0, 0), pixelAt(image, w, 0), pixelAt(image, 0, h), pixelAt(image, w, h)};
    Pixel mean{};
    for (int ch = 0; ch < 4; ++ch) mean[ch] = (c[0][ch] + c[1][ch] + c[2][ch] + c[3][ch] + 2) / 4;
    for (const Pixel& p : c)
        if (!near(p, mean)) return std::nullopt;
    return mean;
}

// A line is border when nearly all its pixels are the border colour; a few
// may stray, as compression noise does.
bool rowIsBorder(const Image& image, int y, int x0, int x1, const Pixel& border) {
    const int allowed = (x1 - x0) / 64;
    int off = 0;
    const std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x0) * 4;
    for (int x = x0; x < x1; ++x, p += 4)
        if (!near(p, border) && ++off > allowed) return false;
    return true;
}

bool columnIsBorder(const Image& image, int x, int y0, int y1, const Pixel& border) {
    const int allowed = (y1 - y0) / 64;
    int off = 0;
    for (int y = y0; y < y1; ++y)
        if (!near(image.row(y) + static_cast<std::size_t>(x) * 4, border) && ++off > allowed) return false;
    return true;
}

// The picture without a uniform border: a colour (or transparency) found at
// all four corners, cut away as far as whole lines of it go. An axis is cut
// only where both its ends have such lines (bars, a frame, art on a plain
// ground); a flat area that runs to one edge only is part of the picture, and
// cutting it would part the picture from its own crops.
Rect trimmed(const Image& image) {
    const Rect whole{0, 0, image.width, image.height};
    const auto border = cornerColour(image);
    if (!border) return whole;
    Rect t = whole;
    while (t.y0 < t.y1 && rowIsBorder(image, t.y0, t.x0, t.x1, *border)) ++t.y0;
    if (t.y0 == t.y1) return whole; // one colour throughout: nothing to cut
    while (rowIsBorder(image, t.y1 - 1, t.x0, t.x1, *border)) --t.y1;
    if (t.y0 == 0 || t.y1 == whole.y1) t.y0 = 0, t.y1 = whole.y1;
    while (t.x0 < t.x1 && columnIsBorder(image, t.x0, t.y0, t.y1, *border)) ++t.x0;
    while (t.x1 > t.x0 && columnIsBorder(image, t.x1 - 1, t.y0, t.y1, *border)) --t.x1;
    if (t.x0 == 0 || t.x1 == whole.x1) t.x0 = 0, t.x1 = whole.x1;
    // What is left must still be a picture, not a speck.
    if (t.width() < 4 || t.height() < 4) return whole;
    return t;
}

// A part smaller than the working grid, drawn larger by bilinear steps, so
// that a pixel more or less in the cut moves the grid smoothly. (The long
// side of a strip is drawn at no more than 16 pixels a cell.)
Image enlarged(const Image& image, const Rect& r) {
    auto side = [](int n) { return n < work ? work : std::min(n, 16 * work); };
    const int w = side(r.width()), h = side(r.height());
    Image out = Image::blank(w, h, image.hasAlpha);
    auto at = [](int i, int from, int to) {
        return std::clamp((static_cast<float>(i) + 0.5f) * static_cast<float>(from) / static_cast<float>(to) - 0.5f,
                          0.0f, static_cast<float>(from - 1));
    };
    for (int y = 0; y < h; ++y) {
        const float fy = at(y, r.height(), h);
        const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, r.height() - 1);
        const float ty = fy - static_cast<float>(y0);
        const std::uint8_t* top = image.row(r.y0 + y0) + static_cast<std::size_t>(r.x0) * 4;
        const std::uint8_t* bottom = image.row(r.y0 + y1) + static_cast<std::size_t>(r.x0) * 4;
        std::uint8_t* d = out.row(y);
        for (int x = 0; x < w; ++x, d += 4) {
            const float fx = at(x, r.width(), w);
            const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, r.width() - 1);
            const float tx = fx - static_cast<float>(x0);
            for (int ch = 0; ch < 4; ++ch) {
                const float t = top[x0 * 4 + ch] + (top[x1 * 4 + ch] - top[x0 * 4 + ch]) * tx;
                const float b = bottom[x0 * 4 + ch] + (bottom[x1 * 4 + ch] - bottom[x0 * 4 + ch]) * tx;
                d[ch] = static_cast<std::uint8_t>(std::lround(t + (b - t) * ty));
            }
        }
    }
    return out;
}

// Premultiplied R, G, B and coverage per cell of the working grid, 0 to 1:
// the mean of the pixels of the rectangle that fall in the cell.
struct Grid {
    std::array<float, cells> r{}, g{}, b{}, a{};
};

Grid sampleGrid(const Image& image, const Rect& rect) {
    std::array<std::uint32_t, cells * 4> sums{};
    std::array<std::uint32_t, cells> count{};
    const long long w = rect.width(), h = rect.height();
    std::array<int, work + 1> xs{};
    for (int c = 0; c <= work; ++c) xs[c] = rect.x0 + static_cast<int>(c * w / work);
    // Each row of cells first sums its pixel rows per column, a plain run
    // over bytes the compiler turns into vector code, then its columns per
    // cell.
    const std::size_t from = static_cast<std::size_t>(rect.x0) * 4, span = static_cast<std::size_t>(w) * 4;
    std::vector<std::uint32_t> columns(span);
    for (int cy = 0; cy < work; ++cy) {
        const int ya = rect.y0 + static_cast<int>(cy * h / work);
        const int yb = rect.y0 + static_cast<int>((cy + 1) * h / work);
        std::fill(columns.begin(), columns.end(), 0u);
        for (int y = ya; y < yb; ++y) {
            const std::uint8_t* row = image.row(y) + from;
            std::uint32_t* c = columns.data();
            std::size_t i = 0;
            // Runs of a fixed length, so that the compiler vectorises them.
            for (; i + 16 <= span; i += 16)
                for (std::size_t k = 0; k < 16; ++k) c[i + k] += row[i + k];
            for (; i < span; ++i) c[i] += row[i];
        }
        for (int cx = 0; cx < work; ++cx) {
            std::uint32_t* s = sums.data() + (cy * work + cx) * 4;
            for (int x = xs[cx]; x < xs[cx + 1]; ++x) {
                const std::uint32_t* c = columns.data() + static_cast<std::size_t>(x - rect.x0) * 4;
                s[0] += c[2];
                s[1] += c[1];
                s[2] += c[0];
                s[3] += c[3];
            }
            count[cy * work + cx] = static_cast<std::uint32_t>((xs[cx + 1] - xs[cx]) * (yb - ya));
        }
    }
    Grid grid;
    for (int c = 0; c < cells; ++c) {
        const float scale = 1.0f / (255.0f * static_cast<float>(std::max(count[c], 1u)));
        grid.r[c] = static_cast<float>(sums[c * 4]) * scale;
        grid.g[c] = static_cast<float>(sums[c * 4 + 1]) * scale;
        grid.b[c] = static_cast<float>(sums[c * 4 + 2]) * scale;
        grid.a[c] = static_cast<float>(sums[c * 4 + 3]) * scale;
    }
    return grid;
}

float blockMean(const std::array<float, cells>& v, int side, int bx, int by) {
    const int n = work / side;
    float sum = 0;
    for (int y = by * n; y < (by + 1) * n; ++y)
        for (int x = bx * n; x < (bx + 1) * n; ++x) sum += v[static_cast<std::size_t>(y * work + x)];
    return sum / static_cast<float>(n * n);
}

bool wellFormed(const Image& image) {
    return !image.empty() && image.stride >= static_cast<std::size_t>(image.width) * 4 &&
           image.pixels.size() >= image.stride * static_cast<std::size_t>(image.height - 1) +
                                      static_cast<std::size_t>(image.width) * 4;
}

// Whether any pixel lets what is behind it show, and whether any shows at all.
struct Cover {
    bool seeThrough = false, visible = true;
};

Cover coverOf(const Image& image) {
    if (!image.hasAlpha) return {};
    bool clear = false, shown = false;
    for (int y = 0; y < image.height && !(clear && shown); ++y) {
        const std::uint8_t* p = image.row(y);
        for (int x = 0; x < image.width; ++x, p += 4) {
            clear = clear || p[3] < 255;
            shown = shown || p[3] > 0;
        }
    }
    return {clear, shown};
}

// The picture placed on white (premultiplied: white fills what alpha leaves).
Image overWhite(const Image& image) {
    Image out = image;
    out.hasAlpha = false;
    for (int y = 0; y < out.height; ++y) {
        std::uint8_t* p = out.row(y);
        for (int x = 0; x < out.width; ++x, p += 4) {
            const int clear = 255 - p[3];
            for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<std::uint8_t>(std::min(255, p[ch] + clear));
            p[3] = 255;
        }
    }
    return out;
}

// The picture without its ground: the colour all four corners share, as far
// as it reaches in from the edges, made transparent. Ground the art encloses
// (inside a ring, between letters) stays, as it would in art that was drawn
// over white or that fills such places itself.
std::optional<Image> withoutGround(const Image& image) {
    const auto ground = cornerColour(image);
    const int w = image.width, h = image.height;
    if (!ground || static_cast<long long>(w) * h > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    Image out = image;
    out.hasAlpha = true;
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    std::vector<std::int32_t> todo; // pixels cleared whose neighbours are still to see
    auto visit = [&](int x, int y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
        if (seen[at]) return;
        seen[at] = 1;
        std::uint8_t* p = out.row(y) + static_cast<std::size_t>(x) * 4;
        if (!near(p, *ground)) return;
        std::fill_n(p, 4, std::uint8_t{0});
        todo.push_back(static_cast<std::int32_t>(at));
    };
    for (int x = 0; x < w; ++x) visit(x, 0), visit(x, h - 1);
    for (int y = 0; y < h; ++y) visit(0, y), visit(w - 1, y);
    while (!todo.empty()) {
        const std::int32_t at = todo.back();
        todo.pop_back();
        const int x = at % w, y = at / w;
        if (x > 0) visit(x - 1, y);
        if (x + 1 < w) visit(x + 1, y);
        if (y > 0) visit(x, y - 1);
        if (y + 1 < h) visit(x, y + 1);
    }
    return out;
}

std::optional<FeaturePrint> printOf(const Image& image) {
    std::size_t odd = 0;
    const auto values = SampleFeaturePrinter::describe(image, &odd);
    if (!values) return std::nullopt;
    FeaturePrint fp;
    fp.type = FeaturePrint::ElementType::float32;
    fp.count = values->size();
    fp.odd = odd;
    fp.data.resize(values->size() * sizeof(float));
    std::memcpy(fp.data.data(), values->data(), fp.data.size());
    return fp;
}

} // namespace

std::optional<std::vector<float>> SampleFeaturePrinter::describe(const Image& image, std::size_t* odd) {
    if (!wellFormed(image)) return std::nullopt;
    const Rect part = trimmed(image);
    const Grid grid = part.width() < work || part.height() < work
                          ? [&] {
                                const Image big = enlarged(image, part);
                                return sampleGrid(big, {0, 0, big.width, big.height});
                            }()
                          : sampleGrid(image, part);

    // Art over mid grey: what is clear reads as neither light nor dark.
    // Brightness by the weights of sRGB, as most greyscale copies are made.
    std::array<float, cells> lum{}, rg{}, yb{};
    for (std::size_t c = 0; c < cells; ++c) {
        const float back = (1.0f - grid.a[c]) * 0.5f;
        const float r = grid.r[c] + back, g = grid.g[c] + back, b = grid.b[c] + back;
        lum[c] = 0.2126f * r + 0.7152f * g + 0.0722f * b;
        rg[c] = r - g;
        yb[c] = 0.5f * (r + g) - b;
    }

    // Pairs of values at mirror positions (left, right): they become their
    // sum and difference below.
    std::vector<std::pair<float, float>> pairs;
    pairs.reserve(length / 2);

    // Colour layout. Brightness is centred on its picture mean and scaled
    // by its spread, so a lighter, darker or flatter copy (or the same art
    // over another ground) lies close; the mean itself counts a little. Each
    // block's distance from the mean is squashed, so a few blocks changed
    // outright (a caption, a band, a mark laid over) can't outweigh the rest.
    // Colour weighs less than brightness, and at most `colourShare` of it, so
    // a grey copy of a colourful picture stays near its original.
    constexpr int g = colourGrid;
    float layout[3][g][g];
    float mean = 0;
    for (int y = 0; y < g; ++y)
        for (int x = 0; x < g; ++x) {
            layout[0][y][x] = blockMean(lum, g, x, y);
            layout[1][y][x] = blockMean(rg, g, x, y);
            layout[2][y][x] = blockMean(yb, g, x, y);
            mean += layout[0][y][x];
        }
    mean /= g * g;
    float spread = 0;
    for (const auto& row : layout[0])
        for (float v : row) spread += (v - mean) * (v - mean);
    spread = std::sqrt(spread / (g * g));
    const float contrast = 0.5f / (spread + 0.05f);
    constexpr float squash = 0.4f, colourWeight = 1.25f, colourShare = 0.6f;
    float brightness = 0, colour = 0;
    for (int y = 0; y < g; ++y)
        for (int x = 0; x < g; ++x) {
            float& v = layout[0][y][x];
            v = squash * std::tanh(contrast * (v - mean) / squash) + 0.5f * (mean - 0.5f);
            brightness += v * v;
            for (int ch = 1; ch < 3; ++ch) {
                layout[ch][y][x] *= colourWeight;
                colour += layout[ch][y][x] * layout[ch][y][x];
            }
        }
    if (colour > colourShare * colourShare * brightness) {
        const float scale = colourShare * std::sqrt(brightness / colour);
        for (int ch = 1; ch < 3; ++ch)
            for (auto& row : layout[ch])
                for (float& v : row) v *= scale;
    }
    for (int ch = 0; ch < 3; ++ch)
        for (int y = 0; y < g; ++y)
            for (int x = 0; x < g / 2; ++x) pairs.emplace_back(layout[ch][y][x], layout[ch][y][g - 1 - x]);

    // Edge structure: orientation histograms (unsigned, magnitude-weighted),
    // each cell normalised and centred, so it speaks of shape, not contrast.
    constexpr int side = edgeSample;
    float grey[side][side];
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) grey[y][x] = blockMean(lum, side, x, y);
    constexpr int cellSide = side / edgeCells;
    constexpr float edgeWeight = 0.6f;
    float hist[edgeCells][edgeCells][orientations] = {};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float gx = grey[y][std::min(x + 1, side - 1)] - grey[y][std::max(x - 1, 0)];
            const float gy = grey[std::min(y + 1, side - 1)][x] - grey[std::max(y - 1, 0)][x];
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
            const float m = sum / orientations;
            for (float v : cell) sq += (v - m) * (v - m);
            // A flat cell (no edges) stays at zero instead of being blown up.
            // Edges weigh a little less than the layout: a crop or a pad
            // moves them more.
            const float norm = (std::sqrt(sq) + 0.05f) / edgeWeight;
            for (float& v : cell) v = (v - m) / norm;
        }
    // A mirror swaps the cell columns and turns orientation k into 7 - k.
    for (int y = 0; y < edgeCells; ++y)
        for (int x = 0; x < edgeCells / 2; ++x)
            for (int k = 0; k < orientations; ++k)
                pairs.emplace_back(hist[y][x][k], hist[y][edgeCells - 1 - x][orientations - 1 - k]);

    // Sums first (they stay under a mirror), differences after (they change
    // sign), scaled so that dot products are those of the values themselves.
    constexpr float half = std::numbers::sqrt2_v<float> / 2;
    std::vector<float> out(2 * pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        out[i] = (pairs[i].first + pairs[i].second) * half;
        out[pairs.size() + i] = (pairs[i].first - pairs[i].second) * half;
    }
    if (odd) *odd = pairs.size();
    return out;
}


std::optional<FeaturePrint> SampleFeaturePrinter::print(const Image& image) const {
    if (!wellFormed(image)) return std::nullopt;
    const Cover cover = coverOf(image);
    if (!cover.visible) return std::nullopt; // nothing to see, nothing to match
    return printOf(cover.seeThrough ? overWhite(image) : image);
}

std::optional<FeaturePrint> SampleFeaturePrinter::printArt(const Image& image) const {
    if (!wellFormed(image)) return std::nullopt;
    const Cover cover = coverOf(image);
    if (!cover.visible) return std::nullopt;
    if (cover.seeThrough) return printOf(image);
    if (const auto art = withoutGround(image)) return printOf(*art);
    return std::nullopt;
}

std::optional<FeaturePrint> SampleFeaturePrinter::printCentre(const Image& image) const {
    if (!wellFormed(image)) return std::nullopt;
    const int w = std::max(1, static_cast<int>(std::lround(image.width * centreShare)));
    const int h = std::max(1, static_cast<int>(std::lround(image.height * centreShare)));
    const int x0 = (image.width - w) / 2, y0 = (image.height - h) / 2;
    Image middle = Image::blank(w, h, image.hasAlpha);
    for (int y = 0; y < h; ++y)
        std::memcpy(middle.row(y), image.row(y0 + y) + static_cast<std::size_t>(x0) * 4, static_cast<std::size_t>(w) * 4);
    return print(middle);
}

} // namespace platform
