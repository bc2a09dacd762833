/*
 * Turns a render request into bytes and a finished picture into a reply, reads both back, and sets
 * how much memory a request may take. encode and decodeRequest mirror each other field by field,
 * as do send and received, so the order or width of a field must change on both sides together.
 * The reading sides check every value before they use it and answer nothing when one does not fit.
 */
#include "VitrineCore/Thumbnails/Rendering.h"

#include "Platform/ImageIO.h"
#include "Platform/Wire.h"

#include <algorithm>
#include <cmath>

namespace vitrine::render {
namespace {

// Written first in each request; decodeRequest refuses any other number, so a changed layout needs
// a new one.
constexpr std::uint32_t requestVersion = 2;
constexpr std::size_t maxPath = 4096;
constexpr int maxSide = 16384;

// Written field by field rather than as a block, so the struct's padding never reaches the reply.
struct ImageHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t stride = 0;
    std::uint8_t hasAlpha = 0;
};

} // namespace

// Sizes below 4096 count as 4096: 12 * 4096 * 4096 bytes is 192 MiB, so such a picture gets 1216
// MiB. From a side of 9460 on, the sum passes memoryLimit and is cut to 2 GiB.
std::uint64_t memoryFor(const Request& request) {
    // A header read holds no picture; the page drawn with its count does.
    if (!answersPicture(request.kind) && request.kind != Kind::pdfPageCounted) return workingMemory;
    // A picture of the size asked, held a few times over while it is decoded,
    // converted and sent; the stored previews of Blender files reach 4096.
    const std::uint64_t side = static_cast<std::uint64_t>(std::clamp(request.size, 4096, maxSide));
    return std::min(workingMemory + 12 * side * side, memoryLimit);
}

// Cannot wrap below zero: memoryFor answers at least workingMemory, 1 GiB, and librariesMemory is
// 256 MiB.
std::uint64_t pixelMemoryFor(const Request& request) { return memoryFor(request) - librariesMemory; }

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
    // ok() is tested first because the comparisons dereference kind. The range check leans on
    // picture and pdfPageCounted being the first and last kinds; one added after them is refused
    // until this bound moves.
    if (!in.ok() || version != requestVersion || *kind < Kind::picture || *kind > Kind::pdfPageCounted)
        return std::nullopt;
    r.kind = *kind;
    r.path = std::move(*path);
    r.size = *size;
    r.transparent = *transparent != 0;
    // encode writes the two sides only behind a set flag, so they are read only then.
    if (*hasBox != 0) {
        const auto w = in.get<double>();
        const auto h = in.get<double>();
        if (!in.ok()) return std::nullopt;
        r.box = Embedded::Box{*w, *h};
    }
    const auto page = in.get<std::int32_t>();
    // Bytes left over after the page refuse the request, just as missing ones do.
    if (!in.ok() || *page < 1 || !in.atEnd()) return std::nullopt;
    r.page = *page;
    return r;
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
    // A row may carry up to 64 bytes of padding: a width of 100 allows strides from 400 to 464.
    // The bounds on width and height keep stride times height far inside 64 bits, and the rest of
    // the reply must match that product exactly.
    if (!in.ok() || *width < 1 || *height < 1 || *width > static_cast<std::uint32_t>(maxSide) * 4 ||
        *height > static_cast<std::uint32_t>(maxSide) * 4 || *stride < std::uint64_t{*width} * 4 ||
        *stride > std::uint64_t{*width} * 4 + 64 || in.rest().size() != *stride * *height)
        return std::nullopt;
    // Taken before the erase below, which shifts the bytes that `in` still views. The pixels then
    // reuse the reply's own buffer instead of a second one.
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
