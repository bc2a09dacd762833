// Look-alike prints: one print of a 512-pixel thumbnail (goal under 2 ms on
// one core), a look-alike query over 100,000 prints (goal under 1 ms), and
// then how often a variant of a real picture finds its original first among
// all the originals, per kind of variant, for the previous print and this one.
// The pictures are Debian's wallpapers, icons and documentation pictures found
// under /usr/share; each goes through what the thumbnail cache does to it.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <atomic>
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
#include "bench/PreviousFeaturePrint.h"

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

// The picture at up to `side` pixels (vector art drawn at that size).
std::optional<Picture> load(const fs::path& path, int side) {
    const bool vector = path.extension() == ".svg";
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

Picture flattened(const Picture& p, int back) {
    return mapped(p, [back](std::uint8_t* px) {
        for (int c = 0; c < 3; ++c)
            px[c] = static_cast<std::uint8_t>((px[c] * px[3] + back * (255 - px[3]) + 127) / 255);
        px[3] = 255;
    });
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

// The mean brightness (0 to 1) of what is not clear.
double artBrightness(const Picture& p) {
    double sum = 0, weight = 0;
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
        const double a = p.rgba[i + 3] / 255.0;
        sum += a * (0.299 * p.rgba[i] + 0.587 * p.rgba[i + 1] + 0.114 * p.rgba[i + 2]) / 255.0;
        weight += a;
    }
    return weight > 0 ? sum / weight : 0;
}

struct Kind {
    const char* name;
    bool opaque, transparent; // which originals it applies to
    std::function<Export(const Picture&, bool transparent, int seed)> make;
    int seeds = 1; // variants per opaque original
};

double exportOf(bool transparent) { return transparent ? 0 : 0.85; }

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all{
        {"crop", true, true,
         [](const Picture& p, bool t, int seed) {
             const int w = p.w * 4 / 5, h = p.h * 4 / 5;
             std::mt19937 r(static_cast<unsigned>(seed));
             return Export{crop(p, static_cast<int>(r() % static_cast<unsigned>(p.w - w + 1)),
                                static_cast<int>(r() % static_cast<unsigned>(p.h - h + 1)), w, h),
                           exportOf(t)};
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
             return Export{out, exportOf(t)};
         }},
        {"brightness", true, true,
         [](const Picture& p, bool t, int seed) {
             const bool lighter = seed % 2;
             return Export{mapped(p,
                                  [lighter](std::uint8_t* px) {
                                      for (int c = 0; c < 3; ++c)
                                          px[c] = static_cast<std::uint8_t>(
                                              lighter ? std::lround(255 * std::pow(px[c] / 255.0, 0.7))
                                                      : px[c] * 3 / 4);
                                  }),
                           exportOf(t)};
         },
         2},
        {"jpeg", true, false, [](const Picture& p, bool, int) { return Export{p, 0.35}; }},
        {"padded", true, true,
         [](const Picture& p, bool t, int seed) { return Export{padded(p, seed, t), exportOf(t)}; }, 3},
        {"mirrored", true, true,
         [](const Picture& p, bool t, int) {
             Picture out = p;
             for (int y = 0; y < p.h; ++y)
                 for (int x = 0; x < p.w; ++x) std::copy_n(p.at(p.w - 1 - x, y), 4, out.at(x, y));
             return Export{out, exportOf(t)};
         }},
        // By the weights of sRGB, of older video, or the plain channel mean,
        // as different tools do it.
        {"greyscale", true, true,
         [](const Picture& p, bool t, int seed) {
             static constexpr double weights[3][3] = {
                 {0.2126, 0.7152, 0.0722}, {0.299, 0.587, 0.114}, {1 / 3.0, 1 / 3.0, 1 / 3.0}};
             const double* w = weights[seed % 3];
             return Export{mapped(p,
                                  [w](std::uint8_t* px) {
                                      const auto v = static_cast<std::uint8_t>(
                                          std::lround(w[0] * px[0] + w[1] * px[1] + w[2] * px[2]));
                                      px[0] = px[1] = px[2] = v;
                                  }),
                           exportOf(t)};
         },
         3},
        {"on white", false, true, [](const Picture& p, bool, int) { return Export{flattened(p, 255), 0.85}; }},
        {"on black", false, true, [](const Picture& p, bool, int) { return Export{flattened(p, 0), 0.85}; }},
    };
    return all;
}

// Pictures under /usr/share, one per name (icons come in many sizes; a
// wallpaper in several resolutions), at most 50 from one folder.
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
            if (it->is_regular_file(ec) && extensions.count(ext) && it->file_size(ec) > 300)
                found.push_back(it->path());
        }
        // Larger icon sizes first, so a name is taken at its best size.
        std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
            return fs::file_size(a) != fs::file_size(b) ? fs::file_size(a) > fs::file_size(b) : a < b;
        });
        for (const auto& path : found) {
            std::string stem = path.stem().string();
            std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::tolower(c); });
            stem = std::regex_replace(stem, sizes, "");
            if (names.count(stem) || perFolder[path.parent_path()] >= 50) continue;
            names.insert(stem);
            ++perFolder[path.parent_path()];
            all.push_back(path);
        }
    }
    std::sort(all.begin(), all.end());
    return all;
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

using Bytes = SimilarIndex::Print;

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

struct Entry {
    bool transparent = false;
    Bytes now{}, before{};
    // Kind, (now, before); a variant without a print is never found.
    std::vector<std::pair<std::size_t, std::pair<std::optional<Bytes>, std::optional<Bytes>>>> variants;
};

// Prints made on four threads, each with its own index for the matrices.
std::vector<Entry> buildSet(const std::vector<fs::path>& files, double& printMs) {
    std::vector<std::vector<Entry>> made(files.size());
    std::atomic<std::size_t> next{0};
    std::atomic<long long> printNs{0}, prints{0};
    auto work = [&] {
        Folder dir;
        SimilarIndex index(dir.path());
        auto both = [&](const platform::Image& im) {
            const auto t0 = std::chrono::steady_clock::now();
            const auto now = index.makePrint(im);
            printNs += (std::chrono::steady_clock::now() - t0) / std::chrono::nanoseconds(1);
            ++prints;
            std::optional<Bytes> before;
            if (const auto values = bench_support::previousFeatures(im))
                before = bench_support::previousPrint(*values, index.projection(values->size()));
            return std::pair{now, before};
        };
        for (std::size_t i = next++; i < files.size(); i = next++) {
            for (const Picture& picture : pictures(files[i])) {
                const bool transparent = picture.transparent();
                const auto original = thumbnail(picture, 0);
                if (!original || flat(*original)) continue;
                const auto own = both(*original);
                if (!own.first || !own.second) continue;
                Entry e;
                e.transparent = transparent;
                e.now = *own.first;
                e.before = *own.second;
                for (std::size_t k = 0; k < kinds().size(); ++k) {
                    const Kind& kind = kinds()[k];
                    if (!(transparent ? kind.transparent : kind.opaque)) continue;
                    // Art in the backdrop's own colour is gone, for anyone.
                    if (transparent && kind.name == std::string("on black") && artBrightness(picture) < 0.25) continue;
                    if (transparent && kind.name == std::string("on white") && artBrightness(picture) > 0.75) continue;
                    for (int seed = 0; seed < (transparent ? 1 : kind.seeds); ++seed) {
                        const auto out = kind.make(picture, transparent, static_cast<int>(i * 3) + seed);
                        const auto thumb = thumbnail(out.picture, out.quality);
                        if (!thumb) continue;
                        e.variants.emplace_back(k, both(*thumb));

                    }
                }
                made[i].push_back(std::move(e));
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work);
    for (auto& t : threads) t.join();
    std::vector<Entry> out;
    for (auto& entries : made)
        for (auto& e : entries) out.push_back(std::move(e));
    printMs = prints ? static_cast<double>(printNs) / static_cast<double>(prints) / 1e6 : 0;
    return out;
}

std::int32_t plainDot(const Bytes& a, const Bytes& b) {
    std::int32_t s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

void writeIndex(const std::string& file, const std::vector<std::pair<SimilarIndex::Key, Bytes>>& prints) {
    std::string bytes(reinterpret_cast<const char*>(SimilarIndex::versionRecord().data()), SimilarIndex::record);
    for (const auto& [key, print] : prints) {
        for (int i = 0; i < 8; ++i) bytes += static_cast<char>(static_cast<std::uint64_t>(key) >> (8 * i));
        bytes.append(reinterpret_cast<const char*>(print.data()), print.size());
    }
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void rankingFigures() {
    const auto files = sources();
    double printMs = 0;
    const auto set = buildSet(files, printMs);
    if (set.size() < 10) {
        std::printf("ranking: too few pictures under /usr/share (%zu)\n", set.size());
        return;
    }
    // This print through the index itself: originals are keys 1..n, variants after.
    Folder dir;
    std::vector<std::pair<SimilarIndex::Key, Bytes>> prints;
    for (std::size_t i = 0; i < set.size(); ++i) prints.emplace_back(static_cast<SimilarIndex::Key>(i + 1), set[i].now);
    SimilarIndex::Key key = static_cast<SimilarIndex::Key>(set.size());
    for (const auto& e : set)
        for (const auto& v : e.variants)
            if (++key; v.second.first) prints.emplace_back(key, *v.second.first);
    writeIndex(dir.path() + "/similar.bin", prints);
    SimilarIndex index(dir.path());
    const auto originals = static_cast<SimilarIndex::Key>(set.size());
    const auto isOriginal = [originals](SimilarIndex::Key k) { return k <= originals; };

    struct Tally {
        int n = 0, firstNow = 0, firstBefore = 0;
    };
    // By kind, for opaque originals and for those with transparency.
    std::vector<std::array<Tally, 2>> tally(kinds().size());
    std::array<Tally, 2> all;
    key = originals;
    for (std::size_t i = 0; i < set.size(); ++i) {
        const auto own = static_cast<SimilarIndex::Key>(i + 1);
        for (const auto& [kind, p] : set[i].variants) {
            const auto near = index.nearest(++key, 1, isOriginal);
            const bool now = !near.empty() && near[0].first == own;
            // The previous print, ranked by its plain dot product.
            bool before = p.second.has_value();
            const std::int32_t mine = before ? plainDot(*p.second, set[i].before) : 0;
            for (std::size_t j = 0; j < set.size() && before; ++j) {
                const std::int32_t d = plainDot(*p.second, set[j].before);
                before = j == i || (j < i ? d < mine : d <= mine);
            }
            const bool clear = set[i].transparent;
            for (Tally* t : {&tally[kind][clear], &all[clear]}) {
                ++t->n;
                t->firstNow += now;
                t->firstBefore += before;
            }
        }
    }
    int transparent = 0;
    for (const auto& e : set) transparent += e.transparent;
    std::printf("\nOriginal found first among %zu pictures, previous print -> this one:\n", set.size());
    std::printf("  %-11s  %-26s  %s\n", "", "opaque", "with transparency");
    std::printf("  %-11s  %5zu pictures%12s  %5d pictures\n", "", set.size() - static_cast<std::size_t>(transparent),
                "", transparent);
    auto cell = [](const Tally& t) {
        if (t.n == 0) return std::printf("  %26s", "");
        return std::printf("  %5d %5.1f %% -> %5.1f %%", t.n, 100.0 * t.firstBefore / t.n, 100.0 * t.firstNow / t.n);
    };
    for (std::size_t k = 0; k < kinds().size(); ++k) {
        std::printf("  %-11s", kinds()[k].name);
        cell(tally[k][0]);
        cell(tally[k][1]);
        std::printf("\n");
    }
    std::printf("  %-11s", "all");
    cell(all[0]);
    cell(all[1]);
    std::printf("\n");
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
        auto print = index.makePrint(picture);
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
    std::vector<std::pair<SimilarIndex::Key, Bytes>> prints(pictures);
    for (int k = 0; k < pictures; ++k) {
        prints[static_cast<std::size_t>(k)].first = k + 1;
        for (auto& v : prints[static_cast<std::size_t>(k)].second)
            v = static_cast<std::int8_t>(static_cast<int>(rng() % 255) - 127);
    }
    writeIndex(dir.path() + "/similar.bin", prints);
    SimilarIndex index(dir.path());
    SimilarIndex::Key key = 1;
    for (auto _ : state) {
        auto near = index.nearest(key, 60, [](SimilarIndex::Key k) { return k % 5 != 0; });
        benchmark::DoNotOptimize(near.data());
        key = key % pictures + 1;
    }
    state.counters["prints"] = static_cast<double>(index.count());
    state.SetLabel("goal under 1 ms");
}
BENCHMARK(BM_SimilarIndexNearest)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    vips_init(argv[0]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The ranking takes a minute or two; QUORVANE_BENCH_RANKING=0 skips it.
    if (const char* r = std::getenv("QUORVANE_BENCH_RANKING"); !r || std::string(r) != "0") rankingFigures();
    return 0;
}
