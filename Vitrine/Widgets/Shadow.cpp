/*
 * Gives a widget a black drop shadow: opacity 0.28 becomes alpha 71 (71.4 rounded), and radius 22
 * a blur of 44.
 */
#include "Vitrine/Widgets/Shadow.h"

#include <QGraphicsDropShadowEffect>
#include <QWidget>

#include <cmath>

namespace quorvane {

QGraphicsDropShadowEffect* castShadow(QWidget* widget, double opacity, double radius, double down) {
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setColor(QColor(0, 0, 0, static_cast<int>(std::lround(opacity * 255))));
    shadow->setBlurRadius(shadowBlur(radius));
    shadow->setOffset(0, down);
    widget->setGraphicsEffect(shadow);
    return shadow;
}

} // namespace quorvane
