/*
 * Measures and draws SVG files through one chain: a bounded read into memory, a librsvg parse,
 * then either a size query or a cairo render straight into an Image's pixels. The calls that take
 * a path read and parse afresh each time. A failure along the way ends in an empty optional, and a
 * GError is freed without being reported.
 */
#include "Platform/Svg.h"

#include "Platform/BoundedFile.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace platform {
namespace {

struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using Handle = std::unique_ptr<RsvgHandle, Unref>;

// Empty files are refused, and the byte count must match size(), so a short read is not parsed as
// a cut-off document.
std::optional<std::vector<std::uint8_t>> readBounded(const std::string& path) {
    const auto file = BoundedFile::open(path, {.maxBytes = maxSvgBytes, .followLinks = false});
    if (!file || file->size() == 0) return std::nullopt;
    auto bytes = file->readAll<std::vector<std::uint8_t>>();
    if (!bytes || bytes->size() != static_cast<std::size_t>(file->size())) return std::nullopt;
    return bytes;
}

// The bytes are kept alive by the caller while the handle parses them. No
// base file is given, so references to other files and URLs resolve to nothing.
Handle load(const std::vector<std::uint8_t>& bytes) {
    std::unique_ptr<GInputStream, Unref> stream(
        g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
    GError* error = nullptr;
    Handle handle(rsvg_handle_new_from_stream_sync(stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error));
    if (error) g_error_free(error);
    // Fixes what physical units mean: 1in measures 96 pixels. It must precede the size query and
    // the render, which both depend on it.
    if (handle) rsvg_handle_set_dpi(handle.get(), 96.0);
    return handle;
}

std::optional<SvgSize> sizeOf(RsvgHandle* handle) {
    double w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
        // Relative width or height (100%): the view box gives the proportions.
        gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
        RsvgLength width{}, height{};
        RsvgRectangle viewBox{};
        rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &width, &hasHeight, &height, &hasViewBox, &viewBox);
        if (!hasViewBox) return std::nullopt;
        w = viewBox.width;
        h = viewBox.height;
    }
    // draw() divides by the longer side, so zero, negative, infinite and NaN sizes must stop here.
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) return std::nullopt;
    return SvgSize{w, h};
}

std::optional<Image> draw(const std::vector<std::uint8_t>& document, int longSide) {
    const Handle handle = load(document);
    if (!handle) return std::nullopt;
    const auto size = sizeOf(handle.get());
    if (!size) return std::nullopt;
    // A 300 by 150 document with longSide 100 scales by 1/3 to 100 by 50; for one of 1000 by 1 the
    // short side comes to 0.1, rounds to 0 and is raised to 1.
    const double scale = longSide / std::max(size->width, size->height);
    const int w = std::max(1, static_cast<int>(std::lround(size->width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(size->height * scale)));

    // Cairo's ARGB32 is premultiplied BGRA in memory on little-endian: the
    // picture's own layout, drawn into directly.
    Image image = Image::blank(w, h, true);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    if (stride != static_cast<int>(image.stride)) return std::nullopt;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(image.pixels.data(), CAIRO_FORMAT_ARGB32, w, h, stride);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
    GError* error = nullptr;
    // cairo_create reports failure through its status, not by null, and takes over an error of the
    // surface, so this one check covers both.
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS &&
                       rsvg_handle_render_document(handle.get(), cr, &viewport, &error);
    if (error) g_error_free(error);
    // The surface only borrows the pixels, so they outlive it. The flush completes cairo's writes
    // before the alpha scan reads them, and clean-up precedes the early return so a failed render
    // frees both objects too.
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (!drawn) return std::nullopt;
    image.hasAlpha = false;
    for (std::size_t i = 3; i < image.pixels.size() && !image.hasAlpha; i += 4) image.hasAlpha = image.pixels[i] != 255;
    return image;
}

} // namespace

std::optional<SvgSize> svgSize(const std::string& path) {
    const auto bytes = readBounded(path);
    if (!bytes) return std::nullopt;
    const Handle handle = load(*bytes);
    if (!handle) return std::nullopt;
    return sizeOf(handle.get());
}

std::optional<Image> renderSvg(const std::string& path, int longSide) {
    // Checked before the file is touched; at the upper bound a square picture takes 16384 * 16384
    // * 4 bytes, 1 GiB.
    if (longSide < 1 || longSide > 16384) return std::nullopt;
    const auto bytes = readBounded(path);
    if (!bytes) return std::nullopt;
    return draw(*bytes, longSide);
}

void prepareSvg() {
    // The text makes librsvg look for a font and the half-transparent circle needs blending; at 8
    // pixels the scale is 1. The result, even a failure, is dropped.
    constexpr std::string_view sample = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
                                        "<circle cx='4' cy='4' r='3' fill='#c03020' opacity='0.5'/>"
                                        "<text x='1' y='7' font-size='4'>a</text></svg>";
    (void)draw(std::vector<std::uint8_t>(sample.begin(), sample.end()), 8);
}

} // namespace platform
