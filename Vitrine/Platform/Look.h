// The program-wide look: the widget style, the interface font and the
// palette of the current scheme; and the font every view sizes its text in.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace quorvane {

// Call once after QApplication: Fusion (it draws with our palette), Inter
// where it is installed (metrics close to the design's), the palette of
// the current scheme. Following the desktop's scheme is separate
// (followSystemScheme), so pictures and tests can do without a bus.
void installLook();

// The interface font at `points` (device-independent pixels) and `weight`.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);

// Numbers that must not jump as they change: every digit takes the width of
// the widest one (the font's own figures are proportional).
double tabularWidth(const QString& text, const QFont& font);
void drawTabular(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text,
                 const QFont& font);

} // namespace quorvane
