// The program's icon in the desktop's tray, for as long as it runs, with a
// short menu that reaches the mini panel and the program from anywhere:
// show or hide the panel, pop out the current view, open the program, quit.
// Where the desktop shows no tray, every action stays in the main window's
// menus. Main thread only.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace platform {
class Settings;
}

namespace quorvane {

class AppModel;

class Tray final : public QObject {
    Q_OBJECT
public:
    struct Setup {
        AppModel& model;
        platform::Settings& defaults;
        // Opens the main window when no window of the program is open.
        std::function<void()> openMain = {};
    };

    explicit Tray(Setup setup);
    ~Tray() override;

    // The menu's titles as they read now, in order; empty for a divider.
    static std::vector<std::string> titles(const platform::Settings& defaults);

    QSystemTrayIcon& icon() const { return *icon_; }
    // Built afresh each time it opens.
    QMenu& menu() const { return *menu_; }
    // The desktop shows a tray.
    static bool available();

    // What the items do.
    void togglePanel();
    void popOutCurrentView();
    // Brings the first open window of the program forward (never the
    // panel); opens the main window when there is none.
    void bringForward();

private:
    void rebuild();

    AppModel& model_;
    platform::Settings& defaults_;
    std::function<void()> openMain_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace quorvane
