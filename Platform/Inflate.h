// Raw DEFLATE decoding (no zlib or gzip wrapper), as stored in zip entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

// Inflates a raw DEFLATE stream into at most `maxOutput` bytes. Gives the
// bytes when the stream ends cleanly or fills the cap (the caller's declared
// size); nothing for a damaged or truncated stream or an empty result.
std::optional<std::vector<std::uint8_t>> inflateRaw(std::span<const std::uint8_t> input, std::size_t maxOutput);

} // namespace platform
