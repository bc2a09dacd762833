// The connector's JSON-RPC behaviour, over its real standard input and output.
#include "McpProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace vitrine::mcp::testing {
namespace {

using nlohmann::json;

// A new home and connector for each test. The home comes first because the process needs its path,
// and it is removed after the process has been ended.
class Protocol : public ::testing::Test {
protected:
    TempDir home;
    McpProcess mcp{home.path()};
};

TEST_F(Protocol, InitializeAnswersTheVersionItSpeaksOrItsDefault) {
    struct Case {
        json params;
        std::string answered;
    };
    // The four known versions come back as asked. An unknown one, a number instead of a string and
    // a missing one all get 2025-06-18, which is not the newest the connector accepts.
    const Case cases[] = {
        {{{"protocolVersion", "2025-11-25"}}, "2025-11-25"},
        {{{"protocolVersion", "2025-06-18"}}, "2025-06-18"},
        {{{"protocolVersion", "2025-03-26"}}, "2025-03-26"},
        {{{"protocolVersion", "2024-11-05"}}, "2024-11-05"},
        {{{"protocolVersion", "2099-01-01"}}, "2025-06-18"},
        {{{"protocolVersion", 20250326}}, "2025-06-18"},
        {json::object(), "2025-06-18"},
    };
    int id = 1;
    for (const auto& c : cases) {
        json answer = mcp.request(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "initialize"}, {"params", c.params}});
        EXPECT_EQ(answer["id"], id);
        EXPECT_EQ(answer["result"]["protocolVersion"], c.answered) << c.params.dump();
        ++id;
    }
    // No "params" at all and a text id: the request must still be answered in full.
    json answer = mcp.call(R"({"jsonrpc":"2.0","id":"a","method":"initialize"})");
    const json& result = answer["result"];
    EXPECT_EQ(result["capabilities"], json::parse(R"({"tools":{"listChanged":false}})"));
    EXPECT_EQ(result["serverInfo"], json::parse(R"({"name":"vitrine","title":"Quorvane","version":"0.2.0"})"));
    EXPECT_EQ(result["instructions"],
              "Quorvane indexes the user's design files (local folders, external drives, Google Drive). Use "
              "search_files to find a file the user describes, by name or by what's in the picture, get_file to look "
              "at a likely match, and show_in_vitrine to show it in the Quorvane app (reveal_file shows it in the "
              "file manager). Personal files, excluded folders, and photos or videos that are explicit or not yet "
              "checked are not available here. Design, vector, layout, document and 3D files are not checked for "
              "explicit content.");
    // Exactly "jsonrpc", "id" and "result".
    EXPECT_EQ(answer.size(), 3u);
}

TEST_F(Protocol, IdsAreEchoedAndOnlyRequestsWithAnIdAreAnswered) {
    // None of these four lines may be answered. The check is the call after them: it reads the
    // next line of output, so a stray answer would turn up in place of the one to id 7.
    mcp.send("");
    mcp.send(" \t ");
    mcp.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    mcp.send(R"({"jsonrpc":"2.0","method":"ping"})");
    EXPECT_EQ(mcp.call(R"({"jsonrpc":"2.0","id":7,"method":"ping"})"),
              json::parse(R"({"jsonrpc":"2.0","id":7,"result":{}})"));
    EXPECT_EQ(mcp.call(R"({"jsonrpc":"2.0","id":"seven","method":"ping"})")["id"], "seven");
    // An id that is present but null still makes a request; leaving it out makes a notification.
    EXPECT_EQ(mcp.call(R"({"jsonrpc":"2.0","id":null,"method":"ping"})"),
              json::parse(R"({"jsonrpc":"2.0","id":null,"result":{}})"));
    // Ids that are objects come back unchanged, and a missing "jsonrpc" member is tolerated.
    EXPECT_EQ(mcp.call(R"({"id":{"a":[1,2]},"method":"ping"})")["id"], json::parse(R"({"a":[1,2]})"));
    // A CR before the LF belongs to the line end.
    EXPECT_EQ(mcp.call("{\"id\":8,\"method\":\"ping\"}\r")["id"], 8);
}

TEST_F(Protocol, MalformedLinesGetAParseErrorAndTheLoopGoesOn) {
    // The id is null even for lines that contain one, such as the unclosed ping with id 1.
    // Batches, bare values, a byte that isn't UTF-8 and arrays nested 300 deep all get this same
    // answer.
    const json parseError = json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
    const std::string lines[] = {
        "not json",
        "[1,2]",
        R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
        "42",
        R"("text")",
        R"({"id":1,"method":"ping")",
        "{\"id\":1,\"method\":\"p\xff\"}",
        std::string(300, '[') + std::string(300, ']'),
    };
    for (const auto& line : lines) EXPECT_EQ(mcp.call(line), parseError) << line.substr(0, 40);
    // The same process must still serve a proper request after all the bad lines.
    EXPECT_EQ(mcp.call(R"({"id":9,"method":"ping"})")["result"], json::object());
}

// The address sanitizer's shadow memory and quarantine make a peak of its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif

// The high-water mark of the process's resident memory, in KiB.
long peakKiB(int pid) {
    // The kernel lists the value as a padded number followed by "kB"; stol skips the padding and
    // stops at the unit.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

TEST_F(Protocol, ALineThatWouldBuildTooMuchIsAParseErrorThatCostsLittle) {
    // Ten megabytes of nested empty arrays: three million values.
    std::string line = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":[)";
    while (line.size() < 10'000'000) line += "[[]],";
    // Closes the list after the last comma, so the line is well-formed JSON and is refused for
    // what it would build, not for its syntax.
    line += "[]]}}";
    EXPECT_EQ(mcp.call(line), json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"));
    EXPECT_EQ(mcp.call(R"({"id":2,"method":"ping"})")["result"], json::object());
    // The line itself is held twice at most; what it would build is not.
    if (!addressSanitizer) {
        // Taken while the child is still running, as its /proc entry is needed. The bound is 100
        // MiB for a line of about 10 MB.
        EXPECT_LT(peakKiB(mcp.pid()), 100 * 1024);
    }
}

TEST_F(Protocol, UnknownMethodsAreErrors) {
    EXPECT_EQ(mcp.call(R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})"),
              json::parse(R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found: resources/list"}})"));
    // A missing method and one that isn't a string both read as an empty name and are errors, not
    // parse failures.
    EXPECT_EQ(mcp.call(R"({"id":4})")["error"]["message"], "Method not found: ");
    EXPECT_EQ(mcp.call(R"({"id":5,"method":12})")["error"]["message"], "Method not found: ");
}

TEST_F(Protocol, EndOfInputEndsTheProgramWithStatusZero) {
    EXPECT_EQ(mcp.call(R"({"id":1,"method":"ping"})")["id"], 1);
    mcp.closeInput();
    // Expects the output to end without further lines once the input is closed.
    EXPECT_EQ(mcp.readLine(), std::nullopt);
    EXPECT_EQ(mcp.wait(), 0);
}

TEST_F(Protocol, AClientThatStopsReadingEndsTheProgramWithStatusZero) {
    EXPECT_EQ(mcp.call(R"({"id":1,"method":"ping"})")["id"], 1);
    // Leaves the child's output pipe without a reader, so its next writes fail.
    mcp.closeOutput();
    // Enough answers to meet the closed pipe; once the program has gone,
    // our own writes fail too.
    try {
        for (int i = 0; i < 50; ++i) mcp.send(R"({"id":2,"method":"tools/list"})");
    } catch (const std::runtime_error&) {
    }
    // Death by the broken-pipe signal would show as 128 + 13 = 141; the program must notice the
    // failed write and leave normally.
    EXPECT_EQ(mcp.wait(), 0);
}

TEST(ProtocolSelfTest, PrintsTwoTextsWithoutReadingInput) {
    // The flag has to work in any position, with other words around it.
    for (auto args : {std::vector<std::string>{"--selftest"}, std::vector<std::string>{"x", "--selftest", "poster"}}) {
        TempDir home;
        McpProcess mcp(home.path(), args);
        // Input stays open: the self-test must not wait for it.
        auto first = mcp.readLine();
        auto second = mcp.readLine();
        ASSERT_TRUE(first && second) << mcp.errorText();
        EXPECT_FALSE(first->empty());
        // The home has no library, so each of the two texts is a single line and nothing may
        // follow.
        EXPECT_EQ(mcp.readLine(2000), std::nullopt);
        EXPECT_EQ(mcp.wait(), 0);
    }
}

} // namespace
} // namespace vitrine::mcp::testing
