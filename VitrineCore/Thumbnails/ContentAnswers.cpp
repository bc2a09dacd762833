// The render helper's side of the requests that answer facts: each read runs
// in the confined child and is written in the form ContentReads decodes.
#include "VitrineCore/Thumbnails/ContentReads.h"

#include "Platform/BoundedFile.h"
#include "Platform/Psd.h"
#include "Platform/Raw.h"
#include "Platform/Text.h"
#include "Platform/Wire.h"
#include "VitrineCore/Model.h"

namespace vitrine {
namespace {

std::optional<ContentReads::Stamp> stampOf(const std::string& path) {
    const auto file = platform::BoundedFile::open(path);
    if (!file) return std::nullopt;
    return ContentReads::Stamp::of(file->status());
}

std::optional<platform::ImageProperties> imagePropertiesOf(const std::string& path) {
    const std::string ext = platform::lowerText(fileExtension(fileName(path)));
    // Formats libvips does not read (or reads only the small preview of)
    // first; a file that is not what its name says is read as a picture.
    if (ext == "psd" || ext == "psb") {
        if (auto p = platform::readPsdProperties(path)) return p;
    } else if (platform::isRawExtension(ext)) {
        if (auto p = platform::readRawProperties(path)) return p;
    }
    return platform::readImageProperties(path);
}

} // namespace

namespace render {

std::optional<std::vector<std::uint8_t>> readFacts(const Request& r) {
    if (r.path.empty()) return std::nullopt;
    // The child ends with its request; the client kills it at the kind's time-out.
    constexpr std::chrono::hours unbounded{1};
    switch (r.kind) {
    case Kind::pdfFacts:
        if (const auto facts = platform::readPdfFacts(r.path)) return contentwire::encode(*facts);
        break;
    case Kind::mediaInfo:
        if (const auto info = platform::readMediaInfo(r.path, unbounded)) return contentwire::encode(*info);
        break;
    case Kind::videoProbe: {
        // The version read, looked at again after: a file replaced meanwhile
        // gives no answer, so the stamp is that of what was probed.
        const auto before = stampOf(r.path);
        const auto info = before ? platform::readVideoInfo(r.path, unbounded) : std::nullopt;
        if (info && stampOf(r.path) == before) return contentwire::encode(ContentReads::Video{*info, *before});
        break;
    }
    case Kind::imageProperties:
        if (const auto p = imagePropertiesOf(r.path)) return contentwire::encode(*p);
        break;
    default: break;
    }
    return std::nullopt;
}

void answerFacts(const Request& r, platform::forkserver::Reply& reply) {
    if (r.kind != Kind::pdfPageCounted) {
        if (const auto facts = readFacts(r)) reply.write(*facts);
        return;
    }
    if (r.size < 1 || r.size > contentwire::maxLongSide) return;
    const int pages = platform::pdfPageCount(r.path);
    if (pages < 1 || r.page > pages) return;
    const auto drawn = platform::renderPdfPage(r.path, r.size, false, r.page - 1);
    if (!drawn || drawn->empty()) return;
    // The count first, then the picture as it is (its pixels not copied).
    platform::wire::Writer w;
    w.put(Kind::pdfPageCounted);
    w.put(static_cast<std::int32_t>(pages));
    if (reply.write(w.bytes())) send(*drawn, reply);
}

} // namespace render

} // namespace vitrine
