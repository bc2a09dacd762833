// The program's start: a legacy install that cannot be moved stops it
// before any window, with one alert.
#include "Vitrine/App/Program.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Library/LegacyMigration.h"
#include "VitrineCore/Library/Library.h"
#include "tests/Vitrine/Model/ModelFixture.h"

#include <QApplication>

#include <sys/stat.h>

#include <filesystem>

namespace quorvane::testing {
namespace {

// Makes the move of an earlier library fail and runs the program's start inside the test process,
// expecting exit code 1. A real library is created in the legacy folder first, so there is
// something to move, and the pipe then breaks the copy. FakeAlerts keeps what would have been
// shown, and its hook counts the windows at that very moment.
TEST(Program, AFailedMoveOfTheLegacyInstallExitsOneBeforeAnyWindow) {
    XdgHome home;
    const std::string legacy = home.data() + "/VitrineDev";
    { vitrine::Library old(legacy); }
    // A pipe in the legacy folder cannot be copied.
    ASSERT_EQ(::mkfifo((legacy + "/socket-like").c_str(), 0600), 0);

    // Windows that exist before the run are subtracted, so only those the start adds count.
    const QWidgetList before = QApplication::topLevelWidgets();
    FakeAlerts alerts;
    // Starts at -1 so that a hook that never ran cannot pass for zero windows.
    int windowsDuringAlert = -1;
    alerts.onMessage = [&](const std::string&, const std::string&) {
        windowsDuringAlert = static_cast<int>(QApplication::topLevelWidgets().size() - before.size());
    };
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    EXPECT_EQ(runProgram(app, {.alerts = alerts, .migrate = vitrine::Migration::run}), 1);

    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].text, "Quorvane couldn't copy your library from the earlier version. Nothing was "
                                    "changed; free some disk space and open it again.");
    EXPECT_FALSE(alerts.shown[0].informative.empty());
    EXPECT_EQ(windowsDuringAlert, 0);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before.size());
    EXPECT_FALSE(std::filesystem::exists(vitrine::AppPaths::support() + "/library.sqlite"));
}

} // namespace
} // namespace quorvane::testing
