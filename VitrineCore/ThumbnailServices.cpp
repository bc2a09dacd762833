// The outside renderers of this system. The EPS chain uses our own renderer,
// bounding box, aspect test and export lookup. The thumbnail service and the
// frame grab have no stand-in wired in yet: each gives nothing, so the routes
// fall back to the embedded previews.
#include "VitrineCore/EPSPreview.h"
#include "VitrineCore/EPSRender/Render.h"
#include "VitrineCore/Thumbnails.h"

namespace vitrine::ThumbnailMaker {

Services systemServices() {
    Services s;
    s.epsRender = [](const std::string& path, int longSide) { return EPSRender::render(path, longSide); };
    s.epsBoundingBox = [](const std::string& path) { return EPSPreview::boundingBox(path); };
    s.epsFits = [](const Image& picture, const std::optional<Embedded::Box>& box, double tolerance) {
        return EPSPreview::fits(picture, box, tolerance);
    };
    s.epsSiblings = [](const std::string& path) { return EPSPreview::siblings(path); };
    return s;
}

} // namespace vitrine::ThumbnailMaker
