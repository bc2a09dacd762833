#include "Vitrine/MiniPanel/MiniPanelWindow.h"

#include "Platform/Log.h"
#include "Platform/Settings.h"
#include "Vitrine/Model/SettingsTable.h"
#include "Vitrine/MiniPanel/MiniPanel.h"
#include "Vitrine/MiniPanel/MiniPanelView.h"
#include "Vitrine/Platform/X11Window.h"
#include "Vitrine/Widgets/WindowFrame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <array>
#include <exception>
#include <sstream>

namespace quorvane {

namespace {

constexpr int gripWidth = 4;

} // namespace

MiniPanelWindow::MiniPanelWindow(MiniPanel& panel, platform::Settings& defaults)
    : PanelWindow(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      panel_(panel), defaults_(defaults) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Mini Panel"));
    setMinimumSize(smallest);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new MiniPanelView(panel_, this);
    layout->addWidget(view_);

    grips_ = WindowEdge::around(*this);

    setGeometry(storedFrame(defaults_).value_or(firstFrame()));
    placed_ = true;
    saveLater_.setSingleShot(true);
    saveLater_.setInterval(300);
    connect(&saveLater_, &QTimer::timeout, this, &MiniPanelWindow::saveFrame);
}

MiniPanelWindow::~MiniPanelWindow() {
    if (saveLater_.isActive()) saveFrame();
}

void MiniPanelWindow::present() {
    if (isVisible()) {
        raise();
        return;
    }
    // Hints a window manager reads when the window is mapped, and asks for
    // again once it is there.
    winId();
    if (QWindow* handle = windowHandle()) x11::setSticky(*handle);
    show();
    if (QWindow* handle = windowHandle()) x11::setSticky(*handle);
}

std::optional<QRect> MiniPanelWindow::storedFrame(const platform::Settings& defaults) {
    const std::string text = settings::panelFrame.read(defaults);
    if (text.empty()) return std::nullopt;
    std::istringstream in(text);
    int x = 0, y = 0, w = 0, h = 0;
    if (!(in >> x >> y >> w >> h) || !(in >> std::ws).eof()) return std::nullopt;
    const QRect frame(x, y, std::max(w, smallest.width()), std::max(h, smallest.height()));
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(frame)) return frame;
    return std::nullopt;
}

QRect MiniPanelWindow::firstFrame() {
    QRect frame(QPoint(0, 0), startSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        frame.moveTopRight(QPoint(area.right() - screenInset, area.top() + screenInset));
    }
    return frame;
}

void MiniPanelWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    panel_.windowClosed();
}

void MiniPanelWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (placed_) saveLater_.start();
}

void MiniPanelWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeGrips();
    if (placed_) saveLater_.start();
}

void MiniPanelWindow::placeGrips() { WindowEdge::place(grips_, size(), gripWidth); }

void MiniPanelWindow::saveFrame() {
    saveLater_.stop();
    const QRect f = geometry();
    settings::panelFrame.write(defaults_, std::to_string(f.x()) + " " + std::to_string(f.y()) + " " +
                                              std::to_string(f.width()) + " " + std::to_string(f.height()));
}

} // namespace quorvane
