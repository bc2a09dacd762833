// The official MCP TypeScript client against the built connector.
#include "FixtureLibrary.h"
#include "McpProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace vitrine::mcp::testing {
namespace {

using nlohmann::json;

// Indexes three design files into a temporary home, runs a Node script that is handed the
// connector program and that home, and checks the one JSON line the script prints. The test skips
// itself when Node or the SDK package is absent. A session that yields no line or exits with an
// error surfaces as an exception, so the expectations run on a parsed answer.
const std::string testsDir = VITRINE_MCP_TESTS;

// Why the client cannot run here, none when it can.
std::optional<std::string> sdkMissing() {
    if (!findOnPath("node")) return "node is not installed";
    if (!std::filesystem::exists(testsDir + "/node_modules/@modelcontextprotocol/sdk/package.json"))
        return "the MCP SDK is not installed (npm ci --prefix tests/vitrine-mcp)";
    return std::nullopt;
}

// What the client script saw, connecting the connector with this home folder.
json runSdkClient(const std::string& home) {
    // The dereference needs node on the path, so callers ask sdkMissing first and skip when it
    // gives a reason.
    McpProcess client(home, {testsDir + "/sdk-client.mjs", VITRINE_MCP_PROGRAM, home}, {}, *findOnPath("node"));
    auto line = client.readLine(60000);
    int status = client.wait();
    // A line alone is not enough: a script that printed it and then exited with a non-zero status
    // counts as failed too.
    if (!line || status != 0) throw std::runtime_error("the SDK client failed: " + client.errorText());
    return json::parse(*line);
}

TEST(SdkClient, ConnectsListsTheToolsAndCallsOverviewSearchAndGetFile) {
    if (auto missing = sdkMissing()) GTEST_SKIP() << *missing;
    TempDir home;
    FixtureLibrary fixture(home.path());
    fixture.makeFiles(home.path() + "/Desktop", "poster", "psd", 3);
    fixture.index({{home.path() + "/Desktop", "Desktop"}});
    json seen = runSdkClient(home.path());
    EXPECT_EQ(seen["server"]["name"], "vitrine");
    EXPECT_EQ(seen["tools"], json::parse(R"(["search_files","get_file","show_in_vitrine","reveal_file","open_file",
        "library_overview"])"));
    const json& overview = seen["overview"];
    EXPECT_FALSE(overview.contains("isError")) << overview.dump();
    EXPECT_EQ(overview["content"][0]["type"], "text");
    EXPECT_EQ(overview["structuredContent"]["files"], 3);
    EXPECT_EQ(overview["structuredContent"]["by_type"], json::parse(R"({"Design": 3})"));
    const json& search = seen["search"];
    EXPECT_EQ(search["structuredContent"]["total"], 3);
    // total counts the matches and files holds the listed ones, so 3 found and 2 returned is
    // consistent.
    EXPECT_EQ(search["structuredContent"]["files"].size(), 2u);
    EXPECT_EQ(search["content"][0]["text"].get<std::string>().substr(0, 38), "3 matching files, showing the first 2:");
    const json& file = seen["file"];
    EXPECT_FALSE(file.contains("isError")) << file.dump();
    EXPECT_EQ(file["structuredContent"]["path"], search["structuredContent"]["files"][0]["path"]);
    // This test makes no thumbnail for the posters.
    EXPECT_EQ(file["structuredContent"]["thumbnail"], false);
}

} // namespace
} // namespace vitrine::mcp::testing
