#include "Platform/ImageIO.h"

#include "Platform/Bmp.h"
#include "Platform/BoundedFile.h"
#include "Platform/ColorMatch.h"
#include "Platform/ImagePixels.h"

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

std::optional<Image> toImage(ImageRef& image) {
    if (!toSRGB8(image)) return std::nullopt;
    const int width = vips_image_get_width(image.p);
    const int height = vips_image_get_height(image.p);
    const int bands = vips_image_get_bands(image.p);
    std::size_t size = 0;
    std::unique_ptr<void, GFree> memory(vips_image_write_to_memory(image.p, &size));
    if (!memory || size != static_cast<std::size_t>(width) * height * bands) return std::nullopt;
    Image result = Image::blank(width, height, bands == 4);
    pixels::fillPremultiplied(result, static_cast<const std::uint8_t*>(memory.get()), bands);
    // Loaders add an alpha band to formats such as GIF even when nothing is
    // transparent; the flag says whether anything is.
    if (result.hasAlpha) result.hasAlpha = pixels::anyTransparent(result);
    return result;
}

std::optional<Image> decode(const Source& source, const DecodeOptions& options) {
    if (source.bitmap()) return decodeBmp(source.read(), source.size(), options);
    const auto info = headerOf(source);
    if (!info) return std::nullopt;
    if (pixels::overCaps(*info, options)) return std::nullopt;
    const int box = options.maxPixelSize > 0 ? options.maxPixelSize : VIPS_MAX_COORD;
    VipsImage* out = nullptr;
    if (vips_thumbnail_source(source.get(), &out, box, "height", box, "size", VIPS_SIZE_DOWN, "option_string",
                              "fail_on=truncated", nullptr) != 0 || !out)
        return std::nullopt;
    ImageRef image(out);
    return toImage(image);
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

} // namespace platform
