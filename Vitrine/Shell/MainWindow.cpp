#include "Vitrine/Shell/MainWindow.h"

#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Shell/ContentView.h"
#include "Vitrine/Shell/Menus.h"
#include "Vitrine/Shell/TopBar.h"
#include "Vitrine/Widgets/ModelWatch.h"
#include "Vitrine/Widgets/WindowFrame.h"
#include "VitrineCore/Brand.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QVBoxLayout>

namespace quorvane {

namespace {

constexpr int edgeThickness = 4;

} // namespace

bool MainWindow::framelessSupported() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform == QLatin1String("wayland") ||
           platform == QLatin1String("offscreen");
}

MainWindow::MainWindow(AppModel& model, QWidget* grid, SystemDesktop& desktop, WindowViews parts)
    : model_(model), frameless_(framelessSupported()) {
    if (frameless_) setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QString::fromUtf8(vitrine::Brand::name.data(), vitrine::Brand::name.size()));
    setMinimumSize(800, 500);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    content_ = new ContentView(model, grid, desktop, std::move(parts), this);
    stack->addWidget(content_);
    content_->topBar().setWindowButtons(frameless_);
    menus_ = new Menus(model, this, content_->parts());
    // Shown, the bar takes a strip of its own above the window's bar
    // rather than covering it.
    stack->setMenuBar(menus_->bar());

    if (frameless_) edges_ = WindowEdge::around(*this);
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
        if (model_.navigation().fullScreen() != isFullScreen()) model_.navigation().setFullScreen(isFullScreen());
        placeEdges();
        menus_->refresh();
    } else if (event->type() == QEvent::ActivationChange) {
        content_->topBar().update(); // the window buttons grey out in the background
        for (auto role : {WindowButton::Role::close, WindowButton::Role::minimise, WindowButton::Role::zoom})
            content_->topBar().windowButton(role)->update();
    }
}

void MainWindow::placeEdges() {
    const bool resizable = !isMaximized() && !isFullScreen();
    WindowEdge::place(edges_, size(), edgeThickness);
    for (WindowEdge* edge : edges_) edge->setVisible(resizable);
}

} // namespace quorvane
