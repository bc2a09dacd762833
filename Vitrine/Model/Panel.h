// What the model asks of the mini panel and of the global hot key. The
// panel's controller and the X11 hot key implement them; tests use fakes.
#pragma once

#include "Vitrine/Model/Grid.h"
#include "Vitrine/Model/PanelSet.h"

#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

class AppModel;

class Panel {
public:
    virtual ~Panel() = default;
    // Shows the panel, switching to `set` (or reloading it when it is the
    // one shown); none keeps the set it has.
    virtual void show(std::optional<PanelSet> set) = 0;
    virtual void hide() = 0;
    // Shows the panel when it is hidden, hides it otherwise.
    virtual void toggle() = 0;
    virtual bool shown() const = 0;
    // The scope changed: drops what the panel shows and what is in flight.
    virtual void clear() = 0;
    // The main grid's new items.
    virtual void mainChanged(const Items& items) = 0;
    // Works out the set's files again; `scrollTop` scrolls back to the first row.
    virtual void reload(bool scrollTop) = 0;
    // The panel's own grid.
    virtual Grid& grid() = 0;
};

// Makes the one panel of the model.
using PanelMaker = std::function<std::unique_ptr<Panel>(AppModel&)>;

class HotKey {
public:
    virtual ~HotKey() = default;
    // Run on the main queue when the key is pressed.
    virtual void setAction(std::function<void()> action) = 0;
    // Drops the current key and takes the stored one.
    virtual void registerKey() = 0;
};

} // namespace quorvane
