/*
 * Builds the mini panel's frameless window, places it on the screen and keeps its frame in the
 * settings. The constructor lays the view over the whole window, sets eight grips on its edges and
 * corners, and restores the stored frame or falls back to the first one. From then on each move or
 * resize restarts one timer, and the frame is written when that timer runs out or when the window
 * is destroyed with a write still pending. The settings object is held by reference, so it must
 * outlive the window.
 */
#include "Vitrine/MiniPanel/MiniPanelWindow.h"

#include "Platform/Log.h"
#include "Platform/Settings.h"
#include "Vitrine/Model/SettingsTable.h"
#include "Vitrine/MiniPanel/MiniPanel.h"
#include "Vitrine/MiniPanel/MiniPanelView.h"
#include "Vitrine/Platform/X11Window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <array>
#include <exception>
#include <sstream>

namespace quorvane {

namespace {

// A strip along an edge or a corner that resizes the frameless window: the
// window manager does it where it can, the grip itself otherwise.
class EdgeGrip final : public QWidget {
public:
    EdgeGrip(Qt::Edges edges, QWidget* window) : QWidget(window), edges_(edges) {
        // The first two tests match a single edge exactly, so a corner, which has two bits set,
        // falls through to a diagonal cursor: top left and bottom right share one, the other two
        // corners the other.
        const bool horizontal = edges == Qt::LeftEdge || edges == Qt::RightEdge;
        const bool vertical = edges == Qt::TopEdge || edges == Qt::BottomEdge;
        const bool falling = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
        setCursor(horizontal ? Qt::SizeHorCursor
                  : vertical ? Qt::SizeVerCursor
                  : falling  ? Qt::SizeFDiagCursor
                             : Qt::SizeBDiagCursor);
    }
    Qt::Edges edges() const { return edges_; }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        QWindow* handle = window()->windowHandle();
        // When the window manager takes the resize over, pressedAt_ stays empty and mouseMoveEvent
        // does nothing, so the two never resize at once.
        if (handle && handle->startSystemResize(edges_)) return;
        pressedAt_ = event->globalPosition().toPoint();
        startFrame_ = window()->geometry();
    }
    // Works from the frame and pointer position at the press, not from the last step, so rounding
    // or clamping never adds up. A corner has two edge bits and so changes two sides.
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressedAt_) return;
        const QPoint d = event->globalPosition().toPoint() - *pressedAt_;
        QRect r = startFrame_;
        const QSize least = window()->minimumSize();
        // The clamp holds the opposite side still at the minimum size. QRect's right is left +
        // width - 1, hence the 1: with left 220, right 599 and a least width of 220, a drag of
        // +300 gives min(520, 380) = 380, which is exactly 220 wide.
        if (edges_ & Qt::LeftEdge) r.setLeft(std::min(r.left() + d.x(), r.right() - least.width() + 1));
        if (edges_ & Qt::RightEdge) r.setRight(std::max(r.right() + d.x(), r.left() + least.width() - 1));
        if (edges_ & Qt::TopEdge) r.setTop(std::min(r.top() + d.y(), r.bottom() - least.height() + 1));
        if (edges_ & Qt::BottomEdge) r.setBottom(std::max(r.bottom() + d.y(), r.top() + least.height() - 1));
        window()->setGeometry(r);
    }
    void mouseReleaseEvent(QMouseEvent*) override { pressedAt_.reset(); }

private:
    Qt::Edges edges_;
    std::optional<QPoint> pressedAt_;
    QRect startFrame_;
};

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

    for (const Qt::Edges edges :
         {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge), Qt::Edges(Qt::BottomEdge),
          Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge, Qt::BottomEdge | Qt::LeftEdge,
          Qt::BottomEdge | Qt::RightEdge})
        grips_.push_back(new EdgeGrip(edges, this));

    setGeometry(storedFrame(defaults_).value_or(firstFrame()));
    // Until this is set, move and resize events don't start the timer, so placing the window in
    // the constructor can't schedule a write.
    placed_ = true;
    saveLater_.setSingleShot(true);
    // Each event restarts the 300 ms, so a drag is written once it rests: events at 0, 100 and 200
    // ms give one write at about 500 ms.
    saveLater_.setInterval(300);
    connect(&saveLater_, &QTimer::timeout, this, &MiniPanelWindow::saveFrame);
}

MiniPanelWindow::~MiniPanelWindow() {
    // A change made less than 300 ms ago would otherwise be lost with the timer.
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
    // winId() has just forced the native window into being; without it windowHandle() could still
    // be null before the first show.
    if (QWindow* handle = windowHandle()) x11::setSticky(*handle);
    show();
    if (QWindow* handle = windowHandle()) x11::setSticky(*handle);
}

std::optional<QRect> MiniPanelWindow::storedFrame(const platform::Settings& defaults) {
    const std::string text = settings::panelFrame.read(defaults);
    if (text.empty()) return std::nullopt;
    std::istringstream in(text);
    int x = 0, y = 0, w = 0, h = 0;
    // Needs four whole numbers and nothing but white space after them; a fifth value or stray text
    // rejects the entry.
    if (!(in >> x >> y >> w >> h) || !(in >> std::ws).eof()) return std::nullopt;
    // Sizes below the minimum are raised, not refused: "10 20 100 100" becomes 220 by 240 at 10,
    // 20. The screen test below uses the raised size.
    const QRect frame(x, y, std::max(w, smallest.width()), std::max(h, smallest.height()));
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(frame)) return frame;
    return std::nullopt;
}

QRect MiniPanelWindow::firstFrame() {
    QRect frame(QPoint(0, 0), startSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // On a work area of 1920 by 1080 at 0, 0 the right side lands on 1919 - 24 = 1895, so the
        // 380 wide frame starts at 1516, 24. Without a primary screen it stays at 0, 0.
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

// Edge grips are 4 pixels thick and stop 8 short of each end, where the 8 by 8 corner grips sit,
// so none overlap. At 380 by 560 the left grip is 4 by 544 from 0, 8.
void MiniPanelWindow::placeGrips() {
    const int w = width(), h = height(), g = gripWidth, corner = 2 * gripWidth;
    for (QWidget* widget : grips_) {
        const Qt::Edges e = static_cast<EdgeGrip*>(widget)->edges();
        QRect r;
        if (e == Qt::LeftEdge) r = QRect(0, corner, g, h - 2 * corner);
        else if (e == Qt::RightEdge) r = QRect(w - g, corner, g, h - 2 * corner);
        else if (e == Qt::TopEdge) r = QRect(corner, 0, w - 2 * corner, g);
        else if (e == Qt::BottomEdge) r = QRect(corner, h - g, w - 2 * corner, g);
        else r = QRect((e & Qt::LeftEdge) ? 0 : w - corner, (e & Qt::TopEdge) ? 0 : h - corner, corner, corner);
        widget->setGeometry(r);
        // The view fills the window, so a grip beneath it would get no mouse presses.
        widget->raise();
    }
}

void MiniPanelWindow::saveFrame() {
    saveLater_.stop();
    // Same order as storedFrame reads: x, y, width, height, as in "1516 24 380 560".
    const QRect f = geometry();
    settings::panelFrame.write(defaults_, std::to_string(f.x()) + " " + std::to_string(f.y()) + " " +
                                              std::to_string(f.width()) + " " + std::to_string(f.height()));
}

} // namespace quorvane
