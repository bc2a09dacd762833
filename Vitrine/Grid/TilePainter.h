// Draws a tile as tileLook() lays it out. The picture area (its card or
// placeholder colour, the picture fitted or cropped, the rounded corners) is
// drawn once per size and scheme into the tile's cache, so a frame of the
// grid costs a copy of pixels per tile, a few lines of text and a border.
#pragma once

#include "Vitrine/Grid/Tiles.h"

#include <QRectF>

class QPainter;

namespace quorvane {

void paintTile(QPainter& painter, const QRectF& frame, Tile& tile, bool selected, double now, Scheme scheme);

} // namespace quorvane
