/*
 * Turns lines of JSON-RPC text into answers, one line at a time. run reads a line and passes it to
 * answer, which parses it and hands the method to handle; a tool call goes on to callTool, and the
 * reply comes back the same way to be serialised and written. A failing tool still gives an
 * ordinary result marked isError, while JSON-RPC errors are kept for unreadable lines and unknown
 * methods. The refresh hook runs ahead of the tool lookup, so a tool works on what the refresh
 * left.
 */
#include "vitrine-mcp/Server.h"

#include "VitrineCore/Brand.h"
#include "vitrine-mcp/Failure.h"
#include "vitrine-mcp/Stdio.h"
#include "vitrine-mcp/ToolTable.h"

#include <algorithm>
#include <exception>

namespace vitrine::mcp {

namespace {

std::string_view trimBlanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

Json answerWith(const Json& id, const char* member, Json value) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {member, std::move(value)}};
}

} // namespace

Json textResult(std::string text, bool isError) {
    Json result{{"content", Json::array({Json{{"type", "text"}, {"text", std::move(text)}}})}};
    if (isError) result["isError"] = true;
    return result;
}

Json parseErrorAnswer() {
    // The id is null because no request id could be read from such a line.
    return answerWith(nullptr, "error", Json{{"code", -32700}, {"message", "Parse error"}});
}

Server::Server(Hooks hooks) : hooks_(std::move(hooks)) {}

// A second tool under the same name replaces the first.
void Server::addTool(std::string name, Tool tool) { tools_[std::move(name)] = std::move(tool); }

Json Server::callTool(std::string_view name, const Json& arguments) {
    try {
        // Inside the try, so a refresh that throws becomes an error result and the tool doesn't
        // run.
        if (hooks_.refresh) hooks_.refresh();
        auto it = tools_.find(name);
        if (it == tools_.end()) throw Failure("Unknown tool " + escaped(name) + ".");
        return it->second(arguments);
    } catch (const Failure& failure) {
        return textResult(failure.message(), true);
    } catch (const std::exception& error) {
        return textResult(std::string(Brand::name) + " error: " + escaped(error.what()), true);
    } catch (...) {
        return textResult(std::string(Brand::name) + " error: unknown error", true);
    }
}

Json Server::initialize(const Json& params) {
    if (hooks_.connected) hooks_.connected();
    std::string requested{fallbackVersion};
    if (auto it = params.find("protocolVersion"); it != params.end() && it->is_string())
        requested = it->get<std::string>();
    // A version outside supportedVersions is answered with fallbackVersion, as is a missing or
    // non-string one.
    bool known = std::find(supportedVersions.begin(), supportedVersions.end(), requested) != supportedVersions.end();
    std::string product{Brand::name};
    return Json{{"protocolVersion", known ? requested : std::string(fallbackVersion)},
                {"capabilities", {{"tools", {{"listChanged", false}}}}},
                {"serverInfo", {{"name", "vitrine"}, {"title", product}, {"version", std::string(serverVersion)}}},
                {"instructions", instructions()}};
}

std::optional<Json> Server::handle(std::string_view method, const Json& params) {
    if (method == "initialize") return initialize(params);
    if (method == "ping") return Json::object();
    if (method == "tools/list") return Json{{"tools", toolTable()}};
    if (method == "tools/call") {
        std::string name;
        if (auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
        // Static, so the pointer below stays valid; arguments that are absent or not an object
        // reach the tool as {}.
        static const Json noArguments = Json::object();
        const Json* arguments = &noArguments;
        if (auto it = params.find("arguments"); it != params.end() && it->is_object()) arguments = &*it;
        return callTool(name, *arguments);
    }
    return std::nullopt;
}

std::optional<Json> Server::answer(std::string_view line) {
    if (trimBlanks(line).empty()) return std::nullopt;
    // A line past the reader's limits is answered as one that is not JSON.
    const std::optional<Json> read = readJson(line);
    // An array of requests also ends here, with one parse error for the whole line.
    if (!read || !read->is_object()) return parseErrorAnswer();
    const Json& request = *read;
    auto id = request.find("id");
    // Without an id it is a notification: it is dropped before dispatch, so even "initialize" runs
    // no hook. An id of null counts as present and is answered.
    if (id == request.end()) return std::nullopt;

    // Stays empty when the method is missing or not a string, which handle doesn't know, so the
    // answer is -32601.
    std::string method;
    if (auto it = request.find("method"); it != request.end() && it->is_string()) method = it->get<std::string>();
    static const Json noParams = Json::object();
    const Json* params = &noParams;
    if (auto it = request.find("params"); it != request.end() && it->is_object()) params = &*it;

    if (auto result = handle(method, *params)) return answerWith(*id, "result", std::move(*result));
    return answerWith(*id, "error", Json{{"code", -32601}, {"message", "Method not found: " + method}});
}

void Server::run(LineReader& input, ProtocolOutput& output) {
    while (auto line = input.next()) {
        std::optional<Json> reply = line->tooLong ? std::optional<Json>(parseErrorAnswer()) : answer(line->text);
        if (!reply) continue;
        std::string text;
        try {
            text = dumpJson(*reply);
        } catch (const std::exception&) {
            continue; // nothing is written for an answer that cannot be serialised
        }
        // A failed write ends the loop.
        if (!output.writeLine(text)) return;
    }
}

} // namespace vitrine::mcp
