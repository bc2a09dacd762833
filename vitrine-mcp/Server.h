// The JSON-RPC side of the connector: the four methods, the tool dispatch
// and the read loop. Tools and the library refresh are plugged in, so the
// loop knows nothing of the library.
#pragma once

#include "vitrine-mcp/Json.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vitrine::mcp {

class LineReader;
class ProtocolOutput;

class Server {
public:
    // A tool: arguments in, tool result out; throws Failure or any error.
    using Tool = std::function<Json(const Json& arguments)>;

    struct Hooks {
        // Brings the library snapshot up to date before every tool; throws.
        std::function<void()> refresh;
        // Told of every "initialize" (starts the model warm-up); must not block.
        std::function<void()> connected;
    };

    explicit Server(Hooks hooks = {});

    // A name outside the tool table can be added too; unknown names fail.
    void addTool(std::string name, Tool tool);

    // Never throws: every failure becomes an error result.
    Json callTool(std::string_view name, const Json& arguments);

    // The answer to one input line, none when the line asks for none.
    std::optional<Json> answer(std::string_view line);

    // Reads requests until the end of input or until the client stops
    // reading our answers; both are a normal end.
    void run(LineReader& input, ProtocolOutput& output);

private:
    // None when the method is not one of ours.
    std::optional<Json> handle(std::string_view method, const Json& params);
    Json initialize(const Json& params);

    Hooks hooks_;
    std::map<std::string, Tool, std::less<>> tools_;
};

// {"content": [{"type": "text", "text": text}]}, plus "isError" when asked.
Json textResult(std::string text, bool isError = false);

// The answer sent for a line that is not a JSON object.
Json parseErrorAnswer();

} // namespace vitrine::mcp
