// The look of the main window's drop-downs: the content on the raised
// colour in a rounded panel with a thin border and a soft shadow below.
#pragma once

#include <QWidget>

namespace quorvane {

// Wraps `content` (its size is the panel's) in the panel look; the panel
// takes `content` as its child and is a child of `parent`.
QWidget* dropPanel(QWidget* content, QWidget* parent = nullptr);

} // namespace quorvane
