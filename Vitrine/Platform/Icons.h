// The symbols of the program: each symbol name the views use (the names of
// the system symbol set the design was drawn with) maps to one bundled
// Lucide SVG, drawn at a point size and weight and tinted when drawn. A name
// the table lacks, such as a stored icon from elsewhere, draws a generic icon.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <optional>
#include <string_view>
#include <vector>

class QPainter;

namespace quorvane {

enum class SymbolWeight { light, regular, medium, semibold, bold };

namespace icons {

// The resource path of the file that draws `symbol`; none when the table lacks it.
std::optional<QString> fileFor(std::string_view symbol);
// The file drawn for names the table lacks.
QString genericFile();
// Every symbol name of the table, in byte order.
std::vector<std::string_view> names();

// The square a symbol of `points` is drawn in, in points.
double side(double points);

// `symbol` at `points` (as a font size) in `colour`, `dpr` pixels per point.
QPixmap pixmap(std::string_view symbol, double points, SymbolWeight weight, const QColor& colour, qreal dpr);
// The same, centred in `rect`, at the painter's pixel ratio.
void paint(QPainter& painter, const QRectF& rect, std::string_view symbol, double points, SymbolWeight weight,
           const QColor& colour);

} // namespace icons
} // namespace quorvane
