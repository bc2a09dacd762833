// The program's keyboard shortcuts, written with the design's modifiers
// (Command, Option, Control, Shift) and mapped to this keyboard's through
// the one key table; menus and tooltips show them in the desktop's words.
#pragma once

#include <QKeySequence>
#include <QString>

namespace quorvane::shortcuts {

QKeySequence sidebar();      // Control-Command-S
QKeySequence details();      // Option-Command-I
QKeySequence largerTiles();  // Command-=
QKeySequence smallerTiles(); // Command-minus
QKeySequence fullScreen();   // Control-Command-F
QKeySequence workspace(int position); // Command-1 to Command-9; none from the tenth on
QKeySequence reindex();      // Command-R
QKeySequence find();         // Command-F
QKeySequence filters();      // Shift-Command-F
QKeySequence quit();         // Command-Q
QKeySequence minimise();     // Command-M
QKeySequence palette();      // Command-K
QKeySequence settings();     // Command-,

// "(Meta+Ctrl+S)" for a tooltip's end.
QString inParentheses(const QKeySequence& keys);

} // namespace quorvane::shortcuts
