/*
 * Forwards what the focus viewer asks for to the application model, reading its state afresh at
 * every call and keeping no copy. The work done here is at the edges: casting the focus model and
 * narrowing steps and key codes to the types the model takes.
 */
#include "Vitrine/Viewers/AppFocusHost.h"

#include "Vitrine/Model/AppModel.h"

#include <algorithm>
#include <limits>

namespace quorvane {

FocusModel& AppFocusHost::focus() { return dynamic_cast<FocusModel&>(app_.focus()); }

vitrine::ThumbnailService& AppFocusHost::thumbs() { return app_.thumbs(); }

Items AppFocusHost::gridItems() const { return app_.grid().shown(); }

std::string AppFocusHost::placeName() const { return app_.placeName(); }

bool AppFocusHost::fullScreen() const { return app_.fullScreen(); }

bool AppFocusHost::showInspector() const { return app_.showInspector(); }

void AppFocusHost::setShowInspector(bool on) { app_.setShowInspector(on); }

double AppFocusHost::detailsWidth() const { return app_.detailsWidth(); }

void AppFocusHost::moveFocus(std::int64_t step) {
    constexpr std::int64_t most = std::numeric_limits<int>::max();
    // The range is symmetric, so the smallest int never gets through and the step can still be
    // negated.
    app_.moveFocus(static_cast<int>(std::clamp(step, -most, most)));
}

void AppFocusHost::exitFocus() { app_.exitFocus(); }

void AppFocusHost::focusKey(int code) {
    // A code outside 0 to 65535 is dropped, since the cast would turn 65536 into key 0.
    if (code >= 0 && code <= std::numeric_limits<std::uint16_t>::max())
        app_.focusKey(static_cast<std::uint16_t>(code));
}

} // namespace quorvane
