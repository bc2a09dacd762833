// The outside renderers of this system: the desktop's shared thumbnail cache
// and its thumbnailers stand in for the system thumbnail service, FFmpeg
// grabs video frames, and the EPS chain uses our own renderer, bounding box,
// aspect test and export lookup.
#include "Platform/SharedThumbnails.h"
#include "Platform/Thumbnailers.h"
#include "Platform/Video.h"
#include "VitrineCore/EPSPreview.h"
#include "VitrineCore/EPSRender/Render.h"
#include "VitrineCore/Thumbnails/KeptThumbnails.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"

namespace vitrine::ThumbnailMaker {

Services systemServices() {
    Services s;
    s.storedThumbnail = [](const std::string& path, int size) -> std::optional<StoredThumbnail> {
        auto hit = platform::SharedThumbnails::system().find(path, size);
        if (!hit) return std::nullopt;
        return StoredThumbnail{std::move(hit->picture), hit->folderSize};
    };
    s.quickLook = [](const std::string& path, int size, std::chrono::seconds timeout, std::stop_token cancel) {
        if (auto kept = keptThumbnail(path, size)) return kept;
        return platform::Thumbnailers::shared().thumbnail(path, size, timeout, std::move(cancel));
    };
    s.videoFrame = [](const std::string& path, int maxSide, std::chrono::seconds timeout) {
        platform::VideoOptions options;
        options.maxPixelSize = maxSide;
        options.timeout = timeout;
        return platform::videoFrame(path, options);
    };
    s.epsRender = [](const std::string& path, int longSide) { return EPSRender::render(path, longSide); };
    s.epsBoundingBox = [](const std::string& path) { return EPSPreview::boundingBox(path); };
    s.epsFits = [](const Image& picture, const std::optional<Embedded::Box>& box, double tolerance) {
        return EPSPreview::fits(picture, box, tolerance);
    };
    s.epsSiblings = [](const std::string& path) { return EPSPreview::siblings(path); };
    return s;
}

} // namespace vitrine::ThumbnailMaker
