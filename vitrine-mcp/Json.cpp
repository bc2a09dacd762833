#include "vitrine-mcp/Json.h"

namespace vitrine::mcp {

std::string dumpJson(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string shownText(std::string_view bytes) {
    return Json::parse(dumpJson(Json(std::string(bytes)))).get<std::string>();
}

} // namespace vitrine::mcp
