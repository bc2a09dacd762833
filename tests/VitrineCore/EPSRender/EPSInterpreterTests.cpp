/*
 * Runs short pieces of page code through the lexer and the Interpreter and checks what is left on
 * the stack, what reached the painter and where a failure is reported. RecordingPainter stands in
 * for real drawing and writes each call down as text, so order and operands can be compared
 * exactly. Most cases use run(), which starts with a fresh interpreter; those that look at
 * counters or shared storage hold an Interpreter themselves, because its state carries over from
 * one exec() to the next.
 */
#include "EPSRecordingPainter.h"

#include <gtest/gtest.h>

using namespace vitrine::EPSRender;
using vitrine::EPSRender::testing::RecordingPainter;

namespace {

// What one run leaves behind, copied out because the interpreter and the painter end with run().
struct Run {
    bool ok = false;
    std::vector<V> stack;
    // The unknown operator that stopped the run; empty for other failures, such as a wrong operand
    // or a refusal by the painter.
    std::string failedAt;
    std::vector<std::string> calls;
};

// `refuse` names a painter call that is to fail. Code that does not lex is itself a test failure
// here, so a case expecting `ok` to be false cannot pass merely because its text was malformed.
Run run(std::string_view code, const std::string& refuse = {}) {
    const auto tokens = lex(code);
    EXPECT_TRUE(tokens) << code;
    Run out;
    if (!tokens) return out;
    RecordingPainter painter;
    painter.refuse = refuse;
    Interpreter in(painter);
    out.ok = in.run(*tokens);
    out.stack = in.stack();
    out.failedAt = in.failedAt();
    out.calls = painter.calls;
    return out;
}

V num(double d) { return V{d}; }
// Builds an array separate from the interpreter's own, so comparing the two relies on equality by
// content and not by pointer.
V arr(std::vector<V> items) {
    auto a = std::make_shared<Array>();
    a->items = std::move(items);
    return V{SharedArray(a)};
}

} // namespace

TEST(EPSInterpreter, ProceduresStayOnTheStackUnexecuted) {
    const auto r = run("{ 1 2 }");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.stack.size(), 1u);
    // The braces arrive as one Proc value; had they been executed, the stack would hold 1 and 2
    // instead.
    const auto* p = std::get_if<Proc>(&r.stack[0].v);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p->tokens, (Tokens{T{1.0}, T{2.0}}));
    EXPECT_TRUE(r.calls.empty());
}

TEST(EPSInterpreter, ArraysAndDictionariesCloseOnTheirOwnMark) {
    auto r = run("[ 1 /x (s) [ ] ]");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.stack, (std::vector<V>{arr({num(1), V{Name{"x"}}, V{std::make_shared<const std::string>("s")}, arr({})})}));

    r = run("<< /a 1 /b [ 2 ] /a 3 >>");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.stack.size(), 1u);
    const auto& d = *std::get<SharedDict>(r.stack[0].v);
    ASSERT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(*d.find("a"), num(3)); // a later key replaces the earlier one
    EXPECT_EQ(*d.find("b"), arr({num(2)}));
    // The dictionary is one level and the array under /b the second.
    EXPECT_EQ(d.depth, 2);

    // Besides wrong closers, missing values and keys that are not names, the last case drops the
    // open mark with pop, so the ] run later from /P finds nothing to close. The closers are known
    // operators, which is why failedAt stays empty.
    for (const char* bad : {"[ 1 2 >>", "<< 1 ]", "<< /a 1 /b >>", "<< 1 2 >>", "<< /a >>",
                            "[ /P { 1 ] } /CSA add_res pop true /P /CSA get_res if"}) {
        SCOPED_TRACE(bad);
        const auto failed = run(bad);
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.failedAt, "");
    }
    // Marks may be left by one procedure and closed by another.
    r = run("true { [ 1 } if true { 2 ] } if");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.stack, (std::vector<V>{arr({num(1), num(2)})}));
}

TEST(EPSInterpreter, Conditionals) {
    const std::pair<const char*, std::vector<V>> cases[] = {
        {"true { 1 } if", {num(1)}},
        {"false { 1 } if", {}},
        {"false { 1 } { 2 } ifelse", {num(2)}},
        {"true { 1 } { 2 } ifelse", {num(1)}},
        {"level3 not { 1 } { 2 } ifelse", {num(2)}},
        {"true false pop", {V{true}}},
    };
    // In the level3 case the second branch runs, so level3 pushes true and not turns it into
    // false.
    for (const auto& [code, want] : cases) {
        SCOPED_TRACE(code);
        const auto r = run(code);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.stack, want);
    }
    // The condition must be a boolean and each branch a procedure; operands that are missing fail
    // as well.
    for (const char* bad : {"1 { 1 } if", "true 1 if", "true { 1 } 2 ifelse", "{ 1 } if", "pop", "1 not"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(run(bad).ok);
    }
}

TEST(EPSInterpreter, ConditionalsNestEightDeep) {
    // Wraps from the inside out: two levels give "true { true { 7 } if } if".
    const auto nested = [](int levels) {
        std::string code = "7";
        for (int i = 0; i < levels; ++i) code = "true { " + code + " } if";
        return code;
    };
    const auto eight = run(nested(8));
    EXPECT_TRUE(eight.ok);
    EXPECT_EQ(eight.stack, (std::vector<V>{num(7)}));
    EXPECT_FALSE(run(nested(9)).ok);
    // The depth is counted when an "if" runs, not when it is written.
    std::string ifelse = "1";
    for (int i = 0; i < 8; ++i) ifelse = "false { } { " + ifelse + " } ifelse";
    EXPECT_TRUE(run(ifelse).ok);
    // The ninth level is an else branch, so ifelse falls under the same limit of eight as if.
    EXPECT_FALSE(run("false { } { " + ifelse + " } ifelse").ok);
}

TEST(EPSInterpreter, Resources) {
    // add_res takes name, value and category; get_res takes name and category and pushes the
    // stored value.
    auto r = run("/CSA1 [/DeviceCMYK] /CSA add_res /CSA1 /CSA get_res /CSA1 /CSA get_res");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.stack.size(), 2u);
    EXPECT_EQ(r.stack[0], arr({V{Name{"DeviceCMYK"}}}));
    // Fetching again shares the stored value instead of copying it.
    EXPECT_EQ(std::get<SharedArray>(r.stack[0].v), std::get<SharedArray>(r.stack[1].v));

    r = run("/G << /ShadingType 2 >> /Gradient add_res /G /Gradient get_res clonedict");
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(std::holds_alternative<SharedDict>(r.stack.at(0).v));

    // A procedure that replaces its own resource keeps running on its own copy.
    r = run("/P { /P 1 /CSA add_res 5 } /CSA add_res true /P /CSA get_res if /P /CSA get_res");
    ASSERT_TRUE(r.ok);
    // The 5 comes from the rest of the old procedure after /P was overwritten; the 1 is what /P
    // holds afterwards.
    EXPECT_EQ(r.stack, (std::vector<V>{num(5), num(1)}));

    // Pattern is not an accepted category, and categories are separate: an X stored under Gradient
    // is not found under CSA. Names must be real names, not strings, and clonedict needs a
    // dictionary.
    for (const char* bad : {"/X /Pattern get_res", "/X 1 /Pattern add_res", "/X /CSA get_res",
                            "/X 1 /Gradient add_res /X /CSA get_res", "(X) 1 /CSA add_res", "1 clonedict",
                            "clonedict"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(run(bad).ok);
    }
}

TEST(EPSInterpreter, UnknownOperatorNamesItself) {
    // Text that almost looks like a number is taken as an operator name, and standard PostScript
    // operators such as def and exec are unknown here too.
    for (const char* name : {"xyz", "16#FF", "1e", "--1", "def", "exec"}) {
        SCOPED_TRACE(name);
        const auto r = run(std::string("0 0 mo ") + name + " f");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failedAt, name);
        EXPECT_EQ(r.calls, (std::vector<std::string>{"moveTo 0 0"})); // nothing after it runs
    }
    // A refusal of the painter is not an unknown operator.
    const auto r = run("0 0 mo", "moveTo");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failedAt, "");
}

TEST(EPSInterpreter, PaintingOperatorsReachThePainterInPushOrder) {
    const auto r = run(
        "pgsv 0.5 gry 1 0 0 rgb 0 0.2 0.4 0.6 cmyk 2 lw 1 lc 2 lj 4 ml [ 3 2 ] 1 dsh true sop false sadj 0.5 setflat "
        "[ 1 0 0 1 5 6 ] ct 2 3 scale 10 20 translate 90 rotate "
        "np 1 2 mo 3 4 li 1 2 3 4 5 6 cv 1 1 rmoveto 2 2 rlineto cp f "
        "1 1 moveto ef 1 1 moveto @ 1 1 moveto clp 1 1 moveto eclp 1 1 moveto clip eoclip nclp "
        "<< /ShadingType 2 /Coords [ 0 0 1 1 ] >> shfill pgrs");
    ASSERT_TRUE(r.ok);
    // scale, translate and rotate all arrive as concat matrices; the 6.12323e-17 is the cosine of
    // 90 degrees in floating point. The dash line lists the pattern 3 2 and then the phase 1. clip
    // and eoclip are marked "keep" because the path outlives them, unlike clp and eclp. sop, sadj
    // and setflat make no painter call.
    EXPECT_EQ(r.calls, (std::vector<std::string>{
                           "save", "gray 0.5", "rgb 1 0 0", "cmyk 0 0.2 0.4 0.6", "lineWidth 2", "lineCap 1",
                           "lineJoin 2", "miterLimit 4", "dash 3 2 1", "concat 1 0 0 1 5 6",
                           "concat 2 0 0 3 0 0", "concat 1 0 0 1 10 20", "concat 6.12323e-17 1 -1 6.12323e-17 0 0",
                           "newPath", "moveTo 1 2", "lineTo 3 4", "curveTo 1 2 3 4 5 6", "rmoveTo 1 1",
                           "rlineTo 2 2", "closePath", "fill", "moveTo 1 1", "eofill", "moveTo 1 1", "stroke",
                           "moveTo 1 1", "clip", "moveTo 1 1", "eoclip", "moveTo 1 1", "clip keep", "eoclip keep",
                           "newPath", "shade Coords ShadingType", "restore"}));
    // Operators that draw nothing must still take their operands off the stack.
    EXPECT_TRUE(r.stack.empty());

    // ct wants one array of exactly six numbers, not six loose ones, and neither kind of restore
    // may run without a matching save.
    for (const char* bad : {"1 mo", "(a) 1 mo", "[ 1 0 0 1 5 ] ct", "[ 1 0 0 1 5 /x ] ct", "1 2 3 4 5 6 ct",
                            "[ 1 /a ] 0 dsh", "[ 1 ] dsh", "1 sop", "true setflat", "/n shfill", "1 2 rgb",
                            "grestore", "pgrs"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(run(bad).ok);
    }
}

TEST(EPSInterpreter, SavedStatesAndSegmentsAreCounted) {
    RecordingPainter painter;
    Interpreter in(painter);
    in.exec(*lex("gsave gsave 0 0 mo 1 1 li 2 2 3 3 4 4 cv cp"), 0);
    EXPECT_EQ(in.savedStates(), 2);
    // One each for mo, li, cv and cp: a curve counts once despite its six numbers.
    EXPECT_EQ(in.segments(), 4);
    in.exec(*lex("1 1 li clip grestore"), 0);
    EXPECT_EQ(in.segments(), 5); // a clip that keeps the path keeps its count
    EXPECT_EQ(in.savedStates(), 1);
    for (const char* clears : {"f", "ef", "@", "clp", "eclp", "np", "newpath", "nclp"}) {
        SCOPED_TRACE(clears);
        // Puts a segment in the path first, so that the zero below can only come from the operator
        // under test.
        in.exec(*lex("0 0 mo"), 0);
        in.exec(*lex(clears), 0);
        EXPECT_EQ(in.segments(), 0);
    }
    // Operands count as well as operators, over all exec() calls: 16 + 5 + 8 * (3 + 1) = 53.
    EXPECT_EQ(in.executed(), 53);
}

TEST(EPSInterpreter, StringsAndProceduresAreSharedNotCopied) {
    // The string is 1 MiB, so a copy at each get_res would let a short page use up a lot of
    // memory.
    const auto tokens = lex("/S (" + std::string(1 << 20, 's') + ") /CSA add_res /S /CSA get_res /S /CSA get_res { 1 }");
    ASSERT_TRUE(tokens);
    RecordingPainter painter;
    Interpreter in(painter);
    ASSERT_TRUE(in.run(*tokens));
    ASSERT_EQ(in.stack().size(), 3u);
    // Token 0 is /S and token 1 its string; both fetched values must point at that same storage,
    // not just hold equal text.
    const auto* bytes = std::get<Str>((*tokens)[1].v).get();
    EXPECT_EQ(std::get<Str>(in.stack()[0].v).get(), bytes);
    EXPECT_EQ(std::get<Str>(in.stack()[1].v).get(), bytes);
    EXPECT_EQ(std::get<Proc>(in.stack()[2].v).tokens.get(), std::get<Proc>(tokens->back().v).tokens.get());
}
