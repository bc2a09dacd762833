#include "VitrineCore/Thumbnails/Thumbnails.h"

#include "Platform/ImageIO.h"
#include "Platform/Text.h"
#include "VitrineCore/Backdrop.h"
#include "VitrineCore/CloudFile.h"

#include <algorithm>
#include <cmath>

namespace vitrine {
namespace {

using Image = platform::Image;
using Route = ThumbnailMaker::Route;

std::string lower(std::string_view s) { return platform::lowerText(s); }

std::string extOf(const std::string& path) { return lower(fileExtension(fileName(path))); }

int pixels(double size) {
    return static_cast<int>(std::clamp(std::lround(size), 1L, static_cast<long>(ThumbnailMaker::fullCap)));
}

bool isPdfLike(const std::string& ext) { return ext == "pdf" || ext == "ai"; }

bool hasSide(const std::optional<Image>& p) { return p && p->width > 0 && p->height > 0; }

render::Request asked(render::Kind kind, const std::string& path, int size = static_cast<int>(ThumbnailMaker::px)) {
    render::Request r;
    r.kind = kind;
    r.path = path;
    r.size = size;
    return r;
}

} // namespace

std::optional<Route> ThumbnailMaker::routes::fromRaw(int raw) {
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<Route>(raw);
}

ThumbnailMaker::ThumbnailMaker(Services services) : services_(std::move(services)) {}

bool ThumbnailMaker::isOnlineOnly(const std::string& path) const {
    return services_.isOnlineOnly && services_.isOnlineOnly(path);
}

std::optional<Image> ThumbnailMaker::renderOne(render::Request request, std::chrono::milliseconds timeout,
                                               std::stop_token cancel) const {
    // Decided here, before any request leaves: of an online-only file only
    // the bounded ranges of its stored preview are ever read.
    if (!services_.render || (request.kind != render::Kind::embedded && isOnlineOnly(request.path)))
        return std::nullopt;
    auto picture = services_.render(request, timeout, std::move(cancel));
    return hasSide(picture) ? picture : std::nullopt;
}

Route ThumbnailMaker::route(const Item& item) {
    if (item.cloud) return Route::cloud;
    switch (item.kind) {
    case Kind::design: {
        const std::string ext = lower(item.ext());
        return ext == "psd" || ext == "psb" ? Route::imageIO : Route::embedded;
    }
    case Kind::vector: return Route::quickLook;
    case Kind::image: return Route::imageIO;
    case Kind::video: return Route::video;
    case Kind::layout:
    case Kind::document:
    case Kind::model3d: return Route::embedded;
    }
    return Route::embedded;
}

std::optional<Image> ThumbnailMaker::quickLook(const std::string& path, double size, const OnRequest& onRequest) const {
    auto request = std::make_shared<Request>();
    if (onRequest) onRequest(request);
    if (request->cancelled()) return std::nullopt;
    const Services& s = services_;
    // The shared cache first: it reads nothing of the file.
    auto stored = s.storedThumbnail ? s.storedThumbnail(path, pixels(size)) : std::nullopt;
    std::optional<Image> smaller; // a cached picture below the size, when nothing better comes
    if (stored && stored->picture.width > 0 && stored->picture.height > 0) {
        if (stored->size >= pixels(size)) return std::move(stored->picture);
        smaller = std::move(stored->picture);
    }
    if (isOnlineOnly(path)) return smaller; // reading it would download it
    // PDF pages (Illustrator files are PDF inside) are drawn by a renderer of
    // ours on white paper, as the system's PDF thumbnailer would.
    if (isPdfLike(extOf(path))) {
        if (auto page = renderOne(asked(render::Kind::pdfPage, path, pixels(size)), renderTimeout, request->token()))
            return page;
        if (request->cancelled()) return std::nullopt;
    }
    if (!s.quickLook) return smaller;
    auto picture = s.quickLook(path, pixels(size), quickLookTimeout, request->token());
    if (request->cancelled()) return std::nullopt;
    if (!hasSide(picture)) return smaller;
    return picture;
}

std::optional<Image> ThumbnailMaker::imageIO(const std::string& path, double size) const {
    return renderOne(asked(render::Kind::picture, path, pixels(size)));
}

std::optional<Image> ThumbnailMaker::svg(const std::string& path, double size) const {
    return renderOne(asked(render::Kind::svg, path, pixels(size)));
}

std::optional<Image> ThumbnailMaker::video(const std::string& path) const {
    return renderOne(asked(render::Kind::video, path), videoTimeout);
}

std::optional<Image> ThumbnailMaker::embedded(const std::string& path) const {
    return renderOne(asked(render::Kind::embedded, path));
}

std::optional<Image> ThumbnailMaker::eps(const std::string& path) const {
    const Services& s = services_;
    const std::optional<Embedded::Box> box = s.epsBoundingBox ? s.epsBoundingBox(path) : std::nullopt;
    auto own = renderOne(asked(render::Kind::eps, path));
    if (hasSide(own) && s.epsFits && s.epsFits(*own, box, 0.05)) return own;
    const std::vector<std::string> siblings = s.epsSiblings ? s.epsSiblings(path) : std::vector<std::string>{};
    for (const std::string& sibling : siblings) {
        std::optional<Image> picture;
        const std::string ext = extOf(sibling);
        if (isOnlineOnly(sibling)) {
            picture = quickLook(sibling, px);
        } else if (ext == "svg") {
            picture = svg(sibling, px);
            if (!picture) picture = quickLook(sibling, px);
        } else if (ext == "pdf") {
            picture = quickLook(sibling, px);
        } else {
            picture = imageIO(sibling, px);
            if (!picture) picture = quickLook(sibling, px);
        }
        if (!picture) continue;
        // An export of another artboard or a cropped copy is not this drawing.
        if (box && box->width > 0 && box->height > 0 && picture->width > 0 && picture->height > 0) {
            const double r = (static_cast<double>(picture->width) / picture->height) / (box->width / box->height);
            if (r < 0.5 || r > 2.0) continue;
        }
        return picture;
    }
    // The stored preview is held to the same box.
    render::Request stored = asked(render::Kind::embedded, path);
    stored.box = box;
    if (auto picture = renderOne(stored)) return picture;
    return quickLook(path, px);
}

std::optional<Image> ThumbnailMaker::made(const Item& item, const OnRequest& onRequest) const {
    const std::string& path = item.path;
    if (isOnlineOnly(path)) return quickLook(path, px, onRequest);
    switch (route(item)) {
    case Route::imageIO: {
        if (auto p = imageIO(path, px)) return p;
        if (auto p = quickLook(path, px)) return p;
        return embedded(path);
    }
    case Route::quickLook: {
        const std::string ext = lower(item.ext());
        if (ext == "svg") {
            if (auto p = svg(path, px)) return p;
        }
        if (ext == "eps") return eps(path);
        return quickLook(path, px);
    }
    case Route::video: {
        if (auto p = video(path)) return p;
        return quickLook(path, px);
    }
    case Route::cloudEmbedded: return embedded(path);
    case Route::embedded: {
        if (auto p = quickLook(path, px)) return p;
        return embedded(path);
    }
    case Route::cloud: return quickLook(path, px, onRequest);
    }
    return std::nullopt;
}

bool ThumbnailMaker::hasInk(const Image& picture) {
    const auto alpha = platform::sampleAlpha(picture, 96, 96);
    if (!alpha) return false;
    return std::any_of(alpha->begin(), alpha->end(), [](std::uint8_t a) { return a >= 17; });
}

std::optional<Image> ThumbnailMaker::cutout(const Item& item, const Image& instead, double size) const {
    if (!isPdfLike(lower(item.ext())) || isOnlineOnly(item.path) || !backdrops::isBlankWhite(instead))
        return std::nullopt;
    render::Request page = asked(render::Kind::pdfPage, item.path, pixels(size));
    page.transparent = true;
    auto cut = renderOne(page);
    if (!cut) return std::nullopt;
    const Backdrop b = backdrops::of(*cut);
    if ((b != Backdrop::light && b != Backdrop::dark) || !hasInk(*cut)) return std::nullopt;
    return cut;
}

std::optional<Image> ThumbnailMaker::make(const Item& item, const OnRequest& onRequest) const {
    auto picture = made(item, onRequest);
    if (!hasSide(picture)) return std::nullopt;
    if (auto cut = cutout(item, *picture, px)) return cut;
    return picture;
}

std::optional<Image> ThumbnailMaker::full(const Item& item, double cap, double fallback) const {
    Item local = item;
    // A file indexed as online-only may have been downloaded since.
    if (local.cloud) local.cloud = CloudFile::isDataless(local.path);
    const std::string& path = local.path;
    const std::string ext = lower(local.ext());
    if (isOnlineOnly(path)) return quickLook(path, fallback);

    if (ext == "eps") {
        const Services& s = services_;
        auto own = renderOne(asked(render::Kind::eps, path, pixels(fallback)));
        const auto box = s.epsBoundingBox ? s.epsBoundingBox(path) : std::nullopt;
        if (hasSide(own) && s.epsFits && s.epsFits(*own, box, 0.05)) return own;
    }
    if (route(local) == Route::imageIO) {
        if (auto p = imageIO(path, cap)) return p;
    }
    if (ext == "svg") {
        if (auto p = svg(path, fallback)) return p;
    }
    auto p = quickLook(path, fallback);
    if (!p) p = embedded(path);
    if (!p) return std::nullopt;
    if (auto cut = cutout(local, *p, fallback)) return cut;
    return p;
}

platform::Image displayReady(const platform::Image& picture) {
    const std::size_t packed = static_cast<std::size_t>(std::max(0, picture.width)) * 4;
    if (picture.empty() || picture.stride < packed ||
        picture.pixels.size() < picture.stride * static_cast<std::size_t>(picture.height - 1) + packed)
        return picture;
    if (picture.stride == packed) return picture;
    platform::Image out = platform::Image::blank(picture.width, picture.height, picture.hasAlpha);
    for (int y = 0; y < picture.height; ++y) std::copy_n(picture.row(y), packed, out.row(y));
    return out;
}

} // namespace vitrine
