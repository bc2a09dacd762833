// The connector over a library the core made: the overview a client gets,
// the privacy filter's effect and the answers before any library exists.
#include "FixtureLibrary.h"
#include "McpProcess.h"

#include <gtest/gtest.h>

namespace vitrine::mcp::testing {
namespace {

using nlohmann::json;

json callTool(McpProcess& mcp, const std::string& name, int id = 1) {
    return mcp.request({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", name}}}})["result"];
}

const std::string keptOut = " files are kept out of this connector (personal, excluded, explicit or not yet checked).";

TEST(LibraryTools, BeforeTheAppHasIndexedEveryToolSaysSo) {
    TempDir home;
    McpProcess mcp(home.path());
    const std::string text = "Quorvane hasn't indexed anything yet. Open the Quorvane app once and let it finish its "
                             "first index.";
    for (const char* name : {"library_overview", "", "search_files"}) {
        json result = callTool(mcp, name);
        EXPECT_EQ(result, json({{"content", {{{"type", "text"}, {"text", text}}}}, {"isError", true}})) << name;
    }
}

class OverviewOfALibrary : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string desktop = home.path() + "/Desktop", drive = home.path() + "/CloudStorage/GoogleDrive-ann";
        fixture.makeFiles(desktop + "/shots", "shot", "png", 150);
        fixture.makeFiles(desktop + "/unchecked", "photo", "jpg", 45);
        fixture.makeFiles(desktop + "/designs", "poster", "psd", 40);
        fixture.makeFiles(drive + "/briefs", "brief", "pdf", 1010);
        paths = fixture.index({{desktop, "Desktop"}, {drive, "Google Drive"}});
        for (int i = 0; i < 150; ++i) fixture.thumb(desktop + "/shots/shot-" + std::to_string(i) + ".png", 1, 0, 33);
        // Checked for people but not yet for explicit content: kept out.
        for (int i = 0; i < 45; ++i) fixture.thumb(desktop + "/unchecked/photo-" + std::to_string(i) + ".jpg", 1, 0, 1);
        for (int i = 0; i < 30; ++i) fixture.markOnlineOnly(drive + "/briefs/brief-" + std::to_string(i) + ".pdf");

        MetaMap meta;
        meta[desktop + "/designs/poster-0.psd"] = Meta{5, {"logo", "Client A"}, "final"};
        meta[desktop + "/designs/poster-1.psd"] = Meta{0, {"logo"}, ""};
        meta[drive + "/briefs/brief-7.pdf"] = Meta{0, {"logo", "Logo"}, ""};
        meta[desktop + "/unchecked/photo-0.jpg"] = Meta{0, {"logo", "secret"}, ""};
        meta[home.path() + "/gone.psd"] = Meta{0, {"logo"}, ""};
        fixture.library().saveMeta(meta);
        fixture.library().createCollection("Pitch", {desktop + "/designs/poster-0.psd", desktop + "/unchecked/photo-1.jpg",
                                                     drive + "/briefs/brief-3.pdf"});
        fixture.library().createCollection("Pitch", {desktop + "/shots/shot-9.png"});
        fixture.library().createCollection("Holiday", {desktop + "/unchecked/photo-2.jpg"});
        fixture.library().createCollection("Archive", {drive + "/briefs/brief-1.pdf"});
    }
    TempDir home;
    FixtureLibrary fixture{home.path()};
    std::vector<std::string> paths;
};

TEST_F(OverviewOfALibrary, CountsWhatTheConnectorMayShow) {
    ASSERT_EQ(paths.size(), 1245u);
    McpProcess mcp(home.path());
    json result = callTool(mcp, "library_overview");
    ASSERT_FALSE(result.contains("isError")) << result.dump();
    EXPECT_EQ(result["content"][0]["text"],
              "1200 files (30 online-only in Google Drive). 45" + keptOut +
                  "\nSources: Google Drive 1010, Desktop 190\nTypes: Documents 1010, Image 150, Design 40\n"
                  "Tags: logo (3), Client A (1), Logo (1)\nCollections: Archive (1), Pitch (3)");
    EXPECT_EQ(result["structuredContent"], json::parse(R"({"files": 1200, "online_only": 30,
        "by_source": {"Google Drive": 1010, "Desktop": 190}, "by_type": {"Documents": 1010, "Image": 150, "Design": 40},
        "tags": {"logo": 3, "Client A": 1, "Logo": 1}, "collections": {"Archive": 1, "Pitch": 3}})"));
}

TEST_F(OverviewOfALibrary, PrivacyChangesApplyOnTheNextCallWithoutAReload) {
    McpProcess mcp(home.path());
    EXPECT_EQ(callTool(mcp, "library_overview", 1)["structuredContent"]["files"], 1200);
    fixture.settings().setStringList("disabledRoots", {home.path() + "/CloudStorage/GoogleDrive-ann"});
    json result = callTool(mcp, "library_overview", 2);
    EXPECT_EQ(result["structuredContent"]["files"], 190);
    EXPECT_EQ(result["content"][0]["text"].get<std::string>().substr(0, 58),
              "190 files (0 online-only in Google Drive). 1055 files are ");
}

TEST_F(OverviewOfALibrary, ADamagedWorkspacesSettingHidesEverything) {
    fixture.settings().setData("workspaces", "{\"list\": [damaged");
    McpProcess mcp(home.path());
    json result = callTool(mcp, "library_overview");
    EXPECT_EQ(result["content"][0]["text"], "0 files (0 online-only in Google Drive). 1245" + keptOut +
                                                "\nSources: \nTypes: \nTags: none yet\nCollections: none yet");
    EXPECT_EQ(result["structuredContent"]["collections"], json::object());
}

TEST_F(OverviewOfALibrary, UnknownToolsAreNamedOnceTheLibraryReads) {
    McpProcess mcp(home.path());
    EXPECT_EQ(callTool(mcp, "")["content"][0]["text"], "Unknown tool .");
    EXPECT_EQ(callTool(mcp, "rm -rf")["content"][0]["text"], "Unknown tool rm -rf.");
    // "params", "name" and "arguments" of the wrong type read as empty.
    for (const char* params : {R"("x")", R"({"name": 5})", R"({"name": "library_overview", "arguments": [1]})"}) {
        json answer = mcp.call(std::string(R"({"id":3,"method":"tools/call","params":)") + params + "}");
        ASSERT_TRUE(answer.contains("result")) << params;
    }
    EXPECT_EQ(mcp.call(R"({"id":4,"method":"tools/call","params":"x"})")["result"]["content"][0]["text"],
              "Unknown tool .");
}

TEST_F(OverviewOfALibrary, TheSelfTestPrintsTheSearchAndTheOverview) {
    McpProcess mcp(home.path(), {"--selftest"});
    std::vector<std::string> lines;
    while (auto line = mcp.readLine()) lines.push_back(*line);
    EXPECT_EQ(mcp.wait(), 0);
    // Three files tagged logo, at most five listed, then the overview.
    ASSERT_EQ(lines.size(), 1u + 3 * 2 + 5);
    EXPECT_EQ(lines[0], "3 matching files:");
    EXPECT_EQ(lines[7].substr(0, 46), "1200 files (30 online-only in Google Drive). 4");
}

} // namespace
} // namespace vitrine::mcp::testing
