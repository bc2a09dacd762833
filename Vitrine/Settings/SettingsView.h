// The settings window: five tabs over the one model, made afresh each time
// the window's content is made, so their view state is never kept.
//
// The main window opens it from its menu with SettingsView::open, which
// makes the window over it on first use and brings it forward afterwards.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Settings/LeftOutTable.h"

#include <QPointer>
#include <QTabWidget>

#include <functional>

namespace platform {
class Settings;
}

namespace quorvane {

class LibrarySettings;
class PrivacySettings;
class SourcesSettings;

class SettingsView : public QTabWidget {
    Q_OBJECT
public:
    static constexpr QSize frame{760, 560};
    enum TabIndex { sourcesTab, libraryTab, leftOutTab, personalTab, panelTab };

    struct Setup {
        platform::Settings& defaults;
        // Shows folders in the file manager.
        LeftOutTable::Reveal reveal;
        // The Mini Panel tab's content; a placeholder until one is given.
        std::function<QWidget*()> makePanelSettings = {};
        // Where the Sources tab looks for drives; this user's mount folders when empty.
        Paths volumesDirs = {};
    };

    SettingsView(AppModel& model, Setup setup, QWidget* parent = nullptr);

    // The one settings window: made on first use, shown and raised on each call.
    // Over `over`, which keeps the one window; a window of its own without one.
    static SettingsView& open(AppModel& model, Setup setup, QWidget* over);

    SourcesSettings& sources() const { return *sources_; }
    LibrarySettings& library() const { return *library_; }
    LeftOutTable& leftOut() const { return *leftOut_; }
    PrivacySettings& personal() const { return *personal_; }

private:
    SourcesSettings* sources_;
    LibrarySettings* library_;
    LeftOutTable* leftOut_;
    PrivacySettings* personal_;
};

} // namespace quorvane
