/*
 * Opens a file whose name marks it as keeping a thumbnail, takes one PNG entry from its zip
 * structure and decodes it to the size asked; a failure at any step gives nothing.
 */
#include "VitrineCore/Thumbnails/KeptThumbnails.h"

#include "Platform/ImageIO.h"
#include "VitrineCore/Embedded.h"

#include <array>

namespace vitrine {

std::optional<platform::Image> keptThumbnail(const std::string& path, int size) {
    if (!keepsThumbnail(path) || size <= 0) return std::nullopt;
    const auto file = Embedded::File::open(path);
    if (!file) return std::nullopt;
    static const std::array<std::string, 1> entry{"QuickLook/Thumbnail.png"};
    const auto png = Embedded::zip(*file, entry);
    if (!png) return std::nullopt;
    auto picture = platform::decodeImage(*png, {.maxPixelSize = size});
    if (!picture || picture->empty()) return std::nullopt;
    return picture;
}

} // namespace vitrine
