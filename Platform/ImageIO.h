// Reading and writing pictures and drawing a picture into a small fixed grid
// for the analyses that work on samples. The decoders of users' files
// (libvips underneath) are the renderers' (the Platform library); the
// stored-picture decoders, the encoders and the drawing link with the program.
#pragma once

#include "Platform/Image.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Pictures larger than this many pixels (width x height as stored) are refused
// before any pixel is decoded.
inline constexpr std::uint64_t defaultPixelCap = 16384ull * 16384ull;

struct DecodeOptions {
    // Longest side of the result; a larger picture is shrunk (on load where the
    // format allows) to fit, a smaller one is kept. 0 keeps the full size.
    int maxPixelSize = 0;
    std::uint64_t pixelCap = defaultPixelCap;
    // Bytes the decoded pixels may take (the result and the decoder's copy
    // of it, and the whole picture where the loader must hold it, as for an
    // interlaced PNG); a picture whose declared size needs more is refused at
    // its header. 0 sets no bound.
    std::uint64_t memoryCap = 0;
};

// What the header says, without decoding pixels.
struct ImageInfo {
    int width = 0;  // as stored
    int height = 0;
    int orientation = 1; // EXIF orientation 1-8
    bool hasAlpha = false;
    std::string format; // loader family: "jpeg", "png", "webp", "tiff", "gif", "heif", or "bmp"
    bool interlaced = false; // stored in passes (interlaced PNG or GIF, progressive JPEG): decoded whole

    // The size once turned upright.
    int uprightWidth() const { return orientation >= 5 ? height : width; }
    int uprightHeight() const { return orientation >= 5 ? width : height; }
    bool operator==(const ImageInfo&) const = default;
};

// What the header says of a picture's colours and images, for the file's
// details; no pixel is decoded.
struct ImageProperties {
    int width = 0; // of the first image, as stored
    int height = 0;
    std::string colorModel;  // "RGB", "Gray", "CMYK" or "Lab"; empty when the loader says none of these
    std::string profileName; // the embedded ICC profile's own name; empty without one
    int images = 1;          // pages or frames in the file
    bool operator==(const ImageProperties&) const = default;
};

// The libvips loader families that may read untrusted files in this
// process; bitmaps (BMP) are read by a reader of our own besides.
std::span<const std::string_view> safeImageFormats();

// Decode upright in sRGB to premultiplied BGRA; hasAlpha is set when some
// pixel is not fully opaque. A damaged, truncated, unknown,
// over-cap or unsafe-format file gives no picture; nothing here throws.
std::optional<Image> decodeImage(const std::string& path, const DecodeOptions& options = {});
std::optional<Image> decodeImage(std::span<const std::uint8_t> bytes, const DecodeOptions& options = {});

// Pictures this system stored (its thumbnail and full-view caches) and the
// shared thumbnail cache's PNGs: JPEG and PNG only, through libjpeg and
// libpng, decoded as decodeImage decodes them (upright, shrunk to fit
// maxPixelSize, the same caps). Anything else, damaged or truncated gives
// no picture.
std::optional<Image> decodeStoredPicture(const std::string& path, const DecodeOptions& options = {});
std::optional<Image> decodeStoredPicture(std::span<const std::uint8_t> bytes, const DecodeOptions& options = {});
std::optional<ImageInfo> readStoredPictureInfo(const std::string& path);
std::optional<ImageInfo> readStoredPictureInfo(std::span<const std::uint8_t> bytes);

// Readies libvips and every class of its operations, for a helper that
// forks a child per picture afterwards; starts no thread. False when libvips
// cannot start.
bool prepareImageIO();

std::optional<ImageInfo> readImageInfo(const std::string& path);
std::optional<ImageInfo> readImageInfo(std::span<const std::uint8_t> bytes);
// Nothing for a file no safe loader reads.
std::optional<ImageProperties> readImageProperties(const std::string& path);

// Encoders; quality is 0-1 as the callers express it. JPEG has no alpha, so
// a transparent picture is stored over black; PNG keeps alpha when the picture
// has it. An empty picture or a failed encode gives nothing / false.
std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double quality);
std::optional<std::vector<std::uint8_t>> encodePng(const Image& image);
// Written through a temporary file and a rename, so a reader never sees half.
bool writeJpeg(const Image& image, const std::string& path, double quality);
bool writePng(const Image& image, const std::string& path);

// Draws the whole picture scaled to fill width x height (aspect not kept) into
// a packed grid of premultiplied R, G, B, A bytes (4 x width per row): an area
// average along an axis that shrinks, bilinear along one that grows. Gives
// nothing for an empty or malformed picture or a size outside 1..4096.
std::optional<std::vector<std::uint8_t>> sampleRGBA(const Image& image, int width, int height);
// The same drawing, alpha channel only (width bytes per row).
std::optional<std::vector<std::uint8_t>> sampleAlpha(const Image& image, int width, int height);

// Makes a premultiplied BGRA picture from straight (unpremultiplied) RGBA bytes.
Image imageFromRGBA(int width, int height, std::span<const std::uint8_t> rgba, bool hasAlpha);

// Packed straight 8-bit sRGB pixels (1 grey, 3 RGB or 4 RGBA bands), shrunk
// to fit maxPixelSize (0 keeps the size) and turned upright by an EXIF
// orientation. Nothing for a size that does not match the bytes.
std::optional<Image> imageFromPixels(int width, int height, int bands, std::span<const std::uint8_t> pixels,
                                     int orientation, int maxPixelSize);

// The picture turned upright by an EXIF orientation (1-8; others keep it).
Image orient(const Image& image, int orientation);

} // namespace platform
