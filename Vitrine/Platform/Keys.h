// One table between the key codes the design and the stored settings use
// (the virtual key codes of the original keyboard layout, ANSI positions)
// and Qt's keys, plus the stored modifier mask and Qt's modifiers:
// Command is Ctrl, Option is Alt, Control is Meta (Super), Shift is Shift.
#pragma once

#include <Qt>

#include <optional>

class QKeyEvent;

namespace quorvane::keys {

// The codes the views name.
inline constexpr int returnKey = 36;
inline constexpr int enter = 76;
inline constexpr int space = 49;
inline constexpr int escape = 53;
inline constexpr int f = 3;
inline constexpr int c = 8;
inline constexpr int o = 31;
inline constexpr int g = 5;
inline constexpr int left = 123;
inline constexpr int right = 124;
inline constexpr int down = 125;
inline constexpr int up = 126;

// The stored modifier mask's bits.
inline constexpr int commandMask = 256;
inline constexpr int shiftMask = 512;
inline constexpr int optionMask = 2048;
inline constexpr int controlMask = 4096;

std::optional<Qt::Key> qtKey(int code);
// Letters in either case; Shift+Tab (Backtab) is Tab.
std::optional<int> code(int qtKey);
std::optional<int> code(const QKeyEvent& event);

Qt::KeyboardModifiers qtModifiers(int mask);
// Keypad and group switches have no bit and are left out.
int mask(Qt::KeyboardModifiers modifiers);

} // namespace quorvane::keys
