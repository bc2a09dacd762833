/*
 * Fills the window's places with functions that build the header, chips, floating bar, first-run
 * screen and two drop-down menus. Nothing is built until the window calls one with a parent
 * widget. The functions hold the model and the desktop by reference, so both must outlive them.
 */
#include "Vitrine/App/FileViews.h"

#include "Vitrine/Collections/CollectionViews.h"
#include "Vitrine/Widgets/DropPanel.h"
#include "Vitrine/Shell/Filters.h"
#include "Vitrine/Shell/FirstRunView.h"
#include "Vitrine/Shell/FloatingBar.h"
#include "Vitrine/Shell/LibraryHeader.h"
#include "Vitrine/Shell/ViewMenu.h"

#include <QPointer>

namespace quorvane {

void addFileViews(WindowViews& parts, AppModel& model, SystemDesktop& desktop) {
    // The library's header, or an open collection's with the same search field and buttons.
    parts.header = [&model](QWidget* parent, std::function<bool()> folderColumnShown) -> QWidget* {
        // Gets a maker for the library's header as well as the shared search field and buttons, so
        // it can build whichever header is needed. The folder column test is copied into the inner
        // function, which may then run after this one has returned.
        return fileColumnHeader(
            model, parent,
            [&model, folderColumnShown](QWidget* at) -> QWidget* {
                return new LibraryHeader(model, folderColumnShown, at);
            },
            {.searchField = [&model](QWidget* at) -> QWidget* { return new SearchField(model, at); },
             .headerButtons = [&model](QWidget* at) -> QWidget* { return new HeaderButtons(model, at); }});
    };
    parts.filterChips = [&model](QWidget* parent) -> QWidget* { return new FilterChips(model, parent); };
    parts.floatingBar = [&model, &desktop](QWidget* parent) -> QWidget* {
        return new FloatingBar(model, desktop, parent);
    };
    parts.firstRun = [&model, &desktop](QWidget* parent) -> QWidget* {
        return new FirstRunView(model, desktop, parent);
    };
    parts.dropMenus[AppModel::DropMenu::filters] = [&model](QWidget* parent) -> QWidget* {
        return dropPanel(new FiltersMenu(model), parent);
    };
    parts.dropMenus[AppModel::DropMenu::view] = [&model](QWidget* parent) -> QWidget* {
        // The menu's window is the main window; without one there is nothing to switch.
        const QPointer<QWidget> at(parent);
        return dropPanel(new ViewMenu(model,
                                      [at] {
                                          // The guarded pointer reads null if the parent was
                                          // destroyed before the menu's action runs.
                                          if (!at) return;
                                          QWidget* w = at->window();
                                          // A parent that is its own window sits in no main
                                          // window, so it is left alone.
                                          if (w == nullptr || w == at) return;
                                          w->isFullScreen() ? w->showNormal() : w->showFullScreen();
                                      }),
                         parent);
    };
}

} // namespace quorvane
