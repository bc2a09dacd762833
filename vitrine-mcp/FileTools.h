// The tools that act on one file a search returned: its details and cached
// thumbnail, showing it in the desktop program, in the file manager, or
// opening it in its default program.
#pragma once

#include "Platform/Launcher.h"
#include "vitrine-mcp/Json.h"
#include "vitrine-mcp/Snapshot.h"

#include <chrono>
#include <string>
#include <string_view>

namespace vitrine::mcp {

// Thumbnails above this size are not sent (the cache writes a few kilobytes).
inline constexpr std::size_t maxThumbnailBytes = 8u << 20;

// The record and text of the file, with its thumbnail unless "thumbnail" is
// false. Reads only the thumbnail cache, never the file itself.
Json getFile(const Json& arguments, const Snapshot& snapshot);

// The cached thumbnail as JPEG bytes (PNG data re-encoded over white);
// none when it is absent, unreadable or too large.
std::optional<std::string> thumbnailJpeg(const std::string& file);

class FileActions {
public:
    enum class Action { reveal, open };

    // `linkSocket` is where a running desktop program takes links.
    FileActions(platform::Desktop& desktop, std::string linkSocket,
                std::chrono::milliseconds socketTimeout = std::chrono::seconds(2))
        : desktop_(desktop), linkSocket_(std::move(linkSocket)), socketTimeout_(socketTimeout) {}

    // Reveals or opens the file; `phrase` is the past tense of the answer.
    Json run(Action action, std::string_view phrase, const Rec& rec);
    // Hands the program the show link: to its socket when it runs, else
    // through the link's registered handler, else reveals the file.
    Json showInVitrine(const Rec& rec);

private:
    platform::Desktop& desktop_;
    std::string linkSocket_;
    std::chrono::milliseconds socketTimeout_;
};

} // namespace vitrine::mcp
