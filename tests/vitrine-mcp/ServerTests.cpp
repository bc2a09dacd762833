// Tool dispatch: how tool failures become results, in process.
#include "vitrine-mcp/Failure.h"
#include "vitrine-mcp/Server.h"
#include "vitrine-mcp/Stdio.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace vitrine::mcp {
namespace {

// Drives Server without starting the program: tools are called directly, single requests go in as
// strings, and one test runs the whole loop over two pipes. A tool call goes through the refresh
// hook first, then the lookup by name, then the tool. A Failure passes its message on unchanged,
// while another exception's text gets a prefix; both come back as error results, so nothing is
// thrown at the caller.
TEST(Server, ToolFailuresBecomeErrorResultsAfterTheRefresh) {
    int refreshes = 0;
    bool refreshFails = false;
    Server server({.refresh = [&] {
                       ++refreshes;
                       if (refreshFails) throw Failure("No library yet.");
                   },
                   .connected = {}});
    server.addTool("ok", [](const Json& args) { return textResult("got " + dumpJson(args)); });
    server.addTool("refuses", [](const Json&) -> Json { throw Failure("Missing path."); });
    server.addTool("breaks", [](const Json&) -> Json { throw std::runtime_error("disk I/O error"); });

    EXPECT_EQ(server.callTool("ok", Json{{"a", 1}}), textResult("got {\"a\":1}"));
    EXPECT_EQ(server.callTool("refuses", Json::object()), textResult("Missing path.", true));
    EXPECT_EQ(server.callTool("breaks", Json::object()), textResult("Quorvane error: disk I/O error", true));
    EXPECT_EQ(server.callTool("nope", Json::object()), textResult("Unknown tool nope.", true));
    // Four calls gave four refreshes, the unknown tool's included.
    EXPECT_EQ(refreshes, 4);

    refreshFails = true;
    EXPECT_EQ(server.callTool("ok", Json::object()), textResult("No library yet.", true));
    // The refresh fails before the name is looked up, so its message hides the unknown tool.
    EXPECT_EQ(server.callTool("nope", Json::object()), textResult("No library yet.", true));
}

TEST(Server, AnswersWithInvalidUtf8AreSentWithReplacementCharacters) {
    Server server;
    server.addTool("name", [](const Json&) { return textResult("logo-\xff\xfe.psd"); });
    auto answer = server.answer(R"({"id":1,"method":"tools/call","params":{"name":"name"}})");
    ASSERT_TRUE(answer);
    std::string line = dumpJson(*answer);
    // Both invalid bytes are replaced one by one, each by the three bytes of U+FFFD.
    EXPECT_NE(line.find("logo-\xEF\xBF\xBD\xEF\xBF\xBD.psd"), std::string::npos) << line;
}

TEST(Server, InitializeTellsTheWarmUpHookEveryTime) {
    int connects = 0;
    Server server({.refresh = {}, .connected = [&] { ++connects; }});
    server.answer(R"({"id":1,"method":"initialize"})");
    server.answer(R"({"id":2,"method":"initialize"})");
    server.answer(R"({"method":"initialize"})");
    // The third message has no id, which makes it a notification, and it does not reach the hook.
    EXPECT_EQ(connects, 2);
}

TEST(Server, TheLoopAnswersEachRequestLineAndRefusesOverlongOnes) {
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    std::jthread client([&] {
        // The second line has 501 characters against a limit of 200, the third is empty and gets
        // no answer, and the last lacks its line end but is still answered.
        writeAll(in[1], "{\"id\":1,\"method\":\"ping\"}\n" + std::string(500, ' ') + "x\n\n{\"id\":2,\"method\":\"ping\"}");
        ::close(in[1]);
    });
    {
        Server server;
        LineReader reader(in[0], 200);
        ProtocolOutput output(out[1]); // closes the write end when done
        server.run(reader, output);
    }
    ::close(in[0]);
    std::string answers;
    char buf[512];
    // Reading ends only when no write end is open, so the output must have gone out of scope
    // before this loop.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) answers.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    // The refused line is never parsed, so its error carries a null id.
    EXPECT_EQ(answers, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n"
                       "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"}}\n"
                       "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n");
}

} // namespace
} // namespace vitrine::mcp
