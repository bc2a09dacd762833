// The menu bar's commands: the program, View, Window, Workspace and Library
// menus with their shortcuts. Titles that depend on the model follow it;
// only the two tile sizes are ever disabled. The shortcuts work whether or
// not the bar is on screen: where the desktop has no menu bar of its own,
// Alt pressed alone shows it at the top of the window.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Shell/WindowViews.h"

#include <QObject>

#include <string>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace quorvane {

class Menus final : public QObject {
    Q_OBJECT
public:
    Menus(AppModel& model, QWidget* window, const WindowViews& parts);

    void refresh();

    QMenuBar* bar() const { return bar_; }
    // The menu of that title; none when there is no such menu.
    QMenu* menu(const QString& title) const;
    // The action of that title in any menu; none when there is none.
    QAction* action(const QString& title) const;
    const std::vector<QAction*>& workspaceActions() const { return workspaces_; }

    // Alt pressed and released alone shows or hides the bar.
    void toggleBar();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* add(QMenu* menu, const QString& title, const QKeySequence& keys, std::function<void()> run);
    void rebuildWorkspaces();
    void hideBarSoon();

    AppModel& model_;
    QWidget* window_;
    QMenuBar* bar_;
    QMenu* workspaceMenu_;
    QAction* workspaceEnd_ = nullptr; // the first entry after the workspaces
    QAction* sidebar_;
    QAction* details_ = nullptr;
    QAction* larger_;
    QAction* smaller_;
    QAction* fullScreen_;
    QAction* filters_ = nullptr;
    std::vector<QAction*> workspaces_;
    std::vector<std::pair<std::string, std::string>> listed_; // id, name of each toggle
    bool altAlone_ = false;
};

} // namespace quorvane
