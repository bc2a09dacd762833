// Crafted page code at every limit of the tokeniser and the interpreter, and
// one step past it: the first must run, the second must fail as an ordinary
// refusal.
#include "EPSRecordingPainter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vitrine::EPSRender;
using vitrine::EPSRender::testing::RecordingPainter;

namespace {

// Separates a refusal by the tokeniser from a program that lexes but whose run returns false, so a
// limit enforced at the wrong stage fails the test.
enum class Outcome { runs, lexRefuses, runFails };

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// n tokens that leave the stack empty.
std::string tokens(std::size_t n) { return repeat("0 pop ", n / 2) + (n % 2 ? "0" : ""); }

// A procedure of `body` stored once and run `times` times through the resource table.
std::string rerun(std::string_view body, std::size_t times) {
    // Executes many tokens from short source. The tokeniser stops at 1000000 tokens, so a program
    // written out in full could not reach the 1500000 that the interpreter allows.
    return "/P { " + std::string(body) + " } /CSA add_res " + repeat("true /P /CSA get_res if ", times);
}

// Exactly n executed tokens: 4 to store, 5 a call, 1000 a call's body, the rest in pairs.
std::string executed(std::size_t n) {
    // For 1500000 this gives 1492 - 1 = 1491 calls, or 1498455 tokens, and leaves 1541 for the
    // tail. With 1500001 only the tail grows, to 1542. n must be at least 1009, or the unsigned
    // subtraction wraps.
    const std::size_t calls = (n - 4) / 1005 - 1;
    const std::size_t rest = n - 4 - calls * 1005;
    return rerun(tokens(1000), calls) + tokens(rest);
}

// Builds from the inside out: two levels give "true { true { 1 } if } if". Nine levels stay far
// below the 24 brackets the tokeniser accepts, so the refusal comes from the interpreter.
std::string ifs(int levels) {
    std::string code = "1";
    for (int i = 0; i < levels; ++i) code = "true { " + code + " } if";
    return code;
}

std::string injection(std::size_t between) {
    std::string block = "\n" + std::string(injectionBody);
    // Pads with spaces until the distance between the two markers is exactly `between`, which must
    // not be smaller than the block or the unsigned difference wraps.
    block += std::string(between - block.size(), ' ');
    return std::string(beginHook) + block + std::string(endHook) + "\n1";
}

// An array stored and wrapped again until it nests `levels` deep.
std::string nestedValue(int levels) {
    // Three levels take two rounds, each fetching the stored array, wrapping it and storing it
    // again. The source has only one array open at a time, so the tokeniser's bracket limit does
    // not interfere.
    return "/A [ ] /CSA add_res " + repeat("/A [ /A /CSA get_res ] /CSA add_res ", static_cast<std::size_t>(levels - 1));
}

// The code is held as a function so that inputs of several megabytes are built when their case
// runs, not while the table is being set up.
struct Case {
    const char* name;
    std::function<std::string()> code;
    Outcome outcome;
};

// Strings are counted after decoding, so the escaped case is refused for 8388609 characters and
// not for its longer source. Hex is counted in digits, two to a byte. For ascii85, 1048576 groups
// of four bytes reach 4194304 and "@:" adds one more. The mixed case opens 8 * 3 + 1 = 25
// brackets. In "saved states 257" the grestore frees one place, the next gsave takes it and the
// last goes over. np resets the segment count, and a dictionary adds a level of depth just as an
// array does.
const Case cases[] = {
    {"tokens 1000000", [] { return tokens(1'000'000); }, Outcome::runs},
    {"tokens 1000001", [] { return tokens(1'000'001); }, Outcome::lexRefuses},
    {"arrays open 24", [] { return repeat("[ ", 24) + repeat("] ", 24); }, Outcome::runs},
    {"arrays open 25", [] { return repeat("[ ", 25) + repeat("] ", 25); }, Outcome::lexRefuses},
    {"procedures open 24", [] { return repeat("{ ", 24) + repeat("} ", 24); }, Outcome::runs},
    {"mixed open 25", [] { return repeat("{ [ << ", 8) + "[ " + "] " + repeat(">> ] } ", 8); }, Outcome::lexRefuses},
    {"literal name 128", [] { return "/" + std::string(128, 'n'); }, Outcome::runs},
    {"literal name 129", [] { return "/" + std::string(129, 'n'); }, Outcome::lexRefuses},
    {"bare token 128", [] { return "1" + std::string(127, '0'); }, Outcome::runs},
    {"bare token 129", [] { return "1" + std::string(128, '0'); }, Outcome::lexRefuses},
    {"string 8388608", [] { return "(" + std::string(8'388'608, 's') + ")"; }, Outcome::runs},
    {"string 8388609", [] { return "(" + std::string(8'388'609, 's') + ")"; }, Outcome::lexRefuses},
    {"escaped string 8388609", [] { return "(" + repeat("\\101", 8'388'609) + ")"; }, Outcome::lexRefuses},
    {"hex digits 8388608", [] { return "<" + repeat("4a", 4'194'304) + ">"; }, Outcome::runs},
    {"hex digits 8388609", [] { return "<" + repeat("4a", 4'194'304) + "4>"; }, Outcome::lexRefuses},
    {"ascii85 4194304", [] { return "<~" + repeat("s8W-!", 1'048'576) + "~>"; }, Outcome::runs},
    {"ascii85 4194305", [] { return "<~" + repeat("s8W-!", 1'048'576) + "@:~>"; }, Outcome::lexRefuses},
    {"ascii85 zeros 4194305", [] { return "<~" + repeat("z", 1'048'576) + "@:~>"; }, Outcome::lexRefuses},
    {"injection 511", [] { return injection(511); }, Outcome::runs},
    {"injection 512", [] { return injection(512); }, Outcome::lexRefuses},
    {"stack 2048", [] { return repeat("0 ", 2048); }, Outcome::runs},
    {"stack 2049", [] { return repeat("0 ", 2049); }, Outcome::runFails},
    {"executed 1500000", [] { return executed(1'500'000); }, Outcome::runs},
    {"executed 1500001", [] { return executed(1'500'001); }, Outcome::runFails},
    {"if depth 8", [] { return ifs(8); }, Outcome::runs},
    {"if depth 9", [] { return ifs(9); }, Outcome::runFails},
    {"saved states 256", [] { return repeat("gsave ", 256); }, Outcome::runs},
    {"saved states 257", [] { return repeat("gsave ", 256) + "grestore gsave gsave"; }, Outcome::runFails},
    {"restore with none saved", [] { return std::string("gsave grestore grestore"); }, Outcome::runFails},
    {"segments 1000000", [] { return rerun(repeat("cp ", 1000), 1000); }, Outcome::runs},
    {"segments 1000001", [] { return rerun(repeat("cp ", 1000), 1000) + " 0 0 mo"; }, Outcome::runFails},
    {"segments cleared", [] { return rerun(repeat("cp ", 1000), 1000) + " np 0 0 mo"; }, Outcome::runs},
    {"value depth 64", [] { return nestedValue(64); }, Outcome::runs},
    {"value depth 65", [] { return nestedValue(65); }, Outcome::runFails},
    {"dictionary depth 65",
     [] { return nestedValue(64) + " << /k /A /CSA get_res >>"; }, Outcome::runFails},
};

// GoogleTest finds this by its name and prints the case's label instead of the raw bytes of the
// struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class EPSLimits : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(EPSLimits, AtTheLimitRunsAndPastItFails) {
    const Case& c = GetParam();
    const std::string code = c.code();
    const auto tokens = lex(code);
    // These cases end here, since there is no token list to hand to the interpreter.
    if (c.outcome == Outcome::lexRefuses) {
        EXPECT_FALSE(tokens);
        return;
    }
    ASSERT_TRUE(tokens);
    RecordingPainter painter;
    painter.keep = false;
    Interpreter in(painter);
    EXPECT_EQ(in.run(*tokens), c.outcome == Outcome::runs);
    // Expected to be empty for failed runs too: going past a limit does not name an operator.
    EXPECT_EQ(in.failedAt(), "");
    // Holds after a failed run as well, so the push that would exceed the limit must not have been
    // carried out.
    EXPECT_LE(in.stack().size(), limits::stack);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "if depth 8" becomes
// if_depth_8. Labels must stay distinct after the replacement.
INSTANTIATE_TEST_SUITE_P(Corpus, EPSLimits, ::testing::ValuesIn(cases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});
