// What a file's name or first bytes tell before any decoder opens it: the
// program asks these itself, so they live apart from the decoders' libraries.
#include "Platform/Raw.h"
#include "Platform/Video.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace platform {

bool isRawExtension(std::string_view lowerExt) {
    static constexpr std::array<std::string_view, 8> raws{"cr2", "cr3", "arw", "nef", "dng", "raf", "orf", "rw2"};
    return std::find(raws.begin(), raws.end(), lowerExt) != raws.end();
}

bool namesOtherMedia(std::span<const std::uint8_t> head) {
    head = head.first(std::min(head.size(), mediaHeadBytes));
    // The text demuxers read their buffer as a C string.
    const auto nul = std::find(head.begin(), head.end(), std::uint8_t{0});
    const std::string_view text(reinterpret_cast<const char*>(head.data()),
                                static_cast<std::size_t>(nul - head.begin()));
    // Every container this program plays has binary header fields (a
    // control or high byte) within its first few bytes.
    constexpr std::size_t textless = 64;
    const auto plain = [](std::uint8_t b) { return (b >= 0x20 && b < 0x7f) || b == '\t' || b == '\n' || b == '\r'; };
    if (std::all_of(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(std::min(head.size(), textless)), plain))
        return true;
    for (const std::string_view mark : {"#EXTM3U", "ffconcat", "<MPD", "<CompositionPlaylist"})
        if (text.find(mark) != std::string_view::npos) return true;
    // An SDP session is found by any line that gives its connection.
    for (std::size_t at = 0; at < text.size();) {
        if (text.substr(at).starts_with("c=IN IP")) return true;
        const auto next = text.find('\n', at);
        if (next == std::string_view::npos) break;
        at = next + 1;
        if (at < text.size() && text[at] == '\r') ++at;
    }
    return false;
}

} // namespace platform
