// Window-manager hints Qt has no call for, set through xcb: a window that
// shows on every desktop. Elsewhere than X11 they do nothing.
#pragma once

#include <QWindow>

#include <string>
#include <vector>

namespace quorvane::x11 {

// The program runs on an X11 connection.
bool available();

// Asks for the window on all desktops (_NET_WM_STATE_STICKY and desktop
// 0xFFFFFFFF): in its properties while it is unmapped, from the window
// manager once it is shown. Window managers that do not know the hints
// ignore them.
void setSticky(QWindow& window);

// The names in a window's _NET_WM_STATE; empty elsewhere than X11.
std::vector<std::string> netWmState(WId window);

// The window that has the keyboard focus; 0 elsewhere than X11.
WId inputFocus();

} // namespace quorvane::x11
