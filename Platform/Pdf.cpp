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

std::optional<Opened> pageOf(poppler::document* document, int index) {
    Opened o;
    o.document.reset(document);
    if (!o.document || o.document->is_locked() || index < 0 || o.document->pages() <= index) return std::nullopt;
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

std::optional<Opened> openPage(const std::string& path, int index) {
    quiet();
    // Poppler opens by name: through our descriptor, so a FIFO never blocks it.
    const auto file = BoundedFile::open(path, {.followLinks = false});
    if (!file) return std::nullopt;
    return pageOf(poppler::document::load_from_file(file->descriptorPath()), index);
}

std::optional<Image> render(Opened& opened, int longSide, bool transparent);

} // namespace

std::optional<PdfPage> firstPdfPage(const std::string& path) {
    auto o = openPage(path, 0);
    if (!o) return std::nullopt;
    return o->size;
}

int pdfPageCount(const std::string& path) {
    quiet();
    const auto file = BoundedFile::open(path, {.followLinks = false});
    if (!file) return 0;
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file->descriptorPath()));
    if (!document || document->is_locked()) return 0;
    return std::max(0, document->pages());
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

    const auto draw = [&](poppler::argb paper) -> std::optional<poppler::image> {
        poppler::page_renderer renderer;
        renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing |
                                  poppler::page_renderer::text_hinting);
        renderer.set_image_format(poppler::image::format_argb32);
        renderer.set_paper_color(paper);
        // The page's own rotation is applied by poppler; the slice is the whole page.
        poppler::image rendered = renderer.render_page(o->page.get(), 72.0 * scale, 72.0 * scale, 0, 0, w, h);
        if (!rendered.is_valid() || rendered.width() != w || rendered.height() != h ||
            rendered.format() != poppler::image::format_argb32 ||
            static_cast<std::size_t>(rendered.bytes_per_row()) < static_cast<std::size_t>(w) * 4)
            return std::nullopt;
        return rendered;
    };
    // format_argb32 is premultiplied BGRA in memory on little-endian.
    Image image = Image::blank(w, h, transparent);
    const auto onWhite = draw(0xffffffffu);
    if (!onWhite) return std::nullopt;
    const auto rowOf = [](const poppler::image& im, int y) {
        return reinterpret_cast<const std::uint8_t*>(im.const_data()) + static_cast<std::size_t>(y) * static_cast<std::size_t>(im.bytes_per_row());
    };
    if (!transparent) {
        for (int y = 0; y < h; ++y) std::memcpy(image.row(y), rowOf(*onWhite, y), image.stride);
    } else {
        // poppler paints every page on opaque paper. Drawn once on white and
        // once on black, a pixel of coverage a and premultiplied colour c shows
        // c + (255 - a) and c: the difference gives the alpha, black the colour.
        const auto onBlack = draw(0xff000000u);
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

} // namespace platform
