// The thumbnail cache the desktop's file managers and thumbnailers share
// ($XDG_CACHE_HOME/thumbnails): read only, never written here. An entry is
// found by the file's URI alone and checked against the file's status, so a
// lookup reads no byte of the file itself.
#pragma once

#include "Platform/Image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class SharedThumbnails {
public:
    struct Folder {
        std::string_view name;
        int size; // the longest side of the thumbnails it holds
    };
    static constexpr std::array<Folder, 4> folders{
        {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}}};
    // Entries larger than this are not read.
    static constexpr std::size_t maxEntryBytes = 16u << 20;

    // Decodes a valid entry (a file of the cache) to a long side of at most
    // `size`; in this process (as the PNG it is) when empty.
    using Decode = std::function<std::optional<Image>(const std::string& entry, int size)>;

    // `root` is the "thumbnails" folder itself.
    explicit SharedThumbnails(std::string root, Decode decode = {});
    // $XDG_CACHE_HOME/thumbnails, else ~/.cache/thumbnails, as it is now.
    static SharedThumbnails system(Decode decode = {});

    // The URI the entry is keyed by, as the desktop writes it; empty for a
    // path that is not absolute.
    static std::string uriOf(const std::string& path);
    // The entry's file name: the MD5 of the URI in hexadecimal, and ".png".
    static std::string entryName(const std::string& path);

    struct Hit {
        Image picture;   // at most the size asked for
        int folderSize;  // of the folder it came from
    };
    // The best entry that still describes the file (its Thumb::URI and
    // Thumb::MTime match), decoded to at most `size`: first the smallest
    // folder that holds thumbnails of `size` or more, then the larger ones,
    // then the smaller ones from the largest down. Nothing when none is valid.
    std::optional<Hit> find(const std::string& path, int size) const;

    const std::string& root() const { return root_; }

private:
    std::string root_;
    Decode decode_;
};

// The text chunks (tEXt, and iTXt stored uncompressed) before a PNG's image
// data, by keyword; nothing when the bytes are no PNG or a chunk runs past
// their end.
std::optional<std::map<std::string, std::string>> pngTextChunks(std::span<const std::uint8_t> png);

} // namespace platform
