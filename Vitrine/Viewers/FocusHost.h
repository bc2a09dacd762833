// What the focus viewer asks of the program around it: the model it shows,
// the pictures of the grid's files, a few settings, and the commands that
// move, leave and take keys. The application model answers in the program; tests and
// pictures give their own.
#pragma once

#include "Vitrine/Model/FocusModel.h"
#include "Vitrine/Model/Grid.h"

#include <cstdint>
#include <string>

class QWidget;

namespace quorvane {

class Pictures;

class FocusHost {
public:
    virtual ~FocusHost() = default;

    virtual FocusModel& focus() = 0;
    virtual Pictures& pictures() = 0;
    // The main grid's files in display order.
    virtual Items gridItems() const = 0;
    virtual std::string placeName() const = 0;
    virtual bool fullScreen() const = 0;
    virtual bool showInspector() const = 0;
    // Also stored as "showInspector".
    virtual void setShowInspector(bool on) = 0;
    virtual double detailsWidth() const = 0;

    virtual void moveFocus(std::int64_t step) = 0;
    virtual void exitFocus() = 0;
    virtual void focusKey(int code) = 0;

    // Views that belong to other parts of the window; none leaves their
    // place empty.
    virtual QWidget* makeDetails(QWidget*) { return nullptr; }
    virtual QWidget* makeWorkspaceButton(QWidget*) { return nullptr; }
    virtual QWidget* makeThemeSwitch(QWidget*) { return nullptr; }
};

} // namespace quorvane
