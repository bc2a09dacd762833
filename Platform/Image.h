// The one in-memory picture type: 8-bit sRGB, premultiplied BGRA (byte order
// B, G, R, A; Qt's ARGB32_Premultiplied on little-endian), rows `stride` bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct Image {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    bool hasAlpha = false;
    std::vector<std::uint8_t> pixels;

    bool empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride; }
    const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * stride; }

    // A zeroed (fully transparent) picture of the given size.
    static Image blank(int width, int height, bool hasAlpha) {
        Image im;
        if (width <= 0 || height <= 0) return im;
        im.width = width;
        im.height = height;
        im.stride = static_cast<std::size_t>(width) * 4;
        im.hasAlpha = hasAlpha;
        im.pixels.assign(im.stride * static_cast<std::size_t>(height), 0);
        return im;
    }
};

} // namespace platform
