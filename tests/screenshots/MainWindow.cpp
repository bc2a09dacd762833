// The main window over the real model on the designer's library (the window
// scene other files stage their states with): the grid with the sidebar and
// the folder column, an empty library, and the banner about folders the
// program may not read.
#include "tests/screenshots/WindowScene.h"

#include "Platform/Settings.h"
#include "Vitrine/Grid/GridController.h"
#include "Vitrine/Grid/GridView.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Platform/QtMainQueue.h"
#include "Vitrine/Platform/SystemDesktop.h"
#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Shell/MainWindow.h"
#include "Vitrine/App/AppFocusHost.h"
#include "Vitrine/App/Program.h"
#include "VitrineCore/Brand.h"
#include "tests/Vitrine/support/ModelProbe.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace fs = std::filesystem;

namespace quorvane::screenshots {

namespace {

class PrintedAlerts final : public Alerts {
public:
    void message(const std::string& text, const std::string& informative) override {
        std::cerr << "alert: " << text << ": " << informative << '\n';
    }
};

// What the window is made over, made first.
struct Program {
    Program(const Context& c, bool withLibrary, const std::string& name) {
        // A home of its own, so each picture starts from its own library.
        const std::string dir = c.home + "/" + name + (c.appearance == Appearance::dark ? "-dark" : "-light");
        fs::remove_all(dir);
        for (const char* sub : {"config", "data", "cache", "home"}) fs::create_directories(fs::path(dir) / sub);
        ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        ::setenv("HOME", (dir + "/home").c_str(), 1);
        home = dir + "/home";
        library = fs::absolute(c.library).string();
        defaults = std::make_unique<platform::Settings>(platform::Settings::pathFor(vitrine::Brand::bundleID));
        defaults->setString("appearance", c.appearance == Appearance::dark ? "dark" : "light");
        if (withLibrary) defaults->setStringList("customSources", {library});
        model = AppModel::make({.defaults = *defaults,
                                .main = main,
                                .clock = platform::systemClock(),
                                .alerts = alerts,
                                .makeGrid =
                                    [this](Pictures& pictures) {
                                        auto made = std::make_unique<GridController>(
                                            pictures, GridController::Setup{.main = main});
                                        grid = made.get();
                                        return made;
                                    },
                                .applyAppearance = [](Appearance a) { apply(a); },
                                .exit = [](int status) { std::cerr << "the model did not open: " << status << '\n'; },
                                .print = [](const std::string&) {},
                                .makeFocus = systemFocusMaker(main, *defaults, nullptr)});
    }

    QtMainQueue main;
    PrintedAlerts alerts;
    SystemDesktop desktop;
    std::string home;
    std::string library;
    std::unique_ptr<platform::Settings> defaults;
    GridController* grid = nullptr;
    std::unique_ptr<AppModel> model;
};

class WindowScene final : private Program, public MainWindow {
public:
    WindowScene(const Context& c, WindowSetup setup, const std::string& name)
        : Program(c, setup.withLibrary, name),
          MainWindow(*model, grid->view(), desktop, windowViews(*model, *defaults, desktop)), setup_(std::move(setup)) {}

    // The window, a base made after the program, goes before the model it shows.

    bool ready() {
        AppModel& m = *model;
        if (!m.gridReadyAt() || m.indexing().running()) return false;
        // The derived counts fill the sidebar and the folder tree.
        if (!m.allItems().empty() && m.counts().folderTree().empty()) return false;
        // Staged over the indexed library, not over the empty one before the first run.
        if (setup_.withLibrary && m.allItems().empty()) return false;
        WindowStage stage{m, *this, *grid, library, home};
        if (!staged_) {
            staged_ = true;
            activateWindow(); // its buttons in colour
            // As the user sees it once past the first-run screen; its own scenes bring it back.
            ModelProbe::setFirstRun(m, false);
            if (setup_.stage) setup_.stage(stage);
            return false;
        }
        // The filter runs and the thumbnails have landed once the tiles on
        // screen keep their pictures for a few turns.
        const bool settled = !setup_.waitForTiles || (tilesSettled(*grid) && !grid->view()->animationRunning());
        // The status pill follows the model on its own timer.
        const bool pillSettled = m.live().progress().find("Indexing") == std::string::npos;
        const bool ready = settled && !m.indexing().running() && pillSettled && (!setup_.ready || setup_.ready(stage));
        stable_ = ready ? stable_ + 1 : 0;
        return stable_ >= 10;
    }

private:
    WindowSetup setup_;
    bool staged_ = false;
    int stable_ = 0;
};

const Add browsing{windowScene("window", {.stage = [](WindowStage& s) {
                                   s.model.filters().setFolder(s.library + "/Clients");
                                   s.model.navigation().setExpandedFolders({s.library, s.library + "/Clients"});
                               }})};
// As once the first-run screen is dismissed.
const Add emptyLibrary{windowScene("window-empty-library", {.withLibrary = false,
                                                            .stage =
                                                                [](WindowStage& s) {
                                                                    ModelProbe::setFirstRun(s.model, false);
                                                                    ModelProbe::setLibraryEmpty(s.model, true);
                                                                },
                                                            .waitForTiles = false})};
// A narrow window in list mode: the detail columns that cannot show their values leave.
const Add narrowList{windowScene("window-list-narrow", {.stage =
                                                           [](WindowStage& s) {
                                                               s.model.filters().setFolder(s.library + "/Clients");
                                                               s.model.display().setDisplayMode(GridLayout::Mode::list);
                                                               s.model.display().setShowInspector(false);
                                                           },
                                                       .size = {1000, 640}})};
const Add denied{windowScene("window-denied", {.stage = [](WindowStage& s) {
                                                  ModelProbe::setDenied(s.model, {s.home + "/Desktop", s.home + "/Documents"});
                                              }})};

} // namespace

Scene windowScene(const char* name, WindowSetup setup) {
    const QSize size = setup.size;
    return {name, size,
            [name, setup = std::move(setup)](const Context& c) -> std::unique_ptr<QWidget> {
                return std::make_unique<WindowScene>(c, setup, name);
            },
            [](QWidget& w) { return static_cast<WindowScene&>(w).ready(); }};
}

} // namespace quorvane::screenshots
