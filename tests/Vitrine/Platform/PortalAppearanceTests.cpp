/*
 * Runs the appearance reader against a fake desktop portal on a private session bus. The fake
 * answers reads from its own thread and connection, while changes are sent as signals that reach
 * the reader only when the main thread runs its event loop, hence the polling. Tests start the
 * portal before they build a reader, because the reader asks for its first values while it is
 * constructed. The conversion of raw values is tested without a bus.
 */
#include "Vitrine/Platform/PortalAppearance.h"

#include "tests/support/Eventually.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace quorvane;

namespace {

constexpr auto portalService = "org.freedesktop.portal.Desktop";
constexpr auto portalPath = "/org/freedesktop/portal/desktop";
constexpr auto settingsInterface = "org.freedesktop.portal.Settings";

// A variant inside a variant, the shape in which Read() below returns its values.
QVariant nested(uint v) { return QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(v)))); }

} // namespace

// The settings half of the desktop portal, answering from its own thread
// (the reader's first read blocks the main thread).
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Atomic, since tests write these on the main thread while Read() loads them on the portal's
    // thread.
    std::atomic<uint> colorScheme{1};
    std::atomic<bool> animations{true};

public Q_SLOTS:
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        if (nameSpace == "org.gnome.desktop.interface" && key == "enable-animations")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(animations.load())));
        if (nameSpace != "org.freedesktop.appearance" || key != "color-scheme") {
            // The error is the whole answer to the call; the empty value returned after it is not
            // sent.
            sendErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme.load())));
    }
};

class PortalOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("dbus-run-session").isEmpty())
            GTEST_SKIP() << "dbus-run-session is not installed, so there is no private session bus";
        // The variable is the runner's word that the bus is private. Without it these tests would
        // claim the portal's name on the session bus of the desktop in use.
        if (qEnvironmentVariableIsEmpty("QUORVANE_PRIVATE_BUS"))
            GTEST_SKIP() << "needs a private session bus: ctest runs these under dbus-run-session with "
                            "QUORVANE_PRIVATE_BUS=1";
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }

    void TearDown() override {
        // Also reached after a skip in SetUp and in tests that start no portal, where there is
        // nothing to undo.
        if (!portal_) return;
        // The object leaves the bus first, so no new call can reach it. Then its thread is ended
        // and waited for, and only after that is the object deleted, as a slot could otherwise
        // still be running in it.
        fakeBus().unregisterObject(portalPath);
        fakeBus().unregisterService(portalService);
        thread_.quit();
        thread_.wait();
        portal_.reset();
    }

    static QDBusConnection fakeBus() {
        // Qt keeps connections by name, so each call gives the same one, apart from the
        // sessionBus() the readers use. Signals therefore come from the connection that owns the
        // portal's name.
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    }

    FakePortal& startPortal(uint colorScheme) {
        portal_ = std::make_unique<FakePortal>();
        portal_->colorScheme = colorScheme;
        // Slots called over the bus run in the thread the object lives in. On the main thread they
        // could not answer while the reader blocks it.
        portal_->moveToThread(&thread_);
        thread_.start();
        QDBusConnection bus = fakeBus();
        EXPECT_TRUE(bus.isConnected());
        EXPECT_TRUE(bus.registerObject(portalPath, portal_.get(), QDBusConnection::ExportAllSlots));
        // The name is claimed last, so whoever sees the service also finds its object.
        EXPECT_TRUE(bus.registerService(portalService));
        return *portal_;
    }

    static void announce(const QString& nameSpace, const QString& key, uint value) {
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, "SettingChanged");
        // Signals carry the value in one variant, not the two of Read(), so the reader has to
        // unwrap either depth.
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        fakeBus().send(signal);
    }

    QThread thread_;
    std::unique_ptr<FakePortal> portal_;
};

TEST(PortalAppearance, PortalValuesToSchemes) {
    // 1 means dark at any depth of wrapping, and as a signed number too.
    EXPECT_EQ(PortalAppearance::schemeFor(nested(1)), Scheme::dark);
    EXPECT_EQ(PortalAppearance::schemeFor(QVariant::fromValue(QDBusVariant(1u))), Scheme::dark);
    EXPECT_EQ(PortalAppearance::schemeFor(QVariant(1)), Scheme::dark);
    // No preference, prefers light, and values the portal does not define.
    for (const QVariant& light : {nested(0), nested(2), nested(7), QVariant(QStringLiteral("1")), QVariant()})
        EXPECT_EQ(PortalAppearance::schemeFor(light), Scheme::light) << light.typeName();
}

TEST_F(PortalOnPrivateBus, ReadsThePreferenceAndFollowsItsChanges) {
    startPortal(1);
    PortalAppearance reader(QDBusConnection::sessionBus());
    EXPECT_TRUE(reader.answered());
    EXPECT_EQ(reader.scheme(), Scheme::dark);

    std::vector<Scheme> changes;
    QObject::connect(&reader, &PortalAppearance::schemeChanged, [&](Scheme s) { changes.push_back(s); });
    // Another setting, and the same key in another namespace, change nothing.
    announce("org.freedesktop.appearance", "accent-color", 0);
    announce("org.gnome.desktop.interface", "color-scheme", 2);
    // 0 is no preference and counts as light, which ends the dark scheme read at the start.
    announce("org.freedesktop.appearance", "color-scheme", 0);
    ASSERT_TRUE(testing_support::eventually([&] {
        QCoreApplication::processEvents();
        return !changes.empty();
    }));
    EXPECT_EQ(changes, std::vector{Scheme::light});
    EXPECT_EQ(reader.scheme(), Scheme::light);

    announce("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(testing_support::eventually([&] {
        QCoreApplication::processEvents();
        // The light change from before is still in the list, so the new one makes two.
        return changes.size() == 2;
    }));
    EXPECT_EQ(changes.back(), Scheme::dark);
}

TEST_F(PortalOnPrivateBus, ReadsAndFollowsTheReducedMotionPreference) {
    // Set while the portal's thread already runs, but before the reader exists, so its first read
    // finds animations off.
    startPortal(0).animations = false;
    PortalAppearance reader(QDBusConnection::sessionBus());
    EXPECT_TRUE(reader.reducedMotion());
    std::vector<bool> changes;
    QObject::connect(&reader, &PortalAppearance::reducedMotionChanged, [&](bool r) { changes.push_back(r); });
    // Built by hand because announce() sends a uint and this setting is a boolean.
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, "SettingChanged");
    signal << QString("org.gnome.desktop.interface") << QString("enable-animations")
           << QVariant::fromValue(QDBusVariant(true));
    fakeBus().send(signal);
    ASSERT_TRUE(testing_support::eventually([&] {
        QCoreApplication::processEvents();
        return !changes.empty();
    }));
    // The meaning is inverted: animations switched on is reported as reduced motion false.
    EXPECT_EQ(changes, std::vector{false});
    // Only a real false reduces motion.
    EXPECT_FALSE(PortalAppearance::reducedMotionFor(QVariant(0)));
    EXPECT_FALSE(PortalAppearance::reducedMotionFor(QVariant()));
}

TEST_F(PortalOnPrivateBus, TheProgramFollowsTheDesktop) {
    startPortal(1);
    apply(Appearance::system);
    followSystemScheme();
    // Dark is expected as soon as followSystemScheme() returns, before the event loop has run;
    // only the later change is waited for.
    EXPECT_EQ(currentScheme(), Scheme::dark);
    announce("org.freedesktop.appearance", "color-scheme", 2);
    EXPECT_TRUE(testing_support::eventually([] {
        QCoreApplication::processEvents();
        return currentScheme() == Scheme::light;
    }));
}

TEST_F(PortalOnPrivateBus, NoPreferenceReadsAsLight) {
    startPortal(0);
    PortalAppearance reader(QDBusConnection::sessionBus());
    // The scheme alone cannot tell a portal that answers 0 from no portal, since both give light;
    // answered() does.
    EXPECT_TRUE(reader.answered());
    EXPECT_EQ(reader.scheme(), Scheme::light);
}

TEST_F(PortalOnPrivateBus, WithoutAPortalTheDesktopCountsAsLight) {
    // A portal on this bus would void the test, so the name must be free, also after earlier tests
    // in the same process.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(portalService).value());
    PortalAppearance reader(QDBusConnection::sessionBus());
    EXPECT_FALSE(reader.answered());
    EXPECT_EQ(reader.scheme(), Scheme::light);
}

#include "PortalAppearanceTests.moc"
