// The few motions the views make: fades, eases and a counted-up number.
// With the desktop's reduced-motion preference on, each one lands at once.
#pragma once

#include <QByteArray>
#include <QEasingCurve>
#include <QVariant>

#include <functional>

class QObject;
class QWidget;

namespace quorvane {

// Whether motion is reduced (the desktop asked for no animations).
bool reducedMotion();
void setReducedMotion(bool reduced);

// Runs `property` of `target` to `to` over `ms` (at once when motion is
// reduced); a later run of the same property replaces an earlier one. `done`
// runs when the value has landed.
void animate(QObject* target, const QByteArray& property, const QVariant& to, int ms,
             QEasingCurve curve = QEasingCurve::OutCubic, std::function<void()> done = {});

// Shows `widget` and fades it in from transparent; fades it out, then hides
// it. Both use an opacity effect of their own on the widget, so they suit
// widgets without another graphics effect.
void fadeIn(QWidget* widget, int ms);
void fadeOut(QWidget* widget, int ms, std::function<void()> done = {});

// Leaves a picture of `widget` where it is on screen, fading out, so the
// widget itself can go at once: nothing reads or clicks a view on its way out.
void fadeAway(QWidget* widget, int ms);

} // namespace quorvane
