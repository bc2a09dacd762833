/*
 * Gets a picture or basic properties out of a camera RAW file through LibRaw. Both entry points
 * start with opened(), which sets the memory limit and reads the header. decodeRaw() then tries
 * the embedded preview first and develops the sensor data only when the preview is missing or too
 * small, keeping the preview as a fallback. Both routes share one LibRaw object and take the
 * orientation from its header, so results come out upright either way.
 */
#include "Platform/Raw.h"

#include "Platform/BoundedFile.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>

namespace platform {
namespace {

// libraw's own refusal point for one allocation.
constexpr unsigned maxRawMemoryMB = 1024;

// libraw's flip code as an EXIF orientation.
int orientationOf(int flip) {
    // LibRaw's 5 is a quarter turn counter-clockwise, which EXIF calls 8; 3 (half turn) and 6
    // (quarter turn clockwise) agree in both. Other codes count as upright.
    switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
    }
}

// Deleter for the image from dcraw_make_mem_image(), which LibRaw allocates and must free itself.
struct Processed {
    void operator()(libraw_processed_image_t* p) const { LibRaw::dcraw_clear_mem(p); }
};

std::optional<Image> preview(LibRaw& raw, const DecodeOptions& options, int orientation) {
    if (raw.unpack_thumb() != LIBRAW_SUCCESS) return std::nullopt;
    const libraw_thumbnail_t& t = raw.imgdata.thumbnail;
    if (!t.thumb || t.tlength == 0) return std::nullopt;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(t.thumb), t.tlength);
    if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
        const auto info = readImageInfo(bytes);
        // The preview's own header is checked against the pixel cap before anything is decoded, as
        // its size is independent of the sensor's.
        if (!info || static_cast<std::uint64_t>(info->width) * static_cast<std::uint64_t>(info->height) > options.pixelCap)
            return std::nullopt;
        auto picture = decodeImage(bytes, options);
        // Camera previews seldom carry their own orientation; the RAW's applies.
        if (picture && info->orientation == 1 && orientation != 1) picture = orient(*picture, orientation);
        return picture;
    }
    // A bitmap preview is taken only if its byte count is exactly width * height * 3, so the
    // dimensions cannot lead past the buffer.
    if (t.tformat == LIBRAW_THUMBNAIL_BITMAP && t.tcolors == 3 &&
        static_cast<std::uint64_t>(t.twidth) * t.theight * 3 == t.tlength)
        return imageFromPixels(t.twidth, t.theight, 3, bytes, orientation, options.maxPixelSize);
    return std::nullopt;
}

std::optional<Image> develop(LibRaw& raw, const DecodeOptions& options, int orientation) {
    // Each 2 x 2 block of the sensor becomes one pixel, which skips interpolation and halves both
    // sides: 6000 x 4000 comes out at about 3000 x 2000.
    raw.imgdata.params.half_size = 1;
    raw.imgdata.params.use_camera_wb = 1;
    raw.imgdata.params.output_bps = 8;
    raw.imgdata.params.user_flip = 0; // turned upright below, like the preview
    // LibRaw needs this order: unpack, process, then make the image. The parameters above must be
    // set before processing.
    if (raw.unpack() != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS) return std::nullopt;
    int error = 0;
    std::unique_ptr<libraw_processed_image_t, Processed> image(raw.dcraw_make_mem_image(&error));
    if (!image || error != LIBRAW_SUCCESS || image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 ||
        (image->colors != 3 && image->colors != 1))
        return std::nullopt;
    const std::size_t expected = static_cast<std::size_t>(image->width) * image->height * image->colors;
    // Guards the view built next, which spans exactly `expected` bytes.
    if (image->data_size < expected) return std::nullopt;
    return imageFromPixels(image->width, image->height, image->colors, {image->data, expected}, orientation,
                           options.maxPixelSize);
}

// LibRaw on the file, its header read, with the descriptor it was opened
// through; nothing when it does not open.
struct Opened {
    // Declared before `raw` so that it is destroyed after it: the descriptor stays open for as
    // long as LibRaw may read through it.
    BoundedFile file;
    std::unique_ptr<LibRaw> raw;
};

std::optional<Opened> opened(const std::string& path) {
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    // Set before the file is opened, so the limit is in force for everything LibRaw does with it.
    raw->imgdata.params.max_raw_memory_mb = maxRawMemoryMB;
    // LibRaw opens by name: through our descriptor, so a FIFO never blocks it.
    auto file = BoundedFile::open(path);
    if (!file || raw->open_file(file->descriptorPath().c_str()) != LIBRAW_SUCCESS) return std::nullopt;
    return Opened{std::move(*file), std::move(raw)};
}

} // namespace

std::optional<Image> decodeRaw(const std::string& path, const DecodeOptions& options, double previewShare) {
    const auto file = opened(path);
    if (!file) return std::nullopt;
    LibRaw& raw = *file->raw;
    const auto& sizes = raw.imgdata.sizes;
    // Uses the full sensor area, including borders outside the visible picture, since that is what
    // unpacking has to hold.
    const std::uint64_t pixels = static_cast<std::uint64_t>(sizes.raw_width) * sizes.raw_height;
    if (pixels == 0 || pixels > options.pixelCap) return std::nullopt;
    const int orientation = orientationOf(sizes.flip);
    const int sensorLong = std::max<int>(sizes.width, sizes.height);

    auto first = preview(raw, options, orientation);
    const int firstLong = first ? std::max(first->width, first->height) : 0;
    const int wanted = options.maxPixelSize > 0 ? options.maxPixelSize : sensorLong;
    // With a wanted size of 1000 and a share of 0.8, a preview 900 long is good enough and one 700
    // long is not. Without a size limit the sensor's long side is the measure.
    if (first && firstLong >= previewShare * wanted) return first;
    // Developing cannot add detail when the sensor is no longer than the preview.
    if (sensorLong <= firstLong) return first;
    auto developed = develop(raw, options, orientation);
    // If developing fails, a preview that was too small is still better than nothing; with
    // neither, the result is empty.
    return developed ? developed : first;
}

std::optional<ImageProperties> readRawProperties(const std::string& path) {
    const auto file = opened(path);
    if (!file) return std::nullopt;
    LibRaw& raw = *file->raw;
    // Taken from the header alone: nothing is unpacked, so no pixel cap is needed.
    const auto& sizes = raw.imgdata.sizes;
    if (sizes.width == 0 || sizes.height == 0) return std::nullopt;
    ImageProperties p;
    p.width = sizes.width;
    p.height = sizes.height;
    p.colorModel = raw.imgdata.idata.colors == 1 ? "Gray" : "RGB";
    return p;
}

} // namespace platform
