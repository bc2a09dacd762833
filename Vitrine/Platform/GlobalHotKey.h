// The system-wide shortcut that shows or hides the mini panel from any
// program: one key grabbed on the X11 root window (also with Caps Lock and
// Num Lock on), its presses caught by a native event filter and handed to
// the action on the main queue. The shortcut is stored as the design's key
// code and modifier mask; Command grabs Ctrl, Option Alt, Control Super.
// Under Wayland, or when another client holds the key, nothing is grabbed
// and the key reads as not registered. Main thread only.
#pragma once

#include "Platform/Dispatch.h"
#include "Vitrine/Model/Panel.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QKeyEvent;

namespace platform {
class Settings;
}

namespace quorvane {

// A shortcut as it is stored.
struct HotKeyChord {
    std::uint32_t code = 0; // the design's virtual key code
    std::uint32_t mods = 0; // the stored modifier mask
    std::string label;      // as shown: "Ctrl+Alt+Super+G"
    bool operator==(const HotKeyChord&) const = default;
};

namespace hotKeys {

// The stored values with their fallbacks: a value that is no integer of 0
// to 4294967295 gives the default; a mask keeps only the four modifier bits
// and without Command, Option or Control is the default.
std::uint32_t code(const platform::Settings& defaults);
std::uint32_t mods(const platform::Settings& defaults);
std::string label(const platform::Settings& defaults);

// "Ctrl+Alt+Shift+Super+" and the key's name; "?" for a key without one.
std::string label(std::uint32_t mods, int qtKey);
// The chord of a pressed key; none without Ctrl, Alt or Super, or for a
// key the key table lacks.
std::optional<HotKeyChord> chord(int qtKey, Qt::KeyboardModifiers modifiers);
// A key that only modifies others (Shift, Ctrl, Caps Lock, ...).
bool isModifierKey(int qtKey);

} // namespace hotKeys

class GlobalHotKey final : public QObject, public HotKey, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    struct Setup {
        platform::Settings& defaults;
        platform::MainQueue& main;
        // Where the registration line goes; standard error when empty.
        std::function<void(const std::string& line)> log = {};
    };

    explicit GlobalHotKey(Setup setup);
    ~GlobalHotKey() override;
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    // HotKey
    void setAction(std::function<void()> action) override;
    // Drops the grab and grabs the stored key; a refused grab is logged and
    // tried again at the next call.
    void registerKey() override;

    bool isRegistered() const { return registered_; }
    std::uint32_t code() const;
    std::uint32_t mods() const;
    std::string label() const;

    // Stores the chord of a recorded key press and registers it; false when
    // the press is refused (nothing stored, the grab stays).
    bool save(const QKeyEvent& event);
    bool save(int qtKey, Qt::KeyboardModifiers modifiers);
    // Forgets the stored shortcut and registers the default.
    void reset();

signals:
    // After every registration, whatever its result.
    void registrationChanged();

private:
    struct Grab {
        std::uint8_t keycode = 0;
        std::uint16_t mods = 0;
        std::vector<std::uint16_t> variants; // the lock combinations grabbed
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool install();
    void ungrab();
    std::optional<Grab> grab(std::uint32_t code, std::uint32_t mods);
    void write(const std::string& line) const;

    platform::Settings& defaults_;
    platform::MainQueue& main_;
    std::function<void(const std::string&)> log_;
    std::function<void()> action_;
    std::optional<Grab> grab_;
    bool installed_ = false;
    bool registered_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quorvane
