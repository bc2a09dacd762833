// The main window draws its own 56-point top bar where a title bar would be:
// the window buttons, the sidebar toggle, the program's mark, the page tabs,
// the appearance switch, the search button and the details toggle. Its empty parts move the
// window, and a double-click there maximises it or puts it back.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Widgets/ThemeSwitch.h"
#include "Vitrine/Widgets/WindowFrame.h"
#include "Vitrine/Shell/WindowViews.h"

#include <QWidget>

namespace quorvane {

// The first letter of the product's name in a square, then the name.
class AppMark : public QWidget {
    Q_OBJECT
public:
    explicit AppMark(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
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
    IconButton* searchButton() const { return search_; }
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
    IconButton* search_;
    IconButton* details_;
    std::vector<WindowButton*> windowButtons_;
};

} // namespace quorvane
