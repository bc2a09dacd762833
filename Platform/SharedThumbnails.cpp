/*
 * Finds a ready-made thumbnail for a file in the shared cache and proves it current before
 * decoding it. A lookup turns the path into a URI and the URI into a hashed file name, then tries
 * that name in one size folder after another. Each candidate is read whole, its PNG text chunks
 * are parsed, and its stored URI and modification time must equal those of the file. An entry that
 * is absent, malformed, stale or undecodable only moves the search to the next folder.
 */
#include "Platform/SharedThumbnails.h"

#include "Platform/BoundedFile.h"
#include "Platform/ImageIO.h"
#include "Platform/Paths.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view pngSignature{"\x89PNG\r\n\x1a\n", 8};
// Bounds the walk over a file made of many tiny chunks; one that reaches no image data within this
// count is treated as invalid.
constexpr int maxChunks = 4096;

std::uint32_t be32(const std::uint8_t* p) {
    // Each high byte is widened first: a bare uint8_t promotes to signed int, which a shift by 24
    // could overflow. Bytes 0, 0, 1, 2 give 258.
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct GFree {
    void operator()(void* p) const { g_free(p); }
};

// The modification time the entry was made for; a value that is no whole
// number matches nothing.
std::optional<std::int64_t> wholeSeconds(std::string_view text) {
    // The whole text must be consumed: "1700000000" parses, while "1700000000.5" leaves a tail and
    // an empty string is an error, so both give nothing.
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Folders in the order they are asked for a thumbnail of `size`.
std::vector<SharedThumbnails::Folder> order(int size) {
    // For size 200 this yields 256, 512, 1024, then 128; for 2000 no folder is big enough, so it
    // runs 1024, 512, 256, 128.
    std::vector<SharedThumbnails::Folder> out;
    for (const auto& f : SharedThumbnails::folders)
        if (f.size >= size) out.push_back(f); // ascending: the closest fit first
    for (auto it = SharedThumbnails::folders.rbegin(); it != SharedThumbnails::folders.rend(); ++it)
        if (it->size < size) out.push_back(*it);
    return out;
}

} // namespace

std::optional<std::map<std::string, std::string>> pngTextChunks(std::span<const std::uint8_t> png) {
    if (png.size() < pngSignature.size() || std::memcmp(png.data(), pngSignature.data(), pngSignature.size()) != 0)
        return std::nullopt;
    std::map<std::string, std::string> text;
    std::size_t at = pngSignature.size();
    for (int n = 0; n < maxChunks; ++n) {
        // A chunk takes 12 bytes besides its data: length, type and checksum, which is not
        // verified here. `at` never passes the end, so the subtraction cannot wrap.
        if (png.size() - at < 12) return std::nullopt;
        const std::uint32_t length = be32(png.data() + at);
        const std::string_view type(reinterpret_cast<const char*>(png.data() + at + 4), 4);
        if (length > png.size() - at - 12) return std::nullopt;
        const std::string_view data(reinterpret_cast<const char*>(png.data() + at + 8), length);
        if (type == "IDAT" || type == "IEND") return text;
        const std::size_t nul = data.find('\0');
        if (nul != std::string_view::npos && nul > 0) {
            const std::string keyword(data.substr(0, nul));
            if (type == "tEXt") {
                // emplace keeps the first value when a keyword occurs twice.
                text.emplace(keyword, data.substr(nul + 1));
            } else if (type == "iTXt" && data.size() > nul + 2 && data[nul + 1] == '\0') {
                // Flag 0: stored as is; then the language tag and the translated keyword.
                const std::size_t language = data.find('\0', nul + 3);
                const std::size_t translated =
                    language == std::string_view::npos ? language : data.find('\0', language + 1);
                if (translated != std::string_view::npos) text.emplace(keyword, data.substr(translated + 1));
            }
        }
        // A 13-byte first chunk at offset 8 puts the next one at 33.
        at += 12 + static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

SharedThumbnails::SharedThumbnails(std::string root, Decode decode)
    : root_(std::move(root)), decode_(std::move(decode)) {}

SharedThumbnails SharedThumbnails::system(Decode decode) {
    return SharedThumbnails(paths::cacheHome() + "/thumbnails", std::move(decode));
}

std::string SharedThumbnails::uriOf(const std::string& path) {
    if (path.empty() || path[0] != '/') return {};
    // GLib's form, which is what the desktop's thumbnailers key their entries by.
    const std::unique_ptr<char, GFree> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? std::string(uri.get()) : std::string();
}

std::string SharedThumbnails::entryName(const std::string& path) {
    const std::string uri = uriOf(path);
    if (uri.empty()) return {};
    const std::unique_ptr<char, GFree> md5(g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1));
    return md5 ? std::string(md5.get()) + ".png" : std::string();
}

std::optional<SharedThumbnails::Hit> SharedThumbnails::find(const std::string& path, int size) const {
    if (size <= 0 || root_.empty()) return std::nullopt;
    const std::string name = entryName(path);
    struct stat st {};
    if (name.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // The file name is only a hash of the URI, so the full URI is compared with the stored one
    // below.
    const std::string uri = uriOf(path);
    for (const Folder& folder : order(size)) {
        // An entry is a plain file of the cache; a link there is not followed.
        const std::string entry = root_ + "/" + std::string(folder.name) + "/" + name;
        const auto bytes = readWholeFile(entry, static_cast<std::int64_t>(maxEntryBytes), false);
        if (!bytes) continue;
        const std::span<const std::uint8_t> png(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
        const auto text = pngTextChunks(png);
        if (!text) continue;
        const auto storedUri = text->find("Thumb::URI");
        const auto storedTime = text->find("Thumb::MTime");
        // An unparsable time is an empty optional, which equals no number, so the entry is
        // skipped.
        if (storedUri == text->end() || storedUri->second != uri || storedTime == text->end() ||
            wholeSeconds(storedTime->second) != static_cast<std::int64_t>(st.st_mtim.tv_sec))
            continue; // made for another file, or for an older state of this one
        // The callback is given the entry's path, whereas the built-in decoder works on the bytes
        // already read.
        auto picture = decode_ ? decode_(entry, size) : decodeStoredPicture(png, {.maxPixelSize = size});
        if (picture && !picture->empty()) return Hit{std::move(*picture), folder.size};
    }
    return std::nullopt;
}

} // namespace platform
