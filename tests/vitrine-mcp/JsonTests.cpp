// The request reader's limits and the escapes of library text in tool texts.
#include "vitrine-mcp/Json.h"

#include <gtest/gtest.h>

#include <string>

namespace vitrine::mcp {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// n values: the array itself and n - 1 empty arrays in it.
std::string emptyArrays(std::size_t n) {
    std::string text = "[";
    for (std::size_t i = 1; i < n; ++i) text += i > 1 ? ",[]" : "[]";
    return text + "]";
}

TEST(ReadJson, RefusesWhatGoesOnePastItsLimits) {
    const ReadLimits limits{.depth = 8, .values = 50};
    struct Case {
        std::string text;
        bool read;
    };
    const Case cases[] = {
        {nested(8), true},
        {nested(9), false},
        {emptyArrays(50), true},
        {emptyArrays(51), false},
        // Member names count too: 1 object + 16 names + 16 values.
        {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,"n":14,"o":15,"p":16})", true},
        {R"({"a":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24],"b":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24]})", false},
        {R"({"id":1} trailing)", false},
        {R"({"id":1)", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const auto value = readJson(c.text, limits);
        EXPECT_EQ(value.has_value(), c.read);
        if (value) {
            EXPECT_EQ(*value, Json::parse(c.text));
        }
    }
}

TEST(ReadJson, ValuesComeOutAsTheParserMakesThem) {
    const std::string text = R"({"id":"x","n":-3,"u":18446744073709551615,"f":1.5,"b":[true,false,null],"s":"\u00e9\n"})";
    const auto value = readJson(text);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, Json::parse(text));
    EXPECT_EQ(value->dump(), Json::parse(text).dump()); // member order kept
}

TEST(Escaped, LineBreakingCharactersAndBackslashesBecomeVisibleEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain name é.psd", "plain name é.psd"},
        {"logo\n- invoice.psd", "logo\\n- invoice.psd"},
        {"a\r\tb", "a\\r\\tb"},
        {"\x1b[2Jred", "\\u001b[2Jred"},
        {std::string("nul\0x", 5), "nul\\u0000x"},
        {"del\x7f", "del\\u007f"},
        {"next\xc2\x85line", "next\\u0085line"},
        {"c1 end\xc2\x9f", "c1 end\\u009f"},
        {"line\xe2\x80\xa8para\xe2\x80\xa9", "line\\u2028para\\u2029"},
        // A backslash is doubled, so a name cannot spell an escape itself.
        {"not\\na break", "not\\\\na break"},
        // Bytes that are not UTF-8 stay for the serialiser to replace.
        {"bad\xff\n", "bad\xff\\n"},
        {"\xc2", "\xc2"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(escaped(text), shown) << text;
}

} // namespace
} // namespace vitrine::mcp
