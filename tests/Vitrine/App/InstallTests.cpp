// The install target into a scratch prefix: the layout a desktop expects, and
// the installed programs finding their resources and each other there rather
// than in the build folder.
#include "Platform/ModelRuntime/Runtime.h"
#include "tests/support/TempDir.h"
#include "tests/Vitrine/support/ProgramProcess.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

using testing_support::readUntil;

// Runs the build folder's own install step into a temporary prefix, checks the files it laid down,
// then starts two of the installed programs from there. The install comes first and must succeed,
// since all later checks read the prefix it filled. Both programs run in one private environment
// under the same temporary root, and readUntil collects their output until an expected text
// arrives. textOf returns an empty string for a file it cannot open, so a missing desktop file
// shows up as missing lines.
std::string textOf(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Install, LaysOutTheProgramsAndTheyFindTheirPartsInThePrefix) {
    testing_support::TempDir root;
    const fs::path prefix = root.dir("prefix");
    QProcess install;
    // Errors of the install go straight to the test's own error stream; its standard output is
    // kept for the failure message below.
    install.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    install.start(QUORVANE_CMAKE, {"--install", QUORVANE_BINARY_DIR, "--prefix", QString::fromStdString(prefix)});
    // False both when the two minutes run out and when the command could not start, so the exit
    // code is read only after a real finish.
    ASSERT_TRUE(install.waitForFinished(120'000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardOutput().toStdString();

    for (const char* program : {"bin/quorvane", "bin/vitrine-mcp", "bin/vitrine-render"})
        EXPECT_EQ(::access((prefix / program).c_str(), X_OK), 0) << program;
    const fs::path share = prefix / "share/quorvane";
    EXPECT_TRUE(fs::is_regular_file(share / "Acknowledgements.txt"));
    EXPECT_TRUE(fs::is_regular_file(share / "icons/search.svg"));
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/scalable/apps/co.vorlk.vitrine.svg"));
    // The explicit-content model goes along whenever the build made it.
    if (fs::exists(fs::path(QUORVANE_BUILT_RESOURCES) / "NSFWLevel.onnx")) {
        EXPECT_TRUE(fs::is_regular_file(share / "NSFWLevel.onnx"));
    }
    // The model module goes where the programs look for it (<their folder>/../lib/quorvane) and loads from there.
    {
        // The ".." stays in the path, so the lookup passes through bin as it would for a program
        // starting from its own folder.
        const fs::path module = prefix / "bin" / ".." / "lib" / "quorvane" / platform::models::moduleFile;
        std::string error;
        const auto* runtime = platform::models::loadRuntime(module.string(), error);
        ASSERT_NE(runtime, nullptr) << error;
        EXPECT_EQ(runtime->version, platform::models::interfaceVersion);
    }
    const std::string desktop = textOf(prefix / "share/applications/co.vorlk.vitrine.desktop");
    // The newlines around an entry pin a whole line: "\nExec=quorvane %u\n" is not satisfied by a
    // TryExec line or by extra arguments. The first entry has none in front because it may open
    // the file.
    for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nExec=quorvane %u\n",
                             "\nIcon=co.vorlk.vitrine\n", "\nMimeType=x-scheme-handler/vorlkvitrine;\n"})
        EXPECT_NE(desktop.find(line), std::string::npos) << "the desktop file lacks " << line;

    const QProcessEnvironment env = testing_support::privateEnvironment(root);

    // The installed connector answers an assistant's first request.
    QProcess connector;
    connector.setProcessEnvironment(env);
    connector.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connector.start(QString::fromStdString(prefix / "bin/vitrine-mcp"), {});
    ASSERT_TRUE(connector.waitForStarted());
    const nlohmann::json hello = {
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "initialize"},
        {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", nlohmann::json::object()},
                    {"clientInfo", {{"name", "install-check"}, {"version", "1"}}}}}};
    // One message per line: dump() without an indent writes no line breaks, so the added newline
    // is the only one and ends the request.
    connector.write(QByteArray::fromStdString(hello.dump() + "\n"));
    QByteArray answer;
    ASSERT_TRUE(readUntil(connector, answer, "\n"));
    // Only the text before the first newline is parsed, as the buffer may already hold more than
    // one line.
    const auto reply = nlohmann::json::parse(answer.left(answer.indexOf('\n')).toStdString());
    EXPECT_TRUE(reply["result"].contains("serverInfo")) << reply.dump();
    // Closing its input is the only request to stop the connector gets; it has to end by itself
    // with code 0.
    connector.closeWriteChannel();
    EXPECT_TRUE(connector.waitForFinished(60'000));
    EXPECT_EQ(connector.exitCode(), 0);

    // The installed program reads its resources and finds its connector beside itself.
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QString::fromStdString(prefix / "bin/quorvane"), {});
    ASSERT_TRUE(program.waitForStarted());
    QByteArray out;
    // Both lines must come directly after each other. For a prefix /p they are "resources
    // /p/share/quorvane" and "connector /p/bin/vitrine-mcp", so a path into the build folder does
    // not match.
    const QByteArray wanted = QByteArray::fromStdString("resources " + share.string() + "\nconnector " +
                                                        (prefix / "bin/vitrine-mcp").string() + "\n");
    EXPECT_TRUE(readUntil(program, out, wanted)) << out.toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60'000));
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
