// The program's own menus as they open over the window: a tile's menu with
// its Rating submenu, and a folder row's menu with the mini panel's entries.
// Each real menu is laid into the window's picture where it would pop up.
#include "tests/screenshots/WindowScene.h"

#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Model/Panel.h"
#include "Vitrine/Shell/FolderColumn.h"
#include "Vitrine/Shell/MainWindow.h"
#include "Vitrine/Widgets/SidebarRows.h"

#include <QMenu>

namespace quorvane::screenshots {

namespace {

// Shows `menu` as a child of the window with its top left at `at` (window coordinates).
QMenu* layIn(std::unique_ptr<QMenu> menu, QWidget& window, QPoint at) {
    QMenu* shown = menu.release();
    shown->setParent(&window, Qt::Widget);
    shown->adjustSize();
    shown->move(at);
    shown->show();
    shown->raise();
    return shown;
}

// Once the tiles are there: the third tile's menu, with its Rating submenu beside it.
bool openTileMenu(WindowStage& s) {
    if (s.window.property("menuShown").toBool()) return true;
    GridView& view = *s.grid.view();
    if (!view.model() || view.model()->rowCount() < 3) return false;
    const QPoint tile = view.visualRect(view.model()->index(2, 0)).center();
    auto menu = view.contextMenuAt(tile);
    if (!menu) return false;
    s.window.setProperty("menuShown", true);
    const QPoint at = view.viewport()->mapTo(&s.window, tile);
    QMenu* shown = layIn(std::move(menu), s.window, at);
    for (QAction* a : shown->actions())
        if (a->menu() && a->text().contains(QStringLiteral("Rating"))) {
            const QRect row = shown->actionGeometry(a);
            layIn(std::unique_ptr<QMenu>(a->menu()), s.window, at + QPoint(shown->width() - 4, row.top() - 4));
            break;
        }
    return false; // one more turn to lay them out
}

const Add tileMenu{windowScene("menu-tile-rating", {.ready = openTileMenu})};

const Add folderMenu{windowScene("menu-folder-row", {.stage = [](WindowStage& s) {
                                     auto* rows = s.window.findChild<FolderRows*>();
                                     if (!rows || rows->rows().empty()) return;
                                     SidebarRow* row = rows->rows().front();
                                     // The program has a mini panel; its entries show then.
                                     s.model.setPanelMaker([](AppModel&) { return std::unique_ptr<Panel>(); });
                                     const std::string path = s.library;
                                     auto menu = rows->menuFor(path);
                                     layIn(std::move(menu), s.window,
                                           row->mapTo(&s.window, QPoint(row->width() / 2, row->height())));
                                 }})};

} // namespace

} // namespace quorvane::screenshots
