// Tiny JPEG and PNG pictures, encoded by the image layer, for the design
// files of DesignFiles.h.
#pragma once

#include "Platform/ImageIO.h"
#include "tests/fixtures/DesignFiles.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace fixtures {

// A colour gradient of w x h; half-transparent when `alpha`.
inline platform::Image gradient(int w, int h, bool alpha) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
            p[2] = 90;
            p[3] = alpha ? 128 : 255;
        }
    return platform::imageFromRGBA(w, h, rgba, alpha);
}

inline Bytes jpeg(int w, int h) { return platform::encodeJpeg(gradient(w, h, false), 0.8).value_or(Bytes{}); }
inline Bytes png(int w, int h) { return platform::encodePng(gradient(w, h, true)).value_or(Bytes{}); }

} // namespace fixtures
