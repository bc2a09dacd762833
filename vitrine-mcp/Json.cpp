#include "vitrine-mcp/Json.h"

namespace vitrine::mcp {

namespace {

// Builds the value as the library's own reader does, and stops the parse
// (a false answer) at the first event past the limits.
class BoundedBuilder {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

    BoundedBuilder(Json& result, ReadLimits limits) : dom_(result, false), limits_(limits) {}

    bool null() { return counted() && dom_.null(); }
    bool boolean(bool value) { return counted() && dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return counted() && dom_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return counted() && dom_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return counted() && dom_.number_float(value, text);
    }
    bool string(Json::string_t& value) { return counted() && dom_.string(value); }
    bool binary(Json::binary_t& value) { return counted() && dom_.binary(value); }
    bool key(Json::string_t& value) { return counted() && dom_.key(value); }
    bool start_object(std::size_t size) { return counted() && deeper() && dom_.start_object(size); }
    bool start_array(std::size_t size) { return counted() && deeper() && dom_.start_array(size); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        return false;
    }

private:
    bool counted() { return ++values_ <= limits_.values; }
    bool deeper() { return ++depth_ <= limits_.depth; }

    Dom dom_;
    ReadLimits limits_;
    std::size_t values_ = 0;
    std::size_t depth_ = 0;
};

} // namespace

std::optional<Json> readJson(std::string_view text, ReadLimits limits) {
    Json value;
    BoundedBuilder builder(value, limits);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    return value;
}

std::string dumpJson(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string shownText(std::string_view bytes) {
    return Json::parse(dumpJson(Json(std::string(bytes)))).get<std::string>();
}

} // namespace vitrine::mcp
