/*
 * Wraps a content widget in a painted panel that follows the content's size, and hangs a shadow on
 * it.
 */
#include "Vitrine/Widgets/DropPanel.h"

#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Widgets/Shadow.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvane {
namespace {

class DropPanelFace final : public QWidget {
public:
    explicit DropPanelFace(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5); // the stroke inside the edge
        p.setPen(QPen(Theme::border.color(), 1));
        p.setBrush(Theme::raised.color());
        p.drawRoundedRect(r, 14, 14);
    }
    // Clicks inside the panel never reach the layer behind it.
    void mousePressEvent(QMouseEvent*) override {}
};

} // namespace

QWidget* dropPanel(QWidget* content, QWidget* parent) {
    auto* panel = new DropPanelFace(parent);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    // Holds the panel at the layout's size hint, so it grows and shrinks with the content.
    column->setSizeConstraint(QLayout::SetFixedSize);
    content->setParent(panel);
    column->addWidget(content);
    // The shadow takes the panel's single graphics-effect slot: fading the panel with fadeIn or
    // fadeOut would replace it.
    castShadow(panel, 0.28, 22, 10);
    return panel;
}

} // namespace quorvane
