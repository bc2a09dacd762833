// The model run the way the desktop program's main runs it, without a
// window, for the tests that end it with a signal or send it links. With a
// path argument it queues a rating of that file once the library is loaded
// (a user's last edit before quitting); with "--links" it takes links on the
// link socket and writes "SELECTED <path>" for every file the grid selects.
// Then it writes "READY".
#include "Platform/Settings.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Platform/QtMainQueue.h"
#include "Vitrine/Platform/QuitSignals.h"
#include "Vitrine/App/AppDelegate.h"
#include "VitrineCore/Brand.h"
#include "tests/Vitrine/support/NoGrid.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

namespace {

class LoggedAlerts final : public quorvane::Alerts {
public:
    void message(const std::string& text, const std::string& informative) override {
        std::cerr << "alert: " << text << ": " << informative << '\n';
    }
};

// Holds what it is given and reports what it selects.
class PrintingGrid final : public quorvane::testing::NoGrid {
public:
    void setItems(quorvane::Items shown, quorvane::VariantMembers, quorvane::HiddenUnder) override {
        items_ = std::move(shown);
    }
    bool select(const std::string& path, bool) override {
        if (std::ranges::find(items_, path, &vitrine::Item::path) == items_.end()) return false;
        std::fputs(("SELECTED " + path + "\n").c_str(), stdout);
        std::fflush(stdout);
        return true;
    }
    const quorvane::Items& shown() const override { return items_; }

private:
    quorvane::Items items_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quorvane::QtMainQueue main;
    quorvane::QuitSignals quitSignals;
    platform::Settings defaults(platform::Settings::pathFor(vitrine::Brand::bundleID));
    LoggedAlerts alerts;
    const bool links = argc > 1 && std::string(argv[1]) == "--links";
    quorvane::AppDelegate delegate({.defaults = defaults, .main = main, .clock = platform::systemClock(),
                                    .showMainWindow = {}, .socketPath = links ? vitrine::links::socketPath() : ""});
    delegate.willFinishLaunching({});
    int exitStatus = 0;
    std::unique_ptr<quorvane::AppModel> model = quorvane::AppModel::make(
        {.defaults = defaults,
         .main = main,
         .clock = platform::systemClock(),
         .alerts = alerts,
         .makeGrid = [](quorvane::Pictures&) { return std::make_unique<PrintingGrid>(); },
         .applyAppearance = {},
         .exit = [&](int status) { exitStatus = status; }});
    if (!model) return exitStatus;
    quitSignals.opened();
    delegate.setModel(model.get());
    model->start();

    const std::string lastEdit = argc > 1 && !links ? argv[1] : "";
    QTimer loaded;
    QObject::connect(&loaded, &QTimer::timeout, [&] {
        if (!model->gridReadyAt() || model->indexing().running()) return;
        loaded.stop();
        if (!lastEdit.empty())
            model->saveQueue().post([&library = model->library(), lastEdit] {
                vitrine::Meta rated;
                rated.rating = 5;
                library.saveMeta({{lastEdit, rated}});
            });
        std::fputs("READY\n", stdout);
        std::fflush(stdout);
    });
    loaded.start(10);

    const int status = app.exec();
    delegate.setModel(nullptr);
    model.reset();
    return status;
}
