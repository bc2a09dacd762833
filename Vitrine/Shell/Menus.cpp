/*
 * Builds the menus on a bar that starts hidden, and gives their actions to the window as well so
 * the shortcuts work without it. Entries for optional parts are made only when the part is there,
 * which is why refresh() tests some pointers before using them. refresh() also sets the titles,
 * check marks and enabled states that depend on the model or the window. An event filter on the
 * whole application shows the bar when Alt is pressed and released alone, and hides it again after
 * use.
 */
#include "Vitrine/Shell/Menus.h"

#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/Shortcuts.h"
#include "Vitrine/Help/Help.h"
#include "VitrineCore/Brand.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <array>

namespace quorvane {

namespace {

// The order is the rule here: one step up the array is one size larger, and the two ends are where
// refresh() disables an entry.
constexpr std::array scales{TileScale::small, TileScale::medium, TileScale::large};

std::size_t position(TileScale scale) {
    return static_cast<std::size_t>(std::ranges::find(scales, scale) - scales.begin());
}

QString product() { return QString::fromUtf8(vitrine::Brand::name.data(), vitrine::Brand::name.size()); }

} // namespace

Menus::Menus(AppModel& model, QWidget* window, const WindowViews& parts)
    : QObject(window), model_(model), window_(window), bar_(new QMenuBar(window)) {
    // No layout holds the bar; toggleBar() gives it its place when it is shown.
    bar_->hide();

    QMenu* program = bar_->addMenu(product());
    add(program, QStringLiteral("About ") + product(), {}, [this] { Help::about(window_); });
    if (parts.settings) {
        program->addSeparator();
        // The callback is copied into the action, so the entry does not need `parts` to outlive
        // the constructor.
        add(program, QStringLiteral("Settings…"), shortcuts::settings(),
            [this, open = parts.settings] { open(window_); });
    }
    program->addSeparator();
    add(program, QStringLiteral("Quit ") + product(), shortcuts::quit(), [] { QApplication::quit(); });

    QMenu* view = bar_->addMenu(QStringLiteral("View"));
    // Created without a title because the text depends on the state; the refresh() at the end of
    // the constructor fills it in.
    sidebar_ = add(view, {}, shortcuts::sidebar(),
                   [this] { model_.display().setShowSidebar(!model_.display().showSidebar()); });
    if (parts.inspector)
        details_ = add(view, {}, shortcuts::details(),
                       [this] { model_.display().setShowInspector(!model_.display().showInspector()); });
    view->addSeparator();
    // The index is capped at the last one: from medium min(1 + 1, 2) gives large, and from large
    // min(2 + 1, 2) stays there.
    larger_ = add(view, QStringLiteral("Larger Tiles"), shortcuts::largerTiles(), [this] {
        model_.display().setTileScale(scales[std::min(position(model_.display().tileScale()) + 1, scales.size() - 1)]);
    });
    smaller_ = add(view, QStringLiteral("Smaller Tiles"), shortcuts::smallerTiles(), [this] {
        const std::size_t at = position(model_.display().tileScale());
        // The index is unsigned, so 0 - 1 would wrap to a huge number; small is kept at 0 instead.
        model_.display().setTileScale(scales[at == 0 ? 0 : at - 1]);
    });
    view->addSeparator();
    fullScreen_ = add(view, {}, shortcuts::fullScreen(), [this] {
        window_->isFullScreen() ? window_->showNormal() : window_->showFullScreen();
    });
    // setShortcuts() replaces the whole list, so the key given to add() is named again beside F11.
    fullScreen_->setShortcuts({shortcuts::fullScreen(), QKeySequence(Qt::Key_F11)});

    QMenu* windows = bar_->addMenu(QStringLiteral("Window"));
    add(windows, QStringLiteral("Minimise"), shortcuts::minimise(), [this] { window_->showMinimized(); });
    add(windows, QStringLiteral("Zoom"), {}, [this] {
        window_->isMaximized() ? window_->showNormal() : window_->showMaximized();
    });
    if (parts.windowCommands) {
        windows->addSeparator();
        // Marks where the callback's own actions begin. The ones before it came through add(),
        // which has already attached them to the window.
        const qsizetype before = windows->actions().size();
        parts.windowCommands(*windows);
        // Held by the window too, so their keys work while the bar is hidden.
        for (qsizetype i = before; i < windows->actions().size(); ++i) window_->addAction(windows->actions()[i]);
    }

    workspaceMenu_ = bar_->addMenu(QStringLiteral("Workspace"));
    if (parts.workspaceDialog) {
        // The separator doubles as the mark before which rebuildWorkspaces() inserts, keeping the
        // workspaces above the settings entry.
        workspaceEnd_ = workspaceMenu_->addSeparator();
        add(workspaceMenu_, QStringLiteral("Workspace Settings…"), {},
            [this] { model_.showWorkspaceSettings(std::nullopt); });
    }

    QMenu* library = bar_->addMenu(QStringLiteral("Library"));
    add(library, QStringLiteral("Re-index"), shortcuts::reindex(), [this] { model_.reindex(); });
    if (parts.header) add(library, QStringLiteral("Find…"), shortcuts::find(), [this] { model_.startSearch(); });
    if (parts.dropMenus.contains(AppModel::DropMenu::filters))
        filters_ = add(library, {}, shortcuts::filters(),
                       [this] { model_.setShowFilters(model_.navigation().menu() != AppModel::DropMenu::filters); });
    add(library, QStringLiteral("Clear Filters"), {}, [this] { model_.clearFilters(); });
    if (parts.palette) {
        library->addSeparator();
        add(library, QStringLiteral("Go to…"), shortcuts::palette(),
            [this] { model_.navigation().paletteOpen() ? model_.closePalette() : model_.openPalette(); });
    }

    QMenu* help = bar_->addMenu(QStringLiteral("Help"));
    add(help, product() + QStringLiteral(" Help"), {}, [] {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(vitrine::Brand::websiteURL())));
    });
    add(help, QStringLiteral("Contact Support…"), {}, [this] { Help::contact(window_); });
    help->addSeparator();
    add(help, QStringLiteral("Use with Claude…"), {}, [this] { Help::claude(window_); });
    add(help, QStringLiteral("Acknowledgements"), {}, [this] { Help::acknowledgements(window_); });

    // Installed on the application, not the window, because Alt and mouse presses go to whichever
    // widget has the focus or lies under the pointer.
    QCoreApplication::instance()->installEventFilter(this);
    refresh();
}

QAction* Menus::add(QMenu* menu, const QString& title, const QKeySequence& keys, std::function<void()> run) {
    QAction* action = menu->addAction(title);
    if (!keys.isEmpty()) action->setShortcut(keys);
    // Passing `this` as the context ends the connection when the Menus object is destroyed.
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    // Held by the window too, so the keys work while the bar is hidden.
    window_->addAction(action);
    return action;
}

QMenu* Menus::menu(const QString& title) const {
    for (QAction* a : bar_->actions())
        if (a->menu() != nullptr && a->text() == title) return a->menu();
    return nullptr;
}

// Compares the titles as they are now and looks one level deep; the first match in bar order wins.
// The sidebar entry is thus found as "Hide Sidebar" or "Show Sidebar", depending on the last
// refresh().
QAction* Menus::action(const QString& title) const {
    for (QAction* top : bar_->actions()) {
        if (top->menu() == nullptr) continue;
        for (QAction* a : top->menu()->actions())
            if (a->text() == title) return a;
    }
    return nullptr;
}

void Menus::refresh() {
    sidebar_->setText(model_.display().showSidebar() ? QStringLiteral("Hide Sidebar") : QStringLiteral("Show Sidebar"));
    if (details_ != nullptr)
        details_->setText(model_.display().showInspector() ? QStringLiteral("Hide Details")
                                                           : QStringLiteral("Show Details"));
    larger_->setEnabled(model_.display().tileScale() != TileScale::large);
    smaller_->setEnabled(model_.display().tileScale() != TileScale::small);
    fullScreen_->setText(window_->isFullScreen() ? QStringLiteral("Exit Full Screen")
                                                 : QStringLiteral("Enter Full Screen"));
    if (filters_ != nullptr)
        filters_->setText(model_.navigation().menu() == AppModel::DropMenu::filters ? QStringLiteral("Hide Filters")
                                                                                    : QStringLiteral("Show Filters"));
    // Must come before the check marks: it makes `workspaces_` and `listed_` match index by index,
    // which the loop below relies on.
    rebuildWorkspaces();
    const std::string& current = model_.scope().spaces().currentID();
    for (std::size_t i = 0; i < workspaces_.size(); ++i) workspaces_[i]->setChecked(listed_[i].first == current);
}

void Menus::rebuildWorkspaces() {
    std::vector<std::pair<std::string, std::string>> now;
    for (const vitrine::Workspace& w : model_.scope().spaces().list()) now.emplace_back(w.id, w.name);
    // Ids, names and order are all compared, so a rename rebuilds the entries, while switching
    // workspace only moves the check mark.
    if (now == listed_) return;
    // Deleting an action also removes it from the menu and the window, so its shortcut goes with
    // it.
    for (QAction* old : workspaces_) delete old;
    workspaces_.clear();
    listed_ = std::move(now);
    for (std::size_t i = 0; i < listed_.size(); ++i) {
        auto* action = new QAction(menuText(QString::fromStdString(listed_[i].second)), workspaceMenu_);
        action->setCheckable(true);
        // Positions count from 1 for the shortcut; one for which no key comes back gets an entry
        // without a shortcut.
        if (const QKeySequence keys = shortcuts::workspace(static_cast<int>(i) + 1); !keys.isEmpty())
            action->setShortcut(keys);
        // Choosing the current one keeps it current (and checked).
        connect(action, &QAction::triggered, this, [this, id = listed_[i].first] {
            model_.switchWorkspace(id);
            // Triggering a checkable action flips its own mark, so the marks are set again from
            // the model.
            refresh();
        });
        workspaceMenu_->insertAction(workspaceEnd_, action);
        window_->addAction(action);
        workspaces_.push_back(action);
    }
}

// ---- The bar where the desktop has none -----------------------------------------

void Menus::toggleBar() {
    // A native bar is shown by the desktop, so there is nothing to toggle in the window.
    if (bar_->isNativeMenuBar()) return;
    if (bar_->isVisible()) {
        bar_->hide();
        return;
    }
    // The width is taken at each showing, and the bar is laid over the top of the content and
    // raised instead of pushing it down.
    bar_->setGeometry(0, 0, window_->width(), bar_->sizeHint().height());
    bar_->show();
    bar_->raise();
}

void Menus::hideBarSoon() {
    // The delay of 0 lets the current events finish first. Moving from one menu to the next hides
    // the old popup before the new one opens, and by the time this runs the new one is active and
    // the bar stays.
    QTimer::singleShot(0, bar_, [this] {
        if (QApplication::activePopupWidget() == nullptr) bar_->hide();
    });
}

bool Menus::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The press of Alt may carry the Alt modifier itself, so that one is masked out. Any other
        // key resets the flag: with Alt+F, Alt sets it, F clears it, and releasing Alt does
        // nothing.
        altAlone_ = key->key() == Qt::Key_Alt && (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier &&
                    window_->isActiveWindow();
        break;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Alt && altAlone_) toggleBar();
        altAlone_ = false;
        break;
    }
    case QEvent::MouseButtonPress:
        // A click while Alt is held makes it a combination, so the release must not toggle the
        // bar.
        altAlone_ = false;
        // With a popup open the press is left to the popup; its hiding leads to hideBarSoon()
        // below.
        if (bar_->isVisible() && QApplication::activePopupWidget() == nullptr) {
            auto* target = qobject_cast<QWidget*>(watched);
            // The filter also sees presses delivered to objects that are not widgets, such as the
            // native window; the cast gives null for those and they are passed over.
            if (target != nullptr && target != bar_ && !bar_->isAncestorOf(target)) bar_->hide();
        }
        break;
    default: break;
    }
    if (event->type() == QEvent::Hide && qobject_cast<QMenu*>(watched) != nullptr && bar_->isVisible())
        hideBarSoon();
    // The filter only watches: returning false lets every event go on to its receiver.
    return false;
}

} // namespace quorvane
