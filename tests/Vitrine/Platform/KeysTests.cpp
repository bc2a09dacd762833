/*
 * Translates between numeric key codes and Qt keys, and between the stored modifier mask and Qt's
 * modifier flags. Both directions are checked against each other, since a shortcut stored as
 * numbers must lead back to the key that was pressed. What has no counterpart gives nullopt for a
 * key and is dropped for a modifier.
 */
#include "Vitrine/Platform/Keys.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace quorvane;

TEST(Keys, TheCodesTheViewsUseMapToQtKeys) {
    const std::pair<int, Qt::Key> named[] = {
        {keys::returnKey, Qt::Key_Return}, {keys::enter, Qt::Key_Enter}, {keys::space, Qt::Key_Space},
        {keys::escape, Qt::Key_Escape},    {keys::f, Qt::Key_F},         {keys::c, Qt::Key_C},
        {keys::o, Qt::Key_O},              {keys::g, Qt::Key_G},         {keys::left, Qt::Key_Left},
        {keys::right, Qt::Key_Right},      {keys::down, Qt::Key_Down},   {keys::up, Qt::Key_Up},
        {17, Qt::Key_T},                   {18, Qt::Key_1},              {23, Qt::Key_5},
        {103, Qt::Key_F11},
    };
    for (const auto& [code, key] : named) {
        EXPECT_EQ(keys::qtKey(code), key) << code;
        EXPECT_EQ(keys::code(key), code) << code;
    }
    EXPECT_EQ(keys::qtKey(10), std::nullopt); // no key at that position
    EXPECT_EQ(keys::code(Qt::Key_Launch0), std::nullopt);
}

TEST(Keys, EveryCodeGoesBothWays) {
    int mapped = 0;
    for (int code = 0; code < 128; ++code)
        if (const auto key = keys::qtKey(code)) {
            // This fails if two codes share a Qt key, as the way back can return only one of them.
            EXPECT_EQ(keys::code(*key), code) << code;
            ++mapped;
        }
    EXPECT_GT(mapped, 26 + 10);
}

TEST(Keys, EventsInEitherCaseAndShiftTab) {
    // The character 'f' is 102 while Qt::Key_F is 70, the capital letter, so both have to lead to
    // the same code.
    EXPECT_EQ(keys::code('f'), keys::f);
    EXPECT_EQ(keys::code(QKeyEvent(QEvent::KeyPress, Qt::Key_F, Qt::ShiftModifier, "F")), keys::f);
    // Qt reports Shift+Tab as Key_Backtab, a key of its own, so the lookup has to know it too.
    EXPECT_EQ(keys::code(QKeyEvent(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier)), 48);
    EXPECT_EQ(keys::code(QKeyEvent(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier)), keys::enter);
}

TEST(Keys, StoredModifierMask) {
    EXPECT_EQ(keys::qtModifiers(6400), Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    EXPECT_EQ(keys::qtModifiers(keys::shiftMask | keys::commandMask), Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(keys::qtModifiers(0), Qt::NoModifier);
    EXPECT_EQ(keys::mask(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier), 6400);
    // The keypad flag has no bit in the mask and vanishes.
    EXPECT_EQ(keys::mask(Qt::ShiftModifier | Qt::KeypadModifier), keys::shiftMask);
}
