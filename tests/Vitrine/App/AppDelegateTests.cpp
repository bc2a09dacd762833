// Links reaching the program: what the delegate takes from a link and where
// it keeps it before the model starts; and the whole way from the
// connector's show_in_vitrine over the real socket to a running model.
#include "Platform/Settings.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/App/AppDelegate.h"
#include "VitrineCore/Link.h"
#include "tests/support/TempDir.h"
#include "tests/Vitrine/support/ProgramProcess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

class Delegate : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    platform::Settings defaults{dir / "settings.json"};
    platform::FakeClock clock;
    platform::ManualMainQueue queue{clock};
    int windowsShown = 0;
    AppDelegate delegate{{.defaults = defaults,
                          .main = queue,
                          .clock = clock,
                          .showMainWindow = [this] { ++windowsShown; },
                          .socketPath = ""}};
};

TEST_F(Delegate, TakesTheFirstPathItemOfAShowLinkAndWritesAReceiptForEvery) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"vorlkvitrine://show?path=/Volumes/Work/Design%20%26%20Print/logo+mark.svg",
         "/Volumes/Work/Design & Print/logo+mark.svg"},
        {"vorlkvitrine://open?path=/x", std::nullopt},
        {"vorlkvitrine://SHOW?path=/x", std::nullopt},
        {"vorlkvitrine://show?file=/x&path=/y&path=/z", "/y"},
        {"vorlkvitrine://show?path&path=/y", std::nullopt},
        {"vorlkvitrine://show?path=", ""},
        {vitrine::links::showURL("/Work/#1 100%/a&b=c.ai"), "/Work/#1 100%/a&b=c.ai"},
        {"not a link at all", std::nullopt},
    };
    for (const auto& [url, path] : cases) {
        SCOPED_TRACE(url);
        AppDelegate fresh{{.defaults = defaults, .main = queue, .clock = clock, .showMainWindow = {}, .socketPath = ""}};
        defaults.remove("lastLinkShow");
        fresh.handleURL(url);
        EXPECT_EQ(defaults.stringValue("lastLinkShow"), "2001-01-01T00:00:00Z received");
        EXPECT_EQ(fresh.heldLink(), path);
    }
}

TEST_F(Delegate, OnlyTheLastLinkBeforeTheStartIsHeldAndAWindowIsBroughtUp) {
    delegate.handleURL(vitrine::links::showURL("/a.png"));
    delegate.handleURL(vitrine::links::showURL("/b.png"));
    EXPECT_EQ(delegate.heldLink(), "/b.png");
    queue.advance(499ms);
    EXPECT_EQ(windowsShown, 0);
    queue.advance(1ms);
    EXPECT_EQ(windowsShown, 2); // each held link asks once

    // A window on screen: it is left to start the model.
    QWidget window;
    window.show();
    delegate.handleURL(vitrine::links::showURL("/c.png"));
    queue.advance(500ms);
    EXPECT_EQ(windowsShown, 2);
}

// ---- From the connector to a running model

// Reads the child's output into `out` until it holds `text`.
using testing_support::readUntil;

TEST(LinksEndToEnd, TheConnectorsShowReachesTheRunningModelOverItsSocket) {
    testing_support::TempDir root;
    const QProcessEnvironment env = testing_support::privateEnvironment(root);
    const std::string runtime = root.path("run");
    const std::string file = root.dir("home/Desktop/Client & Co") + "/logo #1 100%.svg";
    std::ofstream(file) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)";

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QUORVANE_MODEL_PROCESS, {"--links"});
    QByteArray out;
    ASSERT_TRUE(readUntil(program, out, "READY\n"));
    struct stat st {};
    ASSERT_EQ(::lstat((runtime + "/co.vorlk.vitrine.sock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    QProcess connector;
    connector.setProcessEnvironment(env);
    connector.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connector.start(VITRINE_MCP_PROGRAM, {});
    ASSERT_TRUE(connector.waitForStarted());
    connector.write(testing_support::showInVitrineCall(file));
    QByteArray answer;
    ASSERT_TRUE(readUntil(connector, answer, "\n"));
    const auto result = nlohmann::json::parse(answer.left(answer.indexOf('\n')).toStdString())["result"];
    EXPECT_EQ(result["structuredContent"], nlohmann::json({{"shownIn", "vitrine"}})) << result.dump();
    connector.closeWriteChannel();
    EXPECT_TRUE(connector.waitForFinished(60'000));

    EXPECT_TRUE(readUntil(program, out, QByteArray::fromStdString("SELECTED " + file + "\n")));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60'000));
    EXPECT_EQ(program.exitCode(), 0);
    platform::Settings settings(root / "XDG_CONFIG_HOME/co.vorlk.vitrine.json");
    EXPECT_TRUE(settings.stringValue("lastLinkShow").value_or("").ends_with(" selected"))
        << settings.stringValue("lastLinkShow").value_or("none");
}

} // namespace
} // namespace quorvane
