// One table between the key codes the design and the stored settings use
// (the virtual key codes of the original keyboard layout, ANSI positions)
// and Qt's keys, plus the stored modifier mask and Qt's modifiers:
// Command is Ctrl, Option is Alt, Control is Meta (Super), Shift is Shift.
#pragma once

#include "Vitrine/Model/KeyCodes.h"

#include <Qt>

#include <optional>

class QKeyEvent;

namespace quorvane::keys {

// The stored modifier mask's bits.
inline constexpr int commandMask = 256;
inline constexpr int shiftMask = 512;
inline constexpr int optionMask = 2048;
inline constexpr int controlMask = 4096;

std::optional<Qt::Key> qtKey(int code);
// Letters in either case; Shift+Tab (Backtab) is Tab.
std::optional<int> code(int qtKey);
// A key event's key: the key itself, or for a symbol that Shift makes of a
// digit or punctuation key, that key (by its place where the event has one).
std::optional<Qt::Key> key(const QKeyEvent& event);
std::optional<int> code(const QKeyEvent& event);

Qt::KeyboardModifiers qtModifiers(int mask);
// Keypad and group switches have no bit and are left out.
int mask(Qt::KeyboardModifiers modifiers);

} // namespace quorvane::keys
