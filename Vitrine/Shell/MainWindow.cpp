/*
 * Puts the window together: the content fills it, the menus act on it, and without a system frame
 * eight thin strips start the resizing. Changes of height and full screen are written to the model
 * only when the value differs, and the model's watch leads back to the menus. The strips lie
 * outside the layout, so placeEdges() has to run after every change of size or window state.
 */
#include "Vitrine/Shell/MainWindow.h"

#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Shell/ContentView.h"
#include "Vitrine/Shell/Menus.h"
#include "Vitrine/Widgets/ModelWatch.h"
#include "Vitrine/Shell/TopBar.h"
#include "VitrineCore/Brand.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace quorvane {

namespace {

// A thin strip along one edge or corner of a frameless window: pressing it
// lets the windowing system resize the window from there.
class ResizeEdge final : public QWidget {
public:
    ResizeEdge(Qt::Edges edges, QWidget* window) : QWidget(window), edges_(edges) {
        const bool horizontal = edges == Qt::LeftEdge || edges == Qt::RightEdge;
        const bool vertical = edges == Qt::TopEdge || edges == Qt::BottomEdge;
        // A corner is two edge flags combined, so it matches neither test above. The last branch
        // is left with top right and bottom left, whose diagonal runs the other way.
        if (horizontal) setCursor(Qt::SizeHorCursor);
        else if (vertical) setCursor(Qt::SizeVerCursor);
        else if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
            setCursor(Qt::SizeFDiagCursor);
        else setCursor(Qt::SizeBDiagCursor);
    }
    Qt::Edges edges() const { return edges_; }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // The native handle is null until the window has been created, and the press then does
        // nothing. After the call the windowing system runs the drag, so no move or release is
        // handled here.
        if (QWindow* handle = window()->windowHandle()) handle->startSystemResize(edges_);
    }

private:
    Qt::Edges edges_;
};

constexpr int edgeThickness = 4;

} // namespace

bool MainWindow::framelessSupported() {
    // These are the names of Qt's platform plugins. One that is not listed, such as "cocoa" or
    // "windows", keeps the system's frame.
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform == QLatin1String("wayland") ||
           platform == QLatin1String("offscreen");
}

MainWindow::MainWindow(AppModel& model, QWidget* grid, SystemDesktop& desktop, WindowViews parts)
    : model_(model), frameless_(framelessSupported()) {
    // Set before the first showing, because changing the flags of a visible window makes Qt hide
    // it.
    if (frameless_) setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QString::fromUtf8(vitrine::Brand::name.data(), vitrine::Brand::name.size()));
    setMinimumSize(800, 500);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    content_ = new ContentView(model, grid, desktop, std::move(parts), this);
    stack->addWidget(content_);
    content_->topBar().setWindowButtons(frameless_);
    // `parts` was moved into the content above, so the menus must read it from there, after the
    // content exists.
    menus_ = new Menus(model, this, content_->parts());

    if (frameless_) {
        for (const Qt::Edges e : {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge),
                                  Qt::Edges(Qt::BottomEdge), Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
                                  Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge})
            edges_.push_back(new ResizeEdge(e, this));
    }
    watch_ = new ModelWatch(model, [this] { refresh(); }, this);
}

MainWindow::~MainWindow() = default;

void MainWindow::refresh() { menus_->refresh(); }

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    apply(model_.display().appearance());
    model_.start(); // only the first call does anything
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (model_.navigation().windowHeight() != height()) model_.navigation().setWindowHeight(height());
    placeEdges();
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        // The windowing system can change this state without the menu, so the model is told what
        // the window reports.
        if (model_.navigation().fullScreen() != isFullScreen()) model_.navigation().setFullScreen(isFullScreen());
        placeEdges();
        // The full screen entry takes its title from the window itself, so it is renewed here and
        // does not wait for a change in the model.
        menus_->refresh();
    } else if (event->type() == QEvent::ActivationChange) {
        content_->topBar().update(); // the window buttons grey out in the background
        for (auto role : {WindowButton::Role::close, WindowButton::Role::minimise, WindowButton::Role::zoom})
            content_->topBar().windowButton(role)->update();
    }
}

void MainWindow::placeEdges() {
    const bool resizable = !isMaximized() && !isFullScreen();
    // At 800 by 500, t is 4 and c is 8: the left strip is 4 by 484 starting at y = 8, the top one
    // 784 by 4 starting at x = 8, and the bottom right corner 8 by 8 at (792, 492). Sides stop
    // short of the corners, so no two strips overlap.
    const int w = width(), h = height(), t = edgeThickness, c = 2 * edgeThickness;
    for (QWidget* widget : edges_) {
        const Qt::Edges e = static_cast<ResizeEdge*>(widget)->edges();
        QRect r;
        if (e == Qt::LeftEdge) r = {0, c, t, h - 2 * c};
        else if (e == Qt::RightEdge) r = {w - t, c, t, h - 2 * c};
        else if (e == Qt::TopEdge) r = {c, 0, w - 2 * c, t};
        else if (e == Qt::BottomEdge) r = {c, h - t, w - 2 * c, t};
        else if (e == (Qt::TopEdge | Qt::LeftEdge)) r = {0, 0, c, c};
        else if (e == (Qt::TopEdge | Qt::RightEdge)) r = {w - c, 0, c, c};
        else if (e == (Qt::BottomEdge | Qt::LeftEdge)) r = {0, h - c, c, c};
        else r = {w - c, h - c, c, c};
        widget->setGeometry(r);
        widget->setVisible(resizable);
        // The content covers the whole window, so the strips must be on top to receive the mouse.
        widget->raise();
    }
}

} // namespace quorvane
