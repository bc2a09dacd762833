/*
 * Wires the mini panel into the program. The installer creates the hot key and the tray, and gives
 * the model a function that builds the panel when the model calls it. The menu commands then reach
 * that panel through the model each time they run, so they hold no panel pointer of their own.
 */
#include "Vitrine/MiniPanel/PanelCommands.h"

#include "Vitrine/MiniPanel/MiniPanelWindow.h"

#include "Vitrine/MiniPanel/MiniPanel.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Platform/GlobalHotKey.h"
#include "Vitrine/MiniPanel/Tray.h"
#include "Vitrine/Platform/PlainText.h"

#include <QKeySequence>
#include <QMenu>

namespace quorvane {

// Defined here, where GlobalHotKey and Tray are complete types; the header only declares them, and
// a unique_ptr can't delete an incomplete type.
MiniPanelInstall::MiniPanelInstall() = default;
MiniPanelInstall::MiniPanelInstall(MiniPanelInstall&&) noexcept = default;
MiniPanelInstall& MiniPanelInstall::operator=(MiniPanelInstall&&) noexcept = default;
MiniPanelInstall::~MiniPanelInstall() = default;

PanelWindowMaker windowMaker(platform::Settings& defaults) {
    return [&defaults](MiniPanel& panel) { return std::make_unique<MiniPanelWindow>(panel, defaults); };
}

MiniPanelInstall installMiniPanel(MiniPanelSetup setup) {
    MiniPanelInstall parts;
    parts.hotKey = std::make_unique<GlobalHotKey>(GlobalHotKey::Setup{.defaults = setup.defaults, .main = setup.main});
    // The model gets a bare pointer while the returned parts own the hot key. Moving the parts
    // keeps it valid, since the object itself stays where it is.
    setup.model.setHotKey(parts.hotKey.get());
    // The maker outlives this call, so it captures the objects that setup refers to, not setup
    // itself. The settings and the main queue must last as long as the model may call it.
    setup.model.setPanelMaker([&defaults = setup.defaults, &main = setup.main, mainItems = setup.mainItems,
                               preview = setup.preview](AppModel& model) -> std::unique_ptr<Panel> {
        return std::make_unique<MiniPanel>(MiniPanel::Setup{.model = model,
                                                            .defaults = defaults,
                                                            .main = main,
                                                            .mainItems = mainItems,
                                                            .preview = preview,
                                                            .makeWindow = windowMaker(defaults)});
    });
    parts.tray = std::make_unique<Tray>(
        Tray::Setup{.model = setup.model, .defaults = setup.defaults, .openMain = std::move(setup.openMain)});
    return parts;
}

void addPanelCommands(QMenu& windowMenu, AppModel& model, platform::Settings& defaults) {
    QAction* popOut = windowMenu.addAction(QStringLiteral("Pop Out to Mini Panel"));
    popOut->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
    QObject::connect(popOut, &QAction::triggered, &windowMenu, [&model] {
        // With no panel the command does nothing.
        if (Panel* panel = model.panel()) panel->show(PanelSet::current());
    });
    QAction* toggle = windowMenu.addAction(QString());
    QObject::connect(toggle, &QAction::triggered, &windowMenu, [&model] {
        if (Panel* panel = model.panel()) panel->toggle();
    });
    // Copied into the connection below, so it outlives this function; the settings it refers to
    // must outlive the menu. It runs once now and again before each opening, which picks up a
    // shortcut changed in between.
    const auto retitle = [toggle, &defaults] {
        toggle->setText(menuText(QStringLiteral("Show or Hide Mini Panel (") +
                                 QString::fromStdString(hotKeys::label(defaults)) + QStringLiteral(" from any app)")));
    };
    retitle();
    QObject::connect(&windowMenu, &QMenu::aboutToShow, toggle, retitle);
}

} // namespace quorvane
