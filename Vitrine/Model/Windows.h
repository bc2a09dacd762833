// What the model asks of the program's windows and of the desktop, besides
// alerts and grids. The shell implements them; tests record the calls.
#pragma once

#include <string>

namespace quorvane {

class Windows {
public:
    virtual ~Windows() = default;
    // Brings the program forward with its main window in front, taking the keyboard.
    virtual void activateMain() = 0;
};

class Desktop {
public:
    virtual ~Desktop() = default;
    // Opens the file in its default application; returns without waiting for it.
    virtual void open(const std::string& path) = 0;
    // Replaces the clipboard's contents with the text.
    virtual void copyText(const std::string& text) = 0;
};

} // namespace quorvane
