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
// A portal that has to be started first answers within this; one that hangs
// must not hold up the window.
constexpr int readTimeoutMs = 1500;

} // namespace

PortalAppearance::PortalAppearance(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
    if (!bus_.isConnected()) return;
    // Taken as a whole message: QtDBus does not bind a variant argument to a slot.
    bus_.connect(service, path, interface, "SettingChanged", this, SLOT(settingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(service, path, interface, "Read");
    read << QString(appearanceNamespace) << QString(colorSchemeKey);
    const QDBusMessage reply = bus_.call(read, QDBus::Block, readTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        answered_ = true;
        scheme_ = schemeFor(reply.arguments().constFirst());
    }
}

Scheme PortalAppearance::schemeFor(const QVariant& value) {
    // Read answers a variant inside a variant; a change carries one.
    QVariant v = value;
    for (int depth = 0; depth < 4 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    switch (v.metaType().id()) {
    case QMetaType::UInt: return v.toUInt() == 1 ? Scheme::dark : Scheme::light;
    case QMetaType::Int: return v.toInt() == 1 ? Scheme::dark : Scheme::light;
    default: return Scheme::light;
    }
}

void PortalAppearance::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() < 3 || args[0].toString() != appearanceNamespace || args[1].toString() != colorSchemeKey) return;
    take(schemeFor(args[2]));
}

void PortalAppearance::take(Scheme scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    Q_EMIT schemeChanged(scheme);
}

void followSystemScheme() {
    auto* portal = new PortalAppearance(QDBusConnection::sessionBus(), QCoreApplication::instance());
    setSystemScheme(portal->scheme());
    QObject::connect(portal, &PortalAppearance::schemeChanged, portal, [](Scheme s) { setSystemScheme(s); });
}

} // namespace quorvane
