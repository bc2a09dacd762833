// The soft shadow every overlay casts (drop-downs, pills, dialogs, the
// palette), from the black's opacity, the shadow's radius and its drop.
#pragma once

class QGraphicsDropShadowEffect;
class QWidget;

namespace quorvane {

// Qt blurs over twice the radius a shadow is described with.
constexpr double shadowBlur(double radius) { return 2 * radius; }

// Gives `widget` a shadow of black at `opacity`, of `radius` points, `down`
// points below it, and returns the effect (the widget owns it). A widget
// holds one graphics effect: this replaces any other it had.
QGraphicsDropShadowEffect* castShadow(QWidget* widget, double opacity, double radius, double down);

} // namespace quorvane
