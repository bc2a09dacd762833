// How the real program ends when it is not asked through its menu: its X
// display killed under it, and a quit signal while the alert of a library
// that would not open is up.
#include "VitrineCore/Library/Library.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include "tests/Vitrine/support/ProgramProcess.h"

#include <QProcess>
#include <QStandardPaths>

#include <signal.h>

#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A user-data backup of `rows` rows of metadata.
bool hasUserDataBackup(const std::string& libraryDir, int rows) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(libraryDir + "/backups", ec))
        if (const std::string name = entry.path().filename().string();
            name.starts_with("userdata-") && name.ends_with("-n" + std::to_string(rows) + ".sqlite"))
            return true;
    return false;
}

vitrine::Meta rated(long stars) {
    vitrine::Meta meta;
    meta.rating = stars;
    return meta;
}

TEST(ProgramEnd, AKilledDisplayEndsTheProgramThroughItsQuitPath) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty()) GTEST_SKIP() << "needs Xvfb";
    testing_support::TempDir root;
    const std::string libraryDir = root.path("XDG_DATA_HOME") + "/co.vorlk.vitrine";
    vitrine::Library(libraryDir).saveMeta({{root.file("home/Desktop/poster.png"), rated(3)}});

    // A private X server of the test's own, which it kills.
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
    ASSERT_TRUE(server.waitForStarted(10'000));
    QByteArray display;
    ASSERT_TRUE(testing_support::readUntil(server, display, "\n")) << "Xvfb gave no display";

    QProcessEnvironment env = testing_support::privateEnvironment(root);
    env.insert("DISPLAY", ":" + QString::fromUtf8(display.trimmed()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QUORVANE_PROGRAM, QStringList{});
    QByteArray out;
    ASSERT_TRUE(testing_support::readUntil(program, out, "START loaded")) << out.toStdString();
    // The start backs up the one rating; a rating made since is only in the library.
    ASSERT_TRUE(testing_support::eventually([&] { return hasUserDataBackup(libraryDir, 1); }));
    vitrine::Library(libraryDir).saveMeta({{root.file("home/Desktop/later.png"), rated(5)}});

    server.kill();
    server.waitForFinished(10'000);
    ASSERT_TRUE(program.waitForFinished(30'000)) << "the program outlived its display";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "it crashed";
    EXPECT_TRUE(hasUserDataBackup(libraryDir, 2)) << "the quit path's last backup was not made";
}

TEST(ProgramEnd, AQuitSignalEndsTheProgramAtOnceWhileTheOpenAlertIsUp) {
    testing_support::TempDir root;
    // A folder where the library file should be: the library cannot open.
    root.dir("XDG_DATA_HOME/co.vorlk.vitrine/library.sqlite");
    QProcessEnvironment env = testing_support::privateEnvironment(root);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QUORVANE_PROGRAM, QStringList{});
    ASSERT_TRUE(program.waitForStarted(10'000));
    EXPECT_FALSE(program.waitForFinished(3'000)) << "the alert did not wait for the user";
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    const bool ended = program.waitForFinished(5'000);
    EXPECT_TRUE(ended) << "SIGTERM was ignored while the alert was up";
    if (!ended) {
        program.kill();
        program.waitForFinished(10'000);
    }
}

} // namespace
} // namespace quorvane
