/*
 * Assembles the program from its services, its model and its one window, then runs the event loop.
 * Callbacks handed out early refer to locals such as `window`, `grid` and `exitStatus` that are
 * filled in later, so those locals must be declared before the objects that hold the callbacks.
 * The window lives in its own block and is gone before the model is reset, because its views refer
 * to the model.
 */
#include "Vitrine/Shell/Program.h"

#include "Platform/Settings.h"
#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Platform/FolderDialog.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PortalAppearance.h"
#include "Vitrine/Platform/QtMainQueue.h"
#include "Vitrine/Platform/QuitSignals.h"
#include "Vitrine/Platform/SystemDesktop.h"
#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Shell/AppDelegate.h"
#include "Vitrine/Shell/MainWindow.h"
#include "Vitrine/Viewers/InspectorView.h"
#include "VitrineCore/Brand.h"

#include <QApplication>
#include <QScreen>

#include <exception>
#include <memory>
#include <string>

namespace quorvane {

WindowParts windowParts(AppModel& model) {
    WindowParts parts;
    // The factory is set only when the model has an inspector; without it the top bar hides its
    // details button. It captures the model by reference, so it may only be called while the model
    // lives.
    if (InspectorModel* details = model.inspectorModel())
        parts.inspector = [&model, details](QWidget* parent) -> QWidget* {
            return new InspectorView(model, *details, InspectorView::threeColumns(), parent);
        };
    return parts;
}

int runProgram(QApplication& app, ProgramSetup setup) {
    QApplication::setApplicationName(QString::fromUtf8(vitrine::Brand::name.data(), vitrine::Brand::name.size()));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(vitrine::Brand::bundleID.data(), vitrine::Brand::bundleID.size()));
    installLook();

    try {
        if (setup.migrate) setup.migrate();
    } catch (const std::exception& e) {
        // Nothing else has opened yet, and nothing will.
        setup.alerts.message(std::string(vitrine::Brand::name) +
                                 " couldn't copy your library from the earlier version. Nothing was changed; free "
                                 "some disk space and open it again.",
                             e.what());
        return 1;
    }

    QtMainQueue main;
    QuitSignals quitSignals;
    followSystemScheme();
    platform::Settings defaults(platform::Settings::pathFor(vitrine::Brand::bundleID));
    SystemDesktop desktop;
    FolderDialog folderPicker;
    WindowRaiser windows;
    // Null until the window is built and again once the loop has ended, so a request to show it
    // outside that span does nothing.
    MainWindow* window = nullptr;
    AppDelegate delegate({.defaults = defaults,
                          .main = main,
                          .clock = platform::systemClock(),
                          .showMainWindow =
                              [&window] {
                                  if (window) window->show();
                              },
                          .socketPath = setup.socketPath});

    // A borrowed pointer: `makeGrid` records the controller here and passes ownership on with the
    // return value. It is read below to get the view for the window.
    GridController* grid = nullptr;
    int exitStatus = 0;
    std::unique_ptr<AppModel> model = AppModel::make(
        {.defaults = defaults,
         .main = main,
         .clock = platform::systemClock(),
         .alerts = setup.alerts,
         .makeGrid =
             [&main, &grid](vitrine::ThumbnailService& thumbs) {
                 auto made = std::make_unique<GridController>(thumbs, GridController::Setup{.main = main});
                 grid = made.get();
                 return made;
             },
         .applyAppearance = [](Appearance appearance) { apply(appearance); },
         .exit = [&exitStatus](int status) { exitStatus = status; },
         .folderPicker = &folderPicker,
         .windows = &windows,
         .desktop = &desktop});
    // With no model there is nothing to run. The status is the one passed to the `exit` callback,
    // or 0 if it was not called.
    if (!model) return exitStatus;

    // Before the model starts, so links that come now wait for its start.
    delegate.willFinishLaunching(setup.arguments);

    int status = 0;
    {
        MainWindow shown(*model, grid->view(), desktop, windowParts(*model));
        window = &shown;
        folderPicker.setParent(&shown);
        windows.setWindow(&shown);
        // Each side is capped on its own: with 1366 by 728 available the window gets exactly that,
        // with 1920 by 1040 it stays 1440 by 900.
        QSize size(1440, 900);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableGeometry().size());
        shown.resize(size);
        shown.show(); // the first showing starts the model
        delegate.didFinishLaunching();
        status = app.exec();
        // Cleared before the block ends, so the delegate's callback cannot reach a window that is
        // being destroyed.
        window = nullptr;
    }
    model.reset(); // its pools stop, in order
    return status;
}

} // namespace quorvane
