// Pictures as the views hold them: the thumbnail service's shared pixels,
// wrapped for Qt without a copy, with the backdrop class of each picture
// and the seam every view reads them through; and the small square tile
// that shows a file's cached thumbnail wherever a list names files.
#pragma once

#include "Vitrine/Model/Pictures.h"
#include "VitrineCore/Backdrop.h"

#include <QImage>
#include <QRectF>

class QPainter;

namespace quorvane {

// The service's picture as Qt sees it: the same pixels, not a copy. The
// image is valid while `picture` lives.
QImage wrap(const Picture& picture);

// One file's thumbnail in a square: a backing that suits its backdrop class,
// the picture fitted whole (with room around one that is not opaque) and a
// hairline edge. Without a picture the bare tile, never a glyph: the
// picture may still arrive.
namespace thumbTile {
inline constexpr double radius = 6;
// Where the picture goes inside `square`; empty without one.
QRectF pictureRect(const QRectF& square, const Picture& picture, vitrine::Backdrop backdrop);
void paint(QPainter& p, const QRectF& square, const Picture& picture, vitrine::Backdrop backdrop);
} // namespace thumbTile

} // namespace quorvane
