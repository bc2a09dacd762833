/*
 * Draws one tile in layers from back to front: row background, placeholder with its loading band,
 * picture at its fade opacity, border, then texts and marks. paintTile() asks tileLook() for the
 * layout on each call and moves the painter to the tile's corner, so the helpers work in tile
 * coordinates. What lasts between calls is the picture area cached in the tile, which art()
 * redraws when the picture, pixel size, scheme or crop differs.
 */
#include "Vitrine/Grid/TilePainter.h"

#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Look.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorvane {

namespace {

QPainterPath rounded(const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// Where a picture of `source` pixels goes in `box`: fitted whole, or
// covering it (cropped by the clip).
QRectF placed(QSizeF source, const QRectF& box, bool crop) {
    // An empty source would divide by zero below, so the box itself comes back. Otherwise 400 x
    // 200 in a 100 x 100 box gives scales 0.25 and 0.5: fitted it becomes 100 x 50 with 25 free
    // above and below, cropped it becomes 200 x 100 and hangs over by 50 on either side.
    if (source.isEmpty() || box.isEmpty()) return box;
    const double sx = box.width() / source.width(), sy = box.height() / source.height();
    const double scale = crop ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF size = source * scale;
    return {box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(), size.height()};
}

// The picture area with its background, picture and corners, at device pixels.
const QImage& art(Tile& tile, const TileLook& look, double dpr, Scheme scheme) {
    const QSize size((look.image.size() * dpr).toSize());
    Tile::Art& cache = tile.art;
    // The picture's address is compared, never read through. Tile::setImage() nulls it, so a new
    // picture at a reused address cannot pass for the old one.
    if (cache.picture == tile.picture.get() && cache.size == size && cache.scheme == scheme &&
        cache.crop == look.crop && !cache.pixels.isNull())
        return cache.pixels;
    QImage pixels(size, QImage::Format_ARGB32_Premultiplied);
    pixels.setDevicePixelRatio(dpr);
    pixels.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image is moved into the cache.
        QPainter p(&pixels);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area(QPointF(0, 0), look.image.size());
        const QPainterPath shape = rounded(area, look.radius);
        p.fillPath(shape, look.imageBackground);
        p.setClipPath(shape);
        const QRectF box = look.art.translated(-look.image.topLeft());
        p.setClipRect(box, Qt::IntersectClip);
        const QRectF target = placed(tile.image.size(), box, look.crop);
        // Scaled once with area averaging; drawn unscaled.
        const QSize targetPixels((target.size() * dpr).toSize());
        if (!targetPixels.isEmpty()) {
            QImage scaled = tile.image.scaled(targetPixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // With the ratio set, the image covers the target's size in points and is not
            // resampled a second time.
            scaled.setDevicePixelRatio(dpr);
            p.drawImage(target.topLeft(), scaled);
        }
    }
    cache = {std::move(pixels), size, scheme, look.crop, tile.picture.get()};
    return cache.pixels;
}

void paintText(QPainter& p, const TileLook::Text& t) {
    if (!t.visible || t.text.isEmpty() || t.frame.width() <= 0) return;
    const QFont font = systemFont(t.points, t.weight);
    p.setFont(font);
    p.setPen(t.colour);
    const QString shown = QFontMetricsF(font).elidedText(t.text, t.elide, t.frame.width());
    p.drawText(t.frame, static_cast<int>(t.align | Qt::AlignVCenter), shown);
}

// The stars with the soft dark edge that keeps them readable on any picture.
void paintStars(QPainter& p, const TileLook::Text& t) {
    if (!t.visible || t.text.isEmpty()) return;
    const QFont font = systemFont(t.points, t.weight);
    p.setFont(font);
    const int flags = static_cast<int>(t.align | Qt::AlignVCenter);
    p.setPen(QColor(0, 0, 0, 70));
    // The four faint copies must come before the coloured stars, or they would darken them.
    for (const QPointF d : {QPointF(-0.75, 0), QPointF(0.75, 0), QPointF(0, -0.75), QPointF(0, 0.75)})
        p.drawText(t.frame.translated(d), flags, t.text);
    p.setPen(t.colour);
    p.drawText(t.frame, flags, t.text);
}

void paintShimmer(QPainter& p, const TileLook& look, const Tile& tile, double now, const QPainterPath& shape) {
    const auto at = sweepLocations(tile, now);
    // The middle stop stays halfway between the outer two, so at[1] is not needed. The ends may
    // lie outside the picture area: the shape bounds the fill, and past its ends the gradient
    // stays transparent.
    const double left = look.image.left(), width = look.image.width();
    QLinearGradient band(left + at[0] * width, 0, left + at[2] * width, 0);
    band.setColorAt(0, QColor(255, 255, 255, 0));
    band.setColorAt(0.5, QColor(255, 255, 255, static_cast<int>(std::lround(0.28 * 255))));
    band.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillPath(shape, band);
}

} // namespace

void paintTile(QPainter& p, const QRectF& frame, Tile& tile, bool selected, double now, Scheme scheme) {
    const TileLook look = tileLook(tile, frame.size(), selected, scheme);
    p.save();
    p.translate(frame.topLeft());
    p.setRenderHint(QPainter::Antialiasing);

    if (look.rowBackground)
        p.fillPath(rounded(QRectF(QPointF(0, 0), frame.size()), look.rowRadius), *look.rowBackground);

    const QPainterPath shape = rounded(look.image, look.radius);
    // Without a picture the opacity is 0 and the placeholder shows alone; during a fade the
    // picture is drawn over it.
    const double opacity = tile.picture ? fadeOpacity(tile, now) : 0;
    if (opacity < 1) {
        // What the tile showed before the picture came: the placeholder.
        p.fillPath(shape, TileColors::of(scheme).placeholder);
        if (look.shimmer) paintShimmer(p, look, tile, now, shape);
    }
    if (tile.picture && opacity > 0) {
        const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        // The fade is applied while copying, so the cached pixels stay valid through it.
        p.setOpacity(opacity);
        p.drawImage(look.image.topLeft(), art(tile, look, dpr, scheme));
        p.setOpacity(1);
    }
    // The border lies inside the picture area's edge.
    const double half = look.borderWidth / 2;
    p.setPen(QPen(look.border, look.borderWidth));
    p.setBrush(Qt::NoBrush);
    // A pen reaches half its width to either side of its path: a 2-point ring is inset by 1 and
    // its radius drops from 10 to 9, which puts its outer edge on the picture area's.
    p.drawRoundedRect(look.image.adjusted(half, half, -half, -half), look.radius - half, look.radius - half);

    paintText(p, look.ext);
    paintText(p, look.file);
    paintText(p, look.name);
    if (look.cloud.visible) icons::paint(p, look.cloud.frame, "icloud", look.cloud.points, SymbolWeight::medium, look.cloud.colour);
    paintStars(p, look.rating);
    if (look.badge.visible) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(0.55 * 255))));
        p.drawRoundedRect(look.badge.frame, 3, 3);
        paintText(p, look.badge);
    }
    for (const auto& detail : look.details) paintText(p, detail);
    p.restore();
}

} // namespace quorvane
