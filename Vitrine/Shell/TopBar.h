// The main window draws its own 56-point top bar where a title bar would be:
// the window buttons, the sidebar toggle, the program's mark, the page tabs,
// the appearance switch and the details toggle. Its empty parts move the
// window, and a double-click there maximises it or puts it back.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Widgets/ThemeSwitch.h"
#include "Vitrine/Shell/WindowViews.h"

#include <QPoint>
#include <QWidget>

#include <optional>

namespace quorvane {

// Behind the bar: a press and drag moves the window, a double-click
// maximises it or puts it back.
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

// The first letter of the product's name in a square, then the name.
class AppMark : public QWidget {
    Q_OBJECT
public:
    explicit AppMark(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Close, minimise and zoom, drawn in the window's own bar.
class WindowButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Role { close, minimise, zoom };
    WindowButton(Role role, QWidget* parent);
    Role role() const { return role_; }
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Role role_;
    bool over_ = false;
};

class TopBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 56;

    TopBar(AppModel& model, const WindowViews& parts, QWidget* parent = nullptr);

    void refresh();
    // The window draws no frame: the bar carries the window buttons.
    void setWindowButtons(bool shown);

    IconButton* sidebarToggle() const { return sidebar_; }
    IconButton* detailsToggle() const { return details_; }
    HoverButton* libraryTab() const { return library_; }
    HoverButton* collectionsTab() const { return collections_; }
    ThemeSwitch* themeSwitch() const { return switch_; }
    QWidget* workspaceButton() const { return workspace_; }
    AppMark* mark() const { return mark_; }
    TitleBarArea* area() const { return area_; }
    WindowButton* windowButton(WindowButton::Role role) const;
    double leadingGap() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    HoverButton* tab(const QString& title, AppModel::Tab value);
    void styleTab(HoverButton* button, const QString& title, bool selected);

    AppModel& model_;
    TitleBarArea* area_;
    IconButton* sidebar_;
    AppMark* mark_;
    HoverButton* library_;
    HoverButton* collections_ = nullptr;
    ThemeSwitch* switch_;
    QWidget* workspace_ = nullptr;
    QWidget* capsule_;
    IconButton* details_;
    std::vector<WindowButton*> windowButtons_;
};

} // namespace quorvane
