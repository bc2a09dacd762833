/*
 * Starts the program, runs it and takes it down again. The order carries the design: migration
 * comes before the settings are opened, the model is made before the window, and links are
 * listened for before the window's first showing starts the model. The window takes its parts from
 * a table of functions, built here over the same model, settings and desktop. On the way out the
 * window goes first, then the grid's preview, then the model.
 */
#include "Vitrine/App/Program.h"

#include "Platform/Settings.h"
#include "Vitrine/Collections/CollectionViews.h"
#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/MiniPanel/PanelCommands.h"
#include "Vitrine/MiniPanel/PanelSettings.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Model/SettingsTable.h"
#include "Vitrine/Palette/PaletteView.h"
#include "Vitrine/Platform/DisplayLoss.h"
#include "Vitrine/Platform/FolderDialog.h"
#include "Vitrine/Platform/GlobalHotKey.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PortalAppearance.h"
#include "Vitrine/Platform/QtMainQueue.h"
#include "Vitrine/Platform/QuitSignals.h"
#include "Vitrine/Platform/SystemDesktop.h"
#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Settings/SettingsView.h"
#include "Vitrine/App/AppDelegate.h"
#include "Vitrine/App/FileViews.h"
#include "Vitrine/Shell/MainWindow.h"
#include "Vitrine/Help/Help.h"
#include "Vitrine/App/AppFocusHost.h"
#include "Vitrine/Viewers/FocusView.h"
#include "Vitrine/Viewers/InspectorView.h"
#include "Vitrine/Viewers/PreviewWindow.h"
#include "Vitrine/Viewers/GridPreview.h"
#include "Vitrine/Widgets/Motion.h"
#include "Vitrine/Workspaces/WorkspacePicker.h"
#include "Vitrine/Workspaces/WorkspaceSettingsDialog.h"
#include "Platform/Resources.h"
#include "VitrineCore/Brand.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace quorvane {

// Each entry is a function the window calls with a widget of its own, so nothing is built yet.
// They capture references, and the model, settings and desktop must outlive the window.
WindowViews windowViews(AppModel& model, platform::Settings& defaults, SystemDesktop& desktop) {
    WindowViews parts;
    // A model without an inspector leaves this place empty.
    if (InspectorModel* details = model.inspectorModel())
        parts.inspector = [&model, details](QWidget* parent) -> QWidget* {
            return new InspectorView(model, *details, InspectorView::threeColumns(), parent);
        };
    // AppFocusHost::focus casts to this type and throws on another, so the place is filled just
    // when the cast will succeed.
    if (dynamic_cast<FocusModel*>(&model.focus()) != nullptr)
        parts.focus = [&model](QWidget* parent) -> QWidget* {
            // The view is given a plain reference. The copy of this shared pointer in the empty
            // slot below keeps the host alive after the function returns, and lets it go with the
            // view.
            auto host = std::make_shared<AppFocusHost>(model);
            auto* view = new FocusView(*host, parent);
            // The host outlives the view and everything in it.
            QObject::connect(view, &QObject::destroyed, [host] {});
            return view;
        };
    addFileViews(parts, model, desktop);
    parts.palette = [&model](QWidget* parent) -> QWidget* { return PaletteView::attach(model, parent); };
    parts.workspaceButton = [&model](QWidget* parent) -> QWidget* { return new WorkspaceButton(model, 170, parent); };
    parts.dropMenus[AppModel::DropMenu::workspace] = [&model](QWidget* parent) {
        return workspaceDropDown(model, parent);
    };
    parts.workspaceDialog = [&model](QWidget* parent) -> QWidget* {
        return new WorkspaceSettingsDialog(model, parent);
    };
    parts.collectionsSidebar = [&model](QWidget* parent) -> QWidget* { return new CollectionsSidebar(model, parent); };
    parts.collectionCards = [&model](QWidget* parent) -> QWidget* { return new CollectionCards(model, parent); };
    parts.settings = [&model, &defaults, &desktop](QWidget* over) {
        SettingsView::Setup setup{.defaults = defaults,
                                  .reveal = [&desktop](const Paths& folders) { desktop.reveal(folders); }};
        // Panel settings need the concrete GlobalHotKey. With another kind, or none, the maker
        // stays empty and the settings open without it.
        if (auto* hotKey = dynamic_cast<GlobalHotKey*>(model.hotKey()))
            setup.makePanelSettings = [hotKey]() -> QWidget* { return new PanelSettings(*hotKey); };
        SettingsView::open(model, std::move(setup), over);
    };
    // Here a hot key of any kind will do, unlike for the panel settings above.
    if (model.hotKey() != nullptr)
        parts.windowCommands = [&model, &defaults](QMenu& menu) { addPanelCommands(menu, model, defaults); };
    return parts;
}

namespace {

// Where this copy reads its models and icons and finds its connector, for
// whoever starts it: an install and a build folder alike.
void printPlaces() {
    const std::string out = "resources " + platform::resourcesDirectory() + "\nconnector " +
                            Help::connectorPath().toStdString() + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Output to a pipe is held in a buffer, so without the flush a program reading these lines
    // might not see them until exit.
    std::fflush(stdout);
}

} // namespace

int runProgram(QApplication& app, ProgramSetup setup) {
    QApplication::setApplicationName(QString::fromUtf8(vitrine::Brand::name.data(), vitrine::Brand::name.size()));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(vitrine::Brand::bundleID.data(), vitrine::Brand::bundleID.size()));
    installLook();

    try {
        // The step is optional, and an exception from it ends the start with status 1 before the
        // settings file is opened.
        if (setup.migrate) setup.migrate();
    } catch (const std::exception& e) {
        // Nothing else has opened yet, and nothing will.
        setup.alerts.message(std::string(vitrine::Brand::name) +
                                 " couldn't copy your library from the earlier version. Nothing was changed; free "
                                 "some disk space and open it again.",
                             e.what());
        return 1;
    }

    // Locals are destroyed in reverse order, so the queue, made first, is still there when the
    // delegate's destructor cancels its timers.
    QtMainQueue main;
    QuitSignals quitSignals;
    printPlaces(); // once SIGTERM quits as Quit does
    followSystemScheme([](bool reduced) { setReducedMotion(reduced); });
    platform::Settings defaults(platform::Settings::pathFor(vitrine::Brand::bundleID));
    SystemDesktop desktop;
    FolderDialog folderPicker;
    WindowRaiser windows;
    // Null except while the main window exists. The callbacks capture the variable itself, not its
    // value, so they find the window once it is set and do nothing before or after.
    MainWindow* window = nullptr;
    AppDelegate delegate({.defaults = defaults,
                          .main = main,
                          .clock = platform::systemClock(),
                          .showMainWindow =
                              [&window] {
                                  if (window) window->show();
                              },
                          .raiseMainWindow = [&windows] { windows.activateMain(); },
                          .socketPath = setup.socketPath});

    // The alerts of opening are drawn in the stored appearance already.
    apply(settings::appearance.read(defaults));

    GridController* grid = nullptr;
    // The exit callback merely records a status. It is returned when no model comes back; after a
    // normal run the event loop's status is returned instead.
    int exitStatus = 0;
    std::unique_ptr<AppModel> model =
        AppModel::make({.defaults = defaults,
                        .main = main,
                        .clock = platform::systemClock(),
                        .alerts = setup.alerts,
                        .makeGrid =
                            [&main, &grid](Pictures& pictures) {
                                auto made =
                                    std::make_unique<GridController>(pictures, GridController::Setup{.main = main});
                                // The model takes ownership of the controller. This plain pointer
                                // is for the window and the preview below, and is good only as
                                // long as the model.
                                grid = made.get();
                                return made;
                            },
                        .applyAppearance = [](Appearance appearance) { apply(appearance); },
                        .exit = [&exitStatus](int status) { exitStatus = status; },
                        .folderPicker = &folderPicker,
                        .windows = &windows,
                        .desktop = &desktop,
                        .makeFocus = systemFocusMaker(main, defaults, nullptr),
                        // Nothing here writes to the library before the window's first showing.
                        .loadAtOpen = true});
    if (!model) return exitStatus;
    quitSignals.opened();
    // A display that goes away ends the program through its quit path too.
    DisplayLoss displayLoss([&model] {
        // Tests the owning pointer itself, which is already empty while reset destroys the model,
        // so a display lost that late calls nothing.
        if (model) model->willTerminate();
    });
    // The model isn't started yet, so a link from now on is handed to it for its start.
    delegate.setModel(model.get());
    if (setup.made) setup.made(*model);

    // The one preview window; the grids' previews end before it.
    PreviewWindow preview(model->pictures());
    // An open preview thus doesn't keep the program running once the main window has closed.
    preview.setAttribute(Qt::WA_QuitOnClose, false);
    // Uses the grid that makeGrid noted while the model was made. It is held by pointer so that it
    // can be ended by hand before the model.
    auto mainPreview = std::make_unique<GridPreview>(
        *grid, preview, GridPreview::Setup{.defaults = defaults, .kept = &model->keptLocalCopy()});
    MiniPanelInstall panel = installMiniPanel({.model = *model,
                                             .defaults = defaults,
                                             .main = main,
                                             .mainItems = [&model] { return model->grid().shown(); },
                                             .openMain =
                                                 [&window] {
                                                     if (window) window->show();
                                                 },
                                             .preview = &preview});

    // Before the model starts, so links that come now wait for its start.
    delegate.willFinishLaunching(setup.arguments);

    int status = 0;
    {
        // The inner block destroys the window and its views while the model and grid they refer to
        // still exist.
        MainWindow shown(*model, grid->view(), desktop, windowViews(*model, defaults, desktop));
        window = &shown;
        folderPicker.setParent(&shown);
        windows.setWindow(&shown);
        QSize size(1440, 900);
        // Each side is limited by itself: on a free area of 1280 by 1000 the window gets 1280 by
        // 900. Without a screen the full size stays.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableGeometry().size());
        shown.resize(size);
        shown.show(); // the first showing starts the model
        delegate.didFinishLaunching();
        status = app.exec();
        // Cleared before the block ends, so the callbacks above can't reach a window that is being
        // destroyed.
        window = nullptr;
    }
    // The preview refers to the grid, which the model owns, so it has to go before the model does.
    mainPreview.reset();
    // The delegate outlives the model and its socket server may still deliver a link, which must
    // not reach a destroyed model.
    delegate.setModel(nullptr);
    model.reset(); // its pools stop, in order
    return status;
}

} // namespace quorvane
