// The main window: frameless where the windowing system can move and resize
// a window for it, with its own buttons in the top bar and a thin edge to
// resize by; the content, the menus, and what the model keeps of the window
// (its height, full screen). Its first showing starts the model.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Shell/WindowViews.h"

#include <QWidget>

#include <vector>

namespace quorvane {

class ContentView;
class SystemDesktop;
class Menus;
class ModelWatch;
class WindowEdge;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow(AppModel& model, QWidget* grid, SystemDesktop& desktop, WindowViews parts = {});
    ~MainWindow() override;

    // Whether the windowing system moves and resizes frameless windows.
    static bool framelessSupported();
    bool frameless() const { return frameless_; }

    ContentView& content() const { return *content_; }
    Menus& menus() const { return *menus_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeEdges();
    void refresh();

    AppModel& model_;
    bool frameless_;
    ContentView* content_;
    Menus* menus_;
    std::vector<WindowEdge*> edges_;
    ModelWatch* watch_;
};

} // namespace quorvane
