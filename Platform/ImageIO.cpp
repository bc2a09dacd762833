#include "Platform/ImageIO.h"

#include "Platform/AtomicWrite.h"
#include "Platform/Bmp.h"
#include "Platform/BoundedFile.h"
#include "Platform/ColorMatch.h"

#include <vips/vips.h>
#include <vips/vector.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace platform {
namespace {

constexpr std::array<std::string_view, 6> safeFormats{"jpeg", "png", "webp", "tiff", "gif", "heif"};

bool startVips() {
    static const bool ok = [] {
        if (VIPS_INIT("quorvane") != 0) {
            vips_error_clear();
            return false;
        }
        // Loaders that shell out or parse with large unaudited code (ImageMagick,
        // and through it Ghostscript) never run in this process.
        vips_block_untrusted_set(TRUE);
        vips_operation_block_set("VipsForeignLoadMagick", TRUE);
        vips_operation_block_set("VipsForeignSaveMagick", TRUE);
        // A damaged file is an ordinary failure; libvips' warnings about it
        // would only fill the terminal.
        g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
                          nullptr);
        // The operation cache keys on file names: a file changed on disk would
        // come back as its old picture.
        vips_cache_set_max(0);
        // With several worker threads a pipeline can lose a loader's error on
        // a damaged file and hand back rows nobody wrote, different on every
        // run. One worker keeps every error; the pools decode many pictures
        // side by side anyway.
        vips_concurrency_set(1);
        // libvips 8.14's generated vector code can free a compiled program
        // while another thread still runs it; several pools decode at once.
        vips_vector_set_enabled(FALSE);
        return true;
    }();
    return ok;
}

struct ImageRef {
    VipsImage* p = nullptr;
    ImageRef() = default;
    explicit ImageRef(VipsImage* image) : p(image) {}
    ImageRef(const ImageRef&) = delete;
    ImageRef& operator=(const ImageRef&) = delete;
    ~ImageRef() {
        if (p) g_object_unref(p);
    }
    void reset(VipsImage* image) {
        if (p) g_object_unref(p);
        p = image;
    }
};

struct GFree {
    void operator()(void* p) const { g_free(p); }
};

// The loader family of a loader class, when it is one we trust.
std::optional<std::string> safeFamily(const char* loaderClass) {
    if (!loaderClass) return std::nullopt;
    const GType type = g_type_from_name(loaderClass);
    if (!type) return std::nullopt;
    std::string_view nick = vips_nickname_find(type) ? vips_nickname_find(type) : "";
    for (std::string_view suffix : {"load_buffer", "load_source", "load"}) {
        if (nick.size() > suffix.size() && nick.ends_with(suffix)) {
            nick.remove_suffix(suffix.size());
            break;
        }
    }
    for (auto f : safeFormats)
        if (nick == f) return std::string(f);
    return std::nullopt;
}

std::optional<ImageInfo> infoOf(VipsImage* image, std::string format) {
    ImageInfo info;
    info.width = vips_image_get_width(image);
    info.height = vips_image_get_height(image);
    info.orientation = std::clamp(vips_image_get_orientation(image), 1, 8);
    info.hasAlpha = vips_image_hasalpha(image) != 0;
    info.format = std::move(format);
    info.interlaced = vips_image_get_typeof(image, "interlaced") != 0 && [image] {
        int interlaced = 0;
        return vips_image_get_int(image, "interlaced", &interlaced) == 0 && interlaced != 0;
    }();
    if (info.width <= 0 || info.height <= 0) return std::nullopt;
    return info;
}

// Bytes to read from: an open file or memory. Files are opened by us, not
// by name inside libvips, which would read "[...]" at the end of a file name
// as load options.
class Source {
public:
    explicit Source(const std::string& path) : started_(startVips()) {
        if (!started_) return;
        // Indexed files are never links; a link here is refused, not followed.
        file_ = BoundedFile::open(path, {.followLinks = false});
        if (!file_) return;
        size_ = static_cast<std::uint64_t>(file_->size());
        const BoundedFile* file = &*file_;
        read_ = [file](std::uint64_t offset, std::span<std::uint8_t> into) {
            return file->read(static_cast<std::int64_t>(offset), into);
        };
        source_ = vips_source_new_from_descriptor(file_->fd());
    }
    explicit Source(std::span<const std::uint8_t> bytes) : started_(startVips()) {
        if (!started_ || bytes.empty()) return;
        size_ = bytes.size();
        read_ = readFromMemory(bytes);
        source_ = vips_source_new_from_memory(bytes.data(), bytes.size());
    }
    // Bitmaps are read by our own reader: libvips would hand them to ImageMagick.
    bool bitmap() const {
        std::array<std::uint8_t, 2> head{};
        return size_ >= head.size() && read_ && read_(0, head) && isBmp(head);
    }
    const ReadAt& read() const { return read_; }
    std::uint64_t size() const { return size_; }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() {
        if (source_) g_object_unref(source_);
        if (started_) vips_error_clear();
    }
    VipsSource* get() const { return source_; }

private:
    bool started_ = false;
    std::optional<BoundedFile> file_; // libvips works on its own duplicate
    std::uint64_t size_ = 0;
    ReadAt read_;
    VipsSource* source_ = nullptr;
};

// Header from a trusted loader; pixels stay undecoded.
std::optional<ImageInfo> headerOf(const Source& source) {
    if (source.bitmap()) return bmpInfo(source.read(), source.size());
    if (!source.get()) return std::nullopt;
    auto family = safeFamily(vips_foreign_find_load_source(source.get()));
    if (!family) return std::nullopt;
    ImageRef image(vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!image.p) return std::nullopt;
    return infoOf(image.p, *family);
}

std::string colorModelOf(VipsInterpretation interpretation) {
    switch (interpretation) {
    case VIPS_INTERPRETATION_sRGB:
    case VIPS_INTERPRETATION_RGB:
    case VIPS_INTERPRETATION_RGB16:
    case VIPS_INTERPRETATION_scRGB: return "RGB";
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_GREY16: return "Gray";
    case VIPS_INTERPRETATION_CMYK: return "CMYK";
    case VIPS_INTERPRETATION_LAB:
    case VIPS_INTERPRETATION_LABQ:
    case VIPS_INTERPRETATION_LABS: return "Lab";
    default: return {};
    }
}

std::optional<ImageProperties> propertiesOf(const Source& source) {
    if (source.bitmap()) {
        const auto info = bmpInfo(source.read(), source.size());
        if (!info) return std::nullopt;
        ImageProperties p;
        p.width = info->width;
        p.height = info->height;
        p.colorModel = "RGB";
        return p;
    }
    if (!source.get()) return std::nullopt;
    if (!safeFamily(vips_foreign_find_load_source(source.get()))) return std::nullopt;
    ImageRef image(vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!image.p) return std::nullopt;
    ImageProperties p;
    p.width = std::max(0, vips_image_get_width(image.p));
    p.height = std::max(0, vips_image_get_height(image.p));
    p.colorModel = colorModelOf(vips_image_get_interpretation(image.p));
    const void* profile = nullptr;
    std::size_t length = 0;
    if (vips_image_get_typeof(image.p, VIPS_META_ICC_NAME) &&
        vips_image_get_blob(image.p, VIPS_META_ICC_NAME, &profile, &length) == 0 && profile)
        p.profileName = iccProfileName({static_cast<const std::uint8_t*>(profile), length}).value_or("");
    p.images = std::max(1, vips_image_get_n_pages(image.p));
    return p;
}

// 8-bit sRGB with 3 or 4 bands, straight alpha.
bool toSRGB8(ImageRef& image) {
    VipsImage* out = nullptr;
    if (vips_image_get_interpretation(image.p) != VIPS_INTERPRETATION_sRGB ||
        vips_image_get_format(image.p) != VIPS_FORMAT_UCHAR) {
        if (vips_colourspace(image.p, &out, VIPS_INTERPRETATION_sRGB, nullptr) == 0) image.reset(out);
    }
    if (vips_image_get_format(image.p) != VIPS_FORMAT_UCHAR) {
        if (vips_cast_uchar(image.p, &out, nullptr) != 0) return false;
        image.reset(out);
    }
    const int bands = vips_image_get_bands(image.p);
    if (bands == 1 || bands == 2) {
        // Grey without a known interpretation: spread it to three bands.
        VipsImage* grey = nullptr;
        if (vips_extract_band(image.p, &grey, 0, nullptr) != 0) return false;
        ImageRef g(grey);
        std::array<VipsImage*, 3> three{g.p, g.p, g.p};
        VipsImage* rgb = nullptr;
        if (vips_bandjoin(three.data(), &rgb, 3, nullptr) != 0) return false;
        ImageRef colour(rgb);
        if (bands == 2) {
            VipsImage* alpha = nullptr;
            if (vips_extract_band(image.p, &alpha, 1, nullptr) != 0) return false;
            ImageRef a(alpha);
            if (vips_bandjoin2(colour.p, a.p, &out, nullptr) != 0) return false;
            image.reset(out);
        } else {
            image.reset(colour.p);
            colour.p = nullptr;
        }
    } else if (bands > 4) {
        if (vips_extract_band(image.p, &out, 0, "n", 4, nullptr) != 0) return false;
        image.reset(out);
    }
    return vips_image_get_bands(image.p) >= 3;
}

// Straight RGB or RGBA bytes, packed, into a premultiplied BGRA picture.
void fillPremultiplied(Image& image, const std::uint8_t* src, int bands) {
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* dst = image.row(y);
        for (int x = 0; x < image.width; ++x, src += bands, dst += 4) {
            const unsigned a = bands == 4 && image.hasAlpha ? src[3] : 255;
            dst[0] = static_cast<std::uint8_t>((src[2] * a + 127) / 255);
            dst[1] = static_cast<std::uint8_t>((src[1] * a + 127) / 255);
            dst[2] = static_cast<std::uint8_t>((src[0] * a + 127) / 255);
            dst[3] = static_cast<std::uint8_t>(a);
        }
    }
}

bool wellFormed(const Image& image) {
    return !image.empty() && image.stride >= static_cast<std::size_t>(image.width) * 4 &&
           image.pixels.size() >= image.stride * static_cast<std::size_t>(image.height - 1) +
                                      static_cast<std::size_t>(image.width) * 4;
}

std::optional<Image> toImage(ImageRef& image) {
    if (!toSRGB8(image)) return std::nullopt;
    const int width = vips_image_get_width(image.p);
    const int height = vips_image_get_height(image.p);
    const int bands = vips_image_get_bands(image.p);
    std::size_t size = 0;
    std::unique_ptr<void, GFree> memory(vips_image_write_to_memory(image.p, &size));
    if (!memory || size != static_cast<std::size_t>(width) * height * bands) return std::nullopt;
    Image result = Image::blank(width, height, bands == 4);
    fillPremultiplied(result, static_cast<const std::uint8_t*>(memory.get()), bands);
    if (result.hasAlpha) {
        // Loaders add an alpha band to formats such as GIF even when nothing is
        // transparent; the flag says whether anything is.
        bool transparent = false;
        for (std::size_t i = 3; i < result.pixels.size() && !transparent; i += 4) transparent = result.pixels[i] != 255;
        result.hasAlpha = transparent;
    }
    return result;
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

std::optional<Image> decode(const Source& source, const DecodeOptions& options) {
    if (source.bitmap()) return decodeBmp(source.read(), source.size(), options);
    const auto info = headerOf(source);
    if (!info) return std::nullopt;
    if (static_cast<std::uint64_t>(info->width) * static_cast<std::uint64_t>(info->height) > options.pixelCap)
        return std::nullopt;
    if (options.memoryCap > 0 && decodeMemory(*info, options.maxPixelSize) > options.memoryCap) return std::nullopt;
    const int box = options.maxPixelSize > 0 ? options.maxPixelSize : VIPS_MAX_COORD;
    VipsImage* out = nullptr;
    if (vips_thumbnail_source(source.get(), &out, box, "height", box, "size", VIPS_SIZE_DOWN, "option_string",
                              "fail_on=truncated", nullptr) != 0 || !out)
        return std::nullopt;
    ImageRef image(out);
    return toImage(image);
}

// Straight-alpha copy of a picture as a vips image: RGBA when it has alpha,
// else RGB (colour as stored, which is the picture over black).
std::optional<std::vector<std::uint8_t>> straightPixels(const Image& image, bool keepAlpha) {
    if (!wellFormed(image)) return std::nullopt;
    const int bands = keepAlpha ? 4 : 3;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(image.width) * image.height * bands);
    std::uint8_t* dst = out.data();
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* src = image.row(y);
        for (int x = 0; x < image.width; ++x, src += 4, dst += bands) {
            const unsigned a = src[3];
            if (!keepAlpha || a == 255) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            } else if (a == 0) {
                dst[0] = dst[1] = dst[2] = 0;
            } else {
                for (int c = 0; c < 3; ++c)
                    dst[c] = static_cast<std::uint8_t>(std::min(255u, (src[2 - c] * 255u + a / 2) / a));
            }
            if (keepAlpha) dst[3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

template <typename Save>
std::optional<std::vector<std::uint8_t>> encode(const Image& image, bool keepAlpha, Save save) {
    if (!startVips()) return std::nullopt;
    const auto pixels = straightPixels(image, keepAlpha);
    if (!pixels) return std::nullopt;
    const int bands = keepAlpha ? 4 : 3;
    ImageRef in(vips_image_new_from_memory(pixels->data(), pixels->size(), image.width, image.height, bands,
                                           VIPS_FORMAT_UCHAR));
    std::optional<std::vector<std::uint8_t>> result;
    if (in.p) {
        vips_image_set_int(in.p, "interpretation", VIPS_INTERPRETATION_sRGB);
        void* buffer = nullptr;
        std::size_t length = 0;
        if (save(in.p, &buffer, &length) == 0 && buffer) {
            std::unique_ptr<void, GFree> owned(buffer);
            const auto* b = static_cast<const std::uint8_t*>(buffer);
            result.emplace(b, b + length);
        }
    }
    vips_error_clear();
    return result;
}

bool writeBytes(const std::optional<std::vector<std::uint8_t>>& bytes, const std::string& path) {
    if (!bytes) return false;
    try {
        writeFileAtomically(path, {reinterpret_cast<const char*>(bytes->data()), bytes->size()});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Source taps and weights of one output position along one axis.
struct Taps {
    std::vector<int> first;   // per output index: first source index
    std::vector<int> count;   // number of taps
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

std::span<const std::string_view> safeImageFormats() { return safeFormats; }

bool prepareImageIO() {
    if (!startVips()) return false;
    // Classes are built on first use; every child would build them again.
    vips_type_map_all(
        VIPS_TYPE_OPERATION,
        [](GType type, void*) -> void* {
            g_type_class_unref(g_type_class_ref(type));
            return nullptr;
        },
        nullptr);
    const std::uint8_t nothing[16] = {};
    (void)vips_foreign_find_load_buffer(nothing, sizeof nothing); // asks every loader
    vips_error_clear();
    return true;
}

std::optional<Image> decodeImage(const std::string& path, const DecodeOptions& options) {
    return decode(Source(path), options);
}

std::optional<Image> decodeImage(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    return decode(Source(bytes), options);
}

std::optional<ImageInfo> readImageInfo(const std::string& path) { return headerOf(Source(path)); }

std::optional<ImageInfo> readImageInfo(std::span<const std::uint8_t> bytes) { return headerOf(Source(bytes)); }

std::optional<ImageProperties> readImageProperties(const std::string& path) { return propertiesOf(Source(path)); }

std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double quality) {
    const int q = std::clamp(static_cast<int>(std::lround(quality * 100.0)), 1, 100);
    return encode(image, false, [q](VipsImage* in, void** buffer, std::size_t* length) {
        return vips_jpegsave_buffer(in, buffer, length, "Q", q, "strip", TRUE, nullptr);
    });
}

std::optional<std::vector<std::uint8_t>> encodePng(const Image& image) {
    return encode(image, image.hasAlpha, [](VipsImage* in, void** buffer, std::size_t* length) {
        return vips_pngsave_buffer(in, buffer, length, "strip", TRUE, nullptr);
    });
}

bool writeJpeg(const Image& image, const std::string& path, double quality) {
    return writeBytes(encodeJpeg(image, quality), path);
}

bool writePng(const Image& image, const std::string& path) { return writeBytes(encodePng(image), path); }

std::optional<std::vector<std::uint8_t>> sampleRGBA(const Image& image, int width, int height) {
    if (!wellFormed(image) || width < 1 || height < 1 || width > maxSample || height > maxSample)
        return std::nullopt;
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

std::optional<Image> imageFromPixels(int width, int height, int bands, std::span<const std::uint8_t> pixels,
                                     int orientation, int maxPixelSize) {
    if (!startVips() || width < 1 || height < 1 || (bands != 1 && bands != 3 && bands != 4) ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(bands))
        return std::nullopt;
    ImageRef in(vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, bands, VIPS_FORMAT_UCHAR));
    if (!in.p) return std::nullopt;
    vips_image_set_int(in.p, "interpretation", bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
    const int box = maxPixelSize > 0 ? maxPixelSize : VIPS_MAX_COORD;
    VipsImage* out = nullptr;
    std::optional<Image> result;
    if (vips_thumbnail_image(in.p, &out, box, "height", box, "size", VIPS_SIZE_DOWN, "no_rotate", TRUE, nullptr) == 0 &&
        out) {
        ImageRef shrunk(out);
        result = toImage(shrunk);
    }
    vips_error_clear();
    if (result && orientation != 1) result = orient(*result, orientation);
    return result;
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
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            case 8: sx = w - 1 - y; sy = x; break;
            default: break;
            }
            std::uint32_t v;
            std::memcpy(&v, image.row(sy) + static_cast<std::size_t>(sx) * 4, 4);
            dst[x] = v;
        }
    }
    return out;
}

} // namespace platform
