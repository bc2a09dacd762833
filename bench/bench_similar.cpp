// Look-alike prints: one print of a 512-pixel thumbnail (goal under 2 ms on
// one core), a look-alike query over 100,000 prints (goal under 5 ms), and
// then recall@1 per kind of variant: how often a variant of a real picture
// finds its original first among all the originals, for the print and, on
// the same thumbnails, for the two simple hashes (dHash, aHash). The pictures
// are Debian's wallpapers, artwork, logos, icons and documentation pictures
// found under /usr/share (scripts/install-deps brings the wallpaper, artwork
// and icon packages); each goes through what the thumbnail cache does to it.
// The variants are what a designer's library holds beside an original:
// crops, smaller copies, lighter and darker ones, recompressed, padded to
// another aspect, mirrored, grey, with a caption or mark laid over, and, for
// art with transparency, JPEG exports over white, black and an artboard's
// colour.
#include <benchmark/benchmark.h>
#include <vips/vips.h>
// After vips.h, which it needs.
#include <vips/vector.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/FeaturePrint.h"
#include "Platform/ImageIO.h"
#include "VitrineCore/Similar/SimilarIndex.h"
#include "bench/GeneratedPicture.h"

namespace {

namespace fs = std::filesystem;
using vitrine::SimilarIndex;

class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "quorvane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Straight (not premultiplied) RGBA, as an export would hold it.
struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    std::uint8_t* at(int x, int y) { return rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4; }
    const std::uint8_t* at(int x, int y) const { return rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4; }
    bool transparent() const {
        std::size_t clear = 0;
        for (std::size_t i = 3; i < rgba.size(); i += 4) clear += rgba[i] < 250;
        return clear * 50 > rgba.size() / 4; // over 2 % of the pixels
    }
};

// libvips draws words and SVG files through the font machinery, which is
// not safe across threads: one drawing at a time.
std::mutex& fontLock() {
    static std::mutex lock;
    return lock;
}

// The picture at up to `side` pixels (vector art drawn at that size).
std::optional<Picture> load(const fs::path& path, int side) {
    const bool vector = path.extension() == ".svg";
    std::unique_lock drawing(fontLock(), std::defer_lock);
    if (vector) drawing.lock();
    VipsImage *thumb = nullptr, *srgb = nullptr, *bands = nullptr, *bytes = nullptr;
    std::optional<Picture> out;
    if (vips_thumbnail(path.c_str(), &thumb, side, "height", side, "size", vector ? VIPS_SIZE_BOTH : VIPS_SIZE_DOWN,
                       nullptr) == 0 &&
        vips_colourspace(thumb, &srgb, VIPS_INTERPRETATION_sRGB, nullptr) == 0 &&
        (srgb->Bands == 4 ? (g_object_ref(srgb), bands = srgb, true)
                          : vips_bandjoin_const1(srgb, &bands, 255.0, nullptr) == 0) &&
        vips_cast_uchar(bands, &bytes, nullptr) == 0 && bytes->Bands == 4) {
        std::size_t size = 0;
        if (void* mem = vips_image_write_to_memory(bytes, &size)) {
            Picture p{bytes->Xsize, bytes->Ysize, {}};
            const auto* b = static_cast<const std::uint8_t*>(mem);
            p.rgba.assign(b, b + size);
            g_free(mem);
            out = std::move(p);
        }
    }
    for (VipsImage* im : {thumb, srgb, bands, bytes})
        if (im) g_object_unref(im);
    vips_error_clear();
    return out;
}

// Stored as the thumbnail cache stores it: shrunk to 512 pixels, then JPEG at
// quality 0.7 unless it has transparency. `exportQuality` above 0 first saves
// the file itself as a JPEG of that quality.
std::optional<platform::Image> thumbnail(const Picture& p, double exportQuality) {
    std::optional<platform::Image> shrunk;
    if (exportQuality > 0) {
        const auto file = platform::encodeJpeg(platform::imageFromRGBA(p.w, p.h, p.rgba, false), exportQuality);
        if (file) shrunk = platform::decodeImage(*file, {.maxPixelSize = 512});
    } else {
        shrunk = platform::imageFromPixels(p.w, p.h, 4, p.rgba, 1, 512);
    }
    if (!shrunk || shrunk->hasAlpha) return shrunk;
    const auto stored = platform::encodeJpeg(*shrunk, 0.7);
    if (!stored) return std::nullopt;
    return platform::decodeImage(*stored);
}

Picture crop(const Picture& p, int x0, int y0, int w, int h) {
    Picture out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (int y = 0; y < h; ++y) std::copy_n(p.at(x0, y0 + y), static_cast<std::size_t>(w) * 4, out.at(0, y));
    return out;
}

Picture mapped(Picture p, const std::function<void(std::uint8_t*)>& f) {
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) f(p.rgba.data() + i);
    return p;
}

// On a canvas of another aspect (bars on two sides), some with a margin on
// all four; white mostly, as mock-ups and social-media exports are.
Picture padded(const Picture& p, int seed, bool transparent) {
    const double aspect = static_cast<double>(p.w) / p.h;
    int w = p.w, h = p.h;
    if (aspect > 1.2) h = p.w;
    else if (aspect < 0.83) w = p.h;
    else w = p.h * 16 / 9;
    if (seed % 2) {
        w += p.w / 6;
        h += p.h / 6;
    }
    const int grey = seed % 6 == 5 ? 0 : seed % 6 == 3 ? 235 : 255;
    Picture out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c) out.rgba[i + c] = static_cast<std::uint8_t>(grey);
        out.rgba[i + 3] = transparent ? 0 : 255;
    }
    const int x0 = (w - p.w) / 2, y0 = (h - p.h) / 2;
    for (int y = 0; y < p.h; ++y) std::copy_n(p.at(0, y), static_cast<std::size_t>(p.w) * 4, out.at(x0, y0 + y));
    return out;
}

struct Export {
    Picture picture;
    double quality = 0; // JPEG of this quality; 0 keeps it lossless
};

// A cover mask, 0 to 255 a pixel.
struct Mask {
    int w = 0, h = 0;
    std::vector<std::uint8_t> cover;
};

// Paints `colour` over the picture where the mask covers it (its top left at
// x0, y0), `opacity` times the mask's cover; straight alpha.
void paintMask(Picture& p, const Mask& m, int x0, int y0, std::array<int, 3> colour, double opacity) {
    for (int y = std::max(0, -y0); y < m.h && y0 + y < p.h; ++y)
        for (int x = std::max(0, -x0); x < m.w && x0 + x < p.w; ++x) {
            const double c = opacity * m.cover[static_cast<std::size_t>(y) * m.w + x] / 255.0;
            if (c <= 0) continue;
            std::uint8_t* px = p.at(x0 + x, y0 + y);
            const double a = px[3] / 255.0, out = c + a * (1 - c);
            for (std::size_t ch = 0; ch < 3; ++ch)
                px[ch] = static_cast<std::uint8_t>(std::lround((colour[ch] * c + px[ch] * a * (1 - c)) / out));
            px[3] = static_cast<std::uint8_t>(std::lround(255 * out));
        }
}

Mask solid(int w, int h) { return {w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 255)}; }

constexpr const char* lines[] = {"Summer Sale",     "New collection",      "Studio Vorlk 2025", "Open house, Saturday",
                                 "Limited edition", "Draft - do not share"};

// The lines and their first letters, drawn large by libvips once.
const std::vector<Mask>& lettering() {
    static const std::vector<Mask> all = [] {
        std::lock_guard drawing(fontLock());
        std::vector<Mask> out;
        auto draw = [&](const std::string& text) {
            VipsImage* mask = nullptr;
            Mask m;
            if (vips_text(&mask, text.c_str(), "font", "DejaVu Sans Bold", "dpi", 400, nullptr) == 0 &&
                mask->Bands == 1 && mask->BandFmt == VIPS_FORMAT_UCHAR) {
                std::size_t size = 0;
                if (void* mem = vips_image_write_to_memory(mask, &size)) {
                    const auto* b = static_cast<const std::uint8_t*>(mem);
                    m = {mask->Xsize, mask->Ysize, std::vector<std::uint8_t>(b, b + size)};
                    g_free(mem);
                }
            }
            if (mask) g_object_unref(mask);
            vips_error_clear();
            out.push_back(std::move(m));
        };
        for (const char* line : lines) draw(line);
        for (const char* line : lines) draw(std::string(1, line[0]));
        return out;
    }();
    return all;
}

// A mask drawn to fit a w x h box, its aspect kept.
Mask fitted(const Mask& m, int w, int h) {
    if (m.cover.empty() || w < 1 || h < 1) return {};
    const double scale = std::min(static_cast<double>(w) / m.w, static_cast<double>(h) / m.h);
    const int tw = std::max(1, static_cast<int>(m.w * scale)), th = std::max(1, static_cast<int>(m.h * scale));
    std::vector<std::uint8_t> rgba(m.cover.size() * 4);
    for (std::size_t i = 0; i < m.cover.size(); ++i) std::fill_n(rgba.begin() + i * 4, 4, m.cover[i]);
    const auto drawn = platform::sampleRGBA(platform::imageFromRGBA(m.w, m.h, rgba, false), tw, th);
    if (!drawn) return {};
    Mask out{tw, th, std::vector<std::uint8_t>(static_cast<std::size_t>(tw) * th)};
    for (std::size_t i = 0; i < out.cover.size(); ++i) out.cover[i] = (*drawn)[i * 4];
    return out;
}

// A line of words or a maker's mark laid over the picture, as a poster, a
// social-media post or a watermarked proof adds one.
Picture captioned(const Picture& p, int seed) {
    Picture out = p;
    const Mask& line = lettering()[static_cast<std::size_t>(seed % 6)];
    switch (seed % 3) {
    case 0: { // white words with a shadow across the lower part
        const Mask m = fitted(line, p.w * 7 / 10, std::max(8, p.h / 9));
        const int x0 = (p.w - m.w) / 2, y0 = p.h * 3 / 4 - m.h / 2, off = std::max(1, p.h / 150);
        paintMask(out, m, x0 + off, y0 + off, {0, 0, 0}, 0.6);
        paintMask(out, m, x0, y0, {255, 255, 255}, 1.0);
        break;
    }
    case 1: { // a dark band along the bottom with white words in it
        const int band = std::max(8, p.h / 6);
        paintMask(out, solid(p.w, band), 0, p.h - band, {20, 20, 24}, 0.7);
        const Mask m = fitted(line, p.w * 3 / 4, band * 3 / 5);
        paintMask(out, m, (p.w - m.w) / 2, p.h - band + (band - m.h) / 2, {255, 255, 255}, 1.0);
        break;
    }
    default: { // a mark in the top-right corner: a coloured square with a letter
        static constexpr std::array<int, 3> marks[] = {{220, 40, 60}, {30, 90, 200}, {250, 190, 20}};
        const int side = std::max(8, std::min(p.w, p.h) / 5), margin = side / 4;
        const int x0 = p.w - side - margin, y0 = margin;
        paintMask(out, solid(side, side), x0, y0, marks[seed / 3 % 3], 1.0);
        const Mask m = fitted(lettering()[6 + static_cast<std::size_t>(seed % 6)], side * 2 / 3, side * 2 / 3);
        paintMask(out, m, x0 + (side - m.w) / 2, y0 + (side - m.h) / 2, {255, 255, 255}, 1.0);
        break;
    }
    }
    return out;
}

struct Kind {
    const char* name;
    bool opaque, transparent; // which originals it applies to
    std::function<std::optional<Export>(const Picture&, bool transparent, int seed)> make;
    int seeds = 1; // variants per opaque original
};

double exportOf(bool transparent) { return transparent ? 0 : 0.85; }

// Exported over a ground: the transparent parts become that colour. Art
// whose parts are in the ground's own colour loses them, for anyone, and no
// one exports it so: a pair where a fifth of the art is within 40 of the
// ground on every channel is left out.
std::optional<Export> exportedOver(const Picture& p, std::array<int, 3> ground) {
    double lost = 0, art = 0;
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
        const double a = p.rgba[i + 3] / 255.0;
        bool near = true;
        for (std::size_t c = 0; c < 3; ++c) near = near && std::abs(p.rgba[i + c] - ground[c]) <= 40;
        art += a;
        lost += near ? a : 0;
    }
    if (lost > art / 5) return std::nullopt;
    return Export{mapped(p,
                         [ground](std::uint8_t* px) {
                             for (std::size_t c = 0; c < 3; ++c)
                                 px[c] = static_cast<std::uint8_t>(
                                     (px[c] * px[3] + ground[c] * (255 - px[3]) + 127) / 255);
                             px[3] = 255;
                         }),
                  0.85};
}

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all{
        {"crop", true, true,
         [](const Picture& p, bool t, int seed) {
             const int w = p.w * 4 / 5, h = p.h * 4 / 5;
             std::mt19937 r(static_cast<unsigned>(seed));
             return std::optional(Export{crop(p, static_cast<int>(r() % static_cast<unsigned>(p.w - w + 1)),
                                              static_cast<int>(r() % static_cast<unsigned>(p.h - h + 1)), w, h),
                                         exportOf(t)});
         },
         2},
        {"resize", true, true,
         [](const Picture& p, bool t, int) {
             const int side = std::max(32, std::max(p.w, p.h) / 3);
             const auto small = platform::imageFromPixels(p.w, p.h, 4, p.rgba, 1, side);
             Picture out{small->width, small->height, std::vector<std::uint8_t>(small->pixels.size())};
             for (int y = 0; y < out.h; ++y)
                 for (int x = 0; x < out.w; ++x) {
                     const std::uint8_t* s = small->row(y) + x * 4;
                     std::uint8_t* d = out.at(x, y);
                     const int a = s[3];
                     for (int c = 0; c < 3; ++c)
                         d[c] = static_cast<std::uint8_t>(a ? std::min(255, s[2 - c] * 255 / a) : 0);
                     d[3] = s[3];
                 }
             return std::optional(Export{out, exportOf(t)});
         }},
        {"brightness", true, true,
         [](const Picture& p, bool t, int seed) {
             const bool lighter = seed % 2;
             return std::optional(Export{mapped(p,
                                                [lighter](std::uint8_t* px) {
                                                    for (int c = 0; c < 3; ++c)
                                                        px[c] = static_cast<std::uint8_t>(
                                                            lighter ? std::lround(255 * std::pow(px[c] / 255.0, 0.7))
                                                                    : px[c] * 3 / 4);
                                                }),
                                         exportOf(t)});
         },
         2},
        {"jpeg", true, false, [](const Picture& p, bool, int) { return std::optional(Export{p, 0.35}); }},
        {"padded", true, true,
         [](const Picture& p, bool t, int seed) { return std::optional(Export{padded(p, seed, t), exportOf(t)}); },
         3},
        {"mirrored", true, true,
         [](const Picture& p, bool t, int) {
             Picture out = p;
             for (int y = 0; y < p.h; ++y)
                 for (int x = 0; x < p.w; ++x) std::copy_n(p.at(p.w - 1 - x, y), 4, out.at(x, y));
             return std::optional(Export{out, exportOf(t)});
         }},
        // By the weights of sRGB, of older video, or the plain channel mean,
        // as different tools do it.
        {"grey", true, true,
         [](const Picture& p, bool t, int seed) {
             static constexpr double weights[3][3] = {
                 {0.2126, 0.7152, 0.0722}, {0.299, 0.587, 0.114}, {1 / 3.0, 1 / 3.0, 1 / 3.0}};
             const double* w = weights[seed % 3];
             return std::optional(Export{mapped(p,
                                                [w](std::uint8_t* px) {
                                                    const auto v = static_cast<std::uint8_t>(
                                                        std::lround(w[0] * px[0] + w[1] * px[1] + w[2] * px[2]));
                                                    px[0] = px[1] = px[2] = v;
                                                }),
                                         exportOf(t)});
         },
         3},
        {"captioned", true, true,
         [](const Picture& p, bool t, int seed) { return std::optional(Export{captioned(p, seed), exportOf(t)}); },
         3},
        {"on white", false, true, [](const Picture& p, bool, int) { return exportedOver(p, {255, 255, 255}); }},
        {"on black", false, true, [](const Picture& p, bool, int) { return exportedOver(p, {0, 0, 0}); }},
        // An artboard's colour: cream, navy, red, green or yellow, the next
        // one where the art would lose parts on it.
        {"on colour", false, true,
         [](const Picture& p, bool, int seed) {
             static constexpr std::array<int, 3> grounds[] = {
                 {240, 232, 212}, {28, 44, 92}, {196, 38, 48}, {70, 150, 100}, {246, 200, 60}};
             for (int i = 0; i < 5; ++i)
                 if (auto e = exportedOver(p, grounds[(seed + i) % 5])) return e;
             return std::optional<Export>{};
         }},
    };
    return all;
}

// Pictures under /usr/share, one per name in each theme or package (icons
// come in many sizes; a wallpaper in several resolutions), at most 50 from
// one folder.
std::vector<fs::path> sources() {
    const char* roots[] = {"/usr/share/backgrounds", "/usr/share/icons", "/usr/share/pixmaps", "/usr/share/doc",
                           "/usr/share/qt6/doc", "/usr/share/opencascade", "/usr/share/libwacom",
                           "/usr/share/desktop-base"};
    const std::set<std::string> extensions{".png", ".jpg", ".jpeg", ".webp", ".svg"};
    const std::regex sizes(R"([-_]?\d+x\d+|-\d+$|@2x)");
    std::set<std::string> names;
    std::map<fs::path, int> perFolder;
    std::vector<fs::path> all;
    for (const char* root : roots) {
        std::error_code ec;
        std::vector<fs::path> found;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::string ext = it->path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            // A toolkit's symbolic icons are masks the toolkit paints in the
            // colours of the moment, not pictures anyone keeps.
            const bool mask = it->path().filename().string().find("symbolic") != std::string::npos;
            if (it->is_regular_file(ec) && extensions.count(ext) && !mask && it->file_size(ec) > 300)
                found.push_back(it->path());
        }
        // Larger icon sizes first, so a name is taken at its best size.
        std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
            return fs::file_size(a) != fs::file_size(b) ? fs::file_size(a) > fs::file_size(b) : a < b;
        });
        for (const auto& path : found) {
            std::string stem = path.stem().string();
            std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::tolower(c); });
            const std::string name = fs::relative(path, root).begin()->string() + "/" + std::regex_replace(stem, sizes, "");
            if (names.count(name) || perFolder[path.parent_path()] >= 50) continue;
            names.insert(name);
            ++perFolder[path.parent_path()];
            all.push_back(path);
        }
    }
    std::sort(all.begin(), all.end());
    return all;
}

// The simple hashes the print is held against, on the same thumbnails: the
// picture's grey drawn at 8 x 8, each bit whether a cell is above the mean
// (aHash), or at 9 x 8, each bit whether a cell is darker than the next one
// to its right (dHash). What is clear counts as black, as it does when the
// stored pixels are read without their alpha.
struct Hashes {
    std::uint64_t a = 0, d = 0;
};

std::optional<Hashes> hashes(const platform::Image& image) {
    auto grey = [&](int w, int h) -> std::optional<std::vector<double>> {
        const auto s = platform::sampleRGBA(image, w, h);
        if (!s) return std::nullopt;
        std::vector<double> v(static_cast<std::size_t>(w) * h);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = 0.299 * (*s)[i * 4] + 0.587 * (*s)[i * 4 + 1] + 0.114 * (*s)[i * 4 + 2];
        return v;
    };
    const auto eight = grey(8, 8), nine = grey(9, 8);
    if (!eight || !nine) return std::nullopt;
    Hashes h;
    double mean = 0;
    for (double v : *eight) mean += v / 64;
    for (int i = 0; i < 64; ++i) h.a |= std::uint64_t((*eight)[static_cast<std::size_t>(i)] > mean) << i;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            h.d |= std::uint64_t((*nine)[static_cast<std::size_t>(y * 9 + x)] <
                                 (*nine)[static_cast<std::size_t>(y * 9 + x + 1)])
                   << (y * 8 + x);
    return h;
}

// What the index keeps of a picture, and its hashes.
struct Signature {
    SimilarIndex::Prints prints;
    Hashes hash;
};

// Large photographs are cut in four, each quarter a picture of its own, so
// that there are more opaque pictures to rank.
std::vector<Picture> pictures(const fs::path& path) {
    if (path.extension() != ".svg")
        if (auto big = load(path, 2048); big && !big->transparent() && std::min(big->w, big->h) >= 1200) {
            std::vector<Picture> quarters;
            const int w = big->w / 2, h = big->h / 2;
            for (int q = 0; q < 4; ++q) quarters.push_back(crop(*big, q % 2 * w, q / 2 * h, w, h));
            return quarters;
        }
    if (auto p = load(path, 1024); p && std::max(p->w, p->h) >= 40) return {std::move(*p)};
    return {};
}

// Nearly one colour: nothing to tell it from other flat pictures by.
bool flat(const platform::Image& image) {
    const auto s = platform::sampleRGBA(image, 16, 16);
    if (!s) return true;
    double sum = 0, sq = 0;
    for (std::size_t i = 0; i < s->size(); i += 4) {
        const double v = (*s)[i] + (*s)[i + 1] + (*s)[i + 2] + 3.0 * (255 - (*s)[i + 3]) / 2;
        sum += v;
        sq += v * v;
    }
    const double n = static_cast<double>(s->size() / 4);
    return sq / n - (sum / n) * (sum / n) < 12.0 * 12.0;
}

struct Entry {
    std::vector<std::uint8_t> small; // the original drawn at 32 x 32
    bool transparent = false;
    Signature own;
    // Kind and signature; a variant without a print is never found.
    std::vector<std::pair<std::size_t, std::optional<Signature>>> variants;
};

// Prints made on four threads, each with its own index for the matrices.
std::vector<Entry> buildSet(const std::vector<fs::path>& files, double& printMs) {
    std::vector<std::vector<Entry>> made(files.size());
    std::atomic<std::size_t> next{0};
    std::atomic<long long> printNs{0}, prints{0};
    auto work = [&] {
        Folder dir;
        SimilarIndex index(dir.path());
        auto sign = [&](const platform::Image& im) -> std::optional<Signature> {
            const auto t0 = std::chrono::steady_clock::now();
            const auto made = index.makePrints(im);
            printNs += (std::chrono::steady_clock::now() - t0) / std::chrono::nanoseconds(1);
            ++prints;
            const auto hash = hashes(im);
            if (!made || !hash) return std::nullopt;
            return Signature{*made, *hash};
        };
        for (std::size_t i = next++; i < files.size(); i = next++) {
            for (const Picture& picture : pictures(files[i])) {
                const bool transparent = picture.transparent();
                const auto original = thumbnail(picture, 0);
                if (!original || flat(*original)) continue;
                const auto own = sign(*original);
                if (!own) continue;
                Entry e{platform::sampleRGBA(*original, 32, 32).value_or(std::vector<std::uint8_t>{}), transparent, *own, {}};
                for (std::size_t k = 0; k < kinds().size(); ++k) {
                    const Kind& kind = kinds()[k];
                    if (!(transparent ? kind.transparent : kind.opaque)) continue;
                    for (int seed = 0; seed < (transparent ? 1 : kind.seeds); ++seed) {
                        const auto out = kind.make(picture, transparent, static_cast<int>(i * 3) + seed);
                        if (!out) continue;
                        const auto thumb = thumbnail(out->picture, out->quality);
                        e.variants.emplace_back(k, thumb ? sign(*thumb) : std::nullopt);
                    }
                }
                made[i].push_back(std::move(e));
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work);
    for (auto& t : threads) t.join();
    // The same picture under another name (an icon theme's right-to-left
    // copy, the same icon drawn at another size, a second package's copy) is
    // one picture: no look tells such originals apart, so only the first is
    // kept; so is only the first of two that are each other's mirror image
    // (arrows left and right), whose mirrored copies no look tells apart.
    // The same means under 1 in 255 apart on average, drawn at 32 x 32.
    auto same = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, bool mirror) {
        if (a.size() != 32 * 32 * 4 || b.size() != a.size()) return false;
        int sum = 0;
        for (std::size_t y = 0; y < 32; ++y)
            for (std::size_t x = 0; x < 32; ++x)
                for (std::size_t c = 0; c < 4; ++c)
                    sum += std::abs(a[(y * 32 + x) * 4 + c] - b[(y * 32 + (mirror ? 31 - x : x)) * 4 + c]);
        return sum < static_cast<int>(a.size());
    };
    std::vector<Entry> out;
    for (auto& entries : made)
        for (auto& e : entries) {
            const bool again = std::any_of(out.begin(), out.end(), [&](const Entry& o) {
                return same(e.small, o.small, false) || same(e.small, o.small, true);
            });
            if (!again) out.push_back(std::move(e));
        }
    printMs = prints ? static_cast<double>(printNs) / static_cast<double>(prints) / 1e6 : 0;
    return out;
}

void writeIndex(const std::string& file, const std::vector<std::pair<SimilarIndex::Key, SimilarIndex::Prints>>& prints) {
    const auto& version = SimilarIndex::versionRecord();
    std::vector<std::uint8_t> bytes(version.begin(), version.end());
    for (const auto& [key, p] : prints) SimilarIndex::appendRecords(bytes, key, p);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Whether the variant's hash is nearer its own original's than any other
// original's; equal distances go to the earlier original, as equal scores do
// in the index.
bool hashFindsOwn(const std::vector<Entry>& set, std::size_t own, std::uint64_t Hashes::*which, const Hashes& v) {
    auto distance = [&](std::size_t j) { return std::popcount(set[j].own.hash.*which ^ v.*which); };
    const int mine = distance(own);
    for (std::size_t j = 0; j < set.size(); ++j)
        if (j != own && (j < own ? distance(j) <= mine : distance(j) < mine)) return false;
    return true;
}

void rankingFigures() {
    const auto files = sources();
    double printMs = 0;
    const auto set = buildSet(files, printMs);
    if (set.size() < 10) {
        std::printf("ranking: too few pictures under /usr/share (%zu)\n", set.size());
        return;
    }
    // The print through the index itself: originals are keys 1..n, variants after.
    Folder dir;
    std::vector<std::pair<SimilarIndex::Key, SimilarIndex::Prints>> prints;
    for (std::size_t i = 0; i < set.size(); ++i)
        prints.emplace_back(static_cast<SimilarIndex::Key>(i + 1), set[i].own.prints);
    SimilarIndex::Key key = static_cast<SimilarIndex::Key>(set.size());
    for (const auto& e : set)
        for (const auto& v : e.variants)
            if (++key; v.second) prints.emplace_back(key, v.second->prints);
    writeIndex(dir.path() + "/similar.bin", prints);
    SimilarIndex index(dir.path());
    const auto originals = static_cast<SimilarIndex::Key>(set.size());
    const auto isOriginal = [originals](SimilarIndex::Key k) { return k <= originals; };

    struct Tally {
        int n = 0, dHash = 0, aHash = 0, print = 0;
        Tally& operator+=(const Tally& t) {
            n += t.n, dHash += t.dHash, aHash += t.aHash, print += t.print;
            return *this;
        }
    };
    // By kind, for opaque originals and for those with transparency.
    std::vector<std::array<Tally, 2>> tally(kinds().size());
    key = originals;
    for (std::size_t i = 0; i < set.size(); ++i) {
        const auto own = static_cast<SimilarIndex::Key>(i + 1);
        for (const auto& [kind, v] : set[i].variants) {
            const auto near = index.nearest(++key, 1, isOriginal);
            Tally& t = tally[kind][set[i].transparent];
            ++t.n;
            if (!v) continue;
            t.print += !near.empty() && near[0].first == own;
            t.dHash += hashFindsOwn(set, i, &Hashes::d, v->hash);
            t.aHash += hashFindsOwn(set, i, &Hashes::a, v->hash);
        }
    }
    int transparent = 0;
    for (const auto& e : set) transparent += e.transparent;
    std::printf("\nRecall@1: the variant finds its original first among %zu pictures (%d with transparency)\n",
                set.size(), transparent);
    std::printf("  %-11s  %-28s  %-28s  %s\n", "", "opaque", "with transparency", "all");
    std::printf("  %-11s", "");
    for (int g = 0; g < 3; ++g) std::printf("  %5s %6s %6s %6s  ", "n", "dHash", "aHash", "print");
    std::printf("\n");
    auto pct = [](int k, int n) { return 100.0 * k / std::max(n, 1); };
    auto cell = [&](const Tally& t) {
        if (t.n == 0) return std::printf("  %28s", "");
        return std::printf("  %5d %5.1f%% %5.1f%% %5.1f%%", t.n, pct(t.dHash, t.n), pct(t.aHash, t.n),
                           pct(t.print, t.n));
    };
    std::array<Tally, 3> all;
    Tally exports;
    std::vector<std::string> behind;
    for (std::size_t k = 0; k < kinds().size(); ++k) {
        Tally both = tally[k][0];
        both += tally[k][1];
        std::printf("  %-11s", kinds()[k].name);
        cell(tally[k][0]);
        cell(tally[k][1]);
        cell(both);
        std::printf("\n");
        all[0] += tally[k][0];
        all[1] += tally[k][1];
        all[2] += both;
        if (!kinds()[k].opaque) exports += both;
        if (both.print < std::max(both.dHash, both.aHash)) behind.push_back(kinds()[k].name);
    }
    std::printf("  %-11s", "all");
    for (const Tally& t : all) cell(t);
    std::printf("\n  goals: every kind at least the better hash: %s; transparent art exported on a ground %.1f %% "
                "(85); all %.1f %% (95)\n",
                behind.empty() ? "yes" : ("no, " + [&] {
                    std::string s;
                    for (const auto& b : behind) s += (s.empty() ? "" : ", ") + b;
                    return s;
                }()).c_str(),
                pct(exports.print, exports.n), pct(all[2].print, all[2].n));
    std::printf("  mean print time %.3f ms per thumbnail (goal under 2 ms)\n", printMs);
}

// A real 512-pixel thumbnail when the machine has one, else a generated one.
platform::Image benchPicture(bool transparent) {
    for (const auto& path : sources()) {
        const auto p = load(path, 1024);
        if (!p || std::max(p->w, p->h) < 512 || p->transparent() != transparent) continue;
        if (auto t = thumbnail(*p, 0)) return *t;
    }
    return bench_support::generatedPicture(512, 384, 3);
}

void BM_FeaturePrint(benchmark::State& state) {
    const platform::Image picture = benchPicture(state.range(0) != 0);
    Folder dir;
    SimilarIndex index(dir.path());
    for (auto _ : state) {
        auto print = index.makePrints(picture);
        benchmark::DoNotOptimize(print);
    }
    state.SetLabel(std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                   (picture.hasAlpha ? " with transparency" : "") + ", goal under 2 ms");
}
BENCHMARK(BM_FeaturePrint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SimilarIndexNearest(benchmark::State& state) {
    const int pictures = static_cast<int>(state.range(0));
    Folder dir;
    std::mt19937 rng(7);
    auto random = [&] {
        SimilarIndex::Print p;
        for (auto& v : p) v = static_cast<std::int8_t>(static_cast<int>(rng() % 255) - 127);
        return p;
    };
    // Every picture with an art print and a centre print too, as if all were
    // logos and icons: the dearest query there is.
    std::vector<std::pair<SimilarIndex::Key, SimilarIndex::Prints>> prints(static_cast<std::size_t>(pictures));
    for (int k = 0; k < pictures; ++k) prints[static_cast<std::size_t>(k)] = {k + 1, {random(), random(), random()}};
    writeIndex(dir.path() + "/similar.bin", prints);
    SimilarIndex index(dir.path());
    SimilarIndex::Key key = 1;
    for (auto _ : state) {
        auto near = index.nearest(key, 60, [](SimilarIndex::Key k) { return k % 5 != 0; });
        benchmark::DoNotOptimize(near.data());
        key = key % pictures + 1;
    }
    state.counters["prints"] = static_cast<double>(index.count());
    state.SetLabel("goal under 5 ms");
}
BENCHMARK(BM_SimilarIndexNearest)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    vips_init(argv[0]);
    // The program keeps SVG files away from its own process; these are
    // Debian's own, read here as the render process would.
    platform::prepareImageIO();
    vips_operation_block_set("VipsForeignLoadSvg", FALSE);
    // The ranking reads on four threads of its own. libvips's run-time
    // vector code (orc) now and then frees a program another thread still
    // runs, and dies: the plain code paths give the same pixels. One libvips
    // thread per reader is enough beside them.
    vips_vector_set_enabled(FALSE);
    vips_concurrency_set(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The ranking takes a minute or two; QUORVANE_BENCH_RANKING=0 skips it.
    if (const char* r = std::getenv("QUORVANE_BENCH_RANKING"); !r || std::string(r) != "0") rankingFigures();
    return 0;
}
