// Tiny JPEG and PNG pictures made by libvips for the design files of
// DesignFiles.h, and a libvips decoder for the readers' output.
#pragma once

#include "Platform/Image.h"
#include "tests/fixtures/DesignFiles.h"

#include <vips/vips.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fixtures {

inline void startVips() {
    static const bool started = [] { return vips_init("VitrineCoreTests") == 0; }();
    ASSERT_TRUE(started);
}

// A picture of w x h with a colour gradient; bands 3 (opaque) or 4.
inline Bytes encode(int w, int h, int bands, const char* format) {
    startVips();
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * bands);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < bands; ++b)
                px[(static_cast<std::size_t>(y) * w + x) * bands + b] =
                    b == 3 ? 128 : static_cast<std::uint8_t>((x * 255 / std::max(1, w - 1) + b * 60 + y) & 0xff);
    VipsImage* im = vips_image_new_from_memory_copy(px.data(), px.size(), w, h, bands, VIPS_FORMAT_UCHAR);
    void* buf = nullptr;
    size_t len = 0;
    const int rc = std::string_view(format) == "jpeg" ? vips_jpegsave_buffer(im, &buf, &len, "Q", 80, nullptr)
                                                      : vips_pngsave_buffer(im, &buf, &len, nullptr);
    g_object_unref(im);
    Bytes out;
    if (rc == 0) out.assign(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
    g_free(buf);
    return out;
}
inline Bytes jpeg(int w, int h) { return encode(w, h, 3, "jpeg"); }
inline Bytes png(int w, int h) { return encode(w, h, 4, "png"); }

// Decodes with a long side of at most maxSide into premultiplied BGRA.
inline std::optional<platform::Image> decode(std::span<const std::uint8_t> bytes, int maxSide) {
    startVips();
    VipsImage* thumb = nullptr;
    if (vips_thumbnail_buffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), &thumb, maxSide, "height", maxSide,
                              "size", VIPS_SIZE_DOWN, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    VipsImage* rgba = nullptr;
    int rc = thumb->Bands == 4 ? (g_object_ref(thumb), rgba = thumb, 0) : vips_addalpha(thumb, &rgba, nullptr);
    g_object_unref(thumb);
    if (rc != 0) return std::nullopt;
    size_t len = 0;
    auto* mem = static_cast<std::uint8_t*>(vips_image_write_to_memory(rgba, &len));
    auto image = platform::Image::blank(rgba->Xsize, rgba->Ysize, true);
    g_object_unref(rgba);
    if (!mem || len != image.pixels.size()) {
        g_free(mem);
        vips_error_clear();
        return std::nullopt;
    }
    for (std::size_t i = 0; i < len; i += 4) {
        const unsigned a = mem[i + 3];
        image.pixels[i] = static_cast<std::uint8_t>(mem[i + 2] * a / 255);
        image.pixels[i + 1] = static_cast<std::uint8_t>(mem[i + 1] * a / 255);
        image.pixels[i + 2] = static_cast<std::uint8_t>(mem[i] * a / 255);
        image.pixels[i + 3] = static_cast<std::uint8_t>(a);
    }
    g_free(mem);
    return image;
}

} // namespace fixtures
