#include "VitrineCore/Thumbnails/Thumbnails.h"

#include "Platform/ImageIO.h"
#include "Platform/Pdf.h"
#include "Platform/Psd.h"
#include "Platform/Raw.h"
#include "Platform/Svg.h"
#include "VitrineCore/Backdrop.h"
#include "VitrineCore/CloudFile.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace vitrine::ThumbnailMaker {
namespace {

struct Hooks {
    std::function<bool(const std::string&)> isOnlineOnly = [](const std::string& path) {
        return CloudFile::isDataless(path);
    };
    Services services = systemServices();
};

std::mutex hooksLock;
std::shared_ptr<const Hooks>& hooksSlot() {
    static std::shared_ptr<const Hooks> slot = std::make_shared<const Hooks>();
    return slot;
}

std::shared_ptr<const Hooks> hooks() {
    std::lock_guard lock(hooksLock);
    return hooksSlot();
}

template <class Change> void changeHooks(Change change) {
    std::lock_guard lock(hooksLock);
    auto next = std::make_shared<Hooks>(*hooksSlot());
    change(*next);
    hooksSlot() = std::move(next);
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

std::string extOf(const std::string& path) { return lower(fileExtension(fileName(path))); }

int pixels(double size) { return static_cast<int>(std::clamp(std::lround(size), 1L, static_cast<long>(fullCap))); }

bool isPdfLike(const std::string& ext) { return ext == "pdf" || ext == "ai"; }

// The decoder of pictures and layered design files, at a long side of at
// most `size` (a smaller source keeps its size).
std::optional<Image> decodeAt(const std::string& path, int size) {
    const std::string ext = extOf(path);
    const platform::DecodeOptions options{.maxPixelSize = size};
    if (ext == "psd" || ext == "psb") return platform::decodePsd(path, options);
    if (platform::isRawExtension(ext)) return platform::decodeRaw(path, options);
    return platform::decodeImage(path, options);
}

bool hasSide(const std::optional<Image>& p) { return p && p->width > 0 && p->height > 0; }

} // namespace

namespace routes {
std::optional<Route> fromRaw(int raw) {
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<Route>(raw);
}
} // namespace routes

void setIsOnlineOnly(std::function<bool(const std::string&)> test) {
    changeHooks([&](Hooks& h) { h.isOnlineOnly = std::move(test); });
}

bool isOnlineOnly(const std::string& path) {
    const auto h = hooks();
    return h->isOnlineOnly && h->isOnlineOnly(path);
}

void setServices(Services s) {
    changeHooks([&](Hooks& h) { h.services = std::move(s); });
}

Services services() { return hooks()->services; }

Route route(const Item& item) {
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

std::optional<Image> quickLook(const std::string& path, double size, const OnRequest& onRequest) {
    auto request = std::make_shared<Request>();
    if (onRequest) onRequest(request);
    if (request->cancelled()) return std::nullopt;
    const auto held = hooks(); // kept for the call, so a change of hooks cannot pull it away
    const Services& s = held->services;
    // The shared cache first: it reads nothing of the file.
    auto stored = s.storedThumbnail ? s.storedThumbnail(path, pixels(size)) : std::nullopt;
    std::optional<Image> smaller; // a cached picture below the size, when nothing better comes
    if (stored && stored->picture.width > 0 && stored->picture.height > 0) {
        if (stored->size >= pixels(size)) return std::move(stored->picture);
        smaller = std::move(stored->picture);
    }
    if (isOnlineOnly(path)) return smaller; // reading it would download it
    // PDF pages (Illustrator files are PDF inside) are drawn here on white
    // paper, as the system's PDF thumbnailer would; no child process needed.
    if (isPdfLike(extOf(path))) {
        if (auto page = platform::renderPdfPage(path, pixels(size), false)) return page;
    }
    if (!s.quickLook) return smaller;
    auto picture = s.quickLook(path, pixels(size), quickLookTimeout, request->token());
    if (request->cancelled()) return std::nullopt;
    if (!hasSide(picture)) return smaller;
    return picture;
}

std::optional<Image> imageIO(const std::string& path, double size) { return decodeAt(path, pixels(size)); }

std::optional<Image> svg(const std::string& path, double size) { return platform::renderSvg(path, pixels(size)); }

std::optional<Image> video(const std::string& path) {
    const auto held = hooks(); // kept for the call, so a change of hooks cannot pull it away
    const Services& s = held->services;
    if (!s.videoFrame) return std::nullopt;
    auto frame = s.videoFrame(path, static_cast<int>(px), videoTimeout);
    return hasSide(frame) ? frame : std::nullopt;
}

std::optional<Image> embedded(const std::string& path) { return Embedded::extract(path); }

std::optional<Image> eps(const std::string& path) {
    const auto held = hooks(); // kept for the call, so a change of hooks cannot pull it away
    const Services& s = held->services;
    const std::optional<Embedded::Box> box = s.epsBoundingBox ? s.epsBoundingBox(path) : std::nullopt;
    if (s.epsRender) {
        auto own = s.epsRender(path, static_cast<int>(px));
        if (hasSide(own) && s.epsFits && s.epsFits(*own, box, 0.05)) return own;
    }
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
    const auto boxReader = [&box](const Embedded::File&) { return box; };
    if (auto stored = Embedded::extract(path, boxReader)) return stored;
    return quickLook(path, px);
}

std::optional<Image> made(const Item& item, const OnRequest& onRequest) {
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

bool hasInk(const Image& picture) {
    const auto alpha = platform::sampleAlpha(picture, 96, 96);
    if (!alpha) return false;
    return std::any_of(alpha->begin(), alpha->end(), [](std::uint8_t a) { return a >= 17; });
}

std::optional<Image> cutout(const Item& item, const Image& instead, double size) {
    if (!isPdfLike(lower(item.ext())) || isOnlineOnly(item.path) || !backdrops::isBlankWhite(instead))
        return std::nullopt;
    auto page = platform::renderPdfPage(item.path, pixels(size), true);
    if (!page) return std::nullopt;
    const Backdrop b = backdrops::of(*page);
    if ((b != Backdrop::light && b != Backdrop::dark) || !hasInk(*page)) return std::nullopt;
    return page;
}

std::optional<Image> make(const Item& item, const OnRequest& onRequest) {
    auto picture = made(item, onRequest);
    if (!hasSide(picture)) return std::nullopt;
    if (auto cut = cutout(item, *picture, px)) return cut;
    return picture;
}

std::optional<Image> full(const Item& item, double cap, double fallback) {
    Item local = item;
    // A file indexed as online-only may have been downloaded since.
    if (local.cloud) local.cloud = CloudFile::isDataless(local.path);
    const std::string& path = local.path;
    const std::string ext = lower(local.ext());
    if (isOnlineOnly(path)) return quickLook(path, fallback);

    if (ext == "eps") {
        const auto held = hooks(); // kept for the call, so a change of hooks cannot pull it away
    const Services& s = held->services;
        if (s.epsRender) {
            auto own = s.epsRender(path, pixels(fallback));
            const auto box = s.epsBoundingBox ? s.epsBoundingBox(path) : std::nullopt;
            if (hasSide(own) && s.epsFits && s.epsFits(*own, box, 0.05)) return own;
        }
    }
    if (route(local) == Route::imageIO) {
        if (auto p = decodeAt(path, pixels(cap)); hasSide(p)) return p;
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

} // namespace vitrine::ThumbnailMaker

namespace vitrine {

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
