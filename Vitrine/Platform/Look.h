// The program-wide look: the widget style, the interface font and the
// palette of the current scheme; and the font every view sizes its text in.
#pragma once

#include <QFont>

namespace quorvane {

// Call once after QApplication: Fusion (it draws with our palette), Inter
// where it is installed (metrics close to the design's), the palette of
// the current scheme. Following the desktop's scheme is separate
// (followSystemScheme), so pictures and tests can do without a bus.
void installLook();

// The interface font at `points` (device-independent pixels) and `weight`.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);

} // namespace quorvane
