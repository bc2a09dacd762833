// The renderers behind each request, run where a request is answered: in
// the render helper's confined child (and, for comparisons, in a benchmark).
#include "VitrineCore/Thumbnails/Rendering.h"

#include "Platform/ColorMatch.h"
#include "Platform/ImageIO.h"
#include "Platform/Pdf.h"
#include "Platform/PostScript.h"
#include "Platform/Psd.h"
#include "Platform/Raw.h"
#include "Platform/Svg.h"
#include "Platform/Text.h"
#include "Platform/Video.h"
#include "VitrineCore/EPSPreview.h"
#include "VitrineCore/EPSRender/Render.h"
#include "VitrineCore/Model.h"
#include "VitrineCore/Thumbnails/ContentReads.h"
#include "VitrineCore/Thumbnails/KeptThumbnails.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"

#include <algorithm>
#include <cmath>

namespace vitrine {
namespace render {
namespace {

constexpr int maxSide = 16384;

std::optional<platform::Image> picture(const Request& r) {
    const std::string& path = r.path;
    const std::string ext = platform::lowerText(fileExtension(fileName(path)));
    // A picture whose declared size needs more than the process may take is
    // refused at its header, before a decoder reaches for the memory.
    const platform::DecodeOptions options{.maxPixelSize = r.size, .memoryCap = pixelMemoryFor(r)};
    if (ext == "psd" || ext == "psb") return platform::decodePsd(path, options);
    if (platform::isRawExtension(ext)) return platform::decodeRaw(path, options);
    return platform::decodeImage(path, options);
}

// An EPS on white paper through Ghostscript, its bounding box filling the
// long side asked; nothing without a usable box.
std::optional<platform::Image> postScript(const Request& r) {
    const auto box = EPSPreview::boundingBox(r.path);
    if (!box || !(box->width > 0) || !(box->height > 0)) return std::nullopt;
    const double scale = r.size / std::max(box->width, box->height);
    const auto side = [&](double points) {
        return static_cast<int>(std::clamp(std::round(points * scale), 1.0, static_cast<double>(maxSide)));
    };
    platform::PostScriptOptions options;
    options.width = side(box->width);
    options.height = side(box->height);
    options.memoryCap = pixelMemoryFor(r);
    return platform::renderPostScript(r.path, options);
}

std::optional<platform::Image> epsPreview(const Request& r) {
    const auto file = Embedded::File::open(r.path);
    if (!file) return std::nullopt;
    return EPSPreview::dosPreview(*file, r.size);
}

} // namespace

std::optional<platform::Image> run(const Request& r, std::chrono::milliseconds timeout, std::stop_token stop) {
    if (r.path.empty() || r.size < 1 || r.size > maxSide || !answersPicture(r.kind)) return std::nullopt;
    switch (r.kind) {
    case Kind::picture: return picture(r);
    case Kind::svg: return platform::renderSvg(r.path, r.size);
    case Kind::pdfPage:
        if (r.page > 1) return platform::renderPdfPageNumber(r.path, r.page, r.size);
        return platform::renderPdfPage(r.path, r.size, r.transparent);
    case Kind::video: {
        platform::VideoOptions options;
        options.maxPixelSize = r.size;
        options.timeout = timeout;
        return platform::videoFrame(r.path, options, std::move(stop));
    }
    case Kind::eps: return EPSRender::render(r.path, r.size);
    case Kind::embedded: {
        if (!r.box) return Embedded::extract(r.path);
        const Embedded::Box box = *r.box;
        return Embedded::extract(r.path, [box](const Embedded::File&) { return std::optional(box); });
    }
    case Kind::kept: return keptThumbnail(r.path, r.size);
    case Kind::epsPreview: return epsPreview(r);
    case Kind::postScript: return postScript(r);
    default: return std::nullopt;
    }
}

void prepare() {
    platform::prepareImageIO();
    platform::prepareSvg();
    platform::preparePdf();
    (void)platform::systemCMYKMatcher();
}

void warm() {
    // Small pictures of our own through the decoders and the drawing code, so
    // the child's first request finds its pages and threads in place.
    platform::prepareSvg();
    platform::preparePdf();
    platform::Image sample = platform::Image::blank(16, 16, true);
    sample.pixels.assign(sample.pixels.size(), 0x80);
    if (const auto png = platform::encodePng(sample))
        (void)platform::decodeImage(*png, platform::DecodeOptions{.maxPixelSize = 8});
}

void answer(std::span<const std::uint8_t> bytes, platform::forkserver::Reply& reply) {
    const auto request = decodeRequest(bytes);
    if (!request) return;
    if (!answersPicture(request->kind)) return answerFacts(*request, reply);
    // The process ends with its request, so the frame grab's own deadline is
    // the one the client kills it at.
    const auto image = run(*request, std::chrono::hours(1));
    if (image && !image->empty()) send(*image, reply);
}

} // namespace render

ThumbnailMaker::Services ThumbnailMaker::inProcessServices() {
    return servicesRenderingWith([](const render::Request& request, std::chrono::milliseconds timeout,
                                    std::stop_token cancel) {
        return render::Rendered(render::run(request, timeout, std::move(cancel)));
    });
}

} // namespace vitrine
