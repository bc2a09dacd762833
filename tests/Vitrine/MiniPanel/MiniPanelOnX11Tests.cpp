// The global hot key, the panel's window and the tray on a real X server:
// the suite runs under xvfb-run (see tests/CMakeLists.txt), keys and clicks
// come from xdotool, a second X client holds keys, trayer hosts the tray.
#include "tests/Vitrine/MiniPanel/PanelFixture.h"

#include "Vitrine/MiniPanel/PanelSettings.h"
#include "Vitrine/Platform/GlobalHotKey.h"
#include "Vitrine/MiniPanel/Tray.h"
#include "Vitrine/Platform/X11Window.h"

#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

#include <chrono>
#include <optional>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace quorvane::testing {
namespace {

// Another program on the same display.
class OtherClient {
public:
    OtherClient() : c_(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() { xcb_disconnect(c_); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    // Grabs G with the X11 modifiers; false when another client holds it.
    bool grabG(std::uint16_t mods) {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 'g');
        const xcb_keycode_t g = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_generic_error_t* error = xcb_request_check(
            c_, xcb_grab_key_checked(c_, 0, root, mods, g, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

private:
    xcb_connection_t* c_;
};

// Where the tray host put the icon: Qt does not follow its window once the
// host has taken it in.
std::optional<QPoint> trayIconCentre() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->inherits("QSystemTrayIconSys") || !w->isVisible()) continue;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* c = x11->connection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, static_cast<xcb_window_t>(w->winId()), root, 0, 0), nullptr);
        if (!at) continue;
        const QPoint corner(at->dst_x, at->dst_y);
        std::free(at);
        // Still on its own, before the host embeds it.
        if (corner == QPoint(0, 0)) continue;
        return corner + QPoint(w->width() / 2, w->height() / 2);
    }
    return std::nullopt;
}

constexpr std::uint16_t ctrlAltSuper = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

bool xdotool(const QStringList& args) { return QProcess::execute(QStringLiteral("xdotool"), args) == 0; }

class MiniPanelOnX11 : public PanelTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb" || !x11::available())
            GTEST_SKIP() << "needs an X server: the suite runs under xvfb-run";
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
        make();
        makePanel();
        hotKey = std::make_unique<GlobalHotKey>(
            GlobalHotKey::Setup{.defaults = defaults(), .main = queue, .log = [this](const std::string& line) {
                                    logged.push_back(line);
                                }});
        model->setHotKey(hotKey.get());
    }
    void TearDown() override {
        hotKey.reset();
        PanelTest::TearDown();
    }
    // Runs the main queue and Qt's events (the X server's) until `done`.
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds deadline = std::chrono::seconds(60)) {
        return testing_support::eventually(
            [&] {
                QApplication::processEvents();
                queue.runReady();
                return done();
            },
            deadline);
    }

    std::unique_ptr<GlobalHotKey> hotKey;
    std::vector<std::string> logged;
};

TEST_F(MiniPanelOnX11, TheHotKeyShowsThePanelWithoutTakingTheFocusAndHidesIt) {
    QWidget working;
    working.setWindowTitle("another program's window");
    working.show();
    working.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&working));
    const WId focused = x11::inputFocus();

    model->start();
    EXPECT_EQ(logged, (std::vector<std::string>{"mini panel hotkey Ctrl+Alt+Super+G: registered"}));
    EXPECT_TRUE(hotKey->isRegistered());

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+super+g"}));
    ASSERT_TRUE(waitFor([&] { return panel->shown() && panel->window()->isVisible(); }));
    auto& w = static_cast<MiniPanelWindow&>(*panel->window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.size(), QSize(380, 560));
    EXPECT_EQ(x11::inputFocus(), focused);
    EXPECT_EQ(QApplication::activeWindow(), &working);
    const auto states = x11::netWmState(w.winId());
    EXPECT_NE(std::ranges::find(states, "_NET_WM_STATE_STICKY"), states.end());
    EXPECT_NE(std::ranges::find(states, "_NET_WM_STATE_ABOVE"), states.end());

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+super+g"}));
    ASSERT_TRUE(waitFor([&] { return !panel->shown(); }));
    EXPECT_FALSE(w.isVisible());

    // Num Lock and Caps Lock on do not hide the key.
    ASSERT_TRUE(xdotool({"key", "Num_Lock", "Caps_Lock"}));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+super+g"}));
    EXPECT_TRUE(waitFor([&] { return panel->shown(); }));
    ASSERT_TRUE(xdotool({"key", "Num_Lock", "Caps_Lock"}));
}

TEST_F(MiniPanelOnX11, AKeyAnotherClientHoldsIsNotRegisteredUntilItIsFree) {
    int pressed = 0;
    {
        OtherClient other;
        ASSERT_TRUE(other.grabG(ctrlAltSuper));
        model->start();
        EXPECT_EQ(logged.back(), "mini panel hotkey Ctrl+Alt+Super+G: NOT registered");
        EXPECT_FALSE(hotKey->isRegistered());
        PanelSettings tab(*hotKey);
        EXPECT_EQ(tab.caption(), "Another app is using Ctrl+Alt+Super+G. Pick a different shortcut.");

        // Another shortcut is free; the one left is free again.
        ASSERT_TRUE(hotKey->save(Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier));
        EXPECT_EQ(logged.back(), "mini panel hotkey Ctrl+Shift+G: registered");
        EXPECT_TRUE(tab.caption().isEmpty());
        EXPECT_FALSE(other.grabG(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    }
    // Once the other client is gone the next registration takes the key.
    hotKey->reset();
    EXPECT_EQ(logged.back(), "mini panel hotkey Ctrl+Alt+Super+G: registered");
    OtherClient later;
    EXPECT_FALSE(later.grabG(ctrlAltSuper));
    EXPECT_TRUE(later.grabG(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));

    // Registering again keeps one grab: one press, one action.
    hotKey->setAction([&] { ++pressed; });
    hotKey->registerKey();
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+super+g"}));
    // Everything one press posts runs in the turn that counts it.
    ASSERT_TRUE(waitFor([&] { return pressed > 0; }));
    EXPECT_EQ(pressed, 1);
}

TEST_F(MiniPanelOnX11, TheTrayMenuOfATrayHostTogglesThePanel) {
    if (QStandardPaths::findExecutable("trayer").isEmpty()) GTEST_SKIP() << "trayer is not installed";
    QProcess host;
    host.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"});
    ASSERT_TRUE(host.waitForStarted());
    ASSERT_TRUE(waitFor([] { return Tray::available(); }));

    Tray tray({.model = *model, .defaults = defaults()});
    ASSERT_TRUE(waitFor([] { return trayIconCentre().has_value(); }));
    const auto clickAt = [](QPoint at, int button) {
        return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", QString::number(button)});
    };
    // The host may still move the icon after taking it in: a click that
    // opened nothing is made again where the icon is now.
    const auto opened = [&](int button) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const std::optional<QPoint> centre = trayIconCentre();
            if (centre && clickAt(*centre, button) &&
                waitFor([&] { return tray.menu().isVisible(); }, std::chrono::seconds(5)))
                return true;
        }
        return false;
    };
    const auto choose = [&](int button, int item) {
        ASSERT_TRUE(opened(button));
        QAction* action = tray.menu().actions().at(item);
        ASSERT_TRUE(waitFor([&] { return tray.menu().actionGeometry(action).isValid(); }));
        ASSERT_TRUE(clickAt(tray.menu().mapToGlobal(tray.menu().actionGeometry(action).center()), 1));
        ASSERT_TRUE(waitFor([&] { return !tray.menu().isVisible(); }));
    };

    choose(1, 0);
    EXPECT_TRUE(waitFor([&] { return panel->shown() && panel->window()->isVisible(); }));
    choose(3, 0);
    EXPECT_TRUE(waitFor([&] { return !panel->shown(); }));
    panel->setSet(PanelSet::search("logo"));
    choose(1, 1);
    EXPECT_TRUE(waitFor([&] { return panel->shown(); }));
    EXPECT_EQ(panel->set(), PanelSet::current());

    host.kill();
    host.waitForFinished();
}

} // namespace
} // namespace quorvane::testing
