#include "VitrineCore/Thumbnails/Rendering.h"

#include "Platform/ColorMatch.h"
#include "Platform/ImageIO.h"
#include "Platform/Pdf.h"
#include "Platform/Psd.h"
#include "Platform/Raw.h"
#include "Platform/Svg.h"
#include "Platform/Text.h"
#include "Platform/Video.h"
#include "Platform/Wire.h"
#include "VitrineCore/EPSRender/Render.h"
#include "VitrineCore/Thumbnails/ContentReads.h"
#include "VitrineCore/Thumbnails/KeptThumbnails.h"
#include "VitrineCore/Model.h"

#include <algorithm>

namespace vitrine::render {
namespace {

constexpr std::uint32_t requestVersion = 2;
constexpr std::size_t maxPath = 4096;
constexpr int maxSide = 16384;

struct ImageHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t stride = 0;
    std::uint8_t hasAlpha = 0;
};

std::optional<platform::Image> picture(const std::string& path, int size) {
    const std::string ext = platform::lowerText(fileExtension(fileName(path)));
    const platform::DecodeOptions options{.maxPixelSize = size};
    if (ext == "psd" || ext == "psb") return platform::decodePsd(path, options);
    if (platform::isRawExtension(ext)) return platform::decodeRaw(path, options);
    return platform::decodeImage(path, options);
}

} // namespace

std::vector<std::uint8_t> encode(const Request& request) {
    platform::wire::Writer w;
    w.put(requestVersion).put(request.kind).text(request.path).put(static_cast<std::int32_t>(request.size));
    w.put(static_cast<std::uint8_t>(request.transparent)).put(static_cast<std::uint8_t>(request.box.has_value()));
    if (request.box) w.put(request.box->width).put(request.box->height);
    w.put(static_cast<std::int32_t>(request.page));
    return w.take();
}

std::optional<Request> decodeRequest(std::span<const std::uint8_t> bytes) {
    platform::wire::Reader in(bytes);
    Request r;
    const auto version = in.get<std::uint32_t>();
    const auto kind = in.get<Kind>();
    auto path = in.text(maxPath);
    const auto size = in.get<std::int32_t>();
    const auto transparent = in.get<std::uint8_t>();
    const auto hasBox = in.get<std::uint8_t>();
    if (!in.ok() || version != requestVersion || *kind < Kind::picture || *kind > Kind::pdfPageCounted)
        return std::nullopt;
    r.kind = *kind;
    r.path = std::move(*path);
    r.size = *size;
    r.transparent = *transparent != 0;
    if (*hasBox != 0) {
        const auto w = in.get<double>();
        const auto h = in.get<double>();
        if (!in.ok()) return std::nullopt;
        r.box = Embedded::Box{*w, *h};
    }
    const auto page = in.get<std::int32_t>();
    if (!in.ok() || *page < 1 || !in.atEnd()) return std::nullopt;
    r.page = *page;
    return r;
}

std::optional<platform::Image> run(const Request& r, std::chrono::milliseconds timeout, std::stop_token stop) {
    if (r.path.empty() || r.size < 1 || r.size > maxSide || !answersPicture(r.kind)) return std::nullopt;
    switch (r.kind) {
    case Kind::picture: return picture(r.path, r.size);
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

void send(const platform::Image& image, platform::forkserver::Reply& reply) {
    const ImageHeader h{static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height),
                        static_cast<std::uint64_t>(image.stride), static_cast<std::uint8_t>(image.hasAlpha)};
    platform::wire::Writer w;
    w.put(h.width).put(h.height).put(h.stride).put(h.hasAlpha);
    if (reply.write(w.bytes())) reply.write(image.pixels);
}

std::optional<platform::Image> received(std::vector<std::uint8_t> reply, std::size_t from) {
    if (from > reply.size()) return std::nullopt;
    platform::wire::Reader in(std::span<const std::uint8_t>(reply).subspan(from));
    const auto width = in.get<std::uint32_t>();
    const auto height = in.get<std::uint32_t>();
    const auto stride = in.get<std::uint64_t>();
    const auto hasAlpha = in.get<std::uint8_t>();
    if (!in.ok() || *width < 1 || *height < 1 || *width > static_cast<std::uint32_t>(maxSide) * 4 ||
        *height > static_cast<std::uint32_t>(maxSide) * 4 || *stride < std::uint64_t{*width} * 4 ||
        *stride > std::uint64_t{*width} * 4 + 64 || in.rest().size() != *stride * *height)
        return std::nullopt;
    const std::size_t header = reply.size() - in.rest().size(); // `from` included
    platform::Image image;
    image.width = static_cast<int>(*width);
    image.height = static_cast<int>(*height);
    image.stride = static_cast<std::size_t>(*stride);
    image.hasAlpha = *hasAlpha != 0;
    reply.erase(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(header));
    image.pixels = std::move(reply);
    return image;
}

} // namespace vitrine::render
