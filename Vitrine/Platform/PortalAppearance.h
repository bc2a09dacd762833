// The desktop's light or dark preference, read from the settings portal
// (org.freedesktop.appearance color-scheme) and followed live. Without a
// portal, or with no preference, the desktop counts as light.
#pragma once

#include "Vitrine/Platform/Theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <functional>

namespace quorvane {

class PortalAppearance : public QObject {
    Q_OBJECT
public:
    // Reads the preference at once (a short blocking call) and listens for changes.
    explicit PortalAppearance(const QDBusConnection& bus, QObject* parent = nullptr);

    Scheme scheme() const { return scheme_; }
    // Whether the desktop asked for no animations (org.gnome.desktop.interface
    // enable-animations false, which desktop portals pass on).
    bool reducedMotion() const { return reducedMotion_; }
    // Whether the portal answered the first read.
    bool answered() const { return answered_; }

    // The portal's value: 1 prefers dark; 0 (no preference), 2 (prefers
    // light) and anything else, or a value that is no number, give light.
    static Scheme schemeFor(const QVariant& value);
    // enable-animations' value: false reduces motion; anything else does not.
    static bool reducedMotionFor(const QVariant& value);

Q_SIGNALS:
    void schemeChanged(quorvane::Scheme scheme);
    void reducedMotionChanged(bool reduced);

private Q_SLOTS:
    void settingChanged(const QDBusMessage& message);

private:
    void take(Scheme scheme);

    QDBusConnection bus_;
    Scheme scheme_ = Scheme::light;
    bool answered_ = false;
    bool reducedMotion_ = false;
};

// Makes the program follow the desktop's preference on the session bus
// (setSystemScheme now and on every change); `motion` hears the reduced-motion
// preference now and on every change. Call once, after QApplication.
void followSystemScheme(std::function<void(bool reduced)> motion = {});

} // namespace quorvane
