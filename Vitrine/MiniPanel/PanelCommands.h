// How the program takes the mini panel in: at start the model gets the
// panel's maker and the global hot key (which its start registers) and the
// tray gets its icon; the Window menu gets the panel's two commands.
#pragma once

#include "Platform/Dispatch.h"
#include "Vitrine/MiniPanel/MiniPanel.h"
#include "Vitrine/Model/Grid.h"

#include <functional>
#include <memory>

class QMenu;

namespace platform {
class Settings;
}

namespace quorvane {

class AppModel;
class GlobalHotKey;
class Tray;
class PreviewSeat;

struct MiniPanelInstall {
    std::unique_ptr<GlobalHotKey> hotKey;
    std::unique_ptr<Tray> tray;
    MiniPanelInstall();
    MiniPanelInstall(MiniPanelInstall&&) noexcept;
    MiniPanelInstall& operator=(MiniPanelInstall&&) noexcept;
    ~MiniPanelInstall();
};

struct MiniPanelSetup {
    AppModel& model;
    platform::Settings& defaults;
    platform::MainQueue& main;
    // The main grid's items as they stand.
    std::function<Items()> mainItems;
    // Opens the main window when the tray's "Open" finds none.
    std::function<void()> openMain = {};
    // The window the panel's grid previews in; none when null.
    PreviewSeat* preview = nullptr;
};

// The panel's own window, as the program shows it.
PanelWindowMaker windowMaker(platform::Settings& defaults);

// Before the model starts; the parts live as long as the model.
MiniPanelInstall installMiniPanel(MiniPanelSetup setup);

// "Pop Out to Mini Panel" (Ctrl+Alt+P) and "Show or Hide Mini Panel (<the
// shortcut> from any app)", whose title follows the shortcut.
void addPanelCommands(QMenu& windowMenu, AppModel& model, platform::Settings& defaults);

} // namespace quorvane
