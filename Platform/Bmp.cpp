/*
 * Reads a bitmap through a callback, so the same code serves files and memory. readHeader turns
 * the different header versions into one checked Header, and both bmpInfo and decodeBmp start from
 * it. decodeBmp then takes one stored row at a time, has unpackRow turn it into RGBA, and adds it
 * to running sums for a row of blocks. Each finished row of blocks becomes one row of a smaller
 * picture, from which the final image is made.
 */
#include "Platform/Bmp.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace platform {
namespace {

constexpr std::uint64_t fileHeaderBytes = 14;
constexpr std::uint32_t coreHeaderBytes = 12;
constexpr std::uint32_t infoHeaderBytes = 40;
constexpr std::uint32_t largestHeaderBytes = 124;
constexpr std::uint32_t os2HeaderBytes = 64;
enum Compression : std::uint32_t { rgb = 0, bitfields = 3, alphaBitfields = 6 };

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
    // The upper bytes are widened before the shift, because p[3] << 24 as a plain int could reach
    // the sign bit.
    return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t top = 0; // largest value under the mask

    // Nothing for a mask whose bits are not one run.
    static std::optional<Channel> of(std::uint32_t mask) {
        // Mask 0x07E0 gives shift 5 and top 63. A zero mask is valid and stands for an absent
        // channel.
        Channel c;
        c.mask = mask;
        if (mask == 0) return c;
        while (((mask >> c.shift) & 1u) == 0) ++c.shift;
        c.top = mask >> c.shift;
        // A single run shifted down is 2^n - 1, which shares no bit with its successor; 0b101 &
        // 0b110 leaves 0b100 and is refused. For a full 32-bit mask the sum wraps to 0 and passes.
        if ((c.top & (c.top + 1)) != 0) return std::nullopt;
        return c;
    }
    std::uint8_t value(std::uint32_t pixel) const {
        // An absent channel reads as 0, which also keeps the division below away from zero.
        if (top == 0) return 0;
        const std::uint64_t v = (pixel & mask) >> shift;
        // Scales with rounding: 16 in a 5-bit channel gives (16 * 255 + 15) / 31 = 132. The
        // product needs 64 bits when the mask is wide.
        return static_cast<std::uint8_t>((v * 255 + top / 2) / top);
    }
};

// What the decoder needs to know, independent of the header version. One returned by readHeader
// has nonzero dimensions within the caller's pixel cap and pixel rows that lie inside the file.
struct Header {
    std::uint64_t width = 0, height = 0;
    bool topDown = false;
    int bitsPerPixel = 0;
    Channel red, green, blue, alpha;
    bool hasAlpha = false;
    std::vector<std::array<std::uint8_t, 3>> palette; // R, G, B
    std::uint64_t dataOffset = 0;
    std::uint64_t stride = 0; // bytes per stored row, a multiple of 4
};

// An empty callback counts as a failed read instead of throwing std::bad_function_call.
bool readInto(const ReadAt& read, std::uint64_t offset, std::span<std::uint8_t> into) {
    return read && read(offset, into);
}

// Works from the front of the file and returns nothing at the first value it cannot accept. Each
// length is compared with the file size before it is used to read or allocate, so later steps rely
// on earlier checks; keep the order when adding fields.
std::optional<Header> readHeader(const ReadAt& read, std::uint64_t fileSize, std::uint64_t pixelCap) {
    // The file header plus the four bytes after it, which hold the size of the header that
    // follows.
    std::array<std::uint8_t, fileHeaderBytes + 4> start{};
    if (fileSize < start.size() || !readInto(read, 0, start) || !isBmp(start)) return std::nullopt;
    Header h;
    h.dataOffset = le32(start.data() + 10);
    const std::uint32_t headerBytes = le32(start.data() + 14);
    constexpr std::array<std::uint32_t, 7> knownSizes{coreHeaderBytes, infoHeaderBytes, 52, 56, os2HeaderBytes, 108,
                                                      largestHeaderBytes};
    // The size doubles as the version number. Limiting it to known values also keeps the read
    // below within the dib buffer.
    if (std::find(knownSizes.begin(), knownSizes.end(), headerBytes) == knownSizes.end()) return std::nullopt;
    const bool core = headerBytes == coreHeaderBytes;
    if (fileHeaderBytes + headerBytes > fileSize) return std::nullopt;
    std::array<std::uint8_t, largestHeaderBytes> dib{};
    if (!readInto(read, fileHeaderBytes, std::span(dib).first(headerBytes))) return std::nullopt;

    std::uint32_t compression = rgb, colours = 0;
    int planes = 0;
    if (core) {
        h.width = le16(dib.data() + 4);
        h.height = le16(dib.data() + 6);
        planes = le16(dib.data() + 8);
        h.bitsPerPixel = le16(dib.data() + 10);
    } else {
        const auto width = static_cast<std::int32_t>(le32(dib.data() + 4));
        const auto height = static_cast<std::int32_t>(le32(dib.data() + 8));
        // A negative height means rows stored top-down. INT32_MIN is refused because its magnitude
        // does not fit an int, which the callers convert to.
        if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
        h.width = static_cast<std::uint64_t>(width);
        h.topDown = height < 0;
        h.height = static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
        planes = le16(dib.data() + 12);
        h.bitsPerPixel = le16(dib.data() + 14);
        compression = le32(dib.data() + 16);
        colours = le32(dib.data() + 32);
    }
    // Both sides are below 2^32 and held in 64 bits, so the product cannot wrap before it meets
    // the cap.
    if (planes != 1 || h.width == 0 || h.height == 0 || h.width * h.height > pixelCap) return std::nullopt;
    const int bpp = h.bitsPerPixel;
    const bool indexed = bpp == 1 || bpp == 4 || bpp == 8;
    if (!indexed && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;
    if (core && bpp != 24 && !indexed) return std::nullopt;

    // Bit fields: in the header from its third version on, else right after it.
    std::uint64_t afterHeader = fileHeaderBytes + headerBytes;
    std::array<std::uint32_t, 4> masks{};
    if (compression == rgb) {
        // Without stored masks, 16-bit pixels are 5-5-5 and 32-bit pixels 8-8-8. The alpha mask
        // stays 0, so the spare bits are ignored and the pixels come out opaque.
        if (bpp == 16) masks = {0x7C00, 0x03E0, 0x001F, 0};
        if (bpp == 32) masks = {0xFF0000, 0xFF00, 0xFF, 0};
    } else if ((compression == bitfields || compression == alphaBitfields) && (bpp == 16 || bpp == 32) &&
               headerBytes != os2HeaderBytes) {
        std::array<std::uint8_t, 16> bytes{};
        if (headerBytes > infoHeaderBytes) {
            // Red, green and blue from the second version on, alpha from the third.
            std::copy_n(dib.begin() + infoHeaderBytes, std::min<std::size_t>(16, headerBytes - infoHeaderBytes), bytes.begin());
        } else {
            // With the 40-byte header the masks follow it in the file: three of them, or four when
            // the compression value includes alpha.
            const std::size_t count = compression == alphaBitfields ? 16 : 12;
            if (afterHeader + count > fileSize || !readInto(read, afterHeader, std::span(bytes).first(count)))
                return std::nullopt;
            afterHeader += count;
        }
        for (std::size_t i = 0; i < 4; ++i) masks[i] = le32(bytes.data() + 4 * i);
        // A mask must not reach past the pixel: 0x10000 is refused at 16 bits per pixel.
        const std::uint64_t limit = bpp == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        if (std::any_of(masks.begin(), masks.end(), [&](std::uint32_t m) { return m > limit; })) return std::nullopt;
    } else {
        return std::nullopt; // run-length, JPEG or PNG inside, or OS/2 Huffman coding
    }
    const auto r = Channel::of(masks[0]), g = Channel::of(masks[1]), b = Channel::of(masks[2]),
               a = Channel::of(masks[3]);
    if (!r || !g || !b || !a) return std::nullopt;
    h.red = *r;
    h.green = *g;
    h.blue = *b;
    h.alpha = *a;
    h.hasAlpha = a->mask != 0;

    if (indexed) {
        const std::uint64_t most = std::uint64_t{1} << bpp;
        const std::uint64_t entry = core ? 3 : 4;
        // Never more entries than fit before the pixels (a core header gives no count).
        const std::uint64_t room = h.dataOffset > afterHeader ? (h.dataOffset - afterHeader) / entry : 0;
        const std::uint64_t count = std::min({colours == 0 ? most : std::min<std::uint64_t>(colours, most), room});
        if (afterHeader + count * entry > fileSize) return std::nullopt;
        // Entries are stored blue first, and a 4-byte entry ends in a byte that is skipped.
        std::vector<std::uint8_t> bytes(count * entry);
        if (!readInto(read, afterHeader, bytes)) return std::nullopt;
        h.palette.resize(count);
        for (std::uint64_t i = 0; i < count; ++i)
            h.palette[i] = {bytes[i * entry + 2], bytes[i * entry + 1], bytes[i * entry]};
    }
    // Rows are padded to 32 bits: three 24-bit pixels take 72 bits, and (72 + 31) / 32 * 4 = 12
    // bytes.
    h.stride = (static_cast<std::uint64_t>(bpp) * h.width + 31) / 32 * 4;
    // The offset is compared with the file size before the subtraction, which would otherwise wrap
    // around as unsigned.
    if (h.dataOffset < fileHeaderBytes + headerBytes || h.dataOffset > fileSize ||
        h.stride * h.height > fileSize - h.dataOffset)
        return std::nullopt;
    return h;
}

// One stored row as straight R, G, B, A.
void unpackRow(const Header& h, const std::uint8_t* in, std::uint8_t* out) {
    const int bpp = h.bitsPerPixel;
    for (std::uint64_t x = 0; x < h.width; ++x, out += 4) {
        if (bpp <= 8) {
            const std::uint64_t bit = x * static_cast<std::uint64_t>(bpp);
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12: byte
            // 1, shift 8 - 4 - 4 = 0, the low half.
            const unsigned index = (in[bit / 8] >> (8 - bpp - static_cast<int>(bit % 8))) & ((1u << bpp) - 1);
            // The palette may be shorter than the index range; an index past its end gives black.
            const std::array<std::uint8_t, 3> c = index < h.palette.size() ? h.palette[index] : std::array<std::uint8_t, 3>{};
            out[0] = c[0];
            out[1] = c[1];
            out[2] = c[2];
            out[3] = 255;
        } else if (bpp == 24) {
            const std::uint8_t* p = in + x * 3;
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            out[3] = 255;
        } else {
            const std::uint32_t pixel = bpp == 16 ? le16(in + x * 2) : le32(in + x * 4);
            out[0] = h.red.value(pixel);
            out[1] = h.green.value(pixel);
            out[2] = h.blue.value(pixel);
            out[3] = h.hasAlpha ? h.alpha.value(pixel) : 255;
        }
    }
}

} // namespace

bool isBmp(std::span<const std::uint8_t> head) { return head.size() >= 2 && head[0] == 'B' && head[1] == 'M'; }

std::optional<ImageInfo> bmpInfo(const ReadAt& read, std::uint64_t fileSize) {
    const auto h = readHeader(read, fileSize, defaultPixelCap);
    if (!h) return std::nullopt;
    return ImageInfo{static_cast<int>(h->width), static_cast<int>(h->height), 1, h->hasAlpha, "bmp"};
}

std::optional<Image> decodeBmp(const ReadAt& read, std::uint64_t fileSize, const DecodeOptions& options) {
    const auto h = readHeader(read, fileSize, options.pixelCap);
    if (!h) return std::nullopt;
    // Whole blocks of k x k pixels are averaged while the rows come in; the
    // exact size is made from that smaller picture.
    const std::uint64_t longSide = std::max(h->width, h->height);
    // Division rounds down, so the block picture is never smaller than asked: 1000 pixels for a
    // limit of 300 give k = 3 and 334 blocks, leaving the last step only to shrink.
    const std::uint64_t k =
        options.maxPixelSize > 0 ? std::max<std::uint64_t>(1, longSide / static_cast<std::uint64_t>(options.maxPixelSize)) : 1;
    // Rounded up, so a partial block at the right or bottom edge keeps its own output pixel.
    const std::uint64_t w = (h->width + k - 1) / k, height = (h->height + k - 1) / k;
    std::vector<std::uint8_t> shrunk(w * height * 4);
    std::vector<std::uint64_t> sums(w * 4); // alpha-weighted colour and alpha of one row of blocks
    std::vector<std::uint8_t> stored(h->stride), row(h->width * 4);
    std::uint64_t rowsInBlock = 0;
    const auto flush = [&](std::uint64_t block) {
        std::uint8_t* out = shrunk.data() + block * w * 4;
        for (std::uint64_t bx = 0; bx < w; ++bx, out += 4) {
            // The last block may be narrower: width 10 with k = 4 leaves 2 columns for the third
            // block.
            const std::uint64_t columns = std::min(k, h->width - bx * k);
            const std::uint64_t count = columns * rowsInBlock;
            const std::uint64_t* s = sums.data() + bx * 4;
            // Dividing by the summed alpha keeps transparent pixels from tinting the result. One
            // opaque red and one clear pixel average to red 255 with alpha 128, not to a darker
            // red.
            for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(s[3] == 0 ? 0 : (s[c] + s[3] / 2) / s[3]);
            out[3] = static_cast<std::uint8_t>((s[3] + count / 2) / count);
        }
        std::fill(sums.begin(), sums.end(), 0);
        rowsInBlock = 0;
    };
    std::uint64_t current = 0;
    for (std::uint64_t stripe = 0; stripe < h->height; ++stripe) {
        if (!readInto(read, h->dataOffset + stripe * h->stride, stored)) return std::nullopt;
        // Bottom-up files deliver the last picture row first, so blocks may be completed from the
        // bottom; height 10 with k = 4 starts with the two-row block 2.
        const std::uint64_t y = h->topDown ? stripe : h->height - 1 - stripe;
        // A block row is written out when the first row of another one arrives. The final one has
        // no successor, so it is flushed after the loop.
        if (rowsInBlock > 0 && y / k != current) flush(current);
        current = y / k;
        unpackRow(*h, stored.data(), row.data());
        for (std::uint64_t x = 0; x < h->width; ++x) {
            const std::uint8_t* p = row.data() + x * 4;
            std::uint64_t* s = sums.data() + (x / k) * 4;
            for (int c = 0; c < 3; ++c) s[c] += std::uint64_t{p[c]} * p[3];
            s[3] += p[3];
        }
        ++rowsInBlock;
    }
    if (rowsInBlock > 0) flush(current);
    return imageFromPixels(static_cast<int>(w), static_cast<int>(height), 4, shrunk, 1, options.maxPixelSize);
}

ReadAt readFromMemory(std::span<const std::uint8_t> bytes) {
    return [bytes](std::uint64_t offset, std::span<std::uint8_t> into) {
        // Subtracting after the first test avoids offset + size, which could wrap for a huge
        // offset.
        if (offset > bytes.size() || into.size() > bytes.size() - offset) return false;
        // An empty span may carry a null pointer, which memcpy does not accept even for zero
        // bytes.
        if (!into.empty()) std::memcpy(into.data(), bytes.data() + offset, into.size());
        return true;
    };
}

std::optional<Image> decodeBmp(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    return decodeBmp(readFromMemory(bytes), bytes.size(), options);
}

} // namespace platform
