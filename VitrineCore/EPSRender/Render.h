// Illustrator EPS files drawn into a picture: the PostScript section is
// found (also behind a DOS EPS header), the header's bounding box read, the
// page code cut out between its markers, tokenised, run and painted.
#pragma once

#include "Platform/ColorMatch.h"
#include "Platform/Image.h"
#include "VitrineCore/Embedded.h"

#include <optional>
#include <string>
#include <string_view>

namespace vitrine::EPSRender {

namespace limits {
inline constexpr std::int64_t minFileBytes = 65;
inline constexpr std::int64_t maxFileBytes = 67'108'864;
inline constexpr std::int64_t minSectionBytes = 65; // behind a DOS EPS header
inline constexpr std::int64_t headerBytes = 16384;
inline constexpr std::int64_t searchWindow = 1'048'576;
inline constexpr std::int64_t afterMarker = 256;
inline constexpr std::int64_t minPageBytes = 8;
inline constexpr std::int64_t maxPageBytes = 8'388'608;
inline constexpr std::size_t leftOnStack = 2048;
} // namespace limits

// The PostScript section of an open file; reads are relative to its start.
struct Src {
    const Embedded::File* file = nullptr;
    std::int64_t offset = 0;
    std::int64_t length = 0;

    // Nothing when the file's size is outside the limits or a DOS EPS header is invalid.
    static std::optional<Src> open(const Embedded::File& file);
    std::optional<Embedded::Bytes> read(std::int64_t at, std::int64_t count) const;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// The bounding box from the first 16384 bytes of an Illustrator EPS section.
std::optional<Rect> header(const Src& src);
// First offset of `pattern` at or after `from`, searched in overlapping windows.
std::optional<std::int64_t> find(const Src& src, std::string_view pattern, std::int64_t from);
// The half-open byte range of the page code.
std::optional<std::pair<std::int64_t, std::int64_t>> pageRange(const Src& src);
// The box of a "%%HiResBoundingBox:" or "%%BoundingBox:" line of the text;
// `magnitude` bounds the coordinates' absolute values.
std::optional<Rect> boundingBox(std::string_view text, double magnitude);

struct Rendered {
    std::optional<platform::Image> image;
    std::string why; // empty on success
};

// Draws the page with its long side `longSide` pixels; the file stays the
// caller's. `matcher` converts CMYK colours (the system's when not given; the
// plain formula when there is none).
Rendered render(const Embedded::File& file, double longSide, const platform::CMYKMatcher* matcher);
Rendered render(const Embedded::File& file, double longSide);
std::optional<platform::Image> render(const std::string& path, double longSide);

} // namespace vitrine::EPSRender
