// The look of the drop-down panels that hang off the window's header and
// top bar: a raised card with rounded corners, a one-point border and a
// soft shadow, its content laid out inside at the content's own size.
#pragma once

#include <QWidget>

namespace quorvane {

class DropPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double radius = 12;

    explicit DropPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Puts `content` (which brings its own padding and width) on a drop panel
// made as a child of `parent`; the panel is what the caller places.
DropPanel* dropPanel(QWidget* content, QWidget* parent);

} // namespace quorvane
