// What a frameless window draws of its own frame: the edges it is resized
// by, the title-bar area it is moved and zoomed by, and the close, minimise
// and zoom buttons. The main window, the mini panel and the overlays over
// the top bar share them.
#pragma once

#include <QAbstractButton>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <optional>
#include <vector>

namespace quorvane {

// A strip along one edge or corner of a frameless window that resizes it:
// the window manager does it where it can, the strip itself otherwise.
class WindowEdge final : public QWidget {
    Q_OBJECT
public:
    WindowEdge(Qt::Edges edges, QWidget* window);
    Qt::Edges edges() const { return edges_; }

    // The four edges and four corners of `window`.
    static std::vector<WindowEdge*> around(QWidget& window);
    // Lays them along a window of `size`, `thickness` deep, the corners
    // twice that square, over the window's content.
    static void place(const std::vector<WindowEdge*>& edges, QSize size, int thickness);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Qt::Edges edges_;
    std::optional<QPoint> pressedAt_; // global, while the strip resizes by itself
    QRect startFrame_;
};

// A window's title-bar area: a press and drag moves the window, a
// double-click maximises it or puts it back.
class TitleBarArea : public QWidget {
    Q_OBJECT
public:
    explicit TitleBarArea(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::optional<QPointF> pressedAt_; // global
    std::optional<QPoint> dragOffset_; // when the system cannot move the window itself
};

// Close, minimise and zoom, drawn in the window's own bar.
class WindowButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Role { close, minimise, zoom };
    WindowButton(Role role, QWidget* parent);
    Role role() const { return role_; }
    QSize sizeHint() const override { return {14, 14}; }

    // Close, minimise and zoom in `bar`, hidden until placed.
    static std::vector<WindowButton*> inBar(QWidget* bar);
    // Where every bar has them: x 18, 38 and 58, centred in the top
    // `barHeight` points; shown only while `shown`.
    static void place(const std::vector<WindowButton*>& buttons, int barHeight, bool shown);
    // Whether `widget`'s window draws its own frame, so a bar over the top
    // of it draws the buttons; in full screen there are none.
    static bool wantedIn(const QWidget& widget);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Role role_;
    bool over_ = false;
};

} // namespace quorvane
