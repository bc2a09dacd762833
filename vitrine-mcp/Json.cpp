/*
 * Reads JSON under limits and writes it back in forms a client can take. readJson feeds the
 * library's event parser into BoundedBuilder, which counts each event before passing it to the
 * library's own builder, so a refused value is never built. On the way out, dumpJson mends bad
 * UTF-8, shownText gives the text that results, and escaped keeps library text on one line.
 */
#include "vitrine-mcp/Json.h"

#include "Platform/Text.h"

#include <cstdio>

namespace vitrine::mcp {

namespace {

// Builds the value as the library's own reader does, and stops the parse
// (a false answer) at the first event past the limits.
class BoundedBuilder {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

    // The false turns off exceptions in the library's builder, so its errors also come back as a
    // false answer.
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
    // The order of the checks matters: && stops at the first limit passed, before the builder
    // allocates the container.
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
    // {"a": [1, 2]} counts five: the object, the name, the array and two numbers. The value that
    // reaches the limit exactly is still accepted. Closing a container lowers the depth but never
    // this count.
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
    // Writing and reading back replaces invalid bytes just as a protocol line does, so the result
    // can be compared with what a client holds.
    return Json::parse(dumpJson(Json(std::string(bytes)))).get<std::string>();
}

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length in bytes of a character that must be escaped, or 0 for a byte that can be
        // copied.
        const std::size_t length = platform::lineBreakerAt(text, i);
        const auto c = static_cast<unsigned char>(text[i]);
        if (length == 0) {
            if (c == '\\') out.push_back('\\');
            out.push_back(text[i]);
            continue;
        }
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else {
            // The code point of a one-, two- or three-byte sequence.
            unsigned point = c;
            if (length == 2) point = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3fu);
            if (length == 3)
                point = ((c & 0x0fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3fu) << 6) |
                        (static_cast<unsigned char>(text[i + 2]) & 0x3fu);
            // Three bytes reach at most FFFF, so the escape takes six characters and the closing
            // zero.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", point);
            out += escape;
        }
        // Skips the rest of the sequence; the loop's own step covers the last byte.
        i += length - 1;
    }
    return out;
}

} // namespace vitrine::mcp
