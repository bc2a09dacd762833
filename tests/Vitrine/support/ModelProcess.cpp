// The model run the way the desktop program's main runs it, without a
// window, for the tests that end it with a signal. With a path argument it
// queues a rating of that file once the library is loaded (a user's last edit
// before quitting), then writes "READY".
#include "Platform/Settings.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Platform/EventLoopQueue.h"
#include "Vitrine/Platform/QuitSignals.h"
#include "VitrineCore/Brand.h"
#include "tests/Vitrine/support/NoGrid.h"

#include <QCoreApplication>
#include <QTimer>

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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quorvane::EventLoopQueue main;
    quorvane::QuitSignals quitSignals;
    platform::Settings defaults(platform::Settings::pathFor(vitrine::Brand::bundleID));
    LoggedAlerts alerts;
    int exitStatus = 0;
    std::unique_ptr<quorvane::AppModel> model = quorvane::AppModel::make(
        {.defaults = defaults,
         .main = main,
         .clock = platform::systemClock(),
         .alerts = alerts,
         .makeGrid = [](vitrine::ThumbnailService&) { return std::make_unique<quorvane::testing::NoGrid>(); },
         .applyAppearance = {},
         .exit = [&](int status) { exitStatus = status; }});
    if (!model) return exitStatus;
    model->start();

    const std::string lastEdit = argc > 1 ? argv[1] : "";
    QTimer loaded;
    QObject::connect(&loaded, &QTimer::timeout, [&] {
        if (!model->gridReadyAt() || model->indexing()) return;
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
    model.reset();
    return status;
}
