// The stored shortcut, recording and resetting it, on any platform; the
// grab itself is tested on X11 (MiniPanelOnX11Tests).
#include "Platform/Dispatch.h"
#include "Platform/Settings.h"
#include "Vitrine/Platform/GlobalHotKey.h"
#include "tests/support/TempDir.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Members are built top to bottom and destroyed in reverse, so the order matters: defaults, main
// and lines must exist before key, which holds on to all three, and key must go first. Each test
// gets a new settings.json in its own directory, so no shortcut is stored when it starts.
class HotKeyTest : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    platform::Settings defaults{dir / "settings.json"};
    platform::FakeClock clock;
    platform::ManualMainQueue main{clock};
    std::vector<std::string> lines;
    GlobalHotKey key{{.defaults = defaults, .main = main, .log = [this](const std::string& l) { lines.push_back(l); }}};
};

// With nothing stored the default chord applies: code 5 and mask 6400, which is 256 (Ctrl) + 2048
// (Alt) + 4096 (Super).
TEST_F(HotKeyTest, UnusableStoredValuesFallBackToTheDefaults) {
    EXPECT_EQ(key.code(), 5u);
    EXPECT_EQ(key.mods(), 6400u);
    EXPECT_EQ(key.label(), "Ctrl+Alt+Super+G");

    struct Case {
        const char* json;
        std::uint32_t mods;
    };
    // A stored mask counts only if it is a JSON number from 0 to 4294967295 that holds Ctrl, Alt
    // or Super. So 4294967296, one past 32 bits, falls back, as do the quoted "4608" and 512,
    // which is Shift alone. 4608 is 512 + 4096 and is kept.
    for (const Case& c : std::initializer_list<Case>{{"-1", 6400},
                                                     {"4294967296", 6400},
                                                     {"\"4608\"", 6400},
                                                     {"0", 6400},
                                                     {"512", 6400},
                                                     {"4608", 4608},
                                                     {"6912", 6912},
                                                     {"256", 256},
                                                     // Bits beside the four modifiers are dropped.
                                                     {"4294967295", 6912},
                                                     {"2049", 2048}}) {
        SCOPED_TRACE(c.json);
        // Written behind the back of key, which was built before: it has to see the new value
        // without being made again.
        defaults.setJson("panelHotKeyMods", c.json);
        EXPECT_EQ(key.mods(), c.mods);
    }
    // Codes have no upper limit below 32 bits: 4294967295 is returned as stored, and only values
    // that are not such a number give 5.
    for (const auto& [json, code] : std::initializer_list<std::pair<const char*, std::uint32_t>>{
             {"\"40\"", 5}, {"-3", 5}, {"4294967296", 5}, {"40", 40}, {"4294967295", 4294967295u}}) {
        SCOPED_TRACE(json);
        defaults.setJson("panelHotKeyCode", json);
        EXPECT_EQ(key.code(), code);
    }
}

TEST_F(HotKeyTest, SavingStoresTheChordOfAPressWithAtLeastCtrlAltOrSuper) {
    struct Case {
        int key;
        Qt::KeyboardModifiers held;
        std::uint32_t code, mods;
        std::string label;
    };
    // The label names modifiers in the fixed order Ctrl, Alt, Shift, Super, however they are
    // combined here. The keypad flag on Left enters neither the label nor the mask, which stays
    // 4096.
    const std::vector<Case> cases{
        {Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier, 40, 4608, "Shift+Super+K"},
        {Qt::Key_P, Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier, 35, 6912,
         "Ctrl+Alt+Shift+Super+P"},
        {Qt::Key_K, Qt::AltModifier | Qt::ControlModifier, 40, 2304, "Ctrl+Alt+K"},
        {Qt::Key_G, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, 5, 6400, "Ctrl+Alt+Super+G"},
        {Qt::Key_Space, Qt::ControlModifier, 49, 256, "Ctrl+Space"},
        {Qt::Key_F5, Qt::AltModifier, 96, 2048, "Alt+F5"},
        {Qt::Key_Left, Qt::MetaModifier | Qt::KeypadModifier, 123, 4096, "Super+Left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each save must log one line of its own, so those of the case before are removed.
        lines.clear();
        EXPECT_TRUE(key.save(c.key, c.held));
        EXPECT_EQ(defaults.intValue("panelHotKeyCode"), c.code);
        EXPECT_EQ(defaults.intValue("panelHotKeyMods"), c.mods);
        EXPECT_EQ(defaults.stringValue("panelHotKeyLabel"), c.label);
        EXPECT_EQ(key.mods(), c.mods);
        // Stored and registered again, also when the grab is refused.
        ASSERT_EQ(lines.size(), 1u);
        // Only the start is compared, since the text after the colon tells whether the grab
        // worked, and that depends on the platform.
        EXPECT_TRUE(lines[0].starts_with("mini panel hotkey " + c.label + ": ")) << lines[0];
    }

    // Shift alone, or no modifier, is refused: nothing changes.
    lines.clear();
    EXPECT_FALSE(key.save(Qt::Key_G, Qt::ShiftModifier));
    EXPECT_FALSE(key.save(Qt::Key_G, Qt::NoModifier));
    // Still the label of the last case above.
    EXPECT_EQ(defaults.stringValue("panelHotKeyLabel"), "Super+Left");
    EXPECT_TRUE(lines.empty());
}

TEST_F(HotKeyTest, ResetForgetsTheShortcutAndRegistersTheDefault) {
    // Asserted, because without a stored chord the checks after the reset would pass without
    // proving anything.
    ASSERT_TRUE(key.save(Qt::Key_K, Qt::ControlModifier));
    lines.clear();
    key.reset();
    // The settings are removed, not overwritten with the default, so code() and mods() get 5 and
    // 6400 from their fallback.
    for (const char* name : {"panelHotKeyCode", "panelHotKeyMods", "panelHotKeyLabel"}) EXPECT_FALSE(defaults.contains(name));
    EXPECT_EQ(key.code(), 5u);
    EXPECT_EQ(key.mods(), 6400u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("mini panel hotkey Ctrl+Alt+Super+G: "));
}

TEST_F(HotKeyTest, WithoutX11NothingIsGrabbedAndTheNextRegistrationTriesAgain) {
    if (QGuiApplication::platformName() == "xcb") GTEST_SKIP() << "runs where there is no X11";
    int changes = 0;
    QObject::connect(&key, &GlobalHotKey::registrationChanged, [&] { ++changes; });
    key.registerKey();
    key.registerKey();
    EXPECT_FALSE(key.isRegistered());
    // Exactly two lines also shows that building key registers nothing by itself.
    EXPECT_EQ(lines, (std::vector<std::string>(2, "mini panel hotkey Ctrl+Alt+Super+G: NOT registered")));
    // The signal follows each attempt, even though the state stays unregistered both times.
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace quorvane
