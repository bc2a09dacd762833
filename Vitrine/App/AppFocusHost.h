// The focus viewer's host in the program: the application model answers
// every question and command. The model's focus viewer must be a
// FocusModel (the window's makeFocus makes one).
#pragma once

#include "Vitrine/Viewers/FocusHost.h"
#include "VitrineCore/CloudFile.h"

#include <functional>
#include <memory>

namespace platform {
class NetworkMonitor;
}

namespace quorvane {

class AppModel;

// The program's AppModel::Setup::makeFocus: a FocusModel with Qt's video
// players and the system's renderers, cloud and caches.
std::function<std::unique_ptr<FocusViewer>(vitrine::ThumbnailService&, vitrine::CloudFile::KeptLocalCopyObservers&)>
systemFocusMaker(platform::MainQueue& main, const platform::Settings& defaults, platform::NetworkMonitor* network);

class AppFocusHost final : public FocusHost {
public:
    explicit AppFocusHost(AppModel& app) : app_(app) {}

    FocusModel& focus() override;
    Pictures& pictures() override;
    Items gridItems() const override;
    std::string placeName() const override;
    bool fullScreen() const override;
    bool showInspector() const override;
    void setShowInspector(bool on) override;
    double detailsWidth() const override;

    void moveFocus(std::int64_t step) override;
    void exitFocus() override;
    void focusKey(int code) override;
    // The inspector the main window shows, over the same models.
    QWidget* makeDetails(QWidget* parent) override;
    QWidget* makeWorkspaceButton(QWidget* parent) override;
    QWidget* makeThemeSwitch(QWidget* parent) override;

private:
    AppModel& app_;
};

} // namespace quorvane
