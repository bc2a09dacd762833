// The embedded previews decoded: with the renderers, whose decoders read
// the pictures users' files carry.
#include "Platform/ImageIO.h"
#include "VitrineCore/EPSPreview.h"
#include "VitrineCore/Embedded.h"

namespace vitrine::Embedded {

// A decoder that hands back a picture with no pixels counts as a failure, so callers never get an
// empty image.
std::optional<platform::Image> image(std::span<const std::uint8_t> bytes) {
    auto picture = platform::decodeImage(bytes, platform::DecodeOptions{.maxPixelSize = maxPixelSize});
    if (!picture || picture->empty()) return std::nullopt;
    return picture;
}

std::optional<platform::Image> extract(const std::string& path, const BoxReader& box) {
    const Reader reader = readerFor(path);
    if (reader == Reader::none) return std::nullopt;
    const auto file = File::open(path);
    if (!file) return std::nullopt;
    if (reader == Reader::blend) return blend(*file);

    std::optional<platform::Image> picture;
    // Judges a PNG candidate by its decoded size and leaves the accepted one in `picture`, so the
    // PNG reader's result isn't decoded again below: 64x20 is taken, 63x63 is refused and cleared.
    const auto acceptLarge = [&](std::span<const std::uint8_t> png) {
        picture = image(png);
        if (picture && (picture->width > 63 || picture->height > 63)) return true;
        picture.reset();
        return false;
    };
    const auto bytes = encodedPreview(reader, path, *file, acceptLarge);
    if (!bytes) return std::nullopt;
    if (reader != Reader::png) picture = image(*bytes);
    if (!picture) return std::nullopt;
    // A 100x100 picture in a 200x100 box is dropped: aspects 1 and 2 differ by more than 1.18
    // times.
    if (reader == Reader::eps &&
        !fitsBox(picture->width, picture->height, box ? box(*file) : EPSPreview::boundingBox(*file)))
        return std::nullopt;
    return picture;
}

} // namespace vitrine::Embedded
