/*
 * Each query checks its arguments, sends a render request through RenderProcesses and turns the
 * reply into a typed value, or nothing when any step fails. The fact queries, the video probe and
 * the counted PDF page go through ask() and then a contentwire decoder, while picture() and
 * pdfPageNumber() take a bare picture from render(). The encode overloads run in the helper and
 * the decoders in the program, so both must put and get the same fields in the same order and
 * widths. Decoders test what they read before using it, since the helper has handled untrusted
 * file content.
 */
#include "VitrineCore/Thumbnails/ContentReads.h"

#include "Platform/BoundedFile.h"
#include "Platform/Text.h"
#include "Platform/Wire.h"
#include "VitrineCore/Model.h"
#include "VitrineCore/Thumbnails/RenderProcesses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace vitrine {
namespace {

using platform::wire::Reader;
using platform::wire::Writer;

// The bounds of every answer; anything past them is a damaged or hostile answer.
constexpr std::int32_t maxPages = 1'000'000;
constexpr double maxPoints = 1e9;
constexpr double maxSeconds = 1e9;
constexpr std::int32_t maxSide = 1 << 20;
constexpr std::int32_t maxImages = 1'000'000;
// In bytes; the longest name in the list below has four.
constexpr std::size_t maxColourModel = 8;
constexpr std::size_t maxProfileName = 512;
constexpr std::array<std::string_view, 5> colourModels{"", "RGB", "Gray", "CMYK", "Lab"};

// Both ends are included. NaN and the infinities fail, so a double from the wire that passes can
// be compared and rounded normally.
bool within(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }
// Zero passes, so a size of 0 by 0 is still a valid answer; the top is 1048576.
bool side(std::int32_t v) { return v >= 0 && v <= maxSide; }

// Every answer opens with its kind, so one read as another is refused.
Writer tagged(render::Kind kind) {
    Writer w;
    w.put(kind);
    return w;
}

bool opens(Reader& in, render::Kind kind) {
    const auto found = in.get<render::Kind>();
    // ok() comes first because a reply too short to hold a kind leaves nothing to dereference.
    return in.ok() && *found == kind;
}

// One integer compares exactly and travels as a single field: 2 s and 5 ns become 2000000005.
std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

} // namespace

// The helper builds its stamps here too, so a stamp taken later in the program compares field by
// field with one that came over the wire. The casts give the system's types the fixed widths that
// encode() writes.
ContentReads::Stamp ContentReads::Stamp::of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

ContentReads::ContentReads(RenderProcesses& processes) : processes_(processes) {}

// Returns the reply undecoded; the caller must pass it to the decoder of the same kind, or the
// kind check refuses it. The default size and page only fill the request for kinds whose reads use
// neither.
std::optional<std::vector<std::uint8_t>> ContentReads::ask(render::Kind kind, const std::string& path,
                                                           std::chrono::milliseconds timeout, std::stop_token stop,
                                                           int size, int page) const {
    if (path.empty()) return std::nullopt;
    render::Request r;
    r.kind = kind;
    r.path = path;
    r.size = size;
    r.page = page;
    return processes_.answer(r, timeout, std::move(stop));
}

std::optional<platform::PdfFacts> ContentReads::pdfFacts(const std::string& path, std::stop_token stop) const {
    const auto answer = ask(render::Kind::pdfFacts, path, factsTimeout, std::move(stop));
    return answer ? contentwire::pdfFacts(*answer) : std::nullopt;
}

std::optional<platform::MediaInfo> ContentReads::mediaInfo(const std::string& path, std::stop_token stop) const {
    const auto answer = ask(render::Kind::mediaInfo, path, factsTimeout, std::move(stop));
    return answer ? contentwire::mediaInfo(*answer) : std::nullopt;
}

// The stamp inside the answer was taken by the helper before the probe and matched again after it,
// so it belongs to the content probed. Stamping the file here instead could describe a newer
// version.
std::optional<ContentReads::Video> ContentReads::video(const std::string& path, std::stop_token stop) const {
    const auto answer = ask(render::Kind::videoProbe, path, probeTimeout, std::move(stop));
    return answer ? contentwire::video(*answer) : std::nullopt;
}

std::optional<platform::ImageProperties> ContentReads::imageProperties(const std::string& path,
                                                                       std::stop_token stop) const {
    const auto answer = ask(render::Kind::imageProperties, path, factsTimeout, std::move(stop));
    return answer ? contentwire::imageProperties(*answer) : std::nullopt;
}

std::optional<platform::Image> ContentReads::picture(const std::string& path, int longSide,
                                                     std::stop_token stop) const {
    // The size is checked before a helper is involved, because the memory and reply limits of the
    // request are derived from it.
    if (path.empty() || longSide < 1 || longSide > contentwire::maxLongSide) return std::nullopt;
    render::Request r;
    r.kind = render::Kind::picture;
    r.path = path;
    r.size = longSide;
    return processes_.render(r, pictureTimeout, std::move(stop));
}

// The index counts from 0 but requests count pages from 1, so index 0 is sent as page 1 and the
// helper subtracts one again before drawing. Keeping the index below maxPages means index + 1
// cannot overflow and stays within the page counts that page() accepts. An empty path is refused
// in ask().
std::optional<ContentReads::Page> ContentReads::pdfPage(const std::string& path, int index, int longSide,
                                                        std::stop_token stop) const {
    if (index < 0 || index >= maxPages || longSide < 1 || longSide > contentwire::maxLongSide) return std::nullopt;
    // Not const, so that the reply, which holds a whole picture, can be moved into the decoder
    // rather than copied.
    auto answer = ask(render::Kind::pdfPageCounted, path, pictureTimeout, std::move(stop), longSide, index + 1);
    return answer ? contentwire::page(std::move(*answer)) : std::nullopt;
}

// The number goes out unchanged, as requests also count from 1. This kind answers with the picture
// alone, hence render() rather than ask().
std::optional<platform::Image> ContentReads::pdfPageNumber(const std::string& path, int number, int longSide,
                                                           std::stop_token stop) const {
    if (path.empty() || number < 1 || longSide < 1 || longSide > contentwire::maxLongSide) return std::nullopt;
    render::Request r;
    r.kind = render::Kind::pdfPage;
    r.path = path;
    r.size = longSide;
    r.page = number;
    return processes_.render(r, pictureTimeout, std::move(stop));
}

// ---- The wire forms

namespace contentwire {

std::vector<std::uint8_t> encode(const platform::PdfFacts& facts) {
    Writer w = tagged(render::Kind::pdfFacts);
    // The flag byte tells the decoder whether two doubles follow; without a box they are left out
    // entirely.
    w.put(static_cast<std::int32_t>(facts.pages)).put(static_cast<std::uint8_t>(facts.firstMediaBox.has_value()));
    if (facts.firstMediaBox) w.put(facts.firstMediaBox->first).put(facts.firstMediaBox->second);
    return w.take();
}

std::vector<std::uint8_t> encode(const platform::MediaInfo& info) {
    Writer w = tagged(render::Kind::mediaInfo);
    // Unlike the PDF box, the duration is written even when absent, as 0.0 behind a zero flag, so
    // the layout does not vary.
    w.put(static_cast<std::uint8_t>(info.duration.has_value())).put(info.duration.value_or(0.0));
    w.put(static_cast<std::int32_t>(info.width)).put(static_cast<std::int32_t>(info.height));
    return w.take();
}

std::vector<std::uint8_t> encode(const ContentReads::Video& video) {
    Writer w = tagged(render::Kind::videoProbe);
    const platform::VideoInfo& i = video.info;
    w.put(i.duration).put(static_cast<std::int32_t>(i.width)).put(static_cast<std::int32_t>(i.height));
    w.put(static_cast<std::int32_t>(i.rotation));
    const ContentReads::Stamp& s = video.file;
    // The order is that of Stamp's members, which video() relies on when it fills one by position.
    w.put(s.device).put(s.inode).put(s.size).put(s.modifiedNs).put(s.changedNs);
    return w.take();
}

std::vector<std::uint8_t> encode(const platform::ImageProperties& p) {
    Writer w = tagged(render::Kind::imageProperties);
    w.put(static_cast<std::int32_t>(p.width)).put(static_cast<std::int32_t>(p.height));
    w.text(p.colorModel).text(p.profileName).put(static_cast<std::int32_t>(p.images));
    return w.take();
}

std::optional<platform::PdfFacts> pdfFacts(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    if (!opens(in, render::Kind::pdfFacts)) return std::nullopt;
    const auto pages = in.get<std::int32_t>();
    const auto hasBox = in.get<std::uint8_t>();
    // Checked before the box is read, because the flag decides how many more bytes belong to the
    // answer.
    if (!in.ok() || *pages < 0 || *pages > maxPages || *hasBox > 1) return std::nullopt;
    platform::PdfFacts facts;
    facts.pages = *pages;
    if (*hasBox == 1) {
        const auto w = in.get<double>();
        const auto h = in.get<double>();
        // within() lets zero through, so the last two tests are what refuse an empty box: 612 by
        // 792 passes, 0 by 792 does not.
        if (!in.ok() || !within(*w, 0, maxPoints) || !within(*h, 0, maxPoints) || *w <= 0 || *h <= 0)
            return std::nullopt;
        facts.firstMediaBox = std::pair(*w, *h);
    }
    // Bytes left over mean the two sides disagree on the layout, so the values already read are
    // not trusted either.
    if (!in.atEnd()) return std::nullopt;
    return facts;
}

std::optional<platform::MediaInfo> mediaInfo(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    if (!opens(in, render::Kind::mediaInfo)) return std::nullopt;
    const auto hasDuration = in.get<std::uint8_t>();
    const auto duration = in.get<double>();
    const auto width = in.get<std::int32_t>();
    const auto height = in.get<std::int32_t>();
    // atEnd() must stay first: it is the only test made before the optionals are dereferenced.
    if (!in.atEnd() || *hasDuration > 1 || !side(*width) || !side(*height)) return std::nullopt;
    platform::MediaInfo info;
    if (*hasDuration == 1) {
        // The range matters only when the flag is set; otherwise the number is ignored and the
        // duration stays absent.
        if (!within(*duration, 0, maxSeconds)) return std::nullopt;
        info.duration = *duration;
    }
    info.width = *width;
    info.height = *height;
    return info;
}

std::optional<ContentReads::Video> video(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    if (!opens(in, render::Kind::videoProbe)) return std::nullopt;
    ContentReads::Video v;
    const auto duration = in.get<double>();
    const auto width = in.get<std::int32_t>();
    const auto height = in.get<std::int32_t>();
    const auto rotation = in.get<std::int32_t>();
    const auto device = in.get<std::uint64_t>();
    const auto inode = in.get<std::uint64_t>();
    const auto size = in.get<std::int64_t>();
    const auto modified = in.get<std::int64_t>();
    const auto changed = in.get<std::int64_t>();
    // Rotation must be one of four quarter turns, so -90 or 360 is refused rather than normalised.
    // The device, inode and times have no range to check, since they serve only for comparison.
    if (!in.atEnd() || !within(*duration, 0, maxSeconds) || !side(*width) || !side(*height) ||
        (*rotation != 0 && *rotation != 90 && *rotation != 180 && *rotation != 270) || *size < 0)
        return std::nullopt;
    v.info = {*duration, *width, *height, *rotation};
    v.file = {*device, *inode, *size, *modified, *changed};
    return v;
}

std::optional<platform::ImageProperties> imageProperties(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    if (!opens(in, render::Kind::imageProperties)) return std::nullopt;
    const auto width = in.get<std::int32_t>();
    const auto height = in.get<std::int32_t>();
    // The caps are passed to the reader so that a length claimed in the answer is bounded as the
    // text is read.
    auto model = in.text(maxColourModel);
    auto profile = in.text(maxProfileName);
    const auto images = in.get<std::int32_t>();
    // The colour model must be one of the known names and the profile name valid UTF-8, as both
    // are free text from the helper. At least one image is required.
    if (!in.atEnd() || !side(*width) || !side(*height) || *images < 1 || *images > maxImages ||
        std::ranges::find(colourModels, *model) == colourModels.end() || !platform::isValidUtf8(*profile))
        return std::nullopt;
    platform::ImageProperties p;
    p.width = *width;
    p.height = *height;
    p.colorModel = std::move(*model);
    p.profileName = std::move(*profile);
    p.images = *images;
    return p;
}

// Takes the bytes by value so that the buffer can be handed on to the picture decoder, which
// starts past the kind and the count.
std::optional<ContentReads::Page> page(std::vector<std::uint8_t> bytes) {
    Reader in(bytes);
    if (!opens(in, render::Kind::pdfPageCounted)) return std::nullopt;
    const auto pages = in.get<std::int32_t>();
    if (!in.ok() || *pages < 1 || *pages > maxPages) return std::nullopt;
    // Worked out before the move below, while bytes still has its size and the reader's view of it
    // is valid. It is what has been consumed so far: the total less the rest.
    const std::size_t header = bytes.size() - in.rest().size();
    auto picture = render::received(std::move(bytes), header);
    if (!picture) return std::nullopt;
    return ContentReads::Page{std::move(*picture), *pages};
}

} // namespace contentwire

} // namespace vitrine
