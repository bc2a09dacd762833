/*
 * Feeds small pieces of page code to the tokeniser and compares the result with tokens built by
 * hand. lex gives back either a whole token list or nothing, so a refusal shows as an empty
 * optional and not as a partial list. Strings are checked byte by byte through bytesOf, other
 * tokens by equality with what str and op build. The helpers number, opcode, ascii85 and indexOf
 * are also called directly, which separates their own rules from those of lex. No interpreter runs
 * here, so an unknown name is still a valid token.
 */
#include "VitrineCore/EPSRender/Lex.h"

#include <gtest/gtest.h>

using namespace vitrine::EPSRender;

namespace {

// Records a test failure and returns a marker text when the input was refused or gave more than
// one token, so the caller's comparison fails too and an empty optional is not dereferenced.
std::string bytesOf(const std::optional<Tokens>& tokens) {
    EXPECT_TRUE(tokens && tokens->size() == 1);
    if (!tokens || tokens->size() != 1) return "<none>";
    const auto* s = std::get_if<Str>(&tokens->front().v);
    EXPECT_NE(s, nullptr);
    return s ? **s : "<not a string>";
}

// Allocates a fresh string, so comparing it with a token from lex only works because token
// equality looks at the bytes and not at the shared pointer.
T str(std::string s) { return T{std::make_shared<const std::string>(std::move(s))}; }
// Looks the opcode up from the name, so an expected token for an unlisted name carries
// Opcode::unknown, just as the lexed one does.
T op(std::string name) { return T{Op{name, opcode(name)}}; }

} // namespace

TEST(EPSLex, NumbersAreStrictDecimalsAndEverythingElseIsAName) {
    // An empty optional means the text is not a number. Range errors differ by direction: 1e999
    // overflows and is refused, while 1e-400 becomes 0.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1.5e3", 1500}, {"1e5", 1e5}, {".5", 0.5}, {"5.", 5}, {"+5", 5}, {"-.5e-2", -0.005},
        {"0", 0}, {"1E2", 100}, {"1e-400", 0}, // an underflow is still a finite number
        {"16#FF", std::nullopt}, {"1e", std::nullopt}, {"--1", std::nullopt}, {"+-5", std::nullopt},
        {"1.2.3", std::nullopt}, {"1-2", std::nullopt}, {".", std::nullopt}, {"e5", std::nullopt},
        {"-", std::nullopt}, {"1e999", std::nullopt}, {"1x", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(number(text), want);
        // Text that fails as a number is not an error for lex: 16#FF still comes out as one token,
        // an operator with that name.
        const auto tokens = lex(text);
        ASSERT_TRUE(tokens && tokens->size() == 1);
        if (want) EXPECT_EQ(tokens->front(), T{*want});
        else EXPECT_EQ(tokens->front(), op(text));
    }
}

TEST(EPSLex, OperatorsResolveToTheirTableEntry) {
    EXPECT_EQ(opcode("mo"), Opcode::moveTo);
    EXPECT_EQ(opcode("moveto"), Opcode::moveTo);
    EXPECT_EQ(opcode("@"), Opcode::stroke);
    EXPECT_EQ(opcode("level3"), Opcode::pushTrue);
    EXPECT_EQ(opcode("def"), Opcode::unknown);
    // Bytes above 127 belong to bare tokens; invalid UTF-8 is replaced.
    const auto tokens = lex("caf\xC3\xA9 a\xFF");
    ASSERT_TRUE(tokens);
    // C3 A9 is valid UTF-8 and stays as it is. The lone FF becomes EF BF BD, the encoding of
    // U+FFFD.
    EXPECT_EQ(*tokens, (Tokens{op("caf\xC3\xA9"), op("a\xEF\xBF\xBD")}));
}

TEST(EPSLex, TokensNamesAndBrackets) {
    // A carriage return alone ends the comment, and the parenthesis inside it opens no string. A
    // slash followed by white space is a literal name of length zero, and the ( ends the name x
    // without a space between.
    const auto tokens = lex("1 /Name % comment ( not a string\r mo [ ] << >> { 2 { li } } /\t/x(s)");
    ASSERT_TRUE(tokens);
    const Tokens inner{op("li")};
    // Braces become one nested token holding its own list, unlike the square and angle brackets,
    // which stay in the flat list as separate marks.
    const Tokens proc{T{2.0}, T{Proc{std::make_shared<const Tokens>(inner)}}};
    EXPECT_EQ(*tokens, (Tokens{T{1.0}, T{Lit{"Name"}}, op("mo"), T{Punct::arrOpen}, T{Punct::arrClose},
                               T{Punct::dictOpen}, T{Punct::dictClose},
                               T{Proc{std::make_shared<const Tokens>(proc)}}, T{Lit{""}}, T{Lit{"x"}}, str("s")}));
    // Input without tokens is accepted as an empty list, which is different from a refusal.
    EXPECT_EQ(lex("")->size(), 0u);
    EXPECT_EQ(lex("% only a comment")->size(), 0u);
}

TEST(EPSLex, MalformedCodeIsRefused) {
    // Totals are not enough: "1 ] [" has as many closers as openers but is refused because the
    // closer comes first. Braces are matched apart from the other brackets, so "[ }" fails for
    // want of an open procedure.
    for (const char* bad : {"//name", ")", ">", "a > b", ">>", "]", "}", "{", "{ 1", "[", "<<", "(open", "(a\\",
                            "<41", "<4G>", "<~abc", "1 ] [", "[ }", "{ ] "}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(lex(bad));
    }
    // Brackets of different kinds share one counter; matching is left to execution.
    EXPECT_TRUE(lex("[ >>"));
    // The count carries over from one procedure to the next: the [ in the first is balanced by the
    // ] in the second.
    EXPECT_TRUE(lex("{ [ } { ] }"));
}

TEST(EPSLex, LiteralStringsAndEscapes) {
    // Balanced inner parentheses need no escape, and an unknown escape such as \q just loses its
    // backslash. Octal 777 is 511, which leaves 255. The zero byte is built with an explicit
    // length because a C string literal would end at it.
    const std::pair<const char*, std::string> cases[] = {
        {"(a\\)b)", "a)b"},
        {"(a(b)c)", "a(b)c"},
        {"(\\101)", "A"},
        {"(\\1012)", "A2"},          // at most three octal digits
        {"(\\7)", "\x07"},
        {"(\\777)", "\xFF"},         // modulo 256
        {"(\\0)", std::string(1, '\0')},
        {"(a\\\nb)", "ab"},
        {"(a\\\r\nb)", "a\nb"},      // only the CR goes with the backslash
        {"(\\n\\r\\t\\b\\f)", "\n\r\t\b\f"},
        {"(\\q\\\\\\()", "q\\("},
        {"(%)", "%"},
        {"()", ""},
    };
    for (const auto& [code, want] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(bytesOf(lex(code)), want);
    }
}

TEST(EPSLex, HexStrings) {
    // White space between digits is skipped, and a missing last digit counts as 0: the final 4 is
    // read as 40, which is @.
    EXPECT_EQ(bytesOf(lex("<41 42 4>")), "AB@");
    EXPECT_EQ(bytesOf(lex("<\n6a6B\t>")), "jk");
    EXPECT_EQ(bytesOf(lex("<>")), "");
    EXPECT_FALSE(lex("<41 G>"));
    EXPECT_FALSE(lex("<41 42"));
}

TEST(EPSLex, Ascii85Corners) {
    // Three digits carry two bytes. The digits of @:B are 31, 25 and 33; padded with two 84s they
    // make 1633818149, or 0x61621625, whose top bytes are "ab". Padding with zeros would give
    // "aa". One digit cannot hold a byte, so it is refused.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"87cURD_*#4DfTZ)+T", "Hello, World!"},
        {"87cURD_*#4DfT Z)+\nT", "Hello, World!"},  // whitespace anywhere
        {"s8W-!", "\xFF\xFF\xFF\xFF"},
        {"@:B", "ab"},                                // two to four pending digits are padded
        {"z", std::string(4, '\0')},
        {"zz@:B", std::string(8, '\0') + "ab"},
        {"", ""},
        {"s8W-\"", std::nullopt},                    // 2^32
        {"!", std::nullopt},                          // one pending digit
        {"@:Bz", std::nullopt},                       // z inside a group
        {"@:~B", std::nullopt},
        {"@:vB", std::nullopt},
        {"@\x01:B", std::nullopt},
        {"uuuu", std::nullopt},                       // pads to a value above 2^32
    };
    for (const auto& [data, want] : cases) {
        SCOPED_TRACE(data);
        EXPECT_EQ(ascii85(data), want);
    }
    EXPECT_EQ(bytesOf(lex("<~87cURD_*#4DfTZ)+T~>")), "Hello, World!");
    // A refusal by ascii85 makes lex refuse the whole input.
    EXPECT_FALSE(lex("<~!~>"));
    EXPECT_FALSE(lex("<~@:B"));
    // The closing ~> ends the string by itself, so mo needs no space before it.
    const auto after = lex("<~@:B~>mo");
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, (Tokens{str("ab"), op("mo")}));
}

TEST(EPSLex, ClientInjectionBlock) {
    const std::string begin = "%ADOBeginClientInjection: EndPageContent \"AI11EPS\"\n";
    const std::string body = "userdict /annotatepage 2 copy known {get exec}{pop pop} ifelse\n";
    const std::string end = "%ADOEndClientInjection: EndPageContent \"AI11EPS\"\n";
    // Markers and body vanish together. Without the special case the body's names and braces would
    // show up as tokens between 1 and 2.
    const auto ok = lex("1 " + begin + body + end + "2");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, (Tokens{T{1.0}, T{2.0}}));
    // Whitespace inside the block may differ; the words may not.
    EXPECT_TRUE(lex(begin + "  userdict\t/annotatepage 2 copy\r\nknown {get exec}{pop pop}   ifelse " + end));
    EXPECT_FALSE(lex(begin + "userdict /annotatepage 2 copy known {get exec}{pop pop} ifelse xyz\n" + end));
    // A block with nothing between its markers is refused as well, so the expected words have to
    // be present.
    EXPECT_FALSE(lex(begin + end));
    EXPECT_FALSE(lex(begin + body)); // no end marker
    // The begin marker must open the comment; elsewhere it is only a comment.
    EXPECT_TRUE(lex("% %ADOBeginClientInjection: EndPageContent\n1"));
}

TEST(EPSLex, IndexOf) {
    EXPECT_EQ(indexOf("abcabc", "bc", 0), 1u);
    EXPECT_EQ(indexOf("abcabc", "bc", 2), 4u);
    EXPECT_EQ(indexOf("abcabc", "bc", 5), std::nullopt);
    // An empty needle matches at the starting offset only while that offset is inside the text.
    // std::string::find would return 3 here.
    EXPECT_EQ(indexOf("abc", "", 3), std::nullopt);
    EXPECT_EQ(indexOf("abc", "", 1), 1u);
}
