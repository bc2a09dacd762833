// Windows bitmaps (BMP) through a small reader of our own: 1, 4, 8, 16, 24
// and 32 bits per pixel, uncompressed or with bit-field masks, rows stored
// bottom-up or top-down. Every size is checked against the file before
// anything is allocated, and rows are read one at a time, shrunk as they
// come, so a huge bitmap never sits whole in memory.
#pragma once

#include "Platform/ImageIO.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace platform {

// True when the bytes begin like a bitmap file ("BM").
bool isBmp(std::span<const std::uint8_t> head);

// Fills `into` from `offset`; false when the bytes are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;
// Reads from bytes in memory, which must outlive it.
ReadAt readFromMemory(std::span<const std::uint8_t> bytes);

// The header: size, and whether the pixels carry alpha.
std::optional<ImageInfo> bmpInfo(const ReadAt& read, std::uint64_t fileSize);

// Decoded upright to premultiplied BGRA, shrunk to fit maxPixelSize. Nothing
// for a damaged or truncated file, an unsupported compression, or a picture
// over the pixel cap.
std::optional<Image> decodeBmp(const ReadAt& read, std::uint64_t fileSize, const DecodeOptions& options = {});
std::optional<Image> decodeBmp(std::span<const std::uint8_t> bytes, const DecodeOptions& options = {});

} // namespace platform
