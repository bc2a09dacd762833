/*
 * Listens for one key chord across the whole X11 display and runs an action when it is pressed.
 * The chord lives in the settings as key code, modifier mask and label; registerKey reads them
 * back, translates the code to a Qt key, a keysym and then a keycode, and grabs it on the root
 * window. Key events come in through a native event filter, which posts the action to the main
 * queue. Saving or resetting the chord changes the settings first and then registers again, so the
 * settings and the grab follow each other.
 */
#include "Vitrine/Platform/GlobalHotKey.h"

#include "Vitrine/Model/SettingsTable.h"
#include "Platform/Log.h"
#include "Platform/Settings.h"
#include "Vitrine/Platform/Keys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

namespace quorvane {

namespace {

constexpr std::uint32_t modifierBits = keys::commandMask | keys::shiftMask | keys::optionMask | keys::controlMask;
// Without Shift, which may join a chord but cannot make one alone.
constexpr std::uint32_t chordBits = keys::commandMask | keys::optionMask | keys::controlMask;

// Modifier mask bit, its X11 mask and its word in the label, in label order.
struct Modifier {
    std::uint32_t bit;
    std::uint16_t x11;
    std::string_view word;
};
// The command bit becomes Ctrl and the control bit becomes Super, so the two must not be matched
// by name. Command with Shift gives the X11 mask 4 | 1 = 5 and the label "Ctrl+Shift+".
constexpr std::array<Modifier, 4> modifiers{{
    {keys::commandMask, XCB_MOD_MASK_CONTROL, "Ctrl"},
    {keys::optionMask, XCB_MOD_MASK_1, "Alt"},
    {keys::shiftMask, XCB_MOD_MASK_SHIFT, "Shift"},
    {keys::controlMask, XCB_MOD_MASK_4, "Super"},
}};

std::uint16_t x11Mask(std::uint32_t mods) {
    std::uint16_t out = 0;
    for (const Modifier& m : modifiers)
        if ((mods & m.bit) != 0) out |= m.x11;
    return out;
}

// The X keysym of a Qt key of the key table.
std::optional<xcb_keysym_t> keysym(Qt::Key key) {
    const int k = key;
    // Qt numbers letters by their capitals, while the unshifted keysym is the small letter: 'K'
    // (0x4b) becomes 0x6b. This has to come before the next test, which would pass capitals
    // through unchanged.
    if (k >= 'A' && k <= 'Z') return static_cast<xcb_keysym_t>(k - 'A' + 'a');
    // Other printable ASCII has the same number in Qt and in X.
    if (k >= 0x20 && k <= 0x7e) return static_cast<xcb_keysym_t>(k);
    // The function keys are consecutive in both: F5 is 0xffbe + 4 = 0xffc2.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return static_cast<xcb_keysym_t>(0xffbe + (k - Qt::Key_F1));
    constexpr auto special = std::to_array<std::pair<Qt::Key, xcb_keysym_t>>({
        {Qt::Key_Return, 0xff0d}, {Qt::Key_Enter, 0xff8d},    {Qt::Key_Tab, 0xff09},   {Qt::Key_Backspace, 0xff08},
        {Qt::Key_Escape, 0xff1b}, {Qt::Key_Delete, 0xffff},   {Qt::Key_Home, 0xff50},  {Qt::Key_End, 0xff57},
        {Qt::Key_PageUp, 0xff55}, {Qt::Key_PageDown, 0xff56}, {Qt::Key_Left, 0xff51},  {Qt::Key_Up, 0xff52},
        {Qt::Key_Right, 0xff53},  {Qt::Key_Down, 0xff54},
    });
    for (const auto& [qt, sym] : special)
        if (qt == key) return sym;
    return std::nullopt;
}

constexpr xcb_keysym_t numLockSym = 0xff7f;

// Null without an application object or when Qt runs on a platform other than X11; callers check
// for it.
xcb_connection_t* x11Connection() {
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

// The first screen's root; the connection must not be null.
xcb_window_t rootWindow(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

struct KeySymbolsFree {
    void operator()(xcb_key_symbols_t* s) const { xcb_key_symbols_free(s); }
};

// The library returns a malloc'd list ended by XCB_NO_SYMBOL, hence std::free. Only the first
// keycode counts, so a second key with the same symbol is not grabbed.
std::optional<xcb_keycode_t> keycodeOf(xcb_key_symbols_t* symbols, xcb_keysym_t sym) {
    const std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(xcb_key_symbols_get_keycode(symbols, sym),
                                                                    &std::free);
    if (!codes || codes.get()[0] == XCB_NO_SYMBOL) return std::nullopt;
    return codes.get()[0];
}

// The modifier Num Lock sets; none when no key is mapped to it.
std::uint16_t numLockMask(xcb_connection_t* c, xcb_key_symbols_t* symbols) {
    const auto numLock = keycodeOf(symbols, numLockSym);
    if (!numLock) return 0;
    const std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), &std::free);
    if (!reply) return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    // The reply is a flat table of eight rows, one per modifier bit, each perModifier keycodes
    // wide. Num Lock found in row 4 gives 1 << 4 = 16, which is Mod2.
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i)
            if (codes[modifier * perModifier + i] == *numLock) return static_cast<std::uint16_t>(1u << modifier);
    return 0;
}

} // namespace

// ---- Stored values

std::uint32_t hotKeys::code(const platform::Settings& defaults) {
    return static_cast<std::uint32_t>(settings::panelHotKeyCode.read(defaults));
}

std::uint32_t hotKeys::mods(const platform::Settings& defaults) {
    // Stored bits outside the four known modifiers are dropped before the mask is judged.
    const std::uint32_t mask = static_cast<std::uint32_t>(settings::panelHotKeyMods.read(defaults)) & modifierBits;
    // Shift alone, or nothing, would take a plain key from every program.
    return (mask & chordBits) == 0 ? static_cast<std::uint32_t>(settings::panelHotKeyMods.missing) : mask;
}

std::string hotKeys::label(const platform::Settings& defaults) {
    return settings::panelHotKeyLabel.read(defaults);
}

// Builds the text shown for a chord, modifiers first in table order: command and Shift with K read
// "Ctrl+Shift+K". A key without a name becomes "?".
std::string hotKeys::label(std::uint32_t mods, int qtKey) {
    std::string out;
    for (const Modifier& m : modifiers)
        if ((mods & m.bit) != 0) out += std::string(m.word) + "+";
    // A character in capitals, a named key ("Space", "F5") as it is named.
    QString name = QKeySequence(qtKey).toString(QKeySequence::NativeText);
    if (qtKey == Qt::Key_unknown || qtKey == 0 || name.isEmpty()) name = QStringLiteral("?");
    if (name.size() == 1) name = name.toUpper();
    return out + name.toStdString();
}

// Lock keys count as modifiers here too, along with both sides of Super and Hyper.
bool hotKeys::isModifierKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock: return true;
    default: return false;
    }
}

// Gives nothing when only Shift or no modifier is held, or when the key is not in the key table,
// so a chord returned from here can be stored as it is.
std::optional<HotKeyChord> hotKeys::chord(int qtKey, Qt::KeyboardModifiers held) {
    const auto mask = static_cast<std::uint32_t>(keys::mask(held));
    if ((mask & chordBits) == 0) return std::nullopt;
    const std::optional<int> code = keys::code(qtKey);
    if (!code) return std::nullopt;
    return HotKeyChord{static_cast<std::uint32_t>(*code), mask, label(mask, qtKey)};
}

// ---- The hot key

GlobalHotKey::GlobalHotKey(Setup setup)
    : defaults_(setup.defaults), main_(setup.main), log_(std::move(setup.log)) {}

// The grab is released first, while the members it needs are still there. The application object
// may already be gone at exit, so it is checked before the filter is removed.
GlobalHotKey::~GlobalHotKey() {
    ungrab();
    if (installed_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

// Looked up when the posted press runs, so a new action also serves a press already waiting.
void GlobalHotKey::setAction(std::function<void()> action) { action_ = std::move(action); }

std::uint32_t GlobalHotKey::code() const { return hotKeys::code(defaults_); }
std::uint32_t GlobalHotKey::mods() const { return hotKeys::mods(defaults_); }
std::string GlobalHotKey::label() const { return hotKeys::label(defaults_); }

// The old grab goes first, so a chord that is refused leaves no hot key at all rather than the
// previous one. The signal is emitted on failure as well, after registered_ has been set.
void GlobalHotKey::registerKey() {
    ungrab();
    // Without an X11 connection there is nothing to listen on; the next
    // registration tries again.
    if (install()) grab_ = grab(code(), mods());
    registered_ = grab_.has_value();
    write("mini panel hotkey " + label() + ": " + (registered_ ? "registered" : "NOT registered"));
    emit registrationChanged();
}

// The filter is installed once and stays through later registrations; nativeEventFilter ignores
// events while there is no grab.
bool GlobalHotKey::install() {
    if (installed_) return true;
    if (!x11Connection() || !QCoreApplication::instance()) return false;
    QCoreApplication::instance()->installNativeEventFilter(this);
    installed_ = true;
    return true;
}

// Grabs all variants of the chord or none. X matches a grab's modifiers exactly, so Caps Lock and
// Num Lock would each stop a single grab from firing. Ctrl+K with Num Lock on Mod2 therefore needs
// the masks 0x04, 0x06, 0x14 and 0x16.
std::optional<GlobalHotKey::Grab> GlobalHotKey::grab(std::uint32_t code, std::uint32_t mods) {
    xcb_connection_t* c = x11Connection();
    const std::optional<Qt::Key> key = keys::qtKey(static_cast<int>(code));
    const std::optional<xcb_keysym_t> sym = key ? keysym(*key) : std::nullopt;
    if (!c || !sym) return std::nullopt;
    const std::unique_ptr<xcb_key_symbols_t, KeySymbolsFree> symbols(xcb_key_symbols_alloc(c));
    if (!symbols) return std::nullopt;
    const std::optional<xcb_keycode_t> keycode = keycodeOf(symbols.get(), *sym);
    if (!keycode) return std::nullopt;

    Grab g{.keycode = *keycode, .mods = x11Mask(mods), .variants = {}};
    const std::uint16_t numLock = numLockMask(c, symbols.get());
    std::vector<std::uint16_t> locks{0, XCB_MOD_MASK_LOCK};
    // If Num Lock shares a modifier with the chord, its variants would only repeat the masks
    // already listed.
    if (numLock != 0 && (numLock & g.mods) == 0) {
        locks.push_back(numLock);
        locks.push_back(static_cast<std::uint16_t>(numLock | XCB_MOD_MASK_LOCK));
    }
    const xcb_window_t root = rootWindow(c);
    bool refused = false;
    // Reported to the root window even while one of ours has the focus.
    for (const std::uint16_t lock : locks) {
        const auto mask = static_cast<std::uint16_t>(g.mods | lock);
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(c, 0, root, mask, g.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's answer; an error is how it reports a chord that another program
        // has already grabbed.
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            std::free(error);
            refused = true;
            break;
        }
        // Holds accepted masks only, so the undo below and ungrab release just what was obtained.
        g.variants.push_back(mask);
    }
    if (refused) {
        for (const std::uint16_t mask : g.variants) xcb_ungrab_key(c, g.keycode, root, mask);
        xcb_flush(c);
        return std::nullopt;
    }
    xcb_flush(c);
    return g;
}

// Uses the keycode and masks kept from the grab, since the settings may already name another
// chord. grab_ is emptied even without a connection, which makes a second call do nothing.
void GlobalHotKey::ungrab() {
    const std::optional<Grab> g = std::exchange(grab_, std::nullopt);
    xcb_connection_t* c = g ? x11Connection() : nullptr;
    if (!c) return;
    const xcb_window_t root = rootWindow(c);
    for (const std::uint16_t mask : g->variants) xcb_ungrab_key(c, g->keycode, root, mask);
    xcb_flush(c);
}

bool GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!grab_ || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client and is not part of the type.
    const auto type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    // Press and release events share one layout, so this cast serves both.
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    constexpr std::uint16_t chordMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    // Lock and mouse button bits in the state are ignored: with Num Lock on Mod2, 0x14 & 0x4d
    // leaves 0x04, which matches Ctrl.
    if (key->detail != grab_->keycode || (key->state & chordMask) != grab_->mods) return false;
    // The action runs after the event has been handled, never inside it.
    if (type == XCB_KEY_PRESS)
        main_.post([this, alive = std::weak_ptr<bool>(alive_)] {
            // The weak pointer is tested before any member is touched, so a press still queued
            // when alive_ is gone does nothing.
            if (!alive.expired() && action_) action_();
        });
    // The release is swallowed along with the press, so Qt sees neither half of the chord.
    return true;
}

// ---- Recording and resetting

bool GlobalHotKey::save(const QKeyEvent& event) { return save(event.key(), event.modifiers()); }

// An unusable chord returns false with settings and grab untouched. True means the chord was
// stored, not that the grab succeeded; registered_ tells that.
bool GlobalHotKey::save(int qtKey, Qt::KeyboardModifiers modifiers) {
    const std::optional<HotKeyChord> chord = hotKeys::chord(qtKey, modifiers);
    if (!chord) return false;
    settings::panelHotKeyCode.write(defaults_, chord->code);
    settings::panelHotKeyMods.write(defaults_, chord->mods);
    settings::panelHotKeyLabel.write(defaults_, chord->label);
    // Last, because it reads the three values back from the settings.
    registerKey();
    return true;
}

void GlobalHotKey::reset() {
    // Removes the keys instead of writing defaults, so later reads go by what the settings table
    // gives for a missing value.
    settings::panelHotKeyCode.remove(defaults_);
    settings::panelHotKeyMods.remove(defaults_);
    settings::panelHotKeyLabel.remove(defaults_);
    registerKey();
}

void GlobalHotKey::write(const std::string& line) const {
    if (log_) {
        log_(line);
        return;
    }
    // The line and its newline go out in one write, then are flushed at once.
    const std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

} // namespace quorvane
