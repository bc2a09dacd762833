#include "Platform/Pdf.h"

#include "Platform/BoundedFile.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {

void quiet() {
    // A damaged file is an ordinary failure; poppler's notes on it would only
    // fill the terminal.
    static const bool once = [] {
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        return true;
    }();
    (void)once;
}

int degrees(poppler::page::orientation_enum o) {
    switch (o) {
    case poppler::page::landscape: return 90;
    case poppler::page::upside_down: return 180;
    case poppler::page::seascape: return 270;
    default: return 0;
    }
}

struct Opened {
    std::unique_ptr<poppler::document> document;
    std::unique_ptr<poppler::page> page;
    PdfPage size;
};

// Page `index` (from 0) of a document, taken over, with its crop box as
// shown; nothing for a locked document, a missing page or a box whose sides
// are not finite and positive.
std::optional<Opened> pageOf(poppler::document* document, int index) {
    Opened o;
    o.document.reset(document);
    if (!o.document || o.document->is_locked() || index < 0 || index >= o.document->pages()) return std::nullopt;
    o.page.reset(o.document->create_page(index));
    if (!o.page) return std::nullopt;
    const poppler::rectf crop = o.page->page_rect(poppler::crop_box);
    o.size.rotation = degrees(o.page->orientation());
    o.size.width = crop.width();
    o.size.height = crop.height();
    if (o.size.rotation % 180 != 0) std::swap(o.size.width, o.size.height);
    if (!std::isfinite(o.size.width) || !std::isfinite(o.size.height) || o.size.width <= 0 || o.size.height <= 0)
        return std::nullopt;
    return o;
}


// Poppler opens by name: through our descriptor, so a FIFO never blocks it.
std::unique_ptr<poppler::document> openDocument(const std::string& path) {
    quiet();
    const auto file = BoundedFile::open(path, {.followLinks = false});
    if (!file) return nullptr;
    return std::unique_ptr<poppler::document>(poppler::document::load_from_file(file->descriptorPath()));
}

std::optional<Opened> openPage(const std::string& path, int index) { return pageOf(openDocument(path).release(), index); }

// The page drawn into exactly w x h pixels on `paper`, the crop box filling
// it with the page's own rotation applied (poppler applies it).
std::optional<poppler::image> draw(poppler::page& page, double scale, int w, int h, poppler::argb paper) {
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing |
                              poppler::page_renderer::text_hinting);
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_paper_color(paper);
    poppler::image rendered = renderer.render_page(&page, 72.0 * scale, 72.0 * scale, 0, 0, w, h);
    if (!rendered.is_valid() || rendered.width() != w || rendered.height() != h ||
        rendered.format() != poppler::image::format_argb32 ||
        static_cast<std::size_t>(rendered.bytes_per_row()) < static_cast<std::size_t>(w) * 4)
        return std::nullopt;
    return rendered;
}

const std::uint8_t* rowOf(const poppler::image& im, int y) {
    return reinterpret_cast<const std::uint8_t*>(im.const_data()) +
           static_cast<std::size_t>(y) * static_cast<std::size_t>(im.bytes_per_row());
}

std::optional<Image> render(Opened& opened, int longSide, bool transparent);

} // namespace

std::optional<PdfPage> firstPdfPage(const std::string& path) {
    auto o = openPage(path, 0);
    if (!o) return std::nullopt;
    return o->size;
}

int pdfPageCount(const std::string& path) {
    const auto facts = readPdfFacts(path);
    return facts ? facts->pages : 0;
}

std::optional<Image> renderPdfPage(const std::string& path, int longSide, bool transparent, int page) {
    if (longSide < 1 || longSide > 16384) return std::nullopt;
    auto o = openPage(path, page);
    if (!o) return std::nullopt;
    return render(*o, longSide, transparent);
}

void preparePdf() {
    quiet();
    // A page with text in a standard font, so the font lookup is done too.
    // No cross-reference table: poppler rebuilds it, as for a damaged file.
    const std::string content = "BT /F 4 Tf 1 1 Td (a) Tj ET 0 0 1 rg 2 2 4 4 re f";
    std::string pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 8 8] /Contents 4 0 R /Resources "
                      "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >> endobj\n"
                      "4 0 obj << /Length " + std::to_string(content.size()) + " >> stream\n" + content +
                      "\nendstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    std::vector<char> bytes(pdf.begin(), pdf.end());
    if (auto o = pageOf(poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())), 0))
        (void)render(*o, 8, true);
}

namespace {

std::optional<Image> render(Opened& opened, int longSide, bool transparent) {
    Opened* o = &opened;
    const double scale = longSide / std::max(o->size.width, o->size.height);
    const int w = std::max(1, static_cast<int>(std::lround(o->size.width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(o->size.height * scale)));

    // format_argb32 is premultiplied BGRA in memory on little-endian.
    Image image = Image::blank(w, h, transparent);
    const auto onWhite = draw(*o->page, scale, w, h, 0xffffffffu);
    if (!onWhite) return std::nullopt;
    if (!transparent) {
        for (int y = 0; y < h; ++y) std::memcpy(image.row(y), rowOf(*onWhite, y), image.stride);
    } else {
        // poppler paints every page on opaque paper. Drawn once on white and
        // once on black, a pixel of coverage a and premultiplied colour c shows
        // c + (255 - a) and c: the difference gives the alpha, black the colour.
        const auto onBlack = draw(*o->page, scale, w, h, 0xff000000u);
        if (!onBlack) return std::nullopt;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* wr = rowOf(*onWhite, y);
            const std::uint8_t* br = rowOf(*onBlack, y);
            std::uint8_t* dst = image.row(y);
            for (int x = 0; x < w * 4; x += 4) {
                int gap = 0;
                for (int c = 0; c < 3; ++c) gap = std::max(gap, wr[x + c] - br[x + c]);
                const int a = 255 - std::clamp(gap, 0, 255);
                for (int c = 0; c < 3; ++c) dst[x + c] = static_cast<std::uint8_t>(std::min<int>(br[x + c], a));
                dst[x + 3] = static_cast<std::uint8_t>(a);
            }
        }
    }
    image.hasAlpha = false;
    for (std::size_t i = 3; i < image.pixels.size() && !image.hasAlpha; i += 4) image.hasAlpha = image.pixels[i] != 255;
    return image;
}

} // namespace

std::optional<PdfFacts> readPdfFacts(const std::string& path) {
    const auto document = openDocument(path);
    if (!document || document->is_locked()) return std::nullopt;
    PdfFacts facts;
    facts.pages = std::max(0, document->pages());
    if (facts.pages < 1) return facts;
    const std::unique_ptr<poppler::page> first(document->create_page(0));
    if (!first) return facts;
    const poppler::rectf media = first->page_rect(poppler::media_box);
    if (std::isfinite(media.width()) && std::isfinite(media.height()) && media.width() > 0 && media.height() > 0)
        facts.firstMediaBox = std::pair{media.width(), media.height()};
    return facts;
}

std::optional<Image> renderPdfPageNumber(const std::string& path, int number, double longSide) {
    if (!std::isfinite(longSide) || longSide <= 0 || longSide > 16384 || number < 1) return std::nullopt;
    auto o = pageOf(openDocument(path).release(), number - 1);
    if (!o) return std::nullopt;
    const double scale = longSide / std::max(o->size.width, o->size.height);
    const double w = std::trunc(o->size.width * scale), h = std::trunc(o->size.height * scale);
    if (!(w >= 1 && h >= 1 && w <= 16384 && h <= 16384)) return std::nullopt;
    const auto onWhite = draw(*o->page, scale, static_cast<int>(w), static_cast<int>(h), 0xffffffffu);
    if (!onWhite) return std::nullopt;
    Image image = Image::blank(static_cast<int>(w), static_cast<int>(h), false);
    for (int y = 0; y < image.height; ++y) std::memcpy(image.row(y), rowOf(*onWhite, y), image.stride);
    return image;
}

} // namespace platform
