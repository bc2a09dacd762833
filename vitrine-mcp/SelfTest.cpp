#include "vitrine-mcp/SelfTest.h"

#include "vitrine-mcp/Server.h"
#include "vitrine-mcp/Stdio.h"

#include <algorithm>

namespace vitrine::mcp {

namespace {

// The "text" of the first content item, none when there is none.
std::optional<std::string> firstText(const Json& result) {
    auto content = result.find("content");
    if (content == result.end() || !content->is_array() || content->empty()) return std::nullopt;
    const Json& first = content->front();
    if (!first.is_object()) return std::nullopt;
    auto text = first.find("text");
    if (text == first.end() || !text->is_string()) return std::nullopt;
    return text->get<std::string>();
}

} // namespace

std::optional<std::string> selfTestQuery(const std::vector<std::string>& arguments) {
    auto it = std::find(arguments.begin(), arguments.end(), "--selftest");
    if (it == arguments.end()) return std::nullopt;
    return std::next(it) != arguments.end() ? *std::next(it) : std::string("logo");
}

void runSelfTest(Server& server, const std::string& query, ProtocolOutput& output) {
    Json search = server.callTool("search_files", Json{{"query", query}, {"limit", 5}});
    // Printed through the serialiser's replacement rule too: the text may
    // hold file names that are not valid UTF-8.
    auto clean = [](const std::string& text) {
        std::string quoted = dumpJson(Json(text));
        return Json::parse(quoted).get<std::string>();
    };
    auto text = firstText(search);
    output.writeLine(text ? clean(*text) : dumpJson(search, 2));
    Json overview = server.callTool("library_overview", Json::object());
    output.writeLine(clean(firstText(overview).value_or("")));
}

} // namespace vitrine::mcp
