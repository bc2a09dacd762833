// The interpreter of Illustrator page code: operand values, the operand
// stack, "if"/"ifelse", resource tables and the fixed operator table. It has
// no name lookup and no loops; painting goes through a Painter.
#pragma once

#include "VitrineCore/EPSRender/Lex.h"

#include <array>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace vitrine::EPSRender {

struct V;
struct Array;
struct Dict;
using SharedArray = std::shared_ptr<const Array>;
using SharedDict = std::shared_ptr<const Dict>;

struct Name {
    std::string text;
    bool operator==(const Name&) const = default;
};
// Left by "[" (dict false) or "<<" (dict true).
struct Mark {
    bool dict = false;
    bool operator==(const Mark&) const = default;
};

// An operand value; the alternatives follow the order num, name, bool, str,
// arr, dict, proc, mark. Containers are shared, so a value is cheap to copy.
struct V {
    std::variant<double, Name, bool, Str, SharedArray, SharedDict, Proc, Mark> v;
    bool operator==(const V& other) const; // containers and strings by content
};

// Containers remember how deeply they nest, so that building one is checked
// in constant time and no value is ever too deep to destroy or compare.
struct Array {
    std::vector<V> items;
    int depth = 1;
};
struct Dict {
    std::map<std::string, V, std::less<>> entries;
    int depth = 1;
    const V* find(std::string_view key) const;
};

namespace limits {
inline constexpr std::size_t stack = 2048;
inline constexpr int executed = 1'500'000;
inline constexpr int procDepth = 8;       // an "if" or "ifelse" at this depth fails
inline constexpr int savedStates = 256;
inline constexpr int segments = 1'000'000; // path segments between clears
inline constexpr int valueDepth = 64;     // arrays and dictionaries inside each other
} // namespace limits

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const Matrix&) const = default;
};

enum class FillRule : std::uint8_t { nonzero, evenOdd };

// What the interpreter asks to draw, with the operands already popped and
// type-checked. A painter refuses by throwing Interpreter::Fail; the
// interpreter itself enforces the saved-state and path-segment limits.
class Painter {
public:
    virtual ~Painter() = default;

    virtual void save() = 0;    // graphics state and clip
    virtual void restore() = 0; // only called with a state saved
    virtual void concat(const Matrix& m) = 0; // also scale, translate and rotate
    virtual void lineWidth(double w) = 0;
    virtual void lineCap(double cap) = 0;
    virtual void lineJoin(double join) = 0;
    virtual void miterLimit(double m) = 0;
    virtual void dash(std::vector<double> lengths, double phase) = 0;
    virtual void gray(double g) = 0;
    virtual void rgb(double r, double g, double b) = 0;
    virtual void cmyk(double c, double m, double y, double k) = 0;

    virtual void newPath() = 0;
    virtual void moveTo(double x, double y) = 0;
    virtual void lineTo(double x, double y) = 0;
    virtual void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
    virtual void rmoveTo(double dx, double dy) = 0;
    virtual void rlineTo(double dx, double dy) = 0;
    virtual void closePath() = 0;

    virtual void fill(FillRule rule) = 0;                 // clears the path
    virtual void stroke() = 0;                            // clears the path
    virtual void clip(FillRule rule, bool keepPath) = 0;  // "clp"/"eclp" clear it, "clip"/"eoclip" keep it
    virtual void shade(const Dict& shading) = 0;
};

class Interpreter {
public:
    // The one error of a run; the only detail kept is failedAt().
    struct Fail : std::exception {
        const char* what() const noexcept override { return "page code refused"; }
    };

    explicit Interpreter(Painter& painter) : painter_(painter) {}
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Runs the page at depth 0; false when the run failed (see failedAt()).
    bool run(const Tokens& page);
    // Runs tokens at a nesting depth; throws Fail.
    void exec(const Tokens& tokens, int depth);
    void op(const Op& op, int depth);

    V pop();
    void push(V value);
    // n numbers in push order: "x y mo" gives {x, y}.
    template <std::size_t N> std::array<double, N> nums();

    const std::vector<V>& stack() const { return stack_; }
    // Name of the operator outside the set that ended the run; empty otherwise.
    const std::string& failedAt() const { return failedAt_; }
    int executed() const { return ops_; }
    int savedStates() const { return saved_; }
    int segments() const { return segs_; }

private:
    [[noreturn]] static void fail() { throw Fail{}; }
    template <class X> X popAs();
    void closeArray();
    void closeDict();
    void addSegment();
    void clearPath();
    std::map<std::string, V, std::less<>>& resources(const Name& category);

    Painter& painter_;
    std::vector<V> stack_;
    int saved_ = 0;
    int segs_ = 0;
    int ops_ = 0;
    std::string failedAt_;
    std::map<std::string, V, std::less<>> csa_;
    std::map<std::string, V, std::less<>> gradients_;
};

// Depth of a value: 0 for scalars and procedures, else the container's own.
int depthOf(const V& value);

template <std::size_t N> std::array<double, N> Interpreter::nums() {
    std::array<double, N> out{};
    for (std::size_t i = N; i-- > 0;) out[i] = popAs<double>();
    return out;
}

template <class X> X Interpreter::popAs() {
    V value = pop();
    if (auto* x = std::get_if<X>(&value.v)) return std::move(*x);
    fail();
}

} // namespace vitrine::EPSRender
