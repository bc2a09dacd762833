// The views other parts of the program put into the main window. Each place
// stays empty, and a command that would only open it stays absent, while its
// maker is unset.
#pragma once

#include "Vitrine/Model/AppModel.h"

#include <QWidget>

#include <functional>
#include <map>

class QMenu;

namespace quorvane {

struct WindowViews {
    using Maker = std::function<QWidget*(QWidget* parent)>;

    // Over the whole window, from the bottom up.
    Maker firstRun = {};                                // while the model's firstRun holds
    Maker focus = {};                                   // while focusing
    std::map<AppModel::DropMenu, Maker> dropMenus = {}; // the open drop-down's content
    Maker workspaceDialog = {};                         // while a workspace is being edited
    Maker palette = {};                                 // while the palette is open

    // The columns.
    Maker collectionsSidebar = {}; // the sidebar of the collections page
    Maker collectionCards = {};    // the centre while no collection is open
    Maker inspector = {};          // the inspector

    // The top bar's workspace button, left of the appearance switch.
    Maker workspaceButton = {};

    // The file column: its header, told whether the folder column is on
    // screen; the filter chips; the selection bar, in place of the status pill.
    std::function<QWidget*(QWidget* parent, std::function<bool()> folderColumnShown)> header = {};
    Maker filterChips = {};
    Maker floatingBar = {};

    // Commands of the menus.
    std::function<void(QWidget* over)> settings = {};            // "Settings…", over the window asking
    std::function<void(QMenu& windowMenu)> windowCommands = {}; // added to the Window menu
};

} // namespace quorvane
