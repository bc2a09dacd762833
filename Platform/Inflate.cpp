/*
 * Decodes a raw DEFLATE stream in one call by running zlib over a buffer allocated at the full
 * output cap, then trimming it to what was written.
 */
#include "Platform/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace platform {

std::optional<std::vector<std::uint8_t>> inflateRaw(std::span<const std::uint8_t> input, std::size_t maxOutput) {
    if (input.empty() || maxOutput == 0) return std::nullopt;
    z_stream zs{};
    // Negative window bits make zlib expect bare DEFLATE data with no header or checksum.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::nullopt;

    std::vector<std::uint8_t> out(maxOutput);
    constexpr std::size_t step = std::numeric_limits<uInt>::max();
    std::size_t inPos = 0;
    std::size_t outPos = 0;
    int rc = Z_OK;
    // zlib counts in 32-bit units; feed both sides in slices so any size works.
    while (rc == Z_OK && outPos < maxOutput) {
        if (zs.avail_in == 0 && inPos < input.size()) {
            const std::size_t n = std::min(step, input.size() - inPos);
            zs.next_in = const_cast<Bytef*>(input.data() + inPos);
            zs.avail_in = static_cast<uInt>(n);
            inPos += n;
        }
        const std::size_t room = std::min(step, maxOutput - outPos);
        zs.next_out = out.data() + outPos;
        zs.avail_out = static_cast<uInt>(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        outPos += room - zs.avail_out;
        // Z_BUF_ERROR means no progress was possible; with input still to feed it only asks for
        // the next slice, otherwise it ends the loop, which is how a truncated stream is found.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inPos < input.size()) rc = Z_OK;
    }
    inflateEnd(&zs);

    const bool complete = rc == Z_STREAM_END || (rc == Z_OK && outPos == maxOutput);
    if (!complete || outPos == 0) return std::nullopt;
    out.resize(outPos);
    return out;
}

} // namespace platform
