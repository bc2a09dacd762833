// A 512-pixel-class test picture with some structure, so encoders and
// decoders do real work; `seed` varies it.
#pragma once

#include "Platform/ImageIO.h"

#include <cstdint>
#include <vector>

namespace bench_support {

inline platform::Image generatedPicture(int w, int h, int seed) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            p[0] = static_cast<std::uint8_t>(x + seed);
            p[1] = static_cast<std::uint8_t>(y * 2 + seed);
            p[2] = static_cast<std::uint8_t>((x ^ y) + seed);
            p[3] = 255;
        }
    return platform::imageFromRGBA(w, h, rgba, false);
}

} // namespace bench_support
