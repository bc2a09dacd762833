// The pictures a DOS EPS file carries, decoded: with the renderers, whose
// decoders read them.
#include "Platform/Bmp.h"
#include "Platform/ImageIO.h"
#include "VitrineCore/EPSPreview.h"

namespace vitrine::EPSPreview {
namespace {

// The DOS EPS binary header: a signature, then offset and length of the
// PostScript, the metafile and the TIFF, little-endian.
constexpr std::int64_t dosHeaderBytes = 30;
constexpr std::uint32_t dosSignature = 0xC6D3D0C5;
constexpr std::int64_t maxPreviewBytes = 32 << 20;
// Records of a metafile looked at, at most.
constexpr int maxMetafileRecords = 100000;

using Embedded::le16;
using Embedded::le32;

// A section the header names, when it lies inside the file and is not too large.
std::optional<std::vector<std::uint8_t>> section(const Embedded::File& file, std::uint32_t offset,
                                                 std::uint32_t length) {
    if (offset < dosHeaderBytes || length == 0 || length > maxPreviewBytes ||
        std::int64_t{offset} + std::int64_t{length} > file.size())
        return std::nullopt;
    return file.read(offset, length);
}

// A device-independent bitmap as it stands in a metafile record, made a
// bitmap file for the bitmap reader: the file header names where its pixels start.
std::optional<std::vector<std::uint8_t>> bitmapFile(std::span<const std::uint8_t> dib) {
    const std::uint32_t headerSize = le32(dib, 0);
    if (headerSize < 40 || headerSize > dib.size()) return std::nullopt;
    const std::uint16_t bitCount = le16(dib, 14);
    const std::uint32_t compression = le32(dib, 16);
    std::uint64_t colours = le32(dib, 32);
    if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
    if (colours > 256) return std::nullopt;
    // Bit-field masks follow a 40-byte header (BI_BITFIELDS); later headers hold them.
    const std::uint64_t masks = headerSize == 40 && compression == 3 ? 12 : 0;
    const std::uint64_t pixels = 14 + std::uint64_t{headerSize} + masks + colours * 4;
    if (pixels >= 14 + dib.size()) return std::nullopt;
    std::vector<std::uint8_t> out{'B', 'M'};
    const auto put32 = [&out](std::uint64_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put32(14 + dib.size());
    put32(0);
    put32(pixels);
    out.insert(out.end(), dib.begin(), dib.end());
    return out;
}

// The largest bitmap a metafile draws with one of the bitmap records.
std::optional<platform::Image> metafileBitmap(std::span<const std::uint8_t> wmf, int size) {
    std::size_t at = 0;
    if (le32(wmf, 0) == 0x9AC6CDD7) at = 22;         // the placeable header before the metafile's own
    if (le16(wmf, at + 2) != 9) return std::nullopt; // the header's size in 16-bit words
    at += 18;
    std::optional<platform::Image> best;
    for (int n = 0; n < maxMetafileRecords && at + 6 <= wmf.size(); ++n) {
        const std::uint64_t words = le32(wmf, at);
        const std::uint16_t function = le16(wmf, at + 4);
        if (words < 3 || at + words * 2 > wmf.size() || function == 0) break; // 0: the end record
        const auto record = wmf.subspan(at, static_cast<std::size_t>(words * 2));
        // Where each bitmap record's bitmap starts, after its fixed fields.
        std::size_t dib = 0;
        switch (function) {
        case 0x0F43:
            dib = 28;
            break; // StretchDIB
        case 0x0B41:
            dib = 26;
            break; // DIBStretchBlt
        case 0x0940:
            dib = 22;
            break; // DIBBitBlt
        case 0x0D33:
            dib = 24;
            break; // SetDIBitsToDevice
        default:
            break;
        }
        if (dib > 0 && dib < record.size()) {
            if (const auto file = bitmapFile(record.subspan(dib))) {
                auto picture = platform::decodeBmp(*file, {.maxPixelSize = size});
                if (picture && (!best || picture->width * picture->height > best->width * best->height))
                    best = std::move(picture);
            }
        }
        at += static_cast<std::size_t>(words * 2);
    }
    return best;
}

} // namespace

std::optional<platform::Image> dosPreview(const Embedded::File& file, int size) {
    if (size < 1 || file.size() < dosHeaderBytes) return std::nullopt;
    const auto header = file.read(0, dosHeaderBytes);
    if (!header || le32(*header, 0) != dosSignature) return std::nullopt;
    if (const auto tiff = section(file, le32(*header, 20), le32(*header, 24)))
        if (auto picture = platform::decodeImage(*tiff, {.maxPixelSize = size})) return picture;
    if (const auto wmf = section(file, le32(*header, 12), le32(*header, 16))) return metafileBitmap(*wmf, size);
    return std::nullopt;
}

} // namespace vitrine::EPSPreview
