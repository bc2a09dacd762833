#include "Vitrine/Platform/Look.h"

#include "Vitrine/Platform/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>

namespace quorvane {

void installLook() {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    if (QFontDatabase::families().contains(QStringLiteral("Inter"))) {
        QFont font(QStringLiteral("Inter"));
        font.setPixelSize(13);
        // Inter's contextual forms draw "1920x1080" with a multiplication
        // sign; names must show as they are, and this Qt cannot switch single
        // features off.
        font.setStyleStrategy(QFont::PreferNoShaping);
        QApplication::setFont(font);
    }
    QApplication::setPalette(Theme::palette(currentScheme()));
}

QFont systemFont(double points, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
    font.setWeight(weight);
    return font;
}

namespace {

double digitWidth(const QFontMetricsF& fm) {
    double widest = 0;
    for (char c = '0'; c <= '9'; ++c) widest = std::max(widest, fm.horizontalAdvance(QChar(c)));
    return widest;
}

} // namespace

double tabularWidth(const QString& text, const QFont& font) {
    const QFontMetricsF fm(font);
    const double digit = digitWidth(fm);
    double width = 0;
    for (const QChar c : text) width += c.isDigit() ? digit : fm.horizontalAdvance(c);
    return width;
}

void drawTabular(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text,
                 const QFont& font) {
    const QFontMetricsF fm(font);
    const double digit = digitWidth(fm);
    const double width = tabularWidth(text, font);
    double x = rect.left();
    if (alignment & Qt::AlignRight) x = rect.right() - width;
    else if (alignment & Qt::AlignHCenter) x = rect.center().x() - width / 2;
    const double baseline = rect.center().y() + (fm.ascent() - fm.descent()) / 2;
    painter.setFont(font);
    for (const QChar c : text) {
        // A digit sits in the middle of its cell.
        const double advance = fm.horizontalAdvance(c);
        const double cell = c.isDigit() ? digit : advance;
        painter.drawText(QPointF(x + (cell - advance) / 2, baseline), QString(c));
        x += cell;
    }
}

} // namespace quorvane
