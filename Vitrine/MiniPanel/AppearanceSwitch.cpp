/*
 * Draws the light and dark switch and turns a left click into a choice between the two. A click
 * only writes the model's appearance; painting reads currentScheme() instead, and the model's
 * change signal brings the repaint. The widget therefore stores no position of its own.
 */
#include "Vitrine/MiniPanel/AppearanceSwitch.h"

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace quorvane {

AppearanceSwitch::AppearanceSwitch(AppModel& model, double scale, QWidget* parent)
    : QWidget(parent), model_(model), scale_(scale) {
    setFixedSize(frame);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Light or dark"));
    setAccessibleName(QStringLiteral("Appearance"));
    // update() has several overloads; this picks the one without arguments.
    connect(&model_, &AppModel::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QRectF AppearanceSwitch::track() const {
    const QSizeF size(frame.width() * scale_, frame.height() * scale_);
    // At scale 0.82 the track measures 40.18 by 21.32 and starts at (4.41, 2.34).
    return {QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

void AppearanceSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF t = track();
    const double r = t.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::fill.color());
    p.drawRoundedRect(t, r, r);

    const bool dark = currentScheme() == Scheme::dark;
    const double inset = 2 * scale_;
    // At scale 1 the knob is 22 wide and sits at x 2 or 25.
    const double side = t.height() - 2 * inset;
    const QRectF left(t.left() + inset, t.top() + inset, side, side);
    const QRectF right(t.right() - inset - side, t.top() + inset, side, side);
    const QRectF knob = dark ? right : left;
    p.setBrush(Theme::knob.color());
    p.setPen(QPen(Theme::border.color(), 0.5));
    p.drawEllipse(knob);

    const double points = 11 * scale_;
    icons::paint(p, left, "sun.max", points, SymbolWeight::medium, (dark ? Theme::secondary : Theme::text).color());
    icons::paint(p, right, "moon", points, SymbolWeight::medium, (dark ? Theme::text : Theme::secondary).color());
}

void AppearanceSwitch::mouseReleaseEvent(QMouseEvent* event) {
    // The release also arrives when the pointer has left the widget, so dragging off cancels the
    // click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    model_.setAppearance(event->position().x() < width() / 2.0 ? Appearance::light : Appearance::dark);
}

} // namespace quorvane
