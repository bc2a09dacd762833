/*
 * Animates Qt properties and builds the widget fades on top. animate() makes each animation a
 * child of its target, named after the property, so the next run can find and replace it. fadeIn
 * and fadeOut animate an opacity effect placed on the widget, and fadeAway sends a snapshot label
 * through fadeOut.
 */
#include "Vitrine/Widgets/Motion.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace quorvane {

namespace {

bool reduced_ = false;

// The running animation of one property, named so a new run can stop it.
QByteArray runningName(const QByteArray& property) { return "quorvane-motion-" + property; }

// Reuses the effect of a fade still under way, so a reversed fade goes on from the opacity it had
// reached. An effect of another kind, such as a shadow, is deleted by setGraphicsEffect().
QGraphicsOpacityEffect* opacityOf(QWidget* widget) {
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect())) return effect;
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(1);
    widget->setGraphicsEffect(effect);
    return effect;
}

} // namespace

bool reducedMotion() { return reduced_; }
void setReducedMotion(bool reduced) { reduced_ = reduced; }

void animate(QObject* target, const QByteArray& property, const QVariant& to, int ms, QEasingCurve curve,
             std::function<void()> done) {
    if (!target) return;
    const QString name = QString::fromLatin1(runningName(property));
    if (auto* running = target->findChild<QPropertyAnimation*>(name, Qt::FindDirectChildrenOnly)) {
        // An animation stopped short of its end does not emit finished, so its `done` never runs:
        // a fadeIn that interrupts a fadeOut also cancels the hide.
        running->stop();
        delete running;
    }
    if (reduced_ || ms <= 0) {
        target->setProperty(property.constData(), to);
        // Here `done` runs before animate() returns, not from the event loop.
        if (done) done();
        return;
    }
    auto* animation = new QPropertyAnimation(target, property, target);
    animation->setObjectName(name);
    animation->setDuration(ms);
    animation->setEasingCurve(curve);
    // No start value is set, so the run begins at the current one: a fade-out caught at 0.4 fades
    // back in from 0.4 to 1.
    animation->setEndValue(to);
    if (done) QObject::connect(animation, &QPropertyAnimation::finished, target, std::move(done));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void fadeIn(QWidget* widget, int ms) {
    if (!widget) return;
    QGraphicsOpacityEffect* effect = opacityOf(widget);
    // Set before show(), so the widget does not flash up opaque first.
    if (!widget->isVisible()) effect->setOpacity(reduced_ ? 1 : 0);
    widget->show();
    // A finished fade drops the effect: it would otherwise redraw the widget offscreen for good.
    QPointer<QWidget> guard(widget);
    animate(effect, "opacity", 1.0, ms, QEasingCurve::OutCubic, [guard] {
        if (guard && qobject_cast<QGraphicsOpacityEffect*>(guard->graphicsEffect())) guard->setGraphicsEffect(nullptr);
    });
}

void fadeOut(QWidget* widget, int ms, std::function<void()> done) {
    if (!widget) return;
    // Nothing to fade on screen, so `done` runs at once.
    if (!widget->isVisible()) {
        if (done) done();
        return;
    }
    QGraphicsOpacityEffect* effect = opacityOf(widget);
    QPointer<QWidget> guard(widget);
    animate(effect, "opacity", 0.0, ms, QEasingCurve::OutCubic, [guard, done = std::move(done)] {
        if (guard) {
            guard->hide();
            if (qobject_cast<QGraphicsOpacityEffect*>(guard->graphicsEffect())) guard->setGraphicsEffect(nullptr);
        }
        if (done) done();
    });
}

void fadeAway(QWidget* widget, int ms) {
    if (!widget || reduced_ || ms <= 0 || !widget->isVisible() || !widget->parentWidget()) return;
    auto* picture = new QLabel(widget->parentWidget());
    picture->setPixmap(widget->grab());
    picture->setGeometry(widget->geometry());
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->setFocusPolicy(Qt::NoFocus);
    picture->show();
    // stackUnder() needs a sibling, and geometry() is in the parent's coordinates, which is why
    // the picture shares the widget's parent.
    picture->stackUnder(widget);
    fadeOut(picture, ms, [picture] { picture->deleteLater(); });
}

} // namespace quorvane
