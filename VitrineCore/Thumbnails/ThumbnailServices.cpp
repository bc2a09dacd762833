// The outside services of this system: the desktop's shared thumbnail cache
// and its thumbnailers stand in for the system thumbnail service, every
// renderer of file content runs in the render processes (or, for
// benchmarks, here), and the EPS chain uses our own bounding box, aspect test
// and export lookup.
#include "Platform/Process.h"
#include "Platform/SharedThumbnails.h"
#include "Platform/Thumbnailers.h"
#include "VitrineCore/CloudFile.h"
#include "VitrineCore/EPSPreview.h"
#include "VitrineCore/OnFirstUse.h"
#include "VitrineCore/Thumbnails/KeptThumbnails.h"
#include "VitrineCore/Thumbnails/RenderProcesses.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"

namespace vitrine {
namespace {

using Render = decltype(ThumbnailMaker::Services::render);
using Decode = decltype(platform::Thumbnailers::Options::decode);

// A picture another program wrote (a thumbnailer's output, an entry of the
// shared cache), decoded by the renderers like any other.
Decode pictureDecoder(Render render) {
    return [render = std::move(render)](const std::string& picture, int size, std::chrono::milliseconds timeout) {
        render::Request r;
        r.path = picture;
        r.size = size;
        return render(r, timeout, {}).picture;
    };
}

// The freedesktop thumbnailers of the system, f3d's among them.
platform::Thumbnailers::Options thumbnailerOptions(Render render) {
    platform::Thumbnailers::Options o;
    o.builtIn = platform::builtInThumbnailers(platform::searchPath());
    o.decode = pictureDecoder(std::move(render));
    return o;
}

// Made on the first file that needs a thumbnailer, and then shared: one
// sandbox probe and one private display for every copy of the services.
using SharedThumbnailers = std::shared_ptr<const OnFirstUse<const platform::Thumbnailers>>;

SharedThumbnailers thumbnailersOnFirstUse(const Render& render) {
    return std::make_shared<const OnFirstUse<const platform::Thumbnailers>>([render] {
        return std::make_unique<const platform::Thumbnailers>(platform::Thumbnailers::systemDataDirs(),
                                                              thumbnailerOptions(render));
    });
}

} // namespace

ThumbnailMaker::Services ThumbnailMaker::servicesRenderingWith(Render render) {
    const SharedThumbnailers thumbnailers = thumbnailersOnFirstUse(render);
    ThumbnailMaker::Services s;
    s.isOnlineOnly = [](const std::string& path) { return CloudFile::isDataless(path); };
    s.storedThumbnail = [decode = pictureDecoder(render)](const std::string& path, int size)
        -> std::optional<ThumbnailMaker::StoredThumbnail> {
        auto hit = platform::SharedThumbnails::system([decode](const std::string& picture, int side) {
                       return decode(picture, side, ThumbnailMaker::renderTimeout);
                   }).find(path, size);
        if (!hit) return std::nullopt;
        return ThumbnailMaker::StoredThumbnail{std::move(hit->picture), hit->folderSize};
    };
    s.quickLook = [render, thumbnailers](const std::string& path, int size, std::chrono::milliseconds timeout,
                                         std::stop_token cancel) -> std::optional<platform::Image> {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        if (keepsThumbnail(path)) {
            render::Request kept;
            kept.kind = render::Kind::kept;
            kept.path = path;
            kept.size = size;
            auto answer = render(kept, timeout, cancel);
            if (answer.picture) return std::move(answer.picture);
            if (!answer.leavesFile()) return std::nullopt;
        }
        const auto left = std::chrono::floor<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        return thumbnailers->get()->thumbnail(path, size, left, std::move(cancel));
    };
    s.render = std::move(render);
    s.epsBoundingBox = [](const std::string& path) { return EPSPreview::boundingBox(path); };
    s.epsFits = [](const platform::Image& picture, const std::optional<Embedded::Box>& box, double tolerance) {
        return EPSPreview::fits(picture, box, tolerance);
    };
    s.epsSiblings = [](const std::string& path) { return EPSPreview::siblings(path); };
    return s;
}

ThumbnailMaker::Services ThumbnailMaker::systemServices(std::shared_ptr<RenderProcesses> renders) {
    return servicesRenderingWith([renders = std::move(renders)](const render::Request& request,
                                                                std::chrono::milliseconds timeout,
                                                                std::stop_token cancel) {
        return renders->attempt(request, timeout, std::move(cancel));
    });
}

} // namespace vitrine
