/*
 * Reads the colour scheme and the animation setting from the desktop's settings portal over D-Bus,
 * then turns its change messages into signals. The constructor subscribes and does the blocking
 * reads; later messages pass through settingChanged, which emits only when a value really differs.
 * Both paths decode values with the same static functions, so a setting means the same at start
 * and later. followSystemScheme ties one such object to the application and feeds the theme from
 * it.
 */
#include "Vitrine/Platform/PortalAppearance.h"

#include <QCoreApplication>
#include <QDBusMessage>

namespace quorvane {

namespace {

constexpr auto service = "org.freedesktop.portal.Desktop";
constexpr auto path = "/org/freedesktop/portal/desktop";
constexpr auto interface = "org.freedesktop.portal.Settings";
constexpr auto appearanceNamespace = "org.freedesktop.appearance";
constexpr auto colorSchemeKey = "color-scheme";
constexpr auto interfaceNamespace = "org.gnome.desktop.interface";
constexpr auto animationsKey = "enable-animations";
// A portal that has to be started first answers within this; one that hangs
// must not hold up the window.
constexpr int readTimeoutMs = 1500;

} // namespace

PortalAppearance::PortalAppearance(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
    // Without a bus the defaults stand: light scheme, motion not reduced, answered_ false.
    if (!bus_.isConnected()) return;
    // Taken as a whole message: QtDBus does not bind a variant argument to a slot.
    bus_.connect(service, path, interface, "SettingChanged", this, SLOT(settingChanged(QDBusMessage)));
    // Subscribed before reading, so a change that falls between the two is not missed.
    QDBusMessage read = QDBusMessage::createMethodCall(service, path, interface, "Read");
    read << QString(appearanceNamespace) << QString(colorSchemeKey);
    const QDBusMessage reply = bus_.call(read, QDBus::Block, readTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        answered_ = true;
        scheme_ = schemeFor(reply.arguments().constFirst());
        // Asked only after the first read succeeded: a portal that does not answer costs one
        // timeout, not two.
        QDBusMessage motion = QDBusMessage::createMethodCall(service, path, interface, "Read");
        motion << QString(interfaceNamespace) << QString(animationsKey);
        const QDBusMessage answer = bus_.call(motion, QDBus::Block, readTimeoutMs);
        if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty())
            reducedMotion_ = reducedMotionFor(answer.arguments().constFirst());
    }
}

namespace {
QVariant unwrapped(const QVariant& value) {
    QVariant v = value;
    // Peels one layer a pass, so a variant in a variant holding 1 takes two passes. The limit of
    // four ends the loop on deeper nesting, and the value then fails the callers' type checks.
    for (int depth = 0; depth < 4 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    return v;
}
} // namespace

bool PortalAppearance::reducedMotionFor(const QVariant& value) {
    const QVariant v = unwrapped(value);
    return v.metaType().id() == QMetaType::Bool && !v.toBool();
}

Scheme PortalAppearance::schemeFor(const QVariant& value) {
    // Read answers a variant inside a variant; a change carries one.
    const QVariant v = unwrapped(value);
    switch (v.metaType().id()) {
    case QMetaType::UInt: return v.toUInt() == 1 ? Scheme::dark : Scheme::light;
    case QMetaType::Int: return v.toInt() == 1 ? Scheme::dark : Scheme::light;
    default: return Scheme::light;
    }
}

void PortalAppearance::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // The arguments are namespace, key and value; a shorter message is ignored, which keeps the
    // indexing below in range.
    if (args.size() < 3) return;
    if (args[0].toString() == interfaceNamespace && args[1].toString() == animationsKey) {
        const bool reduced = reducedMotionFor(args[2]);
        if (reduced == reducedMotion_) return;
        reducedMotion_ = reduced;
        Q_EMIT reducedMotionChanged(reduced);
        return;
    }
    if (args[0].toString() != appearanceNamespace || args[1].toString() != colorSchemeKey) return;
    take(schemeFor(args[2]));
}

void PortalAppearance::take(Scheme scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    Q_EMIT schemeChanged(scheme);
}

void followSystemScheme(std::function<void(bool reduced)> motion) {
    // Owned by the application object, so it goes on listening after this function returns.
    auto* portal = new PortalAppearance(QDBusConnection::sessionBus(), QCoreApplication::instance());
    setSystemScheme(portal->scheme());
    QObject::connect(portal, &PortalAppearance::schemeChanged, portal, [](Scheme s) { setSystemScheme(s); });
    if (!motion) return;
    // Called before the connect below, which moves the function away and leaves nothing to call
    // here.
    motion(portal->reducedMotion());
    QObject::connect(portal, &PortalAppearance::reducedMotionChanged, portal, std::move(motion));
}

} // namespace quorvane
