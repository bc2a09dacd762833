// The desktop program from its start to its end: the move of a legacy
// install, the model, the main window, the event loop, then everything
// stopped in order so no thread outlives the run.
#pragma once

#include "Vitrine/Model/Alerts.h"
#include "Vitrine/Shell/WindowViews.h"

#include <functional>
#include <string>
#include <vector>

class QApplication;

namespace platform {
class Settings;
}

namespace quorvane {

struct ProgramSetup {
    Alerts& alerts;
    // The one-time move of a legacy install; it throws when it fails.
    std::function<void()> migrate;
    // The program's arguments; the links among them are shown once it starts.
    std::vector<std::string> arguments = {};
    // Where links from other programs arrive; empty: none are taken.
    std::string socketPath = {};
    // Told of the model once it is made (benchmarks follow it).
    std::function<void(AppModel&)> made = {};
};

class SystemDesktop;

// The views and commands the program puts into its main window.
WindowViews windowViews(AppModel& model, platform::Settings& defaults, SystemDesktop& desktop);

// On the GUI thread, with the application object made; returns the exit status.
int runProgram(QApplication& app, ProgramSetup setup);

} // namespace quorvane
