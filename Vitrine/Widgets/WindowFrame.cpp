/*
 * Gives a window without a system frame its resizing, moving and caption buttons. The edge strips
 * and the title-bar area first ask the window system to carry out a drag, and move or resize the
 * window themselves if it declines; optionals hold the press state for that fallback. The static
 * helpers create a set of child widgets, which place then positions and has to position again when
 * the size changes. The buttons act on the top-level window they are in at the moment of the
 * click.
 */
#include "Vitrine/Widgets/WindowFrame.h"

#include "Vitrine/Platform/Theme.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quorvane {

// ---- WindowEdge -----------------------------------------------------------------

WindowEdge::WindowEdge(Qt::Edges edges, QWidget* window) : QWidget(window), edges_(edges) {
    const bool horizontal = edges == Qt::LeftEdge || edges == Qt::RightEdge;
    const bool vertical = edges == Qt::TopEdge || edges == Qt::BottomEdge;
    // The comparisons are exact, so a corner, which has two flags, matches neither single-side
    // test. What is left after this one is top right or bottom left, which gets the other diagonal
    // cursor.
    const bool falling = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
    setCursor(horizontal ? Qt::SizeHorCursor
              : vertical ? Qt::SizeVerCursor
              : falling  ? Qt::SizeFDiagCursor
                         : Qt::SizeBDiagCursor);
}

// The window is the parent of the strips and deletes them; the returned pointers are there for
// place and own nothing.
std::vector<WindowEdge*> WindowEdge::around(QWidget& window) {
    std::vector<WindowEdge*> out;
    for (const Qt::Edges edges :
         {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge), Qt::Edges(Qt::BottomEdge),
          Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge, Qt::BottomEdge | Qt::LeftEdge,
          Qt::BottomEdge | Qt::RightEdge})
        out.push_back(new WindowEdge(edges, &window));
    return out;
}

void WindowEdge::place(const std::vector<WindowEdge*>& edges, QSize size, int thickness) {
    // The sides run between the corner squares. For 800 x 600 and a thickness of 5, c is 10: the
    // left strip is 5 wide and 580 tall from y 10, the right one starts at x 795, and the
    // bottom-right corner is the 10 x 10 square at (790, 590).
    const int w = size.width(), h = size.height(), t = thickness, c = 2 * thickness;
    for (WindowEdge* edge : edges) {
        const Qt::Edges e = edge->edges();
        QRect r;
        if (e == Qt::LeftEdge) r = {0, c, t, h - 2 * c};
        else if (e == Qt::RightEdge) r = {w - t, c, t, h - 2 * c};
        else if (e == Qt::TopEdge) r = {c, 0, w - 2 * c, t};
        else if (e == Qt::BottomEdge) r = {c, h - t, w - 2 * c, t};
        else r = {(e & Qt::LeftEdge) ? 0 : w - c, (e & Qt::TopEdge) ? 0 : h - c, c, c};
        edge->setGeometry(r);
        // Newer siblings are stacked on top, so raising at each placement keeps the strips above
        // content added since, which would otherwise take their presses.
        edge->raise();
    }
}

void WindowEdge::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    QWindow* handle = window()->windowHandle();
    // When the system takes over, pressedAt_ stays empty and mouseMoveEvent does nothing.
    if (handle && handle->startSystemResize(edges_)) return;
    // The window manager refuses: the strip resizes the window itself.
    pressedAt_ = event->globalPosition().toPoint();
    startFrame_ = window()->geometry();
}

void WindowEdge::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_) return;
    // The distance is measured from the press and applied to the frame as it was then, so clamped
    // steps do not add up: after being dragged past the minimum, the edge moves again once the
    // pointer is back in range.
    const QPoint d = event->globalPosition().toPoint() - *pressedAt_;
    QRect r = startFrame_;
    const QSize least = window()->minimumSize();
    // QRect's right is left + width - 1, hence the + 1. With right at 499 and a least width of
    // 200, left stops at 300, and 300 to 499 is exactly 200 wide. Clamping the moved side keeps
    // the opposite side still.
    if (edges_ & Qt::LeftEdge) r.setLeft(std::min(r.left() + d.x(), r.right() - least.width() + 1));
    if (edges_ & Qt::RightEdge) r.setRight(std::max(r.right() + d.x(), r.left() + least.width() - 1));
    if (edges_ & Qt::TopEdge) r.setTop(std::min(r.top() + d.y(), r.bottom() - least.height() + 1));
    if (edges_ & Qt::BottomEdge) r.setBottom(std::max(r.bottom() + d.y(), r.top() + least.height() - 1));
    window()->setGeometry(r);
}

void WindowEdge::mouseReleaseEvent(QMouseEvent*) { pressedAt_.reset(); }

// ---- TitleBarArea ---------------------------------------------------------------

TitleBarArea::TitleBarArea(QWidget* parent) : QWidget(parent) {}

void TitleBarArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressedAt_ = event->globalPosition();
    // Accepting keeps the press, whichever button it was, from going on to the parent widget.
    event->accept();
}

void TitleBarArea::mouseMoveEvent(QMouseEvent* event) {
    QWidget* window = this->window();
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return;
    // Once the offset is set, the travel threshold and the attempt at a system move are behind us,
    // and each further move just repositions the window.
    if (dragOffset_) {
        window->move(event->globalPosition().toPoint() - *dragOffset_);
        return;
    }
    // Moving only once the pointer travels, so a double-click stays a double-click.
    if ((event->globalPosition() - *pressedAt_).manhattanLength() < 3) return;
    QWindow* handle = window->windowHandle();
    if (handle != nullptr && handle->startSystemMove()) {
        // The system owns the drag from here on, so the press is forgotten now rather than left to
        // mouseReleaseEvent.
        pressedAt_.reset();
        return;
    }
    // Measured from the press and not from the current pointer, so the window catches up with the
    // threshold. Pressed at (500, 20) with the frame at (400, 10), the offset is (100, 10); a
    // pointer at (504, 20) then moves the frame to (404, 10). The frame's corner is used because
    // that is what move() sets.
    dragOffset_ = pressedAt_->toPoint() - window->frameGeometry().topLeft();
    window->move(event->globalPosition().toPoint() - *dragOffset_);
}

void TitleBarArea::mouseReleaseEvent(QMouseEvent*) {
    pressedAt_.reset();
    dragOffset_.reset();
}

void TitleBarArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // With no press point, movement before the button comes up cannot drag the window that was
    // just maximised or restored.
    pressedAt_.reset();
    QWidget* window = this->window();
    if (window->isFullScreen()) return;
    if (window->isMaximized()) window->showNormal();
    else window->showMaximized();
}

// ---- WindowButton ---------------------------------------------------------------

WindowButton::WindowButton(Role role, QWidget* parent) : QAbstractButton(parent), role_(role) {
    setFixedSize(14, 14);
    setFocusPolicy(Qt::NoFocus);
    // Indexed by the role's value, as are the colour tables in paintEvent, so a change to the
    // enum's order has to be made in all of them.
    static constexpr const char* names[] = {"Close", "Minimise", "Zoom"};
    setAccessibleName(QString::fromLatin1(names[static_cast<int>(role)]));
    connect(this, &QAbstractButton::clicked, this, [this] {
        QWidget* w = window();
        switch (role_) {
        case Role::close: w->close(); break;
        case Role::minimise: w->showMinimized(); break;
        case Role::zoom: w->isMaximized() ? w->showNormal() : w->showMaximized(); break;
        }
    });
}

std::vector<WindowButton*> WindowButton::inBar(QWidget* bar) {
    std::vector<WindowButton*> out;
    for (const Role role : {Role::close, Role::minimise, Role::zoom}) {
        auto* button = new WindowButton(role, bar);
        button->hide();
        out.push_back(button);
    }
    return out;
}

void WindowButton::place(const std::vector<WindowButton*>& buttons, int barHeight, bool shown) {
    static constexpr int buttonX[] = {18, 38, 58};
    // Positions go by index, so the vector has to keep the order of inBar. Buttons beyond the
    // third would be left untouched.
    for (std::size_t i = 0; i < buttons.size() && i < std::size(buttonX); ++i) {
        WindowButton* b = buttons[i];
        // Dividing by 2.0 keeps the half: a button 14 high in a bar of 39 gives 12.5, which lround
        // takes to 13.
        b->move(buttonX[i], static_cast<int>(std::lround((barHeight - b->height()) / 2.0)));
        b->setVisible(shown);
        if (shown) b->raise();
    }
}

bool WindowButton::wantedIn(const QWidget& widget) {
    const QWidget* w = widget.window();
    return w->windowFlags().testFlag(Qt::FramelessWindowHint) && !w->isFullScreen();
}

void WindowButton::changeEvent(QEvent* event) {
    // Grey in a window in the background.
    if (event->type() == QEvent::ActivationChange) update();
    QAbstractButton::changeEvent(event);
}

void WindowButton::enterEvent(QEnterEvent* event) {
    over_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WindowButton::leaveEvent(QEvent* event) {
    over_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WindowButton::paintEvent(QPaintEvent*) {
    static constexpr QRgb fills[] = {0xFF5F57, 0xFEBC2E, 0x28C840};
    static constexpr QRgb rims[] = {0xE2463F, 0xE1A116, 0x14AE2B};
    static constexpr QRgb marks[] = {0x8C1A10, 0x985712, 0x0B650D};
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int i = static_cast<int>(role_);
    // The hover flag belongs to this one button, so in a background window just the button under
    // the pointer regains its colour.
    const bool active = window()->isActiveWindow() || over_;
    // Leaves a circle 11 across in the 14-wide widget, with room for the rim's stroke and its
    // smoothing.
    const QRectF circle = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // A window in the background shows grey buttons until the pointer comes.
    const QColor fill = active ? QColor(fills[i]) : Theme::fillStrong.color();
    p.setPen(QPen(active ? QColor(rims[i]) : Theme::border.color(), 0.5));
    p.setBrush(fill);
    p.drawEllipse(circle);
    if (!over_) return;
    p.setPen(QPen(QColor(marks[i]), 1.2, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = circle.center();
    const double r = 3;
    switch (role_) {
    case Role::close:
        // Scaled to 2.4 each way, the diagonals are about 6.8 long; unscaled they would be about
        // 8.5 and look heavier than the 6-long strokes of the other marks.
        p.drawLine(c + QPointF(-r, -r) * 0.8, c + QPointF(r, r) * 0.8);
        p.drawLine(c + QPointF(-r, r) * 0.8, c + QPointF(r, -r) * 0.8);
        break;
    case Role::minimise: p.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0)); break;
    case Role::zoom:
        p.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
        p.drawLine(c + QPointF(0, -r), c + QPointF(0, r));
        break;
    }
}

} // namespace quorvane
