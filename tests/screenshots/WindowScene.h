// The whole main window over the real model on the designer's library, for
// scenes of every file here: each names how to stage its state once the
// library has loaded and, if it needs more than settled tiles, when it is
// ready for its picture.
#pragma once

#include "tests/screenshots/Screenshots.h"

#include <QSize>

#include <functional>
#include <string>

namespace quorvane {
class AppModel;
class MainWindow;
} // namespace quorvane

namespace quorvane::screenshots {

struct WindowStage {
    AppModel& model;
    MainWindow& window;
    GridController& grid;
    std::string library; // the designer's folder, absolute
    std::string home;    // this scene's own home folder
};

struct WindowSetup {
    bool withLibrary = true; // the designer's folder is a source
    std::function<void(WindowStage&)> stage = {};
    // Checked on every turn after staging, beside settled tiles.
    std::function<bool(WindowStage&)> ready = {};
    bool waitForTiles = true;
    QSize size = {1280, 800};
};

Scene windowScene(const char* name, WindowSetup setup);

} // namespace quorvane::screenshots
