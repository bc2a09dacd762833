/*
 * Gives a cached picture to Qt as an image and paints it in a rounded tile. paint() fills the
 * backing, lays the picture where pictureRect() puts it and draws the hairline last, so the
 * picture cannot cover it. A null picture and an empty one are treated alike.
 */
#include "Vitrine/Widgets/Pictures.h"

#include "Vitrine/Platform/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorvane {

QImage wrap(const Picture& picture) {
    if (!picture || picture->empty()) return {};
    // The const constructor reads the pixels in place.
    return QImage(picture->pixels.data(), picture->width, picture->height, static_cast<qsizetype>(picture->stride),
                  picture->hasAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

namespace thumbTile {

namespace {

// `size` fitted whole inside `box`, centred.
QRectF fitted(QSizeF size, const QRectF& box) {
    if (size.isEmpty() || box.isEmpty()) return {};
    // The smaller ratio makes both sides fit: 200 by 100 in a 50 by 50 box scales by 0.25 to 50 by
    // 25, with 12.5 above and below. Small pictures are scaled up the same way.
    const double scale = std::min(box.width() / size.width(), box.height() / size.height());
    const QSizeF s(size.width() * scale, size.height() * scale);
    return {box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height()};
}

const DynamicColor& backing(vitrine::Backdrop b, bool picture) {
    if (!picture) return Theme::fill;
    switch (b) {
    case vitrine::Backdrop::dark: return Theme::darkCard;
    case vitrine::Backdrop::paper:
    case vitrine::Backdrop::light: return Theme::lightCard;
    // An opaque picture hides its backing except in the bars beside it, so it gets the plain fill.
    case vitrine::Backdrop::opaque: break;
    }
    return Theme::fill;
}

bool shows(const Picture& picture) { return picture && !picture->empty(); }

} // namespace

QRectF pictureRect(const QRectF& square, const Picture& picture, vitrine::Backdrop backdrop) {
    if (!shows(picture)) return {};
    // A tenth of the shorter side on each edge: a 40-point square gets 4 and leaves 32 for the
    // picture.
    const double pad = vitrine::backdrops::needsRoom(backdrop) ? 0.1 * std::min(square.width(), square.height()) : 0;
    return fitted(QSizeF(picture->width, picture->height), square.adjusted(pad, pad, -pad, -pad));
}

void paint(QPainter& p, const QRectF& square, const Picture& picture, vitrine::Backdrop backdrop) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(square, radius, radius);
    const bool showing = shows(picture);
    p.fillPath(shape, backing(backdrop, showing).color());
    if (showing) {
        // Cuts the picture's corners to the tile's rounding.
        p.setClipPath(shape);
        p.drawImage(pictureRect(square, picture, backdrop), wrap(picture));
        p.setClipping(false);
    }
    // Drawn inside the shape: the line's centre half a point in.
    p.setPen(QPen(Theme::hairline.color(), 1));
    p.setBrush(Qt::NoBrush);
    // The radius shrinks by the same half point as the rectangle, which keeps the two curves
    // concentric.
    p.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    p.restore();
}

} // namespace thumbTile

} // namespace quorvane
