/*
 * Checks the texts, links and windows that Help offers: the version line, the support mail, the
 * connector setup, the message about denied folders and the acknowledgements. Most functions take
 * their inputs as arguments, so the tests can pass awkward values such as quotes, an ampersand or
 * a broken byte and compare exact results.
 */
#include "Vitrine/Help/Help.h"

#include "tests/support/TempDir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QWidget>

#include <fstream>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(Help, VersionTextFallsBackToDevAndZero) {
    EXPECT_EQ(Help::versionText(std::nullopt, std::nullopt), "dev (0)");
    EXPECT_EQ(Help::versionText(QString("1.4"), QString("212")), "1.4 (212)");
    // Read from the running program and not from arguments: the test program has no build number,
    // so the fallback 0 appears.
    EXPECT_TRUE(Help::version().endsWith(" (0)"));
}

TEST(Help, TheMailEncodesEveryValue) {
    const QUrl url = Help::mailURL("help@example.com", "1.0 (2)", "Debian & Co = 12+");
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(url.path(), "help@example.com");
    // The encoded form is checked as well as the decoded one: a bare & would start a new field,
    // and some programs read a bare + as a space.
    const QByteArray encoded = url.toEncoded();
    EXPECT_TRUE(encoded.contains("subject=Quorvane%20support&body=%0A%0A%0AQuorvane%201.0%20%282%29%2C%20Debian%20%26%20Co%20%3D%2012%2B"))
        << encoded.toStdString();
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), "\n\n\nQuorvane 1.0 (2), Debian & Co = 12+");
}

TEST(Help, TheSetupNamesTheConnectorWithSlashesAsTheyAre) {
    // The quotes in the path prove that it is escaped as JSON, while its slashes must stay plain
    // for people who copy the text.
    const QByteArray json = Help::setupJSON("/opt/quorvane \"x\"/bin/vitrine-mcp");
    EXPECT_TRUE(json.contains("/opt/quorvane \\\"x\\\"/bin/vitrine-mcp")) << json.toStdString();
    EXPECT_FALSE(json.contains("\\/"));
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(root.keys(), QStringList{"mcpServers"});
    EXPECT_EQ(root["mcpServers"]["vitrine"]["command"].toString(), "/opt/quorvane \"x\"/bin/vitrine-mcp");
    EXPECT_TRUE(Help::connectorPath().endsWith("/vitrine-mcp"));
    EXPECT_TRUE(Help::claudeText().startsWith("Quorvane includes a read-only connector, so Claude on this computer"));
}

TEST(Help, TheDeniedMessageNamesAtMostFourFolders) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(Help::deniedMessage({"/a/Photos"}, english),
              "Quorvane isn't allowed to see Photos. Check the folder's permissions.");
    const std::string list = Help::deniedMessage({"/a/A", "/b/B", "/c/C", "/d/D", "/e/E"}, english).toStdString();
    EXPECT_NE(list.find("A, B, C"), std::string::npos) << list;
    EXPECT_NE(list.find("D."), std::string::npos) << list;
    // The fifth folder is left out altogether. The search is for a single capital letter, so the
    // wording around the list must not contain one either.
    EXPECT_EQ(list.find('E'), std::string::npos) << list;
}

TEST(Help, AcknowledgementsShowWhatCanBeReadInOneWindow) {
    testing_support::TempDir dir;
    EXPECT_EQ(Help::acknowledgementsText(QString::fromStdString(dir / "missing.txt")),
              Help::acknowledgementsMissing);
    const std::string bad = dir / "bad.txt";
    // The byte 0xff can never occur in UTF-8, so it is shown as the replacement character and the
    // rest of the text survives.
    std::ofstream(bad) << "Lucide \xff ISC";
    EXPECT_EQ(Help::acknowledgementsText(QString::fromStdString(bad)), QString("Lucide \uFFFD ISC"));

    QWidget owner;
    QWidget& first = Help::acknowledgements(&owner);
    EXPECT_EQ(first.windowTitle(), "Acknowledgements");
    EXPECT_EQ(first.size(), QSize(560, 480));
    first.close();
    // Closing only hides the window; the second call must return the same object, not build
    // another.
    EXPECT_EQ(&Help::acknowledgements(&owner), &first);
}

} // namespace
} // namespace quorvane
