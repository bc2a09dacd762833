// The merged (flattened) picture of Photoshop files, PSD and PSB, read by our
// own bounded reader: 8- and 16-bit RGB, grayscale and CMYK, raw or PackBits;
// and what their header says for a file's details.
// Rows are read one at a time and shrunk on the fly, so memory follows the
// size of the result, not of the document.
#pragma once

#include "Platform/Image.h"
#include "Platform/ImageIO.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

struct PsdLimits {
    // Longest compressed row accepted, as a multiple of the raw row (PackBits
    // never needs more than 1/128 above raw).
    static constexpr std::uint64_t maxRowGrowth = 2;
    static constexpr int maxChannels = 56;
    // Source rows read for one row of a shrunk result.
    static constexpr std::uint32_t rowsPerOutputRow = 4;
    // Image resources walked looking for the profile, and its largest size.
    static constexpr int maxResources = 4096;
    static constexpr std::uint64_t maxProfileBytes = 4 * 1024 * 1024;
};

// A damaged, truncated, over-cap or unsupported (bitmap, indexed, Lab,
// duotone, 32-bit, zip-compressed) file gives no picture; nothing here throws.
std::optional<Image> decodePsd(const std::string& path, const DecodeOptions& options = {});
std::optional<Image> decodePsd(std::span<const std::uint8_t> bytes, const DecodeOptions& options = {});

// What the header says, no pixel read: the size, the colour mode ("RGB",
// "Gray", "CMYK", "Lab"; empty for bitmap, indexed, multichannel and duotone)
// and the name of the ICC profile among the image resources. Nothing for a
// file that is no PSD or PSB or whose header is out of bounds.
std::optional<ImageProperties> readPsdProperties(const std::string& path);
std::optional<ImageProperties> readPsdProperties(std::span<const std::uint8_t> bytes);

} // namespace platform
