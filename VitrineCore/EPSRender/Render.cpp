/*
 * Takes an Illustrator EPS file to a picture in fixed stages: locate the PostScript section, read
 * its bounding box, cut out the page code, tokenise it, and run it against a painter on a new
 * canvas. Each stage needs the one before it, and the first that fails ends the work with a short
 * reason. Offsets in the helpers count from the section's start, not the file's. The finished
 * picture is accepted only if it has ink and roughly the shape of the box.
 */
#include "VitrineCore/EPSRender/Render.h"

#include "Platform/Canvas.h"
#include "Platform/Text.h"
#include "VitrineCore/EPSRender/Lex.h"
#include "VitrineCore/EPSRender/Paint.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vitrine::EPSRender {

namespace {

// Listed by preference: the plain box is used when the high-resolution one is absent or unusable.
constexpr std::string_view boxKeys[] = {"%%HiResBoundingBox:", "%%BoundingBox:"};
constexpr std::string_view startMarkers[] = {"%%EndPageSetup", "%%EndSetup"};
// Also by preference, not by position: a page trailer anywhere after the start wins over the other
// two.
constexpr std::string_view endMarkers[] = {"%%PageTrailer", "%%Trailer", "%%EOF"};

std::optional<double> toNumber(std::string_view piece) {
    double v = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    // The whole piece must be a number, so "12pt" is refused. The words inf and nan do parse,
    // which is why boundingBox tests for finite values.
    if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
    return v;
}

std::string_view asText(const Embedded::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

std::optional<Src> Src::open(const Embedded::File& file) {
    const std::int64_t size = file.size();
    if (size < limits::minFileBytes || size > limits::maxFileBytes) return std::nullopt;
    const auto head = file.read(0, 12);
    if (!head) return Src{&file, 0, size};
    // Read little-endian, this is the byte sequence C5 D0 D3 C6 that opens a DOS EPS header.
    // Without it the whole file is taken as the section.
    if (Embedded::le32(*head, 0) != 0xC6D3D0C5) return Src{&file, 0, size};
    const std::int64_t offset = Embedded::le32(*head, 4);
    const std::int64_t length = Embedded::le32(*head, 8);
    // The section may not begin inside the 12 bytes just read. Both values come from 32-bit fields
    // held in 64 bits, so their sum cannot overflow.
    if (offset <= 11 || length < limits::minSectionBytes || offset + length > size) return std::nullopt;
    return Src{&file, offset, length};
}

std::optional<Embedded::Bytes> Src::read(std::int64_t at, std::int64_t count) const {
    // Comparing at with length - count avoids a sum that could overflow. The file size is asked
    // for again on each read.
    if (!file || at < 0 || count < 0 || at > length - count || offset + at + count > file->size())
        return std::nullopt;
    return file->read(offset + at, count);
}

std::optional<Rect> boundingBox(std::string_view text, double magnitude) {
    for (const std::string_view key : boxKeys) {
        const std::size_t at = text.find(key);
        if (at == std::string_view::npos) continue;
        std::string_view line = text.substr(at + key.size());
        line = line.substr(0, line.find_first_of("\n\r"));
        std::vector<double> numbers;
        while (!line.empty()) {
            const std::size_t space = line.find(' ');
            const std::string_view piece = line.substr(0, space);
            line = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
            if (piece.empty()) continue;
            // Words that are not numbers are passed over, so "(atend)" leaves no numbers and the
            // next key is tried.
            if (const auto v = toNumber(piece)) numbers.push_back(*v);
            if (numbers.size() > 4) break;
        }
        if (numbers.size() != 4) continue;
        if (!std::all_of(numbers.begin(), numbers.end(),
                         [&](double v) { return std::isfinite(v) && std::abs(v) < magnitude; }))
            continue;
        const double x1 = numbers[0], y1 = numbers[1], x2 = numbers[2], y2 = numbers[3];
        // The line gives two corners, so 10 20 110 70 becomes x 10, y 20, width 100, height 50.
        // Empty or reversed boxes are refused.
        if (!(x2 > x1 && y2 > y1)) continue;
        return Rect{x1, y1, x2 - x1, y2 - y1};
    }
    return std::nullopt;
}

std::optional<Rect> header(const Src& src) {
    const auto bytes = src.read(0, std::min(src.length, limits::headerBytes));
    if (!bytes) return std::nullopt;
    const std::string text = platform::validUtf8(asText(*bytes));
    if (!text.starts_with("%!PS-Adobe") || text.find("EPSF") == std::string::npos ||
        text.find("Adobe Illustrator") == std::string::npos)
        return std::nullopt;
    return boundingBox(text, 1e7);
}

std::optional<std::int64_t> find(const Src& src, std::string_view pattern, std::int64_t from) {
    const auto patternLength = static_cast<std::int64_t>(pattern.size());
    for (std::int64_t start = from; start >= 0 && start < src.length; start += limits::searchWindow) {
        // Each window reads one byte less than the pattern beyond its step, so a match lying
        // across a border is still seen whole. For the five bytes of "%%EOF" that is four extra.
        const std::int64_t length = std::min(src.length - start, patternLength + limits::searchWindow - 1);
        if (length < patternLength) return std::nullopt;
        const auto window = src.read(start, length);
        if (!window) return std::nullopt;
        if (const auto at = Embedded::find(*window, pattern)) return start + static_cast<std::int64_t>(*at);
    }
    return std::nullopt;
}

std::optional<std::pair<std::int64_t, std::int64_t>> pageRange(const Src& src) {
    std::optional<std::int64_t> start;
    for (const std::string_view marker : startMarkers)
        if (const auto at = find(src, marker, 0)) {
            start = *at + static_cast<std::int64_t>(marker.size());
            break;
        }
    if (!start) return std::nullopt;
    // The rest of the marker's line is skipped.
    if (const auto rest = src.read(*start, std::min(limits::afterMarker, src.length - *start))) {
        const auto it = std::find_if(rest->begin(), rest->end(), [](std::uint8_t b) { return b == '\n' || b == '\r'; });
        // Stops at the line break itself. If none turns up within the bytes read, the code starts
        // right after the marker.
        if (it != rest->end()) *start += it - rest->begin();
    }
    std::int64_t end = src.length;
    for (const std::string_view marker : endMarkers)
        if (const auto at = find(src, marker, *start)) {
            end = *at;
            break;
        }
    const std::int64_t length = end - *start;
    if (length < limits::minPageBytes || length > limits::maxPageBytes) return std::nullopt;
    return std::pair{*start, end};
}

Rendered render(const Embedded::File& file, double longSide, const platform::CMYKMatcher* matcher) {
    const auto src = Src::open(file);
    if (!src) return {std::nullopt, "file size outside limits"};
    const auto box = header(*src);
    if (!box) return {std::nullopt, "not an Illustrator EPS with a bounding box"};
    const auto range = pageRange(*src);
    if (!range) return {std::nullopt, "no page section, or over 8 MB"};
    if (!std::isfinite(box->width) || !std::isfinite(box->height) || !(box->width > 0) || !(box->height > 0))
        return {std::nullopt, "bad bounding box"};
    const auto code = src->read(range->first, range->second - range->first);
    if (!code) return {std::nullopt, "read failed"};
    const auto tokens = lex(asText(*code));
    if (!tokens) return {std::nullopt, "malformed or oversized page code"};

    // One scale serves both sides. A 200 x 100 box at a long side of 512 gets 2.56, hence 512 x
    // 256.
    const double s = longSide / std::max(box->width, box->height);
    const double w = std::round(box->width * s), h = std::round(box->height * s);
    // A side the canvas refuses (or a scale that is not a number) makes no bitmap.
    if (!(w <= platform::Canvas::maxSide && h <= platform::Canvas::maxSide)) return {std::nullopt, "no bitmap"};
    // A very thin box can round to zero: 1000 x 1 at 256 gives a height of 0.256, which is raised
    // to one pixel here.
    auto canvas = platform::Canvas::create(std::max(1, static_cast<int>(w)), std::max(1, static_cast<int>(h)));
    if (!canvas) return {std::nullopt, "no bitmap"};

    // Moves the box's lower left corner to the origin and scales; y is not flipped.
    const platform::Affine base{s, 0, 0, s, -box->x * s, -box->y * s};
    try {
        CanvasPainter painter(*canvas, base, matcher);
        Interpreter in(painter);
        // A run that ends normally but leaves too many operands on the stack also counts as
        // failed.
        if (!in.run(*tokens) || in.stack().size() > limits::leftOnStack)
            return {std::nullopt, in.failedAt().empty() ? "type or limit error" : "operator " + in.failedAt()};
        // A picture the graphics library stopped drawing halfway is not the page.
        if (canvas->failed()) return {std::nullopt, "type or limit error"};
    } catch (const std::exception&) { // memory running out on a hostile page
        return {std::nullopt, "type or limit error"};
    }
    if (!canvas->hasInk()) return {std::nullopt, "blank"};
    platform::Image image = canvas->image();
    if (image.width > 0 && image.height > 0) {
        // Compares the two aspect ratios and allows a factor of 1.18 either way. An image of 256 x
        // 1 for a 1000 x 1 box gives 0.256 and is refused.
        const double r = (static_cast<double>(image.width) / image.height) / (box->width / box->height);
        if (r < 0.8474576271186441 || r > 1.18) return {std::nullopt, "wrong shape"};
    }
    return {std::move(image), ""};
}

Rendered render(const Embedded::File& file, double longSide) {
    return render(file, longSide, platform::systemCMYKMatcher());
}

std::optional<platform::Image> render(const std::string& path, double longSide) {
    const auto file = Embedded::File::open(path);
    // The reason is dropped in this form: a file that cannot be opened and a page that cannot be
    // drawn both give nothing.
    if (!file) return std::nullopt;
    return render(*file, longSide).image;
}

} // namespace vitrine::EPSRender
