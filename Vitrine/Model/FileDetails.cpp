// A file's details, read from its header only: pages and the first media
// box of PDF and Illustrator files, duration and video size of media files,
// pixel size, colour model, profile and image count of pictures, each in a
// render process; and the creation date of every file, from its status here.
#include "Vitrine/Model/Inspector.h"

#include "Platform/Files.h"
#include "VitrineCore/Thumbnails/ContentReads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

namespace quorvane {

namespace {

// Media files whose details come from the media reader.
constexpr std::array<std::string_view, 11> mediaExtensions{"mp4", "mov", "m4v", "avi", "mkv", "webm",
                                                           "mp3", "wav", "aif", "aiff", "m4a"};

// A side in points, truncated toward zero; none when it is not a number an
// integer holds.
std::optional<std::int64_t> whole(double side) {
    if (!std::isfinite(side) || std::fabs(side) >= 9.0e18) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(side));
}

std::string bySize(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " \u00d7 " + std::to_string(height);
}

} // namespace

FileDetails InspectorModel::readDetails(const vitrine::ContentReads& reads, const std::string& path,
                                        const std::string& ext, bool local) {
    FileDetails details;
    details.created = platform::files::birthTime(path);
    if (!local) return details;

    if (ext == "pdf" || ext == "ai") {
        if (const auto facts = reads.pdfFacts(path)) {
            details.pages = facts->pages;
            if (facts->firstMediaBox) {
                const auto w = whole(facts->firstMediaBox->first), h = whole(facts->firstMediaBox->second);
                if (w && h) details.pixels = bySize(*w, *h) + " pt";
            }
        }
        return details;
    }

    if (std::ranges::find(mediaExtensions, ext) != mediaExtensions.end()) {
        if (const auto media = reads.mediaInfo(path)) {
            details.duration = media->duration;
            // The stored size: the track's turn is not applied.
            if (media->width > 0 && media->height > 0) details.pixels = bySize(media->width, media->height);
        }
        return details;
    }

    const auto picture = reads.imageProperties(path);
    if (!picture) return details;
    if (picture->width > 0 && picture->height > 0) details.pixels = bySize(picture->width, picture->height);
    std::string colour = picture->colorModel;
    if (!picture->profileName.empty()) colour += (colour.empty() ? "" : " \u00b7 ") + picture->profileName;
    if (!colour.empty()) details.colour = std::move(colour);
    if (picture->images >= 2) details.pages = picture->images;
    return details;
}

} // namespace quorvane
