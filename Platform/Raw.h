// Camera RAW files through libraw: the camera's embedded preview first, the
// developed sensor data (at half size) only when no preview is large enough;
// and the developed size for a file's details.
#pragma once

#include "Platform/Image.h"
#include "Platform/ImageIO.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Lower-case extensions read as camera RAW.
bool isRawExtension(std::string_view lowerExt);

// A preview whose long side reaches `previewShare` of maxPixelSize is taken as
// it is; otherwise the sensor data is developed when it is larger. Nothing for
// an unreadable, over-cap or damaged file; nothing here throws.
std::optional<Image> decodeRaw(const std::string& path, const DecodeOptions& options = {}, double previewShare = 0.6);

// The size LibRaw develops the photo to (the sensor's visible area, as
// stored: its turn not applied), without unpacking it; colour model "RGB"
// ("Gray" for a monochrome sensor). Nothing for a file LibRaw does not open.
std::optional<ImageProperties> readRawProperties(const std::string& path);

} // namespace platform
