// The quit path of a running model, ended by the signals a session or a
// terminal sends.
#include "VitrineCore/Library/Library.h"
#include "tests/support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Collects output across reads, so a line that arrives in two pieces still matches once its
// newline is in. The 60 seconds apply to each wait for more data, not to the whole call; a timeout
// or a closed child gives false.
bool printed(QProcess& child, const QByteArray& line) {
    QByteArray out;
    while (child.waitForReadyRead(60'000)) {
        out += child.readAllStandardOutput();
        if (out.contains(line + "\n")) return true;
    }
    return false;
}

TEST(QuitSignals, EachEndsTheModelAfterTheLastBackupOfEveryQueuedEdit) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        testing_support::TempDir root;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child gets its own config, data, cache and home folders under the temporary root, so
        // it never reads or writes those of the user running the tests.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(name, QString::fromStdString(root.dir(name)));
        env.insert("HOME", QString::fromStdString(root.dir("home")));
        root.file("home/Desktop/poster.png");
        const std::string libraryDir = root / "XDG_DATA_HOME/co.vorlk.vitrine";
        vitrine::Meta rated;
        rated.rating = 3;
        // The temporary Library is gone at the end of this statement, so the rating is saved
        // before the child starts on the same folder.
        vitrine::Library(libraryDir).saveMeta({{root / "home/Desktop/poster.png", rated}});

        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QUORVANE_MODEL_PROCESS, {QString::fromStdString(root / "home/Desktop/later.png")});
        ASSERT_TRUE(printed(child, "READY"));
        ::kill(static_cast<pid_t>(child.processId()), signal);
        ASSERT_TRUE(child.waitForFinished(60'000));
        // A signal left to its default action would kill the process, and Qt would report
        // CrashExit; NormalExit with code 0 shows the child handled it and left by itself.
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);

        // The start-up backup held one rating; the last one holds the edit
        // that was still queued when the signal came.
        bool both = false;
        for (const auto& entry : fs::directory_iterator(libraryDir + "/backups"))
            both = both || entry.path().filename().string().ends_with("-n2.sqlite");
        EXPECT_TRUE(both);
    }
}

} // namespace
} // namespace quorvane
