// What a grid's view reads of the grid that owns it: the files, the layout,
// the tiles on screen, the owner's callbacks and the work it hands back. The
// controller is the one source; the view knows only this.
#pragma once

#include "Platform/Launcher.h"
#include "Vitrine/Grid/GridGeometry.h"
#include "Vitrine/Grid/Tiles.h"
#include "Vitrine/Model/Grid.h"

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <vector>

class QAbstractItemModel;

namespace quorvane {

class GridSource {
public:
    virtual ~GridSource() = default;

    virtual QAbstractItemModel* model() const = 0;
    // How many items the grid shows.
    virtual std::size_t count() const = 0;
    // Items of ascending indexes; indexes past the end are skipped.
    virtual Items itemsAt(const std::vector<std::size_t>& indexes) const = 0;
    virtual const GridGeometry& layout() const = 0;
    // The tile of item `index`, configured when it comes on screen.
    virtual Tile& tile(std::size_t index) = 0;
    virtual const std::unordered_map<std::size_t, Tile>& tiles() const = 0;
    virtual double now() const = 0;
    virtual bool onlineOnly(const vitrine::Item& item) const = 0;
    // Whether these files may be dragged now (every one is asked).
    virtual bool mayDrag(const std::vector<std::size_t>& indexes) const = 0;
    // After every selection change the view reports.
    virtual void followSelection() = 0;
    // After every scroll: the want list follows what is on screen.
    virtual void scrolled() = 0;
    // A pass over the current width and items, then the view follows.
    virtual void relayout() = 0;
    // Runs on the grid's own thread for the desktop, in order.
    virtual void runDesktop(std::function<void(platform::Desktop&)> work) = 0;
    // The owner's callbacks of keys, clicks and menus.
    virtual const Grid::Callbacks& ownerCallbacks() const = 0;
};

} // namespace quorvane
