// JPEG and PNG straight through libjpeg-turbo and libpng: the encoders of
// every picture this system stores, and the decoders of what it reads back
// (its caches, the shared cache's PNGs) without the renderers' libraries.
// The settings match what the stored pictures were always written and read
// with, so a cache written before reads the same pixels.
#include "Platform/AtomicWrite.h"
#include "Platform/BoundedFile.h"
#include "Platform/ImageIO.h"
#include "Platform/ImagePixels.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

namespace platform {
namespace {

using Bytes = std::span<const std::uint8_t>;

// ---- JPEG ----------------------------------------------------------------------

// libjpeg reports a fatal error by calling error_exit, which must not return:
// it jumps back to the call that set `jump`. Only plain data lives in the
// frames it jumps over.
struct JpegErrors {
    jpeg_error_mgr manager; // first, so libjpeg's pointer is ours
    std::jmp_buf jump;
    bool truncated = false;
};

[[noreturn]] void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

void jpegMessage(j_common_ptr info, int level) {
    // A file that ends early is decoded to the end by libjpeg, grey below;
    // it counts as damaged. Other warnings keep the picture.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegErrors*>(info->err)->truncated = true;
}

std::uint16_t exifShort(const std::uint8_t* p, bool big) {
    return big ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t exifLong(const std::uint8_t* p, bool big) {
    return big ? std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]
               : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// The orientation tag of the first image directory of an Exif segment; 1
// when there is none or the segment is damaged.
int exifOrientation(Bytes app1) {
    static constexpr std::array<std::uint8_t, 6> exif{'E', 'x', 'i', 'f', 0, 0};
    if (app1.size() < 6 + 8 || !std::equal(exif.begin(), exif.end(), app1.begin())) return 1;
    const Bytes tiff = app1.subspan(6);
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
    const std::uint64_t ifd = exifLong(tiff.data() + 4, big);
    if (ifd + 2 > tiff.size()) return 1;
    const unsigned entries = exifShort(tiff.data() + ifd, big);
    for (unsigned i = 0; i < entries; ++i) {
        const std::uint64_t at = ifd + 2 + std::uint64_t{i} * 12;
        if (at + 12 > tiff.size()) break;
        const std::uint8_t* entry = tiff.data() + at;
        if (exifShort(entry, big) == 0x0112 && exifShort(entry + 2, big) == 3) {
            const int value = exifShort(entry + 8, big);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

int jpegOrientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1) return exifOrientation({m->data, m->data_length});
    return 1;
}

bool jpegColours(J_COLOR_SPACE space) { return space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB; }

// The largest of libjpeg's shrinks on load that still leaves a factor of two
// for the final resize, as the stored pictures were always read.
int jpegShrink(const jpeg_decompress_struct& info, int maxPixelSize) {
    const int longSide = static_cast<int>(std::max(info.image_width, info.image_height));
    if (maxPixelSize <= 0 || longSide <= maxPixelSize) return 1;
    const double shrink = static_cast<double>(longSide) / maxPixelSize;
    return shrink >= 16 ? 8 : shrink >= 8 ? 4 : shrink >= 4 ? 2 : 1;
}

ImageInfo jpegInfo(const jpeg_decompress_struct& info) {
    ImageInfo out;
    out.width = static_cast<int>(info.image_width);
    out.height = static_cast<int>(info.image_height);
    out.orientation = jpegOrientation(info);
    out.format = "jpeg";
    out.interlaced = info.progressive_mode != 0;
    return out;
}

// Header (and the Exif orientation) only when `into` is null; else the
// pixels too, shrunk on load by up to 8 for maxPixelSize, into `into`.
bool readJpeg(Bytes bytes, ImageInfo& header, const DecodeOptions* options, Image* into) {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFail;
    errors.manager.emit_message = jpegMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    bool ok = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && info.image_width > 0 && info.image_height > 0 &&
              jpegColours(info.jpeg_color_space);
    if (ok) header = jpegInfo(info);
    if (ok && into) {
        ok = !pixels::overCaps(header, *options);
        if (ok) {
            info.out_color_space = JCS_EXT_BGRA; // opaque: 0xFF in the fourth byte
            info.scale_num = 1;
            info.scale_denom = static_cast<unsigned>(jpegShrink(info, options->maxPixelSize));
            jpeg_start_decompress(&info);
            *into = Image::blank(static_cast<int>(info.output_width), static_cast<int>(info.output_height), false);
            while (info.output_scanline < info.output_height) {
                JSAMPROW row = into->row(static_cast<int>(info.output_scanline));
                jpeg_read_scanlines(&info, &row, 1);
            }
            jpeg_finish_decompress(&info);
            ok = !errors.truncated;
        }
    }
    jpeg_destroy_decompress(&info);
    return ok;
}

// ---- PNG ------------------------------------------------------------------------

struct PngInput {
    Bytes bytes;
    std::size_t at = 0;
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (length > in->bytes.size() - in->at) png_error(png, "truncated");
    std::memcpy(out, in->bytes.data() + in->at, length);
    in->at += length;
}

// A damaged file is an ordinary failure: no message, back to the setjmp.
[[noreturn]] void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngQuiet(png_structp, png_const_charp) {}

bool isPng(Bytes bytes) { return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0; }
bool isJpeg(Bytes bytes) { return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF; }

// Where the rows of a PNG being read go: one row at a time, or the whole
// picture when it is stored in passes. Outside readPng, which jumps over
// its own frame on an error.
struct PngRows {
    std::vector<std::uint8_t> bytes;
    std::vector<png_bytep> pointers;
};

// As readJpeg: the header alone when `into` is null. 16-bit samples keep
// their high byte, grey is spread to three bands, a palette or a
// transparent colour becomes an alpha band; no gamma is applied.
bool readPng(Bytes bytes, ImageInfo& header, const DecodeOptions* options, Image* into, PngRows& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngInput input{bytes, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &input, pngRead);
    png_read_info(png, info);
    const int colour = png_get_color_type(png, info);
    header.width = static_cast<int>(png_get_image_width(png, info));
    header.height = static_cast<int>(png_get_image_height(png, info));
    header.hasAlpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    header.format = "png";
    header.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    bool ok = header.width > 0 && header.height > 0;
    if (ok && into) ok = !pixels::overCaps(header, *options);
    if (ok && into) {
        png_set_expand(png);
        png_set_strip_16(png);
        if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const int bands = header.hasAlpha ? 4 : 3;
        const std::size_t rowBytes = png_get_rowbytes(png, info);
        ok = png_get_channels(png, info) == bands && rowBytes == static_cast<std::size_t>(header.width) * bands;
        if (ok) {
            *into = Image::blank(header.width, header.height, header.hasAlpha);
            const int kept = passes > 1 ? header.height : 1;
            rows.bytes.resize(rowBytes * static_cast<std::size_t>(kept));
            if (passes > 1) {
                rows.pointers.resize(static_cast<std::size_t>(header.height));
                for (int y = 0; y < header.height; ++y) rows.pointers[y] = rows.bytes.data() + rowBytes * y;
                png_read_image(png, rows.pointers.data());
                pixels::fillPremultiplied(*into, rows.bytes.data(), bands);
            } else {
                for (int y = 0; y < header.height; ++y) {
                    png_read_row(png, rows.bytes.data(), nullptr);
                    pixels::fillPremultipliedRow(*into, y, rows.bytes.data(), bands);
                }
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

std::optional<ImageInfo> storedInfo(Bytes bytes) {
    ImageInfo info;
    PngRows rows;
    if (isJpeg(bytes) ? readJpeg(bytes, info, nullptr, nullptr)
                      : isPng(bytes) && readPng(bytes, info, nullptr, nullptr, rows))
        return info;
    return std::nullopt;
}

std::optional<Image> storedPicture(Bytes bytes, const DecodeOptions& options) {
    ImageInfo info;
    Image picture;
    PngRows rows;
    const bool read = isJpeg(bytes) ? readJpeg(bytes, info, &options, &picture)
                                    : isPng(bytes) && readPng(bytes, info, &options, &picture, rows);
    if (!read || picture.empty()) return std::nullopt;
    rows = {};
    if (picture.hasAlpha) picture.hasAlpha = pixels::anyTransparent(picture);
    // Fitted from the stored size, not the size libjpeg shrank to on load.
    const auto want = pixels::fitted(info.width, info.height, options.maxPixelSize);
    if (want.width != picture.width || want.height != picture.height)
        picture = pixels::shrunk(picture, want.width, want.height);
    if (info.orientation != 1) picture = orient(picture, info.orientation);
    return picture;
}

std::optional<std::vector<std::uint8_t>> fileBytes(const std::string& path) {
    // Stored pictures are never links; a link here is refused, not followed.
    const auto file = BoundedFile::open(path, {.followLinks = false});
    if (!file) return std::nullopt;
    return file->readAll<std::vector<std::uint8_t>>();
}

// ---- encoders --------------------------------------------------------------------

struct JpegOutput {
    jpeg_compress_struct info{};
    JpegErrors errors;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
};

// The rows of an opaque picture as stored (a transparent one over black).
bool writeJpegRows(const Image& image, int quality, JpegOutput& out) {
    jpeg_compress_struct& info = out.info;
    info.err = jpeg_std_error(&out.errors.manager);
    out.errors.manager.error_exit = jpegFail;
    out.errors.manager.emit_message = [](j_common_ptr, int) {};
    if (setjmp(out.errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out.buffer, &out.length);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Colour kept at full resolution from quality 90 up, halved both ways below.
    if (quality >= 90)
        for (int c = 0; c < info.num_components; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.row(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Straight RGBA rows (RGB without alpha): a colour under alpha a is c * 255 / a.
void straightRow(const Image& image, int y, bool keepAlpha, std::uint8_t* dst) {
    const std::uint8_t* src = image.row(y);
    const int bands = keepAlpha ? 4 : 3;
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

bool writePngRows(const Image& image, std::vector<std::uint8_t>& out, std::vector<std::uint8_t>& row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const bool alpha = image.hasAlpha;
    png_set_write_fn(png, &out, pngWrite, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        straightRow(image, y, alpha, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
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

} // namespace

std::optional<Image> decodeStoredPicture(const std::string& path, const DecodeOptions& options) {
    const auto bytes = fileBytes(path);
    if (!bytes) return std::nullopt;
    return storedPicture(*bytes, options);
}

std::optional<Image> decodeStoredPicture(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    return storedPicture(bytes, options);
}

std::optional<ImageInfo> readStoredPictureInfo(const std::string& path) {
    const auto bytes = fileBytes(path);
    if (!bytes) return std::nullopt;
    return storedInfo(*bytes);
}

std::optional<ImageInfo> readStoredPictureInfo(std::span<const std::uint8_t> bytes) { return storedInfo(bytes); }

std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double quality) {
    // JPEG's own limit, checked here so that libjpeg fails only before it writes.
    if (!pixels::wellFormed(image) || image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION)
        return std::nullopt;
    const int q = std::clamp(static_cast<int>(std::lround(quality * 100.0)), 1, 100);
    JpegOutput out;
    const bool ok = writeJpegRows(image, q, out);
    std::optional<std::vector<std::uint8_t>> result;
    if (ok && out.buffer) result.emplace(out.buffer, out.buffer + out.length);
    std::free(out.buffer); // libjpeg's memory destination allocates with malloc
    return result;
}

std::optional<std::vector<std::uint8_t>> encodePng(const Image& image) {
    if (!pixels::wellFormed(image)) return std::nullopt;
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * (image.hasAlpha ? 4 : 3));
    if (!writePngRows(image, out, row)) return std::nullopt;
    return out;
}

bool writeJpeg(const Image& image, const std::string& path, double quality) {
    return writeBytes(encodeJpeg(image, quality), path);
}

bool writePng(const Image& image, const std::string& path) { return writeBytes(encodePng(image), path); }

} // namespace platform
