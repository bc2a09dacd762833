/*
 * Pulls the ready-made preview out of design and office files without decoding the document
 * itself. The path's extension picks a reader, and each reader walks just enough of its container
 * to reach the thumbnail. Most results are still encoded image bytes; the Blender reader alone
 * builds pixels. Lengths and offsets in these files are checked against limits and the data at
 * hand before use, and a reader returns nothing at the first mismatch. The byte helpers at the top
 * carry that checking for all of them.
 */
#include "VitrineCore/Embedded.h"

#include "Platform/Base64.h"
#include "Platform/ImageIO.h"
#include "Platform/Inflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace vitrine::Embedded {

// ---- byte helpers ----------------------------------------------------------

namespace {
// Subtracting instead of adding at + n keeps a huge n from wrapping round to a small sum. In 10
// bytes, 2 fit at position 8 and 3 do not.
bool inside(std::span<const std::uint8_t> b, std::size_t at, std::size_t n) { return at <= b.size() && n <= b.size() - at; }
} // namespace

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    // Out of range reads as 0, which looks like a stored zero. Where that matters the caller
    // checks the range first, as psd does before it reads a block's size.
    if (!inside(b, at, 2)) return 0;
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    if (!inside(b, at, 4)) return 0;
    // The bytes are widened before the shift: a byte of 128 or more shifted by 24 would not fit a
    // signed int.
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    if (!inside(b, at, 2)) return 0;
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    if (!inside(b, at, 4)) return 0;
    return b[at] | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 3]} << 24;
}

std::optional<std::size_t> find(std::span<const std::uint8_t> haystack, std::string_view pattern, std::size_t from) {
    if (pattern.empty() || from > haystack.size() || pattern.size() > haystack.size() - from) return std::nullopt;
    const void* hit = ::memmem(haystack.data() + from, haystack.size() - from, pattern.data(), pattern.size());
    if (!hit) return std::nullopt;
    // The result counts from the start of the haystack, not from `from`, so it can be used as an
    // index directly.
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - haystack.data());
}

std::optional<Bytes> decodeBase64(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    // Anything outside the Base64 alphabet is dropped, so line breaks and spaces do no harm: "QU
    // JD" decodes as "QUJD", the bytes ABC.
    for (const char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=')
            kept.push_back(c);
    const auto decoded = platform::base64Decode(kept);
    if (!decoded) return std::nullopt;
    return Bytes(decoded->begin(), decoded->end());
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(std::span<const std::uint8_t> png) {
    static constexpr std::string_view signature{"\x89PNG\r\n\x1a\n", 8};
    // The first chunk must be IHDR. Its name follows the signature and a four-byte length, so
    // width and height sit at 16 and 20. No checksum is tested.
    if (png.size() < 24 || std::memcmp(png.data(), signature.data(), 8) != 0 || std::memcmp(png.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    return std::pair{be32(png, 16), be32(png, 20)};
}

// ---- families --------------------------------------------------------------

const std::unordered_map<std::string, std::vector<std::string>>& zipFamily() {
    // Built once, on first use. The order of the names matters: zip takes the first that the
    // archive contains.
    static const std::unordered_map<std::string, std::vector<std::string>> table = [] {
        const std::vector<std::string> office{"docProps/thumbnail.jpeg", "docProps/thumbnail.jpg", "docProps/thumbnail.png"};
        const std::vector<std::string> iwork{"preview.jpg", "preview-web.jpg", "QuickLook/Thumbnail.jpg"};
        return std::unordered_map<std::string, std::vector<std::string>>{
            {"sketch", {"previews/preview.png"}},
            {"fig", {"thumbnail.png"}},
            {"xd", {"preview.png", "thumbnail.png"}},
            {"docx", office},
            {"pptx", office},
            {"xlsx", office},
            {"key", iwork},
            {"pages", iwork},
            {"numbers", iwork},
        };
    }();
    return table;
}

const std::unordered_set<std::string>& xmpFamily() {
    static const std::unordered_set<std::string> table{"indd", "indt", "ai", "eps"};
    return table;
}

const std::unordered_set<std::string>& pngFamily() {
    static const std::unordered_set<std::string> table{"afdesign", "afphoto", "afpub", "af"};
    return table;
}

namespace {
// Changes ASCII letters only, so the result does not depend on the locale and UTF-8 bytes stay as
// they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Looks past the last slash first, so a dot in a folder name is not mistaken for an extension.
// "/art.v2/Logo.EPS" gives "eps", "/art.v2/Logo" gives an empty string.
std::string extensionOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : lower(name.substr(dot + 1));
}
} // namespace

// Takes the extension without its dot, in either case. It must accept the same set as readerFor,
// so a new format has to be added to both.
bool canExtract(std::string_view ext) {
    const std::string e = lower(ext);
    return e == "psd" || e == "psb" || e == "blend" || zipFamily().contains(e) || xmpFamily().contains(e) ||
           pngFamily().contains(e);
}

// ---- Photoshop -------------------------------------------------------------

std::optional<Bytes> psd(const File& file) {
    constexpr std::int64_t maxResources = 4 * 1024 * 1024;
    // A fixed header of 26 bytes, then the length of the colour mode section. That section is
    // skipped to reach the length of the image resources.
    const auto head = file.read(0, 30);
    if (!head || std::memcmp(head->data(), "8BPS", 4) != 0) return std::nullopt;
    const std::int64_t colourModeLength = be32(*head, 26);
    const auto lengthBytes = file.read(30 + colourModeLength, 4);
    if (!lengthBytes) return std::nullopt;
    const std::int64_t resourcesLength = be32(*lengthBytes, 0);
    if (resourcesLength < 1 || resourcesLength > maxResources) return std::nullopt;
    const auto section = file.read(34 + colourModeLength, resourcesLength);
    if (!section) return std::nullopt;

    const std::span<const std::uint8_t> s(*section);
    std::size_t pos = 0;
    // Twelve bytes is the smallest block: signature, id, empty name field and size. Testing the
    // total size first keeps the subtraction from wrapping.
    while (s.size() >= 12 && pos <= s.size() - 12) {
        if (std::memcmp(s.data() + pos, "8BIM", 4) != 0) return std::nullopt;
        const std::uint16_t id = be16(s, pos + 4);
        const std::size_t nameLength = s[pos + 6];
        // An empty name takes 2 bytes, three letters take 4 and four letters take 6.
        const std::size_t nameField = (1 + nameLength + 1) & ~std::size_t{1}; // length byte and name, padded to even
        const std::size_t sizeAt = pos + 6 + nameField;
        if (!inside(s, sizeAt, 4)) return std::nullopt;
        const std::size_t dataLength = be32(s, sizeAt);
        const std::size_t dataAt = sizeAt + 4;
        if (!inside(s, dataAt, dataLength)) return std::nullopt;
        // The thumbnail resource: format 1 means the picture is stored compressed, after a header
        // of 28 bytes that is left off. Requiring more than 28 bytes keeps the result from being
        // empty.
        if (id == 0x040C && dataLength > 28 && be32(s, dataAt) == 1)
            return Bytes(s.begin() + static_cast<std::ptrdiff_t>(dataAt + 28),
                         s.begin() + static_cast<std::ptrdiff_t>(dataAt + dataLength));
        // Block data is padded to an even length, so 5 bytes of data move the position by 6.
        pos = dataAt + dataLength + (dataLength & 1);
    }
    return std::nullopt;
}

// ---- Blender ---------------------------------------------------------------

std::optional<platform::Image> blend(const File& file) {
    constexpr int maxBlocks = 64;
    constexpr std::int64_t maxThumbnailBlock = 16 * 1024 * 1024;
    constexpr std::uint32_t maxSide = 4096;
    const auto header = file.read(0, 12);
    if (!header || std::memcmp(header->data(), "BLENDER", 7) != 0) return std::nullopt;
    // The character after the name tells the pointer size of the machine that saved the file.
    // Eight-byte pointers make each block header four bytes longer.
    const std::int64_t blockHeader = (*header)[7] == '-' ? 24 : 20;
    // The next character gives the byte order, which applies to the block lengths and to the
    // picture's sides.
    const bool little = (*header)[8] == 'v';
    auto u32 = [little](std::span<const std::uint8_t> b, std::size_t at) { return little ? le32(b, at) : be32(b, at); };

    std::int64_t offset = 12;
    for (int block = 0; block < maxBlocks; ++block) {
        const auto bh = file.read(offset, blockHeader);
        if (!bh) return std::nullopt;
        const std::int64_t length = u32(*bh, 4);
        // The end block means no thumbnail was stored. It is tested before other blocks are
        // skipped, so the walk does not run past it.
        if (std::memcmp(bh->data(), "ENDB", 4) == 0) return std::nullopt;
        if (std::memcmp(bh->data(), "TEST", 4) != 0) {
            offset += blockHeader + length; // at most 2^32 per step: no overflow in 64 blocks
            continue;
        }
        // Eight bytes hold the width and height. The upper limit binds before maxSide does for
        // large squares: 4096 x 4096 would need 64 MB of pixels.
        if (length > maxThumbnailBlock || length < 8) return std::nullopt;
        const auto data = file.read(offset + blockHeader, length);
        if (!data) return std::nullopt;
        const std::uint32_t w = u32(*data, 0);
        const std::uint32_t h = u32(*data, 4);
        if (w < 1 || w > maxSide || h < 1 || h > maxSide) return std::nullopt;
        // Worked out in 64 bits, so the product cannot wrap. A 128 x 128 picture needs 8 + 65536
        // bytes; a longer block is accepted.
        if (static_cast<std::uint64_t>(length) < 8 + std::uint64_t{w} * h * 4) return std::nullopt;

        // Rows are stored bottom to top; the picture's first row is the top.
        const std::size_t rowBytes = std::size_t{w} * 4;
        Bytes rgba(rowBytes * h);
        bool translucent = false;
        for (std::uint32_t y = 0; y < h; ++y) {
            // Output row 0 comes from stored row h - 1, past the 8 bytes of the two sides.
            const std::uint8_t* src = data->data() + 8 + static_cast<std::size_t>(h - 1 - y) * rowBytes;
            std::memcpy(rgba.data() + y * rowBytes, src, rowBytes);
            // Looks at each fourth byte, the alpha, until one is not fully opaque; later rows are
            // then only copied.
            for (std::size_t x = 3; x < rowBytes && !translucent; x += 4) translucent = src[x] != 255;
        }
        auto image = platform::imageFromRGBA(static_cast<int>(w), static_cast<int>(h), rgba, translucent);
        if (image.empty()) return std::nullopt;
        return image;
    }
    return std::nullopt;
}

// ---- ZIP family ------------------------------------------------------------

std::optional<Bytes> zip(const File& file, std::span<const std::string> entryNames) {
    // The end record has 22 bytes and a comment of at most 65535 after it, so this window holds it
    // whole.
    constexpr std::int64_t tailWindow = 66000;
    constexpr std::uint32_t maxDirectory = 67108863;
    constexpr std::uint32_t maxCompressed = 33554431;
    constexpr std::uint32_t maxInflated = 67108863;

    const auto magic = file.read(0, 2);
    if (!magic || (*magic)[0] != 'P' || (*magic)[1] != 'K') return std::nullopt;
    const std::int64_t tailLength = std::min(file.size(), tailWindow);
    const auto tail = file.read(file.size() - tailLength, tailLength);
    if (!tail || tail->size() < 22) return std::nullopt;

    std::optional<std::size_t> record;
    // Searches backwards, so the record nearest the end of the file wins. The index is unsigned,
    // hence the break at 0 in place of a loop condition.
    for (std::size_t p = tail->size() - 22;; --p) {
        if (std::memcmp(tail->data() + p, "PK\x05\x06", 4) == 0) {
            record = p;
            break;
        }
        if (p == 0) break;
    }
    if (!record) return std::nullopt;
    const std::uint32_t directorySize = le32(*tail, *record + 12);
    const std::uint32_t directoryOffset = le32(*tail, *record + 16);
    // An offset of all ones is the mark for a ZIP64 archive, whose real offset is kept elsewhere;
    // such archives are refused.
    if (directorySize < 1 || directorySize > maxDirectory || directoryOffset == 0xFFFFFFFFu) return std::nullopt;
    const auto directory = file.read(directoryOffset, directorySize);
    if (!directory) return std::nullopt;

    struct Entry {
        std::uint16_t method;
        std::uint32_t compressed;
        std::uint32_t raw;
        std::uint32_t localOffset;
    };
    // One slot for each wanted name, so the choice follows the caller's order and not the order in
    // the archive.
    std::vector<std::optional<Entry>> found(entryNames.size());
    const std::span<const std::uint8_t> d(*directory);
    std::size_t pos = 0;
    // Ends quietly at the first thing that is not a complete directory entry; what was found up to
    // there still counts.
    while (inside(d, pos, 46) && le32(d, pos) == 0x02014B50u) {
        const std::size_t nameLength = le16(d, pos + 28);
        if (!inside(d, pos + 46, nameLength)) break;
        const std::string_view name(reinterpret_cast<const char*>(d.data() + pos + 46), nameLength);
        // If the archive lists a name twice, the later entry replaces the earlier one.
        for (std::size_t i = 0; i < entryNames.size(); ++i)
            if (name == entryNames[i]) found[i] = Entry{le16(d, pos + 10), le32(d, pos + 20), le32(d, pos + 24), le32(d, pos + 42)};
        // The name is followed by an extra field and a comment, each with its own length.
        pos += 46 + nameLength + le16(d, pos + 30) + le16(d, pos + 32);
    }

    const auto chosen = std::find_if(found.begin(), found.end(), [](const auto& e) { return e.has_value(); });
    if (chosen == found.end()) return std::nullopt;
    const Entry entry = **chosen;
    if (entry.compressed < 1 || entry.compressed > maxCompressed) return std::nullopt;
    const auto local = file.read(entry.localOffset, 30);
    if (!local || le32(*local, 0) != 0x04034B50u) return std::nullopt;
    // The local header has its own name and extra lengths, and its extra field can differ from the
    // directory's, so they are read again. With the header at 100, a 13-byte name and no extra
    // field, data starts at 143.
    const std::int64_t dataAt = std::int64_t{entry.localOffset} + 30 + le16(*local, 26) + le16(*local, 28);
    auto data = file.read(dataAt, entry.compressed);
    if (!data) return std::nullopt;

    // Method 0 is stored as is and method 8 is raw deflate. Sizes come from the directory, since a
    // local header may leave them at zero.
    switch (entry.method) {
    case 0: return data;
    case 8:
        if (entry.raw < 1 || entry.raw > maxInflated) return std::nullopt;
        return platform::inflateRaw(*data, entry.raw);
    default: return std::nullopt;
    }
}

// ---- XMP thumbnail ---------------------------------------------------------

std::optional<Bytes> xmp(const File& file) {
    constexpr std::int64_t searchLimit = 16 * 1024 * 1024;
    constexpr std::int64_t chunk = 1024 * 1024;
    constexpr std::size_t maxThumbnailText = 8388607;
    static constexpr std::string_view open = "<xmpGImg:image>";
    static constexpr std::string_view close = "</xmpGImg:image>";

    // Only the opening tag must lie within this limit; the text after it may run on past it.
    const std::int64_t limit = std::min(file.size(), searchLimit);
    if (limit <= 0) return std::nullopt;
    Bytes buffer;
    std::int64_t pos = 0;
    std::optional<std::size_t> openAt;
    while (pos < limit) {
        const auto part = file.read(pos, std::min(chunk, limit - pos));
        if (!part) return std::nullopt;
        pos += static_cast<std::int64_t>(part->size());
        buffer.insert(buffer.end(), part->begin(), part->end());
        if ((openAt = find(buffer, open))) break;
        // Keeps as many bytes as the tag is long, so a tag split between two chunks is found once
        // the next one is added, while memory use stays near one chunk.
        if (buffer.size() > open.size()) buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(open.size()));
    }
    if (!openAt) return std::nullopt;
    // From here the buffer begins with the thumbnail text, so the position of the closing tag is
    // also the text's length.
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*openAt + open.size()));

    std::optional<std::size_t> closeAt;
    std::size_t searched = 0; // resume the search near the new bytes, not from the start
    while (!(closeAt = find(buffer, close, searched))) {
        if (pos >= file.size() || buffer.size() > maxThumbnailText) return std::nullopt;
        // Only a closing tag that began in the last 15 bytes can still be completed. After 100
        // bytes the next search starts at 85.
        searched = buffer.size() >= close.size() ? buffer.size() - close.size() + 1 : 0;
        const auto part = file.read(pos, std::min(chunk, file.size() - pos));
        if (!part) return std::nullopt;
        pos += static_cast<std::int64_t>(part->size());
        buffer.insert(buffer.end(), part->begin(), part->end());
    }

    std::string text(reinterpret_cast<const char*>(buffer.data()), *closeAt);
    static constexpr std::string_view lineBreak = "&#xA;";
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // The encoded line breaks must go before decoding: decodeBase64 would drop the signs
        // around them but keep the x and the A, which are Base64 letters, and shift all that
        // follows.
        if (text.compare(i, lineBreak.size(), lineBreak) == 0) {
            i += lineBreak.size();
        } else {
            joined.push_back(text[i++]);
        }
    }
    auto bytes = decodeBase64(joined);
    if (!bytes || bytes->empty()) return std::nullopt;
    return bytes;
}

// ---- first PNG ---------------------------------------------------------------

std::optional<Bytes> firstPNG(const File& file, const std::function<bool(std::span<const std::uint8_t>)>& accept) {
    constexpr std::int64_t window = 8 * 1024 * 1024;
    constexpr int maxCandidates = 256; // streams handed to `accept`; a file of many broken ones stays cheap
    static constexpr std::string_view signature{"\x89PNG\r\n\x1a\n", 8};
    const auto buffer = file.read(0, std::min(file.size(), window));
    if (!buffer) return std::nullopt;
    const std::span<const std::uint8_t> b(*buffer);

    int tried = 0;
    // Goes on just behind the signature, not behind the whole stream, so a refused candidate does
    // not hide one that starts inside it.
    for (auto at = find(b, signature); at; at = find(b, signature, *at + 8)) {
        const auto end = find(b, "IEND", *at + 8);
        if (!end) return std::nullopt; // no later stream can have an end chunk either
        // The end chunk's name and its checksum take four bytes each. A stream cut off by the
        // window simply ends with it.
        const auto stream = b.subspan(*at, std::min(*end + 8, b.size()) - *at);
        // A header that says 63 x 63 or less can't decode to anything larger.
        const auto size = pngSize(stream);
        // One side of 64 or more is enough to stay in. Streams skipped here do not count towards
        // the limit on candidates.
        if (!size || (size->first <= 63 && size->second <= 63)) continue;
        if (accept) {
            if (++tried > maxCandidates) return std::nullopt;
            if (!accept(stream)) continue;
        }
        return Bytes(stream.begin(), stream.end());
    }
    return std::nullopt;
}

// ---- dispatch ----------------------------------------------------------------

bool fitsBox(int width, int height, const std::optional<Box>& box) {
    // With no usable box or size there is nothing to compare, so the picture is let through.
    if (!box || width <= 0 || height <= 0 || !(box->width > 0) || !(box->height > 0)) return true;
    // The picture's aspect ratio over the box's. For a square box, 118 x 100 still fits and 120 x
    // 100 gives 1.2 and does not.
    const double r = (static_cast<double>(width) / height) / (box->width / box->height);
    return r >= 0.8474576271186441 && r <= 1.18; // 1/1.18 ... 1.18
}

Reader readerFor(const std::string& path) {
    const std::string ext = extensionOf(path);
    if (ext == "psd" || ext == "psb") return Reader::psd;
    if (ext == "blend") return Reader::blend;
    if (zipFamily().contains(ext)) return Reader::zip;
    // Must come before the xmpFamily test, because that set contains "eps" too and would take it.
    if (ext == "eps") return Reader::eps;
    if (xmpFamily().contains(ext)) return Reader::xmp;
    if (pngFamily().contains(ext)) return Reader::png;
    return Reader::none;
}

std::optional<Bytes> encodedPreview(Reader reader, const std::string& path, const File& file,
                                    const std::function<bool(std::span<const std::uint8_t>)>& accept) {
    switch (reader) {
    case Reader::psd: return psd(file);
    case Reader::zip:
        // at throws for an extension the table lacks, so the path must be the one the reader was
        // chosen from.
        return zip(file, zipFamily().at(extensionOf(path)));
    case Reader::eps:
    // Here an EPS file is searched for its XMP thumbnail; its page is not drawn.
    case Reader::xmp: return xmp(file);
    case Reader::png: return firstPNG(file, accept);
    // A Blender thumbnail is raw pixels, not encoded bytes, so the caller has to use blend
    // directly, as preview does.
    case Reader::blend:
    case Reader::none: break;
    }
    return std::nullopt;
}

std::optional<Preview> preview(const std::string& path) {
    // Decided from the name alone, so a file of another kind is not even opened.
    const Reader reader = readerFor(path);
    if (reader == Reader::none) return std::nullopt;
    const auto file = File::open(path);
    if (!file) return std::nullopt;
    if (reader == Reader::blend) {
        auto pixels = blend(*file);
        if (!pixels) return std::nullopt;
        return Preview{{}, std::move(pixels)};
    }
    // With no accept function, the PNG reader returns the first stream that is large enough
    // without trying to decode it.
    auto bytes = encodedPreview(reader, path, *file, {});
    if (!bytes) return std::nullopt;
    return Preview{std::move(*bytes), std::nullopt};
}

} // namespace vitrine::Embedded
