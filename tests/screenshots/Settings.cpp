// The settings window's tabs over a model that indexed the designer's
// library and a small extra folder with a code project and a left-out
// archive, in a home folder of its own.
#include "tests/screenshots/Screenshots.h"

#include "Platform/Settings.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Platform/QtMainQueue.h"
#include "Vitrine/Settings/SettingsView.h"
#include "Vitrine/Settings/SourcesSettings.h"
#include "VitrineCore/Brand.h"
#include "tests/Vitrine/support/NoGrid.h"

#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace quorvane::screenshots {

namespace {

class PrintedAlerts final : public Alerts {
public:
    void message(const std::string& text, const std::string& informative) override {
        std::fprintf(stderr, "alert: %s: %s\n", text.c_str(), informative.c_str());
    }
};

// Makes missing parent folders first and replaces the contents of an existing file.
void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Builds a private home folder, indexes it with a real AppModel and shows one tab of SettingsView
// over it. The steps in the constructor depend on each other: folders and HOME first, then the
// settings file, then the model that reads both, and the view last.
class SettingsScene final : public QWidget {
public:
    SettingsScene(const Context& c, SettingsView::TabIndex tab) : tab_(tab) {
        // The model reads the home folders: never the user's own.
        const fs::path user = fs::path(c.home) / "settings-user";
        // Each scene starts from an empty home, so nothing an earlier tab or appearance wrote
        // there shows up. HOME is changed for the whole process and stays changed after this
        // scene.
        fs::remove_all(user);
        fs::create_directories(user / "Desktop");
        fs::create_directories(user / "Documents");
        ::setenv("HOME", user.c_str(), 1);
        const fs::path extra = user / "Documents" / "Clients";
        write(extra / "website" / "package.json", "{}");
        // The content is 4096 times the letter x: the file has a picture's name and a size, but
        // can't be decoded as an image.
        write(extra / "website" / "hero.png", std::string(4096, 'x'));
        write(extra / "website" / "logo.png", std::string(4096, 'x'));
        write(extra / "old-archive" / "scan.png", std::string(4096, 'x'));

        // Drives to add, in a volumes folder of its own.
        const fs::path volumes = user / "volumes";
        // Two plain names and one starting with a dot, which Unix treats as hidden. The view gets
        // their parent folder as its volumesDirs.
        for (const char* name : {"Archive 2024", "Client Share", ".hidden"}) fs::create_directories(volumes / name);

        const fs::path settingsFile = platform::Settings::pathFor(vitrine::Brand::bundleID);
        // Must come before Settings opens the file, or lists from an earlier scene would still be
        // in it.
        fs::remove(settingsFile);
        defaults_ = std::make_unique<platform::Settings>(settingsFile.string());
        defaults_->setStringList("customSources", {fs::absolute(c.library).string()});
        // Names the folder that holds scan.png above, which makes it the left-out archive.
        defaults_->setStringList("neverIndex", {(extra / "old-archive").string()});
        defaults_->setStringList("privateFolders", {(user / "Documents" / "Family").string()});
        defaults_->setBool("homeCamera", true);

        model_ = AppModel::make({.defaults = *defaults_,
                                 .main = main_,
                                 .clock = platform::systemClock(),
                                 .alerts = alerts_,
                                 .makeGrid = [](vitrine::ThumbnailService&) {
                                     return std::make_unique<testing::NoGrid>();
                                 },
                                 .applyAppearance = {},
                                 .exit = [](int) {}});
        // Without a model view_ stays null and ready() keeps answering false, so nothing below may
        // be relied on then.
        if (!model_) return;
        model_->start();
        view_ = new SettingsView(*model_, {.defaults = *defaults_, .reveal = {}, .volumesDirs = {volumes.string()}}, this);
        view_->setCurrentIndex(tab);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
    }
    // The view refers to the model and the settings. Left to Qt, it would be deleted as a child in
    // the QWidget destructor, after those members are gone, so it is deleted here first. Deleting
    // a null view_ is harmless.
    ~SettingsScene() override {
        delete view_;
        model_.reset();
    }

    // The test of model_ comes first and guards the rest, including view_, which exists whenever
    // the model does. Only the sources tab also waits for its lookup to be shown; the other tabs
    // skip that last condition.
    bool ready() const {
        return model_ && model_->gridReadyAt() && !model_->indexing().running() && !model_->lastIndex().empty() &&
               !model_->counts().allSources().empty() &&
               (tab_ != SettingsView::sourcesTab || view_->sources().shownLookup() > 0);
    }

private:
    SettingsView::TabIndex tab_;
    QtMainQueue main_;
    PrintedAlerts alerts_;
    std::unique_ptr<platform::Settings> defaults_;
    std::unique_ptr<AppModel> model_;
    SettingsView* view_ = nullptr;
};

// The tab is captured by value because the scene is built long after this function has returned.
Scene settingsScene(const char* name, SettingsView::TabIndex tab) {
    return {name, SettingsView::frame,
            [tab](const Context& c) -> std::unique_ptr<QWidget> { return std::make_unique<SettingsScene>(c, tab); },
            [](QWidget& w) { return static_cast<SettingsScene&>(w).ready(); }};
}

const Add sources{settingsScene("settings-sources", SettingsView::sourcesTab)};
const Add library{settingsScene("settings-library", SettingsView::libraryTab)};
const Add leftOut{settingsScene("settings-left-out", SettingsView::leftOutTab)};
const Add personal{settingsScene("settings-personal", SettingsView::personalTab)};

} // namespace

} // namespace quorvane::screenshots
