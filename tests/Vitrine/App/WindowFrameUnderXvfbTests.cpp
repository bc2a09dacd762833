// The frameless window under a real window manager (openbox, which honours
// the system move request): on the first-run screen and with the focus
// viewer open, which both cover the top bar, a drag in the top strip moves
// the window, a double-click maximises it and another puts it back, and our
// close button closes it.
#include "Platform/Settings.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Library/Library.h"
#include "tests/Vitrine/support/ProgramProcess.h"
#include "tests/Vitrine/support/XWindows.h"
#include "tests/screenshots/DesignerLibrary.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStandardPaths>

#include <filesystem>

#include <gtest/gtest.h>

namespace {

using testing_support::eventually;
using testing_support::xdotool;

// The window's frame on the screen, as the X server has it.
std::optional<QRect> frameOf(WId window) {
    const auto shown = xdotool({"getwindowgeometry", "--shell", QString::number(window)});
    if (!shown) return std::nullopt;
    QRect r;
    for (const QString& line : shown->split('\n', Qt::SkipEmptyParts)) {
        const QString name = line.section('=', 0, 0), value = line.section('=', 1);
        if (name == "X") r.moveLeft(value.toInt());
        else if (name == "Y") r.moveTop(value.toInt());
        else if (name == "WIDTH") r.setWidth(value.toInt());
        else if (name == "HEIGHT") r.setHeight(value.toInt());
    }
    return r;
}

class WindowManager {
public:
    WindowManager() {
        run_.setProcessChannelMode(QProcess::MergedChannels); // its chatter stays out of the test's
        run_.start("openbox", {"--sm-disable"});
    }
    ~WindowManager() {
        run_.terminate();
        if (!run_.waitForFinished(10'000)) run_.kill();
        run_.waitForFinished(10'000);
    }
    bool ready() {
        return run_.waitForStarted(10'000) && eventually([] {
                   return !testing_support::windowIds(xdotool({"search", "--classname", "openbox"})).empty();
               });
    }

private:
    QProcess run_;
};

class Program {
public:
    explicit Program(const testing_support::TempDir& root) {
        program_.setProcessEnvironment([&] {
            QProcessEnvironment env = testing_support::privateEnvironment(root);
            env.insert("QT_QPA_PLATFORM", "xcb");
            return env;
        }());
        program_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program_.start(QUORVANE_PROGRAM, QStringList{});
    }
    ~Program() {
        if (program_.state() == QProcess::NotRunning) return;
        program_.kill();
        program_.waitForFinished(30'000);
    }
    std::optional<WId> window() {
        std::optional<WId> found;
        if (!program_.waitForStarted(30'000)) return found;
        eventually([&] {
            program_.readAllStandardOutput();
            return (found = testing_support::windowNamed("All files")).has_value();
        });
        return found;
    }
    bool ended() { return program_.waitForFinished(30'000) && program_.exitCode() == 0; }

private:
    QProcess program_;
};

// Whether the first index has stored files: the next start has no first-run screen.
bool indexed(const testing_support::TempDir& root) {
    const std::string dir = root.path("XDG_DATA_HOME") + "/" + std::string(vitrine::Brand::bundleID);
    if (!std::filesystem::exists(dir + "/library.sqlite")) return false;
    try {
        return !vitrine::Library(dir).loadItems().empty();
    } catch (const std::exception&) {
        return false; // still being made
    }
}

// The focus viewer's stage is dark where the grid and the first-run screen are light.
bool darkStage(WId window) {
    const QImage part = QGuiApplication::primaryScreen()->grabWindow(window, 30, 150, 40, 40).toImage();
    if (part.isNull()) return false;
    double sum = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) sum += part.pixelColor(x, y).valueF();
    return sum / (part.width() * part.height()) < 0.4;
}

// A point of the window: xdotool's coordinates are the window's own.
QStringList at(WId window, QPoint point) {
    return {"mousemove", "--sync", "--window", QString::number(window), QString::number(point.x()),
            QString::number(point.y())};
}

// Drags from `from`, double-clicks there twice, then presses our close button.
void dragZoomAndClose(WId window, QPoint from) {
    const std::optional<QRect> start = frameOf(window);
    ASSERT_TRUE(start);
    ASSERT_TRUE(xdotool(at(window, from)));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(xdotool({"mousemove_relative", "--sync", "--", "20", "15", "sleep", "0.05"}));
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    std::optional<QRect> moved;
    EXPECT_TRUE(eventually([&] {
        moved = frameOf(window);
        return moved && (moved->topLeft() - start->topLeft()).manhattanLength() > 60;
    })) << "a drag in the top strip did not move the window";

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(xdotool(at(window, from)));
    ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "60", "1"}));
    std::optional<QRect> zoomed;
    EXPECT_TRUE(eventually([&] {
        zoomed = frameOf(window);
        return zoomed && zoomed->width() >= screen.width() - 20 && zoomed->height() >= screen.height() - 60;
    })) << "a double-click did not maximise the window";
    ASSERT_TRUE(xdotool(at(window, from)));
    ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "60", "1"}));
    EXPECT_TRUE(eventually([&] {
        zoomed = frameOf(window);
        return zoomed && zoomed->width() < screen.width() - 20;
    })) << "a second double-click did not put the window back";

    // The close button, at 18 and centred in the 56-point strip.
    ASSERT_TRUE(xdotool(at(window, {25, 28})));
    ASSERT_TRUE(xdotool({"click", "1"}));
    EXPECT_TRUE(eventually([&] { return !frameOf(window).has_value(); })) << "our close button did not close it";
}

TEST(WindowFrameUnderXvfb, TheFirstRunScreenAndTheFocusViewerMoveZoomAndCloseTheWindow) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server: the test runs under xvfb-run";
    if (QStandardPaths::findExecutable("openbox").isEmpty())
        GTEST_SKIP() << "needs the openbox window manager (scripts/install-deps installs it)";
    WindowManager manager;
    ASSERT_TRUE(manager.ready()) << "openbox did not start";

    testing_support::TempDir root;
    const auto library = quorvane::screenshots::makeDesignerLibrary(root.dir("home") + "/Designs");
    {
        platform::Settings defaults(root.dir("XDG_CONFIG_HOME") + "/co.vorlk.vitrine.json");
        defaults.setStringList("customSources", {library.root});
    }

    {
        SCOPED_TRACE("the first-run screen");
        Program program(root);
        const std::optional<WId> window = program.window();
        ASSERT_TRUE(window) << "no window titled \"All files\"";
        // The screen is up from the start and stays until Return once the
        // library is ready; the next start finds the library and no screen.
        ASSERT_TRUE(eventually([&] { return indexed(root); })) << "the first index stored nothing";
        EXPECT_FALSE(darkStage(*window));
        dragZoomAndClose(*window, {500, 20});
        EXPECT_TRUE(program.ended());
    }
    {
        SCOPED_TRACE("the focus viewer");
        Program program(root); // the library is ready: straight to the grid
        const std::optional<WId> window = program.window();
        ASSERT_TRUE(window);
        ASSERT_TRUE(xdotool({"windowfocus", "--sync", QString::number(*window)}));
        // A tile selected, then F opens the viewer over the top bar.
        ASSERT_TRUE(eventually([&] {
            xdotool(at(*window, {590, 200}) + QStringList{"click", "1"});
            xdotool({"key", "f"});
            return darkStage(*window);
        })) << "the focus viewer did not open";
        dragZoomAndClose(*window, {500, 10});
        EXPECT_TRUE(program.ended());
    }
}

} // namespace
