/*
 * Turns the merged picture of a PSD or PSB into an 8-bit image with premultiplied alpha and,
 * separately, reads the size, colour model and profile name. Decoding runs in three dependent
 * steps: readLayout() checks the header and walks the sections to the pixel data, locateRows()
 * works out where each needed row lies, and decode() reads those rows and averages them into
 * output pixels. properties() parses the header itself under wider rules, then goes on to the
 * image resources. Both take their bytes through a Reader, so file and memory input share one
 * parser, and a failed read becomes an empty or partial result.
 */
#include "Platform/Psd.h"

#include "Platform/BoundedFile.h"
#include "Platform/ColorMatch.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace platform {
namespace {

// Exact reads at an offset; false for anything short or out of range.
class Reader {
public:
    virtual ~Reader() = default;
    virtual std::uint64_t size() const = 0;
    virtual bool read(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

class MemoryReader final : public Reader {
public:
    // Keeps a view, not a copy: the caller's bytes must outlive the reader.
    explicit MemoryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        // The offset is tested first, so the subtraction cannot wrap; adding offset and length
        // instead could overflow for a huge offset.
        if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

class FileReader final : public Reader {
public:
    explicit FileReader(const std::string& path) : file_(BoundedFile::open(path)) {}
    // A file that could not be opened counts as empty, which is what decodePsd() tests for.
    std::uint64_t size() const override { return file_ ? static_cast<std::uint64_t>(file_->size()) : 0; }
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        // The size test comes before the cast, so an offset too large for a signed 64-bit value
        // never turns negative.
        return file_ && offset <= size() && file_->read(static_cast<std::int64_t>(offset), out);
    }

private:
    std::optional<BoundedFile> file_;
};

// Big-endian bytes into a number: 0x01 0x2C gives 1 * 256 + 44 = 300. There is no bounds check;
// the caller guarantees that `at + bytes` lies within the span.
std::uint64_t be(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

// `bytes` may be at most 8, the size of the local buffer.
std::optional<std::uint64_t> readBE(const Reader& r, std::uint64_t offset, int bytes) {
    std::uint8_t b[8];
    if (!r.read(offset, {b, static_cast<std::size_t>(bytes)})) return std::nullopt;
    return be(b, 0, bytes);
}

// The values are the header's mode numbers and, for these three modes, also the number of colour
// channels; colourChannels() relies on that, so a mode where the two differ cannot simply be
// added.
enum class Mode { grey = 1, rgb = 3, cmyk = 4 };

// The image resource holding the document's ICC profile.
constexpr std::uint64_t iccResource = 1039;

// PackBits into exactly out.size() bytes; false when the input runs short.
bool unpackBits(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    std::size_t i = 0, o = 0;
    while (o < out.size()) {
        if (i >= in.size()) return false;
        // The control byte is signed: 0 to 127 announces that many plus one literal bytes, -1 to
        // -127 repeats the next byte 1 - n times, and -128 does nothing. For example 0xFE is -2,
        // so the byte after it is written three times.
        const int n = static_cast<std::int8_t>(in[i++]);
        if (n >= 0) {
            const std::size_t count = static_cast<std::size_t>(n) + 1;
            // A run that would cross the end of the row is refused rather than cut, so neither
            // buffer is overrun. Input left over once the row is full is ignored.
            if (count > in.size() - i || count > out.size() - o) return false;
            std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(i), count, out.begin() + static_cast<std::ptrdiff_t>(o));
            i += count;
            o += count;
        } else if (n != -128) {
            const std::size_t count = static_cast<std::size_t>(1 - n);
            if (i >= in.size() || count > out.size() - o) return false;
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(o), count, in[i++]);
            o += count;
        }
    }
    return true;
}

// What decode() needs to know of the document. readLayout() hands it out only when every check has
// passed, so the later steps can rely on sides of at least 1, a depth of 8 or 16 and enough
// channels for the mode.
struct Layout {
    bool big = false; // PSB
    int channels = 0;
    std::uint32_t width = 0, height = 0;
    int depth = 8;
    Mode mode = Mode::rgb;
    bool mergedAlpha = false;
    int compression = 0;
    std::uint64_t data = 0; // first byte after the compression field

    int colourChannels() const { return static_cast<int>(mode); }
    // The channels actually read: the colours, then the merged transparency. Further extra
    // channels are left alone, though the row length table still counts them.
    int used() const { return colourChannels() + (mergedAlpha ? 1 : 0); }
    std::uint64_t rowBytes() const { return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(depth / 8); }
};

std::optional<Layout> readLayout(const Reader& r) {
    std::uint8_t h[26];
    if (!r.read(0, h)) return std::nullopt;
    if (!std::equal(h, h + 4, "8BPS")) return std::nullopt;
    Layout l;
    const auto version = be(h, 4, 2);
    if (version != 1 && version != 2) return std::nullopt;
    l.big = version == 2;
    l.channels = static_cast<int>(be(h, 12, 2));
    l.height = static_cast<std::uint32_t>(be(h, 14, 4));
    l.width = static_cast<std::uint32_t>(be(h, 18, 4));
    l.depth = static_cast<int>(be(h, 22, 2));
    const auto mode = be(h, 24, 2);
    // PSB allows longer sides than PSD. Bounding them here also keeps the later 64-bit products of
    // width, height and channels far from overflow.
    const std::uint32_t maxSide = l.big ? 300000 : 30000;
    if (l.channels < 1 || l.channels > PsdLimits::maxChannels || l.width < 1 || l.height < 1 || l.width > maxSide ||
        l.height > maxSide || (l.depth != 8 && l.depth != 16))
        return std::nullopt;
    if (mode != 1 && mode != 3 && mode != 4) return std::nullopt;
    l.mode = static_cast<Mode>(mode);
    if (l.channels < l.colourChannels()) return std::nullopt;

    std::uint64_t pos = 26;
    // Steps over one length-prefixed section and returns where its contents start, leaving `pos`
    // at the next section. The length is compared with the file size before it is added, so the
    // sum cannot wrap, and `pos` never ends up beyond the file.
    const auto skipSection = [&](int lengthBytes) -> std::optional<std::uint64_t> {
        const auto length = readBE(r, pos, lengthBytes);
        if (!length || *length > r.size()) return std::nullopt;
        const std::uint64_t start = pos + static_cast<std::uint64_t>(lengthBytes);
        pos = start + *length;
        if (pos > r.size()) return std::nullopt;
        return start;
    };
    if (!skipSection(4) || !skipSection(4)) return std::nullopt; // colour mode data, image resources
    // In a PSB the layer section's length, and the layer info length nested inside it, take 8
    // bytes instead of 4; the two sections before it use 4 in both formats.
    const int lengthBytes = l.big ? 8 : 4;
    const auto layerStart = skipSection(lengthBytes);
    if (!layerStart) return std::nullopt;
    // A negative layer count says the first extra channel is the merged
    // picture's transparency.
    if (pos - *layerStart >= static_cast<std::uint64_t>(lengthBytes) + 2) {
        // The count follows the nested length field and is a signed 16-bit number: 0xFFFD means
        // -3. Transparency is accepted only when there really is a channel beyond the colours to
        // hold it.
        if (const auto count = readBE(r, *layerStart + static_cast<std::uint64_t>(lengthBytes), 2))
            l.mergedAlpha = static_cast<std::int16_t>(*count) < 0 && l.channels > l.colourChannels();
    }
    const auto compression = readBE(r, pos, 2);
    if (!compression || *compression > 1) return std::nullopt; // zip never holds the merged picture
    l.compression = static_cast<int>(*compression);
    l.data = pos + 2;
    return l;
}

// Where each row of the used channels starts, and its stored length.
struct Rows {
    // Indexed by channel * height + row, since the file stores all rows of one channel before the
    // next channel.
    std::vector<std::uint64_t> offset;
    std::vector<std::uint32_t> length;
};

std::optional<Rows> locateRows(const Reader& r, const Layout& l) {
    const std::uint64_t count = static_cast<std::uint64_t>(l.used()) * l.height;
    Rows rows;
    rows.offset.resize(count);
    rows.length.resize(count);
    if (l.compression == 0) {
        // Raw rows have equal lengths, so one test of the end covers them all.
        const std::uint64_t end = l.data + count * l.rowBytes();
        if (end > r.size()) return std::nullopt;
        for (std::uint64_t i = 0; i < count; ++i) {
            rows.offset[i] = l.data + i * l.rowBytes();
            rows.length[i] = static_cast<std::uint32_t>(l.rowBytes());
        }
        return rows;
    }
    const int countBytes = l.big ? 4 : 2;
    std::vector<std::uint8_t> table(count * static_cast<std::uint64_t>(countBytes));
    if (!r.read(l.data, table)) return std::nullopt;
    // Caps what a single row can make decode() allocate: a raw row of 100 bytes may be stored in
    // at most 202.
    const std::uint64_t maxRow = l.rowBytes() * PsdLimits::maxRowGrowth + 2;
    // The pixel data starts after the lengths of all channels, not just the used ones. With 4
    // channels of 100 rows in a PSD the table takes 4 * 100 * 2 = 800 bytes, even if only the 600
    // for RGB are read.
    std::uint64_t at = l.data + static_cast<std::uint64_t>(l.channels) * l.height * static_cast<std::uint64_t>(countBytes);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t length = be(table, static_cast<std::size_t>(i) * static_cast<std::size_t>(countBytes), countBytes);
        if (length > maxRow) return std::nullopt;
        rows.offset[i] = at;
        rows.length[i] = static_cast<std::uint32_t>(length);
        at += length;
    }
    // Offsets only grow, so checking the final one proves that every row lies within the file.
    if (at > r.size()) return std::nullopt;
    return rows;
}

std::optional<Image> decode(const Reader& r, const DecodeOptions& options) {
    const auto layout = readLayout(r);
    if (!layout) return std::nullopt;
    const Layout& l = *layout;
    // Tested before locateRows(), which allocates in proportion to the height.
    if (static_cast<std::uint64_t>(l.width) * l.height > options.pixelCap) return std::nullopt;
    const auto rows = locateRows(r, l);
    if (!rows) return std::nullopt;

    int outW = static_cast<int>(l.width), outH = static_cast<int>(l.height);
    const std::uint32_t longSide = std::max(l.width, l.height);
    // Only ever shrinks: 4000 x 3000 with a limit of 1000 becomes 1000 x 750, and a smaller
    // document keeps its size. A very thin picture keeps at least one pixel on its short side.
    if (options.maxPixelSize > 0 && longSide > static_cast<std::uint32_t>(options.maxPixelSize)) {
        const double scale = static_cast<double>(options.maxPixelSize) / longSide;
        outW = std::max(1, static_cast<int>(std::lround(l.width * scale)));
        outH = std::max(1, static_cast<int>(std::lround(l.height * scale)));
    }
    Image out = Image::blank(outW, outH, l.mergedAlpha);

    const int used = l.used();
    const std::size_t rowBytes = static_cast<std::size_t>(l.rowBytes());
    std::vector<std::uint8_t> stored, unpacked(rowBytes);
    std::vector<std::vector<std::uint8_t>> channel(static_cast<std::size_t>(used), std::vector<std::uint8_t>(l.width));
    std::vector<int> column(l.width);
    std::vector<std::uint32_t> perColumn(static_cast<std::size_t>(outW), 0);
    for (std::uint32_t x = 0; x < l.width; ++x) {
        // Assigns each source column to one output column. Shrinking 10 columns to 4 gives groups
        // of 3, 2, 3 and 2, so the group sizes are counted for the averages below.
        column[x] = static_cast<int>(static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(outW) / l.width);
        ++perColumn[static_cast<std::size_t>(column[x])];
    }
    // Running red, green, blue and alpha totals for each output pixel, cleared for every output
    // row.
    std::vector<std::uint64_t> sum(static_cast<std::size_t>(outW) * 4);

    bool transparent = false;
    for (int j = 0; j < outH; ++j) {
        // Output row j covers source rows y0 up to but not including y1. The product is taken in
        // 64 bits before dividing, so neighbouring bands meet without gaps or overlap.
        const auto y0 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(j) * l.height / static_cast<std::uint64_t>(outH));
        auto y1 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(j + 1) * l.height / static_cast<std::uint64_t>(outH));
        y1 = std::max(y1, y0 + 1);
        std::fill(sum.begin(), sum.end(), 0);
        // Every row has its own offset, so a strong shrink reads only a few
        // evenly spaced rows of each band; columns are averaged whole.
        const std::uint32_t step = std::max<std::uint32_t>(1, (y1 - y0) / PsdLimits::rowsPerOutputRow);
        // Counted rather than assumed, because the step is rounded down: a band of 10 rows has
        // step 2 and reads 5, a band of 7 has step 1 and reads 7.
        std::uint64_t rowsSummed = 0;
        for (std::uint32_t y = y0; y < y1; y += step, ++rowsSummed) {
            for (int c = 0; c < used; ++c) {
                const std::size_t at = static_cast<std::size_t>(c) * l.height + y;
                stored.resize(rows->length[at]);
                if (!r.read(rows->offset[at], stored)) return std::nullopt;
                if (l.compression == 1 && !unpackBits(stored, unpacked)) return std::nullopt;
                const std::vector<std::uint8_t>& row = l.compression == 1 ? unpacked : stored;
                auto& dst = channel[static_cast<std::size_t>(c)];
                if (l.depth == 8) {
                    std::copy_n(row.begin(), l.width, dst.begin());
                } else {
                    // 16-bit samples are big-endian. Dividing by 257 with rounding maps 0 to 0 and
                    // 65535 to 255 exactly, as 255 * 257 = 65535.
                    for (std::uint32_t x = 0; x < l.width; ++x)
                        dst[x] = static_cast<std::uint8_t>((row[2 * x] * 256u + row[2 * x + 1] + 128u) / 257u);
                }
            }
            for (std::uint32_t x = 0; x < l.width; ++x) {
                unsigned rgb[3];
                switch (l.mode) {
                case Mode::grey: rgb[0] = rgb[1] = rgb[2] = channel[0][x]; break;
                case Mode::rgb: for (int c = 0; c < 3; ++c) rgb[c] = channel[static_cast<std::size_t>(c)][x]; break;
                // Because the stored values are inverted, each colour is simply multiplied by the
                // stored black and rescaled: 255 and 255 stay 255 (no ink), while 128 and 128 give
                // 64.
                case Mode::cmyk:
                    // Stored as 255 minus the ink.
                    for (int c = 0; c < 3; ++c) rgb[c] = (channel[static_cast<std::size_t>(c)][x] * channel[3][x] + 127u) / 255u;
                    break;
                }
                // Transparency is the first channel after the colours; without it each pixel
                // counts as opaque, and the subtraction below changes nothing.
                const unsigned a = l.mergedAlpha ? channel[static_cast<std::size_t>(l.colourChannels())][x] : 255u;
                std::uint64_t* s = sum.data() + static_cast<std::size_t>(column[x]) * 4;
                // The merged picture of a transparent document is stored over
                // white; taking the white away leaves premultiplied colour.
                for (int c = 0; c < 3; ++c) {
                    // With alpha 128 the white showing through is 127, so a stored 255 becomes 128
                    // and a stored 127 becomes 0. The clamp keeps colour between 0 and alpha, as
                    // premultiplied pixels require, where rounding in the file strays outside.
                    const int premultiplied = std::clamp(static_cast<int>(rgb[c]) - static_cast<int>(255 - a), 0, static_cast<int>(a));
                    s[c] += static_cast<std::uint64_t>(premultiplied);
                }
                s[3] += a;
            }
        }
        std::uint8_t* dst = out.row(j);
        for (int i = 0; i < outW; ++i, dst += 4) {
            const std::uint64_t n = rowsSummed * perColumn[static_cast<std::size_t>(i)];
            const std::uint64_t* s = sum.data() + static_cast<std::size_t>(i) * 4;
            if (n == 0) continue;
            // Adding half the divisor rounds to nearest. Colours are averaged already
            // premultiplied, so transparent pixels do not tint their neighbours.
            const auto avg = [n](std::uint64_t v) { return static_cast<std::uint8_t>((v + n / 2) / n); };
            // Pixels are written blue first, while the totals are kept red first.
            dst[0] = avg(s[2]);
            dst[1] = avg(s[1]);
            dst[2] = avg(s[0]);
            dst[3] = avg(s[3]);
            transparent = transparent || dst[3] != 255;
        }
    }
    // Decided by the finished pixels: a document with a transparency channel that is opaque
    // throughout is reported as having no alpha.
    out.hasAlpha = transparent;
    return out;
}

// The ICC profile's name among the image resources between `begin` and `end`.
std::optional<std::string> profileName(const Reader& r, std::uint64_t begin, std::uint64_t end) {
    std::uint64_t at = begin;
    // Twelve bytes is the smallest resource: signature 4, id 2, empty name 2, data length 4. The
    // count limit bounds the walk through a file packed with tiny resources.
    for (int seen = 0; seen < PsdLimits::maxResources && at + 12 <= end; ++seen) {
        // Signature, id and the length byte of the name. The name with that byte is rounded up to
        // even, so length 3 takes 4 bytes and length 4 takes 6.
        std::uint8_t head[7];
        if (!r.read(at, head)) return std::nullopt;
        const auto id = be(head, 4, 2);
        // A Pascal name, padded so its length byte and text are even.
        const std::uint64_t named = at + 6 + ((static_cast<std::uint64_t>(head[6]) + 2) & ~std::uint64_t{1});
        const auto length = readBE(r, named, 4);
        // The second test must come before the third, which subtracts and would wrap if the length
        // field ran past the end.
        if (!length || named + 4 > end || *length > end - named - 4) return std::nullopt;
        const std::uint64_t data = named + 4;
        if (id == iccResource) {
            if (*length == 0 || *length > PsdLimits::maxProfileBytes) return std::nullopt;
            std::vector<std::uint8_t> profile(static_cast<std::size_t>(*length));
            if (!r.read(data, profile)) return std::nullopt;
            return iccProfileName(profile);
        }
        // Data is padded to an even size too: 5 bytes occupy 6.
        at = data + ((*length + 1) & ~std::uint64_t{1});
    }
    return std::nullopt;
}

std::optional<ImageProperties> properties(const Reader& r) {
    std::uint8_t h[26];
    if (!r.read(0, h) || !std::equal(h, h + 4, "8BPS")) return std::nullopt;
    const auto version = be(h, 4, 2);
    if (version != 1 && version != 2) return std::nullopt;
    const std::uint64_t maxSide = version == 2 ? 300000 : 30000;
    const auto channels = be(h, 12, 2);
    const auto height = be(h, 14, 4), width = be(h, 18, 4);
    const auto depth = be(h, 22, 2);
    // Wider than readLayout(): 1- and 32-bit documents and all colour modes are described here
    // although decode() refuses them.
    if (channels < 1 || channels > PsdLimits::maxChannels || width < 1 || height < 1 || width > maxSide ||
        height > maxSide || (depth != 1 && depth != 8 && depth != 16 && depth != 32))
        return std::nullopt;
    ImageProperties p;
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    switch (be(h, 24, 2)) {
    case 1: p.colorModel = "Gray"; break;
    case 3: p.colorModel = "RGB"; break;
    case 4: p.colorModel = "CMYK"; break;
    case 9: p.colorModel = "Lab"; break;
    default: break; // bitmap, indexed, multichannel, duotone
    }
    // The colour mode data, then the image resources with the profile.
    const auto modeData = readBE(r, 26, 4);
    // From here on damage costs only the profile name; the size and colour model already read are
    // still returned.
    if (!modeData || *modeData > r.size()) return p;
    // The header's 26 bytes and the 4 of the length field come before the colour mode data.
    const std::uint64_t resources = 30 + *modeData;
    const auto length = readBE(r, resources, 4);
    if (!length || *length > r.size() || resources + 4 + *length > r.size()) return p;
    p.profileName = profileName(r, resources + 4, resources + 4 + *length).value_or("");
    return p;
}

} // namespace

std::optional<ImageProperties> readPsdProperties(const std::string& path) { return properties(FileReader(path)); }

std::optional<ImageProperties> readPsdProperties(std::span<const std::uint8_t> bytes) {
    return properties(MemoryReader(bytes));
}

std::optional<Image> decodePsd(const std::string& path, const DecodeOptions& options) {
    const FileReader reader(path);
    if (reader.size() == 0) return std::nullopt;
    return decode(reader, options);
}

std::optional<Image> decodePsd(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    return decode(MemoryReader(bytes), options);
}

} // namespace platform
