/*
 * Builds the model's focus viewer and answers that viewer's view by passing each question or
 * command to the application model. Little is kept here: answers are read from the model at the
 * time of the call, and numbers are brought into the model's narrower types first. The widgets
 * made here get the parent they are given.
 */
#include "Vitrine/App/AppFocusHost.h"

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Viewers/InspectorView.h"
#include "Vitrine/Viewers/VideoBox.h"
#include "Vitrine/Widgets/ThemeSwitch.h"
#include "Vitrine/Workspaces/WorkspacePicker.h"

#include <algorithm>
#include <limits>

namespace quorvane {

std::function<std::unique_ptr<FocusViewer>(vitrine::ThumbnailService&, vitrine::CloudFile::KeptLocalCopyObservers&)>
systemFocusMaker(platform::MainQueue& main, const platform::Settings& defaults, platform::NetworkMonitor* network) {
    // The queue and the settings are captured by reference, so both must outlive the returned
    // function.
    return [&main, &defaults, network](vitrine::ThumbnailService& thumbs,
                                       vitrine::CloudFile::KeptLocalCopyObservers& kept) -> std::unique_ptr<FocusViewer> {
        return std::make_unique<FocusModel>(thumbs, FocusModel::Setup{.main = main,
                                                                      .defaults = defaults,
                                                                      .makePlayer = qtPlayers(),
                                                                      .network = network,
                                                                      .kept = &kept});
    };
}

// The cast to a reference throws std::bad_cast for another kind of viewer, so windowViews tests
// the type before it makes a host.
FocusModel& AppFocusHost::focus() { return dynamic_cast<FocusModel&>(app_.focus()); }

Pictures& AppFocusHost::pictures() { return app_.pictures(); }

Items AppFocusHost::gridItems() const { return app_.grid().shown(); }

std::string AppFocusHost::placeName() const { return app_.placeName(); }

bool AppFocusHost::fullScreen() const { return app_.navigation().fullScreen(); }

bool AppFocusHost::showInspector() const { return app_.display().showInspector(); }

void AppFocusHost::setShowInspector(bool on) { app_.display().setShowInspector(on); }

double AppFocusHost::detailsWidth() const { return app_.display().detailsWidth(); }

void AppFocusHost::moveFocus(std::int64_t step) {
    constexpr std::int64_t most = std::numeric_limits<int>::max();
    // Clamped before narrowing: a step of 5,000,000,000 becomes 2,147,483,647, where a bare cast
    // would wrap it to 705,032,704.
    app_.moveFocus(static_cast<int>(std::clamp(step, -most, most)));
}

void AppFocusHost::exitFocus() { app_.exitFocus(); }

void AppFocusHost::focusKey(int code) {
    // A code outside 0 to 65,535 is dropped, since the cast would turn 65,536 into key 0.
    if (code >= 0 && code <= std::numeric_limits<std::uint16_t>::max())
        app_.focusKey(static_cast<std::uint16_t>(code));
}

QWidget* AppFocusHost::makeDetails(QWidget* parent) {
    InspectorModel* details = app_.inspectorModel();
    // Without an inspector model there are no details, and the caller gets null.
    if (details == nullptr) return nullptr;
    return new InspectorView(app_, *details, InspectorView::threeColumns(), parent);
}

QWidget* AppFocusHost::makeWorkspaceButton(QWidget* parent) { return new WorkspaceButton(app_, 170, parent); }

QWidget* AppFocusHost::makeThemeSwitch(QWidget* parent) { return new ThemeSwitch(app_, 1, parent); }

} // namespace quorvane
