// Black words on white with a margin, drawn by libvips at test time, for the
// tests that read text in pictures.
#pragma once

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <span>

#include "Platform/ImageIO.h"

namespace testing_support {

inline platform::Image wordsPicture(const char* text, int dpi) {
    static const bool started = vips_init("quorvane-tests") == 0;
    EXPECT_TRUE(started);
    VipsImage *mask = nullptr, *ink = nullptr, *framed = nullptr;
    EXPECT_EQ(vips_text(&mask, text, "dpi", dpi, "font", "DejaVu Sans", nullptr), 0) << vips_error_buffer();
    if (!mask) return {};
    EXPECT_EQ(vips_invert(mask, &ink, nullptr), 0);
    EXPECT_EQ(vips_embed(ink, &framed, 24, 24, mask->Xsize + 48, mask->Ysize + 48, "extend", VIPS_EXTEND_WHITE,
                         nullptr), 0);
    void* buf = nullptr;
    size_t len = 0;
    EXPECT_EQ(vips_pngsave_buffer(framed, &buf, &len, nullptr), 0);
    auto image = platform::decodeImage(std::span(static_cast<const std::uint8_t*>(buf), len));
    g_free(buf);
    g_object_unref(framed);
    g_object_unref(ink);
    g_object_unref(mask);
    EXPECT_TRUE(image);
    return image.value_or(platform::Image{});
}

} // namespace testing_support
