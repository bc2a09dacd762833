// The real program on a temporary home with the designer's library, in a
// real X server: its window comes up and its grid shows the pictures; a
// second start hands its link over and ends, so does a plain one, even one
// started at the same moment; a SIGTERM ends it cleanly.
#include "Platform/Settings.h"
#include "VitrineCore/Link.h"
#include "tests/screenshots/DesignerLibrary.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include "tests/Vitrine/support/XWindows.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using testing_support::colourful;
using testing_support::windowNamed;

// Return in the window, as typed: it dismisses the first-run screen once the
// first index is done, and does nothing before.
void pressReturn(WId window) {
    testing_support::xdotool({"windowfocus", "--sync", QString::number(window), "key", "Return"});
}

TEST(ProgramUnderXvfb, TheProgramShowsTheLibrarysPicturesAndEndsCleanly) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server: the test runs under xvfb-run";
    testing_support::TempDir home;
    for (const char* sub : {"config", "data", "cache", "home", "runtime"}) home.dir(sub);
    ::chmod(home.path("runtime").c_str(), 0700);
    const auto library = quorvane::screenshots::makeDesignerLibrary(home.path("home"));
    {
        platform::Settings defaults(home.path("config/co.vorlk.vitrine.json"));
        defaults.setStringList("customSources", {library.root});
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.path("home")));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.path("config")));
    env.insert("XDG_DATA_HOME", QString::fromStdString(home.path("data")));
    env.insert("XDG_CACHE_HOME", QString::fromStdString(home.path("cache")));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.path("runtime")));
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Two copies started together on one home: one takes the library, the
    // other hands over to it and ends.
    QProcess copies[2];
    for (QProcess& copy : copies) {
        copy.setProcessEnvironment(env);
        copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        copy.start(QUORVANE_PROGRAM, QStringList{});
    }
    for (QProcess& copy : copies) ASSERT_TRUE(copy.waitForStarted(10000));
    ASSERT_TRUE(testing_support::eventually([&] {
        for (QProcess& copy : copies) {
            copy.waitForFinished(5);
            if (copy.state() == QProcess::NotRunning) return true;
        }
        return false;
    })) << "both copies stayed";
    const bool firstEnded = copies[0].state() == QProcess::NotRunning;
    QProcess& program = copies[firstEnded ? 1 : 0];
    const QProcess& handedOver = copies[firstEnded ? 0 : 1];
    EXPECT_EQ(handedOver.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(handedOver.exitCode(), 0);
    ASSERT_EQ(program.state(), QProcess::Running);

    std::optional<WId> window;
    ASSERT_TRUE(testing_support::eventually([&] { return (window = windowNamed("All files")).has_value(); }))
        << "no window titled \"All files\"";
    // The first index finds the files, the first-run screen steps aside and
    // their thumbnails reach the tiles.
    double share = 0;
    EXPECT_TRUE(testing_support::eventually([&] {
        pressReturn(*window);
        QCoreApplication::processEvents();
        share = colourful(QGuiApplication::primaryScreen()->grabWindow(*window).toImage());
        return share > 0.08;
    })) << "the grid shows too few pictures: " << share;

    // A second start with a link gives it to the running program, which selects the file.
    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QUORVANE_PROGRAM, {QString::fromStdString(vitrine::links::showURL(library.files.front()))});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    platform::Settings written(home.path("config/co.vorlk.vitrine.json"), platform::Settings::Mode::readOnly);
    std::optional<std::string> shown;
    EXPECT_TRUE(testing_support::eventually([&] {
        written.reloadIfChanged();
        shown = written.stringValue("lastLinkShow");
        return shown && shown->ends_with(" selected");
    })) << "last link: " << shown.value_or("none");

    // A plain second start brings the running window forward and ends: one
    // window, one writer of the library.
    QProcess plain;
    plain.setProcessEnvironment(env);
    plain.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    plain.start(QUORVANE_PROGRAM, QStringList{});
    ASSERT_TRUE(plain.waitForFinished(20000));
    EXPECT_EQ(plain.exitCode(), 0);
    EXPECT_EQ(testing_support::windowIds(testing_support::xdotool({"search", "--onlyvisible", "--name", "^All files$"}))
                  .size(),
              1u);

    program.terminate(); // SIGTERM: the quit path runs as for Quit
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
