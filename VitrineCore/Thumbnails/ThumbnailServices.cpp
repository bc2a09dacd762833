// The outside services of this system: the freedesktop thumbnailers stand in
// for the system thumbnail service, every renderer of file content runs in
// the render processes (or, for benchmarks, here), and the EPS chain uses our
// own bounding box, aspect test and export lookup.
#include "Platform/Process.h"
#include "Platform/Thumbnailers.h"
#include "VitrineCore/CloudFile.h"
#include "VitrineCore/EPSPreview.h"
#include "VitrineCore/Thumbnails/RenderProcesses.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"

namespace vitrine {
namespace {

// The freedesktop thumbnailers of the system, f3d's among them; what they
// write is decoded in a render process like any other picture.
const platform::Thumbnailers& systemThumbnailers() {
    static const platform::Thumbnailers service(platform::Thumbnailers::systemDataDirs(), [] {
        platform::Thumbnailers::Options o;
        o.builtIn = platform::builtInThumbnailers(platform::searchPath());
        o.decode = [](const std::string& picture, int size) {
            render::Request r;
            r.path = picture;
            r.size = size;
            return RenderProcesses::shared().render(r, ThumbnailMaker::renderTimeout);
        };
        return o;
    }());
    return service;
}

} // namespace

ThumbnailMaker::Services ThumbnailMaker::systemServices() {
    Services s = inProcessServices();
    s.render = [](const render::Request& request, std::chrono::milliseconds timeout, std::stop_token cancel) {
        return RenderProcesses::shared().render(request, timeout, std::move(cancel));
    };
    return s;
}

ThumbnailMaker::Services ThumbnailMaker::inProcessServices() {
    Services s;
    s.isOnlineOnly = [](const std::string& path) { return CloudFile::isDataless(path); };
    s.quickLook = [](const std::string& path, int size, std::chrono::seconds timeout, std::stop_token cancel) {
        return systemThumbnailers().thumbnail(path, size, timeout, std::move(cancel));
    };
    s.render = [](const render::Request& request, std::chrono::milliseconds timeout, std::stop_token cancel) {
        return render::run(request, timeout, std::move(cancel));
    };
    s.epsBoundingBox = [](const std::string& path) { return EPSPreview::boundingBox(path); };
    s.epsFits = [](const Image& picture, const std::optional<Embedded::Box>& box, double tolerance) {
        return EPSPreview::fits(picture, box, tolerance);
    };
    s.epsSiblings = [](const std::string& path) { return EPSPreview::siblings(path); };
    return s;
}

} // namespace vitrine
