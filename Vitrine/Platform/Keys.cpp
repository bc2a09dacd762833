/*
 * Translates key codes and modifier masks to Qt's values and back. Each pair of opposite functions
 * scans the same table, so the two directions cannot drift apart. A key event takes a longer way:
 * its own key is tried first, then its place on the keyboard, then the symbol Shift makes, and the
 * key found is turned into a code by the plain lookup.
 */
#include "Vitrine/Platform/Keys.h"

#include <QKeyEvent>

#include <array>
#include <utility>

namespace quorvane::keys {

namespace {

// Searched from the front in both directions, so the order is free, but each code and each key may
// stand here only once: of two equal ones, the later would never be found. Return (36) and Enter
// (76) are separate keys.
constexpr auto table = std::to_array<std::pair<int, Qt::Key>>({
    {0, Qt::Key_A},          {1, Qt::Key_S},          {2, Qt::Key_D},           {3, Qt::Key_F},
    {4, Qt::Key_H},          {5, Qt::Key_G},          {6, Qt::Key_Z},           {7, Qt::Key_X},
    {8, Qt::Key_C},          {9, Qt::Key_V},          {11, Qt::Key_B},          {12, Qt::Key_Q},
    {13, Qt::Key_W},         {14, Qt::Key_E},         {15, Qt::Key_R},          {16, Qt::Key_Y},
    {17, Qt::Key_T},         {18, Qt::Key_1},         {19, Qt::Key_2},          {20, Qt::Key_3},
    {21, Qt::Key_4},         {22, Qt::Key_6},         {23, Qt::Key_5},          {24, Qt::Key_Equal},
    {25, Qt::Key_9},         {26, Qt::Key_7},         {27, Qt::Key_Minus},      {28, Qt::Key_8},
    {29, Qt::Key_0},         {30, Qt::Key_BracketRight}, {31, Qt::Key_O},       {32, Qt::Key_U},
    {33, Qt::Key_BracketLeft}, {34, Qt::Key_I},       {35, Qt::Key_P},          {36, Qt::Key_Return},
    {37, Qt::Key_L},         {38, Qt::Key_J},         {39, Qt::Key_Apostrophe}, {40, Qt::Key_K},
    {41, Qt::Key_Semicolon}, {42, Qt::Key_Backslash}, {43, Qt::Key_Comma},      {44, Qt::Key_Slash},
    {45, Qt::Key_N},         {46, Qt::Key_M},         {47, Qt::Key_Period},     {48, Qt::Key_Tab},
    {49, Qt::Key_Space},     {50, Qt::Key_QuoteLeft}, {51, Qt::Key_Backspace},  {53, Qt::Key_Escape},
    {76, Qt::Key_Enter},     {96, Qt::Key_F5},        {97, Qt::Key_F6},         {98, Qt::Key_F7},
    {99, Qt::Key_F3},        {100, Qt::Key_F8},       {101, Qt::Key_F9},        {103, Qt::Key_F11},
    {109, Qt::Key_F10},      {111, Qt::Key_F12},      {115, Qt::Key_Home},      {116, Qt::Key_PageUp},
    {117, Qt::Key_Delete},   {118, Qt::Key_F4},       {119, Qt::Key_End},       {120, Qt::Key_F2},
    {121, Qt::Key_PageDown}, {122, Qt::Key_F1},       {123, Qt::Key_Left},      {124, Qt::Key_Right},
    {125, Qt::Key_Down},     {126, Qt::Key_Up},       {105, Qt::Key_F13},       {107, Qt::Key_F14},
    {113, Qt::Key_F15},      {106, Qt::Key_F16},      {64, Qt::Key_F17},        {79, Qt::Key_F18},
    {80, Qt::Key_F19},       {90, Qt::Key_F20},
});

// The symbols Shift makes of the keys of digits and punctuation, on the
// layout the key codes name: Ctrl+Shift+1 arrives as "!".
constexpr auto shifted = std::to_array<std::pair<Qt::Key, Qt::Key>>({
    {Qt::Key_Exclam, Qt::Key_1},        {Qt::Key_At, Qt::Key_2},           {Qt::Key_NumberSign, Qt::Key_3},
    {Qt::Key_Dollar, Qt::Key_4},        {Qt::Key_Percent, Qt::Key_5},      {Qt::Key_AsciiCircum, Qt::Key_6},
    {Qt::Key_Ampersand, Qt::Key_7},     {Qt::Key_Asterisk, Qt::Key_8},     {Qt::Key_ParenLeft, Qt::Key_9},
    {Qt::Key_ParenRight, Qt::Key_0},    {Qt::Key_Underscore, Qt::Key_Minus}, {Qt::Key_Plus, Qt::Key_Equal},
    {Qt::Key_BraceLeft, Qt::Key_BracketLeft}, {Qt::Key_BraceRight, Qt::Key_BracketRight},
    {Qt::Key_Colon, Qt::Key_Semicolon}, {Qt::Key_QuoteDbl, Qt::Key_Apostrophe}, {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft},
    {Qt::Key_Bar, Qt::Key_Backslash},   {Qt::Key_Less, Qt::Key_Comma},     {Qt::Key_Greater, Qt::Key_Period},
    {Qt::Key_Question, Qt::Key_Slash},
});

// X11 key codes (evdev's plus 8) of the same keys, by their place on the
// keyboard: what another layout's symbol on that key cannot hide.
constexpr auto byPlace = std::to_array<std::pair<quint32, Qt::Key>>({
    {10, Qt::Key_1}, {11, Qt::Key_2}, {12, Qt::Key_3}, {13, Qt::Key_4}, {14, Qt::Key_5}, {15, Qt::Key_6},
    {16, Qt::Key_7}, {17, Qt::Key_8}, {18, Qt::Key_9}, {19, Qt::Key_0}, {20, Qt::Key_Minus}, {21, Qt::Key_Equal},
    {34, Qt::Key_BracketLeft}, {35, Qt::Key_BracketRight}, {47, Qt::Key_Semicolon}, {48, Qt::Key_Apostrophe},
    {49, Qt::Key_QuoteLeft}, {51, Qt::Key_Backslash}, {59, Qt::Key_Comma}, {60, Qt::Key_Period}, {61, Qt::Key_Slash},
});

// Read by both qtModifiers and mask; a modifier added here works in both directions at once.
constexpr auto modifierBits = std::to_array<std::pair<int, Qt::KeyboardModifier>>({
    {commandMask, Qt::ControlModifier},
    {shiftMask, Qt::ShiftModifier},
    {optionMask, Qt::AltModifier},
    {controlMask, Qt::MetaModifier},
});

} // namespace

std::optional<Qt::Key> qtKey(int code) {
    for (const auto& [c, k] : table)
        if (c == code) return k;
    // Codes with no entry, such as 10 or 52, end here.
    return std::nullopt;
}

std::optional<int> code(int qtKey) {
    // Qt numbers letter keys by their capitals: 'g' is 103, less 32 gives 71, which is Key_G and
    // code 5.
    if (qtKey >= 'a' && qtKey <= 'z') qtKey -= 'a' - 'A';
    if (qtKey == Qt::Key_Backtab) qtKey = Qt::Key_Tab;
    for (const auto& [c, k] : table)
        if (k == qtKey) return c;
    return std::nullopt;
}

std::optional<Qt::Key> key(const QKeyEvent& event) {
    // The event's key is returned as it came, so Backtab stays Backtab here, although the code
    // lookup treats it as Tab.
    if (code(event.key())) return Qt::Key(event.key());
    // Place goes before symbol because layouts differ: "&" from place 10 is Key_1, while the
    // shifted table would make it Key_7. Only keys the main table lacks get this far, so a letter
    // or digit is never overruled by its place.
    for (const auto& [place, k] : byPlace)
        if (place == event.nativeScanCode()) return k;
    // For events without a usable scan code, such as one that reports 0: "!" still becomes Key_1.
    for (const auto& [symbol, k] : shifted)
        if (symbol == event.key()) return k;
    return std::nullopt;
}

std::optional<int> code(const QKeyEvent& event) {
    const std::optional<Qt::Key> k = key(event);
    // Every key in the place and shifted tables is also in the main one, so a key found here has a
    // code too. An entry added to either needs its partner there.
    return k ? code(*k) : std::nullopt;
}

Qt::KeyboardModifiers qtModifiers(int mask) {
    Qt::KeyboardModifiers out;
    // Bits outside the table are ignored, and a mask without known bits gives no modifiers. 2304
    // is 256 + 2048, so it gives Ctrl and Alt.
    for (const auto& [bit, modifier] : modifierBits)
        if ((mask & bit) != 0) out |= modifier;
    return out;
}

int mask(Qt::KeyboardModifiers modifiers) {
    int out = 0;
    // The reverse sum: Ctrl and Shift give 256 + 512 = 768, and no modifiers give 0.
    for (const auto& [bit, modifier] : modifierBits)
        if (modifiers.testFlag(modifier)) out |= bit;
    return out;
}

} // namespace quorvane::keys
