#include "vitrine-mcp/Json.h"

namespace vitrine::mcp {

std::string dumpJson(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

} // namespace vitrine::mcp
