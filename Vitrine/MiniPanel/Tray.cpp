/*
 * Puts an icon in the system tray and ties its menu to the model. The constructor fills the menu,
 * and each opening refills it through rebuild(), which pairs the texts from titles() with actions
 * by position. The panel entries go through the model, while the entry that opens the program
 * looks for one of its open windows first and falls back on the openMain callback.
 */
#include "Vitrine/MiniPanel/Tray.h"

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Platform/GlobalHotKey.h"
#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/PlainText.h"
#include "VitrineCore/Brand.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace quorvane {

namespace {

constexpr const char* trayIcon = "rectangle.portrait.on.rectangle.portrait";

QIcon trayPicture() {
    QIcon icon;
    const QColor ink = QApplication::palette().color(QPalette::WindowText);
    // Each size is drawn at 0.8 of its side, then scaled to fit the square: 32 asks for a symbol
    // of 25.6 and fits the result into 32 by 32.
    for (const int side : {16, 22, 24, 32, 48})
        icon.addPixmap(icons::pixmap(trayIcon, side * 0.8, SymbolWeight::regular, ink, 1.0).scaled(
            side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return icon;
}

} // namespace

Tray::Tray(Setup setup)
    : model_(setup.model), defaults_(setup.defaults), openMain_(std::move(setup.openMain)),
      menu_(std::make_unique<QMenu>()), icon_(std::make_unique<QSystemTrayIcon>()) {
    rebuild();
    // The label of a newly recorded shortcut shows the next time it opens.
    connect(menu_.get(), &QMenu::aboutToShow, this, &Tray::rebuild);
    icon_->setIcon(trayPicture());
    icon_->setToolTip(QString::fromUtf8(vitrine::Brand::name));
    icon_->setContextMenu(menu_.get());
    // A click opens the menu too, as a pull-down menu does.
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
    });
    icon_->show();
}

Tray::~Tray() {
    icon_->hide();
    // The icon goes before the menu it points to, as setContextMenu() takes no ownership.
    icon_.reset();
}

bool Tray::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

std::vector<std::string> Tray::titles(const platform::Settings& defaults) {
    const std::string name(vitrine::Brand::name);
    // The order must match the actions in rebuild().
    return {"Show or Hide Mini Panel (" + hotKeys::label(defaults) + ")", "Pop Out Current View", "", "Open " + name,
            "", "Quit " + name};
}

void Tray::rebuild() {
    // Clearing also deletes the menu's own old actions and with them their connections, so entries
    // don't pile up.
    menu_->clear();
    // The empty functions at 2 and 4 sit under the dividers and are never connected.
    const std::vector<std::function<void()>> actions{[this] { togglePanel(); },
                                                     [this] { popOutCurrentView(); },
                                                     {},
                                                     [this] { bringForward(); },
                                                     {},
                                                     [] { QCoreApplication::quit(); }};
    const std::vector<std::string> names = titles(defaults_);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(menuText(QString::fromStdString(names[i])));
        connect(action, &QAction::triggered, this, actions[i]);
    }
}

void Tray::togglePanel() {
    if (Panel* panel = model_.panel()) panel->toggle();
}

void Tray::popOutCurrentView() {
    if (Panel* panel = model_.panel()) panel->show(PanelSet::current());
}

void Tray::bringForward() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        // Other window types, such as tool windows and popups, are passed over, as are hidden
        // windows unless minimized.
        if ((type != Qt::Window && type != Qt::Dialog) || !(w->isVisible() || w->isMinimized())) continue;
        if (w->isMinimized()) w->showNormal();
        w->raise();
        w->activateWindow();
        return;
    }
    if (openMain_) openMain_();
}

} // namespace quorvane
