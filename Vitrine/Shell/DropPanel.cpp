/*
 * Draws a rounded card, lets a graphics effect cast its shadow, and uses a layout without margins
 * to hold the content.
 */
#include "Vitrine/Shell/DropPanel.h"

#include "Vitrine/Platform/Theme.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace quorvane {

DropPanel::DropPanel(QWidget* parent) : QWidget(parent) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, static_cast<int>(std::lround(0.18 * 255))));
    setGraphicsEffect(shadow);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The panel is held at its content's size hint and follows it as the content changes, so a
    // caller only has to move it.
    column->setSizeConstraint(QLayout::SetFixedSize);
}

void DropPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::border.color(), 1));
    p.setBrush(Theme::raised.color());
    // Half a point inward keeps the whole one-point line inside the widget, where it is not
    // clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

DropPanel* dropPanel(QWidget* content, QWidget* parent) {
    auto* panel = new DropPanel(parent);
    content->setParent(panel);
    panel->layout()->addWidget(content);
    return panel;
}

} // namespace quorvane
