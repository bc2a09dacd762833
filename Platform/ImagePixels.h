// Pixel work shared by the decoders of both image libraries: premultiplying
// straight pixels, the memory a decode may take, and shrinking a picture to
// a long side.
#pragma once

#include "Platform/ImageIO.h"

#include <cstdint>
#include <optional>

namespace platform::pixels {

// Packed straight RGB or RGBA rows (bands 3 or 4) into the picture's
// premultiplied BGRA; alpha counts only when the picture has it.
void fillPremultiplied(Image& image, const std::uint8_t* src, int bands);
// The same for row y alone.
void fillPremultipliedRow(Image& image, int y, const std::uint8_t* src, int bands);

// Whether some pixel is not fully opaque.
bool anyTransparent(const Image& image);

bool wellFormed(const Image& image);

// The size a picture is shrunk to so its long side fits `box` (0: no box);
// a smaller one keeps its size. The short side is rounded, at least 1.
struct Size {
    int width = 0;
    int height = 0;
};
Size fitted(int width, int height, int box);

// What decoding a picture of this header to `maxPixelSize` holds at most.
std::uint64_t decodeMemory(const ImageInfo& info, int maxPixelSize);

// Refused by its header alone: over the pixel cap or the memory cap.
bool overCaps(const ImageInfo& info, const DecodeOptions& options);

// The picture shrunk to the given size by area averaging in premultiplied
// space; a size not smaller on both sides gives a copy.
Image shrunk(const Image& image, int width, int height);

} // namespace platform::pixels
