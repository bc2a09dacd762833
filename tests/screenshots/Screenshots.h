// The screenshot program's scenes: each view adds its states with a few
// lines in a file of its own here, e.g.
//
//   static const screenshots::Add grid{{"grid-masonry", {1280, 800}, [](const screenshots::Context& c) {
//       return makeLibraryWindow(c.library);  // any widget: a window, a panel, a gallery
//   }}};
//
// and `make screenshots` writes <name>-light.png and <name>-dark.png into
// build/screenshots/.
#pragma once

#include "Vitrine/Model/Values.h"

#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {
class GridController;
}

namespace quorvane::screenshots {

struct Context {
    std::string library;   // the generated designer's folder (see DesignerLibrary.h)
    std::string home;      // the private XDG folders' parent; settings live below it
    Appearance appearance; // light or dark, already applied
};

struct Scene {
    std::string name; // file name stem
    QSize size;       // the window's size in points
    std::function<std::unique_ptr<QWidget>(const Context&)> build;
    // Waited for (up to 20 s) before the picture, e.g. until thumbnails arrived.
    std::function<bool(QWidget&)> ready = {};
};

std::vector<Scene>& scenes();

// Every tile on screen has its picture, or has failed to get one.
bool tilesSettled(GridController& grid);

// Registers a scene at start-up.
struct Add {
    explicit Add(Scene scene) { scenes().push_back(std::move(scene)); }
};

} // namespace quorvane::screenshots
