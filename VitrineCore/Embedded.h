// Previews stored inside design and office files (Photoshop resources, Blender
// thumbnail blocks, zip entries, XMP thumbnails, embedded PNG streams), found
// by reading only the byte ranges they need. Every byte is treated as hostile:
// a damaged file gives no picture, never a crash.
#pragma once

#include "Platform/BoundedFile.h"
#include "Platform/Image.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vitrine::Embedded {

using Bytes = std::vector<std::uint8_t>;

// Files are read through exact positioned ranges, never past their size at opening.
using File = platform::BoundedFile;

// Width and height of a document's bounding box, for the EPS aspect test.
struct Box {
    double width = 0;
    double height = 0;
    bool operator==(const Box&) const = default;
};
using BoxReader = std::function<std::optional<Box>(const File&)>;

// The preview as the file stores it: encoded JPEG/PNG bytes, or the pixels of
// a Blender thumbnail (already a picture).
struct Preview {
    Bytes encoded;
    std::optional<platform::Image> pixels;
};

inline constexpr int maxPixelSize = 512;

// Family tables, lower-case extensions; built once, read without locks.
const std::unordered_map<std::string, std::vector<std::string>>& zipFamily();
const std::unordered_set<std::string>& xmpFamily();
const std::unordered_set<std::string>& pngFamily();

// True when the extension (any case) names a format with a reader.
bool canExtract(std::string_view ext);

// The reader a file's extension picks, and the encoded preview it finds
// (`accept` as for firstPNG): shared by preview and extract.
enum class Reader { none, psd, blend, zip, eps, xmp, png };
Reader readerFor(const std::string& path);
std::optional<Bytes> encodedPreview(Reader reader, const std::string& path, const File& file,
                                    const std::function<bool(std::span<const std::uint8_t>)>& accept);

// The stored preview of the file at `path`, undecoded.
std::optional<Preview> preview(const std::string& path);

// The embedded preview decoded to a long side of at most 512 (a Blender
// thumbnail keeps its own size). `box` reads an EPS file's bounding box; when
// absent the file's own header comments give it.
std::optional<platform::Image> extract(const std::string& path, const BoxReader& box = {});

// JPEG or PNG bytes decoded upright to a long side of at most 512. This and
// extract decode with the renderers (the render processes run them).
std::optional<platform::Image> image(std::span<const std::uint8_t> bytes);

// The readers, on an open file; each gives the encoded picture bytes.
std::optional<Bytes> psd(const File& file);
std::optional<platform::Image> blend(const File& file);
std::optional<Bytes> zip(const File& file, std::span<const std::string> entryNames);
std::optional<Bytes> xmp(const File& file);
// The first PNG stream that `accept` takes; by default the first whose header
// says it is wider or higher than 63 pixels.
std::optional<Bytes> firstPNG(const File& file, const std::function<bool(std::span<const std::uint8_t>)>& accept = {});

// The EPS aspect test: keep a picture whose aspect is within 1.18 times the
// bounding box's either way; an unknown box or a zero side keeps it.
bool fitsBox(int width, int height, const std::optional<Box>& box);

// Width and height from a PNG stream's header chunk.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(std::span<const std::uint8_t> png);

// Big- and little-endian reads; 0 when the range is not inside `b`.
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at);
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at);
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at);
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at);

// First index at or after `from` where `pattern` occurs.
std::optional<std::size_t> find(std::span<const std::uint8_t> haystack, std::string_view pattern, std::size_t from = 0);

// Base64 with characters outside the alphabet skipped; nothing when invalid.
std::optional<Bytes> decodeBase64(std::string_view text);

} // namespace vitrine::Embedded
