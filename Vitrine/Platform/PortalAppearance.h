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

namespace quorvane {

class PortalAppearance : public QObject {
    Q_OBJECT
public:
    // Reads the preference at once (a short blocking call) and listens for changes.
    explicit PortalAppearance(const QDBusConnection& bus, QObject* parent = nullptr);

    Scheme scheme() const { return scheme_; }
    // Whether the portal answered the first read.
    bool answered() const { return answered_; }

    // The portal's value: 1 prefers dark; 0 (no preference), 2 (prefers
    // light) and anything else, or a value that is no number, give light.
    static Scheme schemeFor(const QVariant& value);

Q_SIGNALS:
    void schemeChanged(quorvane::Scheme scheme);

private Q_SLOTS:
    void settingChanged(const QDBusMessage& message);

private:
    void take(Scheme scheme);

    QDBusConnection bus_;
    Scheme scheme_ = Scheme::light;
    bool answered_ = false;
};

// Makes the program follow the desktop's preference on the session bus
// (setSystemScheme now and on every change). Call once, after QApplication.
void followSystemScheme();

} // namespace quorvane
