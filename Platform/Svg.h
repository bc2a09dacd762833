// SVG drawing through librsvg, at an exact pixel size. The document is read
// from memory with no base address, so it can reach no other file or URL.
#pragma once

#include "Platform/Image.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct SvgSize {
    double width = 0;
    double height = 0;
    bool operator==(const SvgSize&) const = default;
};

// Files larger than this are refused unread.
inline constexpr std::int64_t maxSvgBytes = 64ll << 20;

// The document's own size (its width and height in pixels, else its view
// box); nothing for a file that does not parse or has no size.
std::optional<SvgSize> svgSize(const std::string& path);

// Drawn whole so its longer side is `longSide` pixels: each side is scaled
// and rounded (halves away from zero), at least 1. Nothing when the file does
// not parse, a side is zero, or `longSide` is outside 1..16384.
std::optional<Image> renderSvg(const std::string& path, int longSide);

// Readies librsvg, cairo and the fonts by drawing a small document, for a
// helper that forks a child per drawing afterwards; starts no thread.
void prepareSvg();

} // namespace platform
