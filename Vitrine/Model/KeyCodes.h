// The key codes the model and the views name: the virtual key codes of the
// original keyboard layout (ANSI positions), which the stored settings keep.
// Vitrine/Platform/Keys.h maps them to and from Qt's keys.
#pragma once

namespace quorvane::keys {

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

} // namespace quorvane::keys
