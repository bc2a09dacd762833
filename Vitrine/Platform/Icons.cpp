/*
 * Turns a symbol name into a tinted, cached pixmap. The name is looked up in a sorted table, its
 * SVG is read from the built-in resources with the stroke width rewritten for the weight, and the
 * drawing is rendered onto a transparent image and recoloured; paint then places the result on
 * whole device pixels. Finished pictures go into Qt's application-wide pixmap cache, so drawing
 * belongs on the GUI thread.
 */
#include "Vitrine/Platform/Icons.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

// Resources of a static library are registered by hand, outside any namespace.
static void registerIconResources() { Q_INIT_RESOURCE(Icons); }

namespace quorvane::icons {

namespace {

// Symbol name → Lucide file (without ".svg"); the "-fill" files are filled
// forms of the outlined ones.
constexpr auto table = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"arrow.clockwise", "rotate-cw"},
    {"arrow.up.forward.app", "square-arrow-out-up-right"},
    {"arrow.up.left.and.arrow.down.right", "maximize-2"},
    {"arrow.up.right", "arrow-up-right"},
    {"briefcase", "briefcase"},
    {"checkmark", "check"},
    {"checkmark.circle", "circle-check"},
    {"checkmark.icloud", "cloud-check"},
    {"chevron.left", "chevron-left"},
    {"chevron.left.2", "chevrons-left"},
    {"chevron.right", "chevron-right"},
    {"chevron.right.2", "chevrons-right"},
    {"cube", "box"},
    {"doc.on.doc", "copy"},
    {"doc.richtext", "newspaper"},
    {"doc.text", "file-text"},
    {"ellipsis", "ellipsis"},
    {"exclamationmark.triangle", "triangle-alert"},
    {"externaldrive", "hard-drive"},
    {"eye", "eye"},
    {"eye.slash", "eye-off"},
    {"film", "film"},
    {"folder", "folder"},
    {"folder.badge.plus", "folder-plus"},
    {"folder.badge.questionmark", "folder-search"},
    {"folder.fill", "folder-fill"},
    {"house", "house"},
    {"icloud", "cloud"},
    {"icloud.slash", "cloud-off"},
    {"internaldrive", "hard-drive"},
    {"line.3.horizontal.decrease", "list-filter"},
    {"list.bullet", "list"},
    {"magnifyingglass", "search"},
    {"minus.circle.fill", "circle-minus-fill"},
    {"moon", "moon"},
    {"pause.fill", "pause-fill"},
    {"photo", "image"},
    {"photo.on.rectangle", "images"},
    {"play.fill", "play-fill"},
    {"plus", "plus"},
    {"rectangle.3.group", "columns-3"},
    {"rectangle.on.rectangle", "gallery-horizontal-end"},
    {"rectangle.portrait.on.rectangle.portrait", "picture-in-picture-2"},
    {"rectangle.stack", "gallery-vertical-end"},
    {"rectangle.stack.badge.plus", "copy-plus"},
    {"scribble.variable", "pen-tool"},
    {"sidebar.left", "panel-left"},
    {"sidebar.right", "panel-right"},
    {"slider.horizontal.3", "sliders-horizontal"},
    {"square.3.layers.3d", "layers"},
    {"square.grid.2x2", "layout-grid"},
    {"square.grid.3x3.square", "grid-3x3"},
    {"square.on.square", "layers-2"},
    {"square.stack", "square-stack"},
    {"star", "star"},
    {"star.fill", "star-fill"},
    {"sun.max", "sun"},
    {"tag", "tag"},
    {"wifi.slash", "wifi-off"},
    {"xmark", "x"},
    {"xmark.circle.fill", "circle-x-fill"},
});
constexpr std::string_view generic = "circle-dashed";

// fileFor searches by halves, so an entry out of order could go unfound; the build stops instead.
// The order is by bytes, and a name comes before its own extensions, as "eye" before "eye.slash".
static_assert(std::is_sorted(table.begin(), table.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

// A string_view need not end in a zero byte, so its length is passed along.
QString resourcePath(std::string_view file) {
    return QStringLiteral(":/icons/") + QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size())) +
           QStringLiteral(".svg");
}

// Lucide draws every icon with strokes 2 units wide in a 24-unit square;
// the weight sets that width.
QByteArray strokeWidth(SymbolWeight w) {
    switch (w) {
    case SymbolWeight::light: return "1.5";
    case SymbolWeight::regular: return "1.75";
    case SymbolWeight::medium: return "2";
    case SymbolWeight::semibold: return "2.25";
    case SymbolWeight::bold: return "2.5";
    }
    // Reached only by a value outside the enum; the drawing then keeps its width.
    return "2";
}

QByteArray svgText(const QString& path, SymbolWeight weight) {
    // Runs once, at the first call, and must come before the open below, which finds no icon until
    // the resources are registered.
    static const bool registered = (registerIconResources(), true);
    (void)registered;
    QFile f(path);
    // With empty bytes the renderer has nothing to draw, and pixmap gives a fully transparent
    // picture.
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray svg = f.readAll();
    // Matches this exact spelling of the attribute, wherever it occurs; a width written otherwise
    // stays as drawn. For bold, "2" becomes "2.5".
    svg.replace("stroke-width=\"2\"", "stroke-width=\"" + strokeWidth(weight) + "\"");
    return svg;
}

} // namespace

std::optional<QString> fileFor(std::string_view symbol) {
    const auto it = std::lower_bound(table.begin(), table.end(), symbol,
                                     [](const auto& entry, std::string_view s) { return entry.first < s; });
    // lower_bound gives the first entry not less than the symbol, which may be another name: "cub"
    // lands on "cube" and must count as missing.
    if (it == table.end() || it->first != symbol) return std::nullopt;
    return resourcePath(it->second);
}

QString genericFile() { return resourcePath(generic); }

std::vector<std::string_view> names() {
    std::vector<std::string_view> out;
    out.reserve(table.size());
    for (const auto& [name, file] : table) out.push_back(name);
    return out;
}

// A symbol set in a font of N points fills about N × 1.05; Lucide's drawing
// leaves a unit of margin on each side of its 24.
double side(double points) { return points * 1.25; }

QPixmap pixmap(std::string_view symbol, double points, SymbolWeight weight, const QColor& colour, qreal dpr) {
    const QString file = fileFor(symbol).value_or(genericFile());
    // 16 points at a ratio of 1.5 give 16 × 1.25 × 1.5 = 30 pixels. The floor of 1 keeps a size
    // that rounds to zero from making a null image, which cannot be painted on.
    const int px = std::max(1, static_cast<int>(std::lround(side(points) * dpr)));
    // Keyed by file, not symbol, so "externaldrive" and "internaldrive" share an entry, as do all
    // names the table lacks. Whatever else changes the pixels must be part of the key.
    const QString key = QStringLiteral("quorvane-symbol:%1:%2:%3:%4")
                            .arg(file)
                            .arg(px)
                            .arg(static_cast<int>(weight))
                            .arg(colour.rgba(), 8, 16, QLatin1Char('0'));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        // The key leaves out the ratio, and 16 points at 2 and 32 points at 1 are both 40 pixels,
        // so each hit is given its caller's ratio.
        cached.setDevicePixelRatio(dpr);
        return cached;
    }
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the tint relies on zero alpha wherever nothing was
    // drawn.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is moved into the pixmap.
        QSvgRenderer renderer(svgText(file, weight));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, px, px));
        // Tint: keep the drawing's coverage, take the colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn multiplies the colour by the alpha already there: an edge pixel of alpha 128
        // filled with a colour of alpha 128 ends near 64.
        p.fillRect(image.rect(), colour);
    }
    QPixmap out = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, out);
    out.setDevicePixelRatio(dpr);
    return out;
}

void paint(QPainter& painter, const QRectF& rect, std::string_view symbol, double points, SymbolWeight weight,
           const QColor& colour) {
    const qreal dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(symbol, points, weight, colour, dpr);
    // On whole device pixels, so thin strokes stay sharp.
    const double s = pm.width() / dpr;
    const auto snap = [dpr](double v) { return std::round(v * dpr) / dpr; };
    // The rect gives only the centre; the size comes from the points, so a symbol may reach past a
    // small rect. At ratio 2, a 40-pixel picture centred on 10.3 would start at 0.3 and is moved
    // to 0.5, one whole device pixel.
    const QRectF target(snap(rect.center().x() - s / 2), snap(rect.center().y() - s / 2), s, s);
    painter.drawPixmap(target, pm, QRectF(pm.rect()));
}

} // namespace quorvane::icons
