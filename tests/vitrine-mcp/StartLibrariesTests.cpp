// The connector starts and answers without the model runtimes: OpenBLAS
// (whose threads start when it loads), OpenCV and Tesseract come with the
// model module, loaded only when a model is first made.
#include "FixtureLibrary.h"
#include "McpProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace vitrine::mcp::testing {
namespace {

using nlohmann::json;

std::string mappedFiles(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StartLibraries, TheConnectorAnswersASearchWithoutTheModelRuntimes) {
    TempDir home;
    FixtureLibrary fixture(home.path());
    fixture.makeFiles(home.path() + "/Desktop/brief", "logo", "psd", 3);
    fixture.index({{home.path() + "/Desktop", "Desktop"}});
    // No look-model warm-up: where models are installed it would load them.
    fixture.settings().setBool("contentSearch", false);

    McpProcess mcp(home.path());
    EXPECT_TRUE(mcp.call(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})").contains("result"));
    const json found = mcp.request({{"jsonrpc", "2.0"},
                                    {"id", 2},
                                    {"method", "tools/call"},
                                    {"params", {{"name", "search_files"}, {"arguments", {{"query", "logo"}}}}}});
    EXPECT_EQ(found["result"]["structuredContent"]["total"], 3) << found.dump();

    const std::string maps = mappedFiles(mcp.pid());
    ASSERT_NE(maps.find("vitrine-mcp"), std::string::npos) << "the connector's map cannot be read";
    for (const char* library :
         {"libopenblas", "libopencv_core", "libopencv_dnn", "libtesseract", "liblept", "vitrine-models"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded";
}

} // namespace
} // namespace vitrine::mcp::testing
