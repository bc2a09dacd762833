/*
 * Builds every shortcut through combo, which turns a mask of the design's modifiers into Qt's
 * through keys::qtModifiers and joins it to one key, so a change to that mapping reaches all of
 * them at once.
 */
#include "Vitrine/Platform/Shortcuts.h"

#include "Vitrine/Platform/Keys.h"

namespace quorvane::shortcuts {

namespace {

QKeySequence combo(int mask, Qt::Key key) { return QKeySequence(QKeyCombination(keys::qtModifiers(mask), key)); }

} // namespace

QKeySequence sidebar() { return combo(keys::controlMask | keys::commandMask, Qt::Key_S); }
QKeySequence details() { return combo(keys::optionMask | keys::commandMask, Qt::Key_I); }
QKeySequence largerTiles() { return combo(keys::commandMask, Qt::Key_Equal); }
QKeySequence smallerTiles() { return combo(keys::commandMask, Qt::Key_Minus); }
QKeySequence fullScreen() { return combo(keys::controlMask | keys::commandMask, Qt::Key_F); }
QKeySequence reindex() { return combo(keys::commandMask, Qt::Key_R); }
QKeySequence find() { return combo(keys::commandMask, Qt::Key_F); }
QKeySequence filters() { return combo(keys::shiftMask | keys::commandMask, Qt::Key_F); }
QKeySequence quit() { return combo(keys::commandMask, Qt::Key_Q); }
QKeySequence minimise() { return combo(keys::commandMask, Qt::Key_M); }
QKeySequence palette() { return combo(keys::commandMask, Qt::Key_K); }
QKeySequence settings() { return combo(keys::commandMask, Qt::Key_Comma); }

QKeySequence workspace(int position) {
    // Outside 1 to 9 the sequence is empty, and no key press matches it.
    if (position < 1 || position > 9) return {};
    // Qt numbers its digit keys consecutively from Key_0, so position 3 gives Key_3, while 10
    // would land on the colon key.
    return combo(keys::commandMask, static_cast<Qt::Key>(Qt::Key_0 + position));
}

QString inParentheses(const QKeySequence& keys) {
    return QStringLiteral("(") + keys.toString(QKeySequence::NativeText) + QStringLiteral(")");
}

} // namespace quorvane::shortcuts
