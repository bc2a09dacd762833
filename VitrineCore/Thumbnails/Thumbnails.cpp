/*
 * Tries renderers for one file in a fixed order until one gives a usable picture. The public
 * methods start an Attempt and hand it by reference to the private overloads, so nested calls
 * spend the same time and stop together. make() runs made(), which follows route(), and then
 * offers the result to cutout(); full() walks a chain of its own at larger sizes. services_.render
 * is called from renderOne() alone, which also decides whether a failure ends the attempt, while
 * quickLook() is where the shared cache and the system service are asked. displayReady() stands
 * apart: it repacks rows and renders nothing.
 */
#include "VitrineCore/Thumbnails/Thumbnails.h"

#include "Platform/ImageIO.h"
#include "Platform/Text.h"
#include "VitrineCore/Backdrop.h"
#include "VitrineCore/CloudFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace vitrine {
namespace {

using Image = platform::Image;
using Route = ThumbnailMaker::Route;

std::string lower(std::string_view s) { return platform::lowerText(s); }

std::string extOf(const std::string& path) { return lower(fileExtension(fileName(path))); }

// Rounds first and clamps after, so the result is 1 to 16384 whatever the caller asks: 0.3 rounds
// to 0 and becomes 1, 20000 becomes 16384.
int pixels(double size) {
    return static_cast<int>(std::clamp(std::lround(size), 1L, static_cast<long>(ThumbnailMaker::fullCap)));
}

bool isPdfLike(const std::string& ext) { return ext == "pdf" || ext == "ai"; }

bool hasSide(const std::optional<Image>& p) { return p && p->width > 0 && p->height > 0; }

// An empty file is no picture of anything, and no renderer need start for it.
bool emptyFile(const std::string& path) {
    // A failed stat answers false, so an unreadable path still goes on to the renderers, and so
    // does a directory, whatever size it reports.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// Kinds whose thumbnailers draw on a background of their own (3D models,
// vector artwork but Illustrator's PDF pages, which may be blank white
// paper): one colour all over is nothing drawn.
bool drawsOnly(const Item& item) {
    return item.kind == Kind::model3d || (item.kind == Kind::vector && !isPdfLike(lower(item.ext())));
}

// The size defaults to 512, which is what the video, embedded and eps() requests use when they
// name none.
render::Request asked(render::Kind kind, const std::string& path, int size = static_cast<int>(ThumbnailMaker::px)) {
    render::Request r;
    r.kind = kind;
    r.path = path;
    r.size = size;
    return r;
}

} // namespace

std::optional<Route> ThumbnailMaker::routes::fromRaw(int raw) {
    // The bounds are the lowest and highest values of Route; a new enumerator has to move them, or
    // its raw value comes back as nothing.
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<Route>(raw);
}

// One request's deadline and its cancellation, and whether its chain has
// ended: the renderers after one that ran out of time or crashed are not tried.
class ThumbnailMaker::Attempt {
public:
    explicit Attempt(std::chrono::milliseconds time) : deadline_(std::chrono::steady_clock::now() + time) {}
    // Never negative, and rounded down to whole milliseconds: with 0.9 ms to go this is 0 and
    // over() is already true, so no renderer is started with a zero time-out.
    std::chrono::milliseconds left() const {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::floor<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now()));
    }
    bool cancelled() const { return cancel.stop_requested(); }
    bool over() const { return ended_ || cancelled() || left().count() == 0; }
    void end() { ended_ = true; }
    // A default token has no stop source, so cancelled() stays false until quickLook() puts a
    // request's token here.
    std::stop_token cancel; // the request's, once a keeper holds it

private:
    std::chrono::steady_clock::time_point deadline_;
    bool ended_ = false;
};

ThumbnailMaker::ThumbnailMaker(Services services) : services_(std::move(services)) {}

// The clock starts here. A method that already holds an Attempt must pass it on to the private
// overloads; calling a public one instead would start a fresh deadline in the middle of a chain.
ThumbnailMaker::Attempt ThumbnailMaker::attempt() const { return Attempt(services_.requestTime); }

bool ThumbnailMaker::isOnlineOnly(const std::string& path) const {
    return services_.isOnlineOnly && services_.isOnlineOnly(path);
}

// Reads the fourth byte of each pixel as alpha and stops at the first one that is not zero. A
// picture without rows counts as transparent.
bool ThumbnailMaker::isTransparent(const Image& picture) {
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.row(y);
        for (int x = 0; x < picture.width; ++x)
            if (row[4 * x + 3] != 0) return false;
    }
    return true;
}

bool ThumbnailMaker::isFlat(const Image& picture) {
    // A picture with no pixels, or with rows too short for its width, counts as flat before any
    // pixel is read; the loops below rely on four bytes per pixel in each row.
    if (picture.empty() || picture.stride < static_cast<std::size_t>(picture.width) * 4) return true;
    const std::uint8_t* first = picture.row(0);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.row(y);
        for (int x = 0; x < picture.width; ++x)
            if (!std::equal(first, first + 4, row + 4 * x)) return false;
    }
    return true;
}

// Gives a picture with two positive sides or nothing. `cap` can shorten the time that is left but
// not extend it: a video capped at 15 s with 4 s left gets 4 s.
std::optional<Image> ThumbnailMaker::renderOne(const render::Request& request, Attempt& a,
                                               std::chrono::milliseconds cap) const {
    // Decided here, before any request leaves: of an online-only file only
    // the bounded ranges of its stored preview are ever read.
    if (!services_.render || a.over() || (request.kind != render::Kind::embedded && isOnlineOnly(request.path)))
        return std::nullopt;
    auto rendered = services_.render(request, std::min(cap, a.left()), a.cancel);
    // Having no picture is not enough to end the chain: when leavesFile() holds, the next renderer
    // may still try. After end(), each later renderOne() on this attempt returns nothing at once.
    if (!rendered.picture && !rendered.leavesFile()) a.end();
    // A picture with a zero side is dropped here without ending the chain.
    return hasSide(rendered.picture) ? std::move(rendered.picture) : std::nullopt;
}

// The cloud flag outranks the kind, so a cloud item's extension is not looked at. Among design
// files only psd and psb go to the picture decoder first; the others start with the thumbnail
// service and fall back to their embedded preview.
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
    Attempt a = attempt();
    return quickLook(path, size, onRequest, a);
}

// Order matters here: the request is handed out, the cache asked, online-only files turned away,
// and only then is the file's content rendered.
std::optional<Image> ThumbnailMaker::quickLook(const std::string& path, double size, const OnRequest& onRequest,
                                               Attempt& a) const {
    auto request = std::make_shared<Request>();
    if (onRequest) {
        // Handed over before any work, so a caller that cancels inside the callback is caught by
        // the over() check below.
        onRequest(request);
        a.cancel = request->token();
    }
    if (a.over()) return std::nullopt;
    const Services& s = services_;
    // The shared cache first: it reads nothing of the file.
    auto stored = s.storedThumbnail ? s.storedThumbnail(path, pixels(size)) : std::nullopt;
    std::optional<Image> smaller; // a cached picture below the size, when nothing better comes
    if (stored && stored->picture.width > 0 && stored->picture.height > 0) {
        // Compares the size of the cache folder, not of the picture. Asked for 512, a 200 by 100
        // picture from a 512 folder is returned as it is, since the file may simply be that small;
        // one from a 256 folder is kept in `smaller` while something better is tried.
        if (stored->size >= pixels(size)) return std::move(stored->picture);
        smaller = std::move(stored->picture);
    }
    if (isOnlineOnly(path)) return smaller; // reading it would download it
    const std::string ext = extOf(path);
    // PDF pages (Illustrator files are PDF inside) are drawn by a renderer of
    // ours on white paper, as the system's PDF thumbnailer would; so are EPS files.
    if (isPdfLike(ext)) {
        if (auto page = renderOne(asked(render::Kind::pdfPage, path, pixels(size)), a)) return page;
    } else if (ext == "eps") {
        if (auto drawn = postScript(path, size, a)) return drawn;
    }
    // A crash or time-out in the branch above stops here, so the system service is not started on
    // the same file.
    if (a.over()) return std::nullopt;
    if (!s.quickLook) return smaller;
    auto picture = s.quickLook(path, pixels(size), a.left(), a.cancel);
    // A cancelled request gives nothing, even if the service still returned a picture; a service
    // that merely had no answer leaves the smaller cached one.
    if (a.cancelled()) return std::nullopt;
    if (!hasSide(picture)) return smaller;
    return picture;
}

std::optional<Image> ThumbnailMaker::postScript(const std::string& path, double size) const {
    Attempt a = attempt();
    return postScript(path, size, a);
}

// The preview stored in the file is tried first and the PostScript is run only without one. Both
// draw on the same attempt, so a preview request that ends it also rules out the second.
std::optional<Image> ThumbnailMaker::postScript(const std::string& path, double size, Attempt& a) const {
    if (auto preview = renderOne(asked(render::Kind::epsPreview, path, pixels(size)), a)) return preview;
    auto drawn = renderOne(asked(render::Kind::postScript, path, pixels(size)), a);
    // White paper only; a page all of another colour is a swatch.
    const auto white = [](const Image& p) { return p.row(0)[0] == 255 && p.row(0)[1] == 255 && p.row(0)[2] == 255; };
    // isFlat() has to come before the colour test: only when all pixels are equal does the first
    // one speak for the page.
    if (drawn && isFlat(*drawn) && white(*drawn)) return std::nullopt;
    return drawn;
}

// The system thumbnail service for an item: what a renderer that draws
// gives as one colour all over is nothing.
std::optional<Image> ThumbnailMaker::thumbnailed(const Item& item, double size, Attempt& a) const {
    auto picture = quickLook(item.path, size, {}, a);
    if (picture && drawsOnly(item) && isFlat(*picture)) return std::nullopt;
    return picture;
}

std::optional<Image> ThumbnailMaker::imageIO(const std::string& path, double size) const {
    Attempt a = attempt();
    return imageIO(path, size, a);
}

std::optional<Image> ThumbnailMaker::imageIO(const std::string& path, double size, Attempt& a) const {
    return renderOne(asked(render::Kind::picture, path, pixels(size)), a);
}

std::optional<Image> ThumbnailMaker::svg(const std::string& path, double size) const {
    Attempt a = attempt();
    return svg(path, size, a);
}

std::optional<Image> ThumbnailMaker::svg(const std::string& path, double size, Attempt& a) const {
    // A swatch of one colour is a drawing; a picture of nothing is not.
    auto drawn = renderOne(asked(render::Kind::svg, path, pixels(size)), a);
    if (drawn && isTransparent(*drawn)) return std::nullopt;
    return drawn;
}

// The video renderer alone, without the fall-back to the thumbnail service that made() adds.
std::optional<Image> ThumbnailMaker::video(const std::string& path) const {
    Attempt a = attempt();
    return renderOne(asked(render::Kind::video, path), a, videoTimeout);
}

std::optional<Image> ThumbnailMaker::embedded(const std::string& path) const {
    Attempt a = attempt();
    return embedded(path, a);
}

std::optional<Image> ThumbnailMaker::embedded(const std::string& path, Attempt& a) const {
    return renderOne(asked(render::Kind::embedded, path), a);
}

std::optional<Image> ThumbnailMaker::eps(const std::string& path) const {
    Attempt a = attempt();
    return eps(path, a);
}

// Goes from the most faithful source to the least: our own drawing if it fits the bounding box, an
// export beside the file, the stored preview, and last the thumbnail service, which for an eps
// path goes through postScript().
std::optional<Image> ThumbnailMaker::eps(const std::string& path, Attempt& a) const {
    const Services& s = services_;
    const std::optional<Embedded::Box> box = s.epsBoundingBox ? s.epsBoundingBox(path) : std::nullopt;
    auto own = renderOne(asked(render::Kind::eps, path), a);
    // A drawing whose shape is off by more than the tolerance of 0.05 is discarded, and so is any
    // drawing when there is no epsFits to judge it.
    if (hasSide(own) && s.epsFits && s.epsFits(*own, box, 0.05)) return own;
    const std::vector<std::string> siblings = s.epsSiblings ? s.epsSiblings(path) : std::vector<std::string>{};
    for (const std::string& sibling : siblings) {
        if (a.over()) return std::nullopt;
        std::optional<Image> picture;
        const std::string ext = extOf(sibling);
        // An online-only sibling can give no more than its cached thumbnail, because quickLook()
        // stops before reading it.
        if (isOnlineOnly(sibling)) {
            picture = quickLook(sibling, px, {}, a);
        } else if (ext == "svg") {
            picture = svg(sibling, px, a);
            if (!picture) picture = quickLook(sibling, px, {}, a);
        } else if (ext == "pdf") {
            picture = quickLook(sibling, px, {}, a);
        } else {
            picture = imageIO(sibling, px, a);
            if (!picture) picture = quickLook(sibling, px, {}, a);
        }
        if (!picture) continue;
        // An export of another artboard or a cropped copy is not this drawing.
        if (box && box->width > 0 && box->height > 0 && picture->width > 0 && picture->height > 0) {
            // The picture's aspect ratio divided by the box's. With a box of 200 by 100, a 512 by
            // 512 export gives 1 / 2 = 0.5 and is kept, while a 400 by 1000 one gives 0.4 / 2 =
            // 0.2 and is passed over. Without a usable box the sibling is taken unchecked.
            const double r = (static_cast<double>(picture->width) / picture->height) / (box->width / box->height);
            if (r < 0.5 || r > 2.0) continue;
        }
        return picture;
    }
    // The stored preview is held to the same box.
    render::Request stored = asked(render::Kind::embedded, path);
    stored.box = box;
    if (auto picture = renderOne(stored, a)) return picture;
    return quickLook(path, px, {}, a);
}

std::optional<Image> ThumbnailMaker::made(const Item& item, const OnRequest& onRequest) const {
    Attempt a = attempt();
    return made(item, onRequest, a);
}

// `onRequest` is called just for online-only files and the cloud route; the other routes pass an
// empty one and run until they succeed, fail or reach the deadline.
std::optional<Image> ThumbnailMaker::made(const Item& item, const OnRequest& onRequest, Attempt& a) const {
    const std::string& path = item.path;
    // Must stay ahead of the size check and the switch, so that no route's own renderer is chosen
    // for a file whose content is elsewhere.
    if (isOnlineOnly(path)) return quickLook(path, px, onRequest, a);
    if (emptyFile(path)) return std::nullopt;
    switch (route(item)) {
    case Route::imageIO: {
        if (auto p = imageIO(path, px, a)) return p;
        if (auto p = quickLook(path, px, {}, a)) return p;
        return embedded(path, a);
    }
    case Route::quickLook: {
        const std::string ext = lower(item.ext());
        // An svg our renderer gives nothing for falls through to thumbnailed(), where a result of
        // one flat colour is refused as well.
        if (ext == "svg") {
            if (auto p = svg(path, px, a)) return p;
        }
        if (ext == "eps") return eps(path, a);
        return thumbnailed(item, px, a);
    }
    case Route::video: {
        if (auto p = renderOne(asked(render::Kind::video, path), a, videoTimeout)) return p;
        return quickLook(path, px, {}, a);
    }
    case Route::cloudEmbedded: return embedded(path, a);
    case Route::embedded: {
        if (auto p = thumbnailed(item, px, a)) return p;
        return embedded(path, a);
    }
    // Reached by an item still marked as cloud whose content isOnlineOnly() no longer reports as
    // missing, so quickLook() may read the file here.
    case Route::cloud: return quickLook(path, px, onRequest, a);
    }
    return std::nullopt;
}

// Looks at a 96 by 96 sample of the alpha. Values up to 16 of 255 count as nothing, so a faint
// haze is not taken for a drawing; a failed sample counts as no ink.
bool ThumbnailMaker::hasInk(const Image& picture) {
    const auto alpha = platform::sampleAlpha(picture, 96, 96);
    if (!alpha) return false;
    return std::any_of(alpha->begin(), alpha->end(), [](std::uint8_t a) { return a >= 17; });
}

std::optional<Image> ThumbnailMaker::cutout(const Item& item, const Image& instead, double size) const {
    Attempt a = attempt();
    return cutout(item, instead, size, a);
}

// White artwork on white paper looks like an empty page. When `instead` is such a blank, the page
// is rendered again without its paper, so alpha can tell a drawing from nothing.
std::optional<Image> ThumbnailMaker::cutout(const Item& item, const Image& instead, double size, Attempt& a) const {
    if (!isPdfLike(lower(item.ext())) || isOnlineOnly(item.path) || !backdrops::isBlankWhite(instead))
        return std::nullopt;
    render::Request page = asked(render::Kind::pdfPage, item.path, pixels(size));
    page.transparent = true;
    auto cut = renderOne(page, a);
    if (!cut) return std::nullopt;
    const Backdrop b = backdrops::of(*cut);
    // The cut-out replaces the page only if its backdrop is clearly light or dark and it has ink;
    // otherwise the caller keeps the white picture.
    if ((b != Backdrop::light && b != Backdrop::dark) || !hasInk(*cut)) return std::nullopt;
    return cut;
}

// The cut-out runs on whatever time made() left over. If none is left, the picture already made is
// returned.
std::optional<Image> ThumbnailMaker::make(const Item& item, const OnRequest& onRequest) const {
    Attempt a = attempt();
    auto picture = made(item, onRequest, a);
    if (!hasSide(picture)) return std::nullopt;
    if (auto cut = cutout(item, *picture, px, a)) return cut;
    return picture;
}

// Only the picture decoder is asked for `cap`; drawn formats use `fallback`, 3000 by default. Both
// pass through pixels(), so neither can exceed 16384.
std::optional<Image> ThumbnailMaker::full(const Item& item, double cap, double fallback) const {
    Item local = item;
    // A file indexed as online-only may have been downloaded since.
    if (local.cloud) local.cloud = CloudFile::isDataless(local.path);
    const std::string& path = local.path;
    const std::string ext = lower(local.ext());
    Attempt a = attempt();
    if (isOnlineOnly(path)) return quickLook(path, fallback, {}, a);
    if (emptyFile(path)) return std::nullopt;

    if (ext == "eps") {
        const Services& s = services_;
        auto own = renderOne(asked(render::Kind::eps, path, pixels(fallback)), a);
        const auto box = s.epsBoundingBox ? s.epsBoundingBox(path) : std::nullopt;
        // A drawing that does not fit is dropped and the file goes on to thumbnailed(). Unlike
        // eps(), this does not look at exports beside the file.
        if (hasSide(own) && s.epsFits && s.epsFits(*own, box, 0.05)) return own;
    }
    // Depends on the refreshed cloud flag: with a stale one route() would answer cloud and the
    // full-size decode would be skipped.
    if (route(local) == Route::imageIO) {
        if (auto p = imageIO(path, cap, a)) return p;
    }
    if (ext == "svg") {
        if (auto p = svg(path, fallback, a)) return p;
    }
    auto p = thumbnailed(local, fallback, a);
    // The last resort is asked for at the default 512, whatever size the caller wanted.
    if (!p) p = embedded(path, a);
    if (!p) return std::nullopt;
    if (auto cut = cutout(local, *p, fallback, a)) return cut;
    return p;
}

platform::Image displayReady(const platform::Image& picture) {
    // A negative width is raised to 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    const std::size_t packed = static_cast<std::size_t>(std::max(0, picture.width)) * 4;
    // The last row needs only its pixels, not its padding: 10 by 3 pixels with a stride of 64 need
    // 64 * 2 + 40 = 168 bytes. A picture with fewer is returned untouched, as copying its rows
    // would read past the buffer.
    if (picture.empty() || picture.stride < packed ||
        picture.pixels.size() < picture.stride * static_cast<std::size_t>(picture.height - 1) + packed)
        return picture;
    if (picture.stride == packed) return picture;
    platform::Image out = platform::Image::blank(picture.width, picture.height, picture.hasAlpha);
    // Copies the pixel bytes alone and leaves the padding behind; the values themselves are not
    // converted.
    for (int y = 0; y < picture.height; ++y) std::copy_n(picture.row(y), packed, out.row(y));
    return out;
}

} // namespace vitrine
