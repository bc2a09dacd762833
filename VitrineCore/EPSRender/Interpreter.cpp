/*
 * Executes tokenised page code on an operand stack and forwards the drawing to a Painter. run
 * walks the tokens through exec, which pushes operands, closes arrays and dictionaries down to
 * their opening marks, and hands operators to op; a taken "if" or "ifelse" branch re-enters exec
 * one level deeper. Wrong operand types, crossed limits and unknown operators throw Fail, which
 * run turns into false. The stack, resource tables and counters are members that run does not
 * reset, so a second run carries on from the state the first one left.
 */
#include "VitrineCore/EPSRender/Interpreter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vitrine::EPSRender {

// Strings and containers sit behind shared pointers, so the variant's own comparison would compare
// addresses; these branches compare contents instead. Equal pointers settle it at once, and a null
// pointer equals only another null.
bool V::operator==(const V& other) const {
    if (v.index() != other.v.index()) return false;
    if (const auto* s = std::get_if<Str>(&v)) {
        const auto& o = std::get<Str>(other.v);
        return *s == o || (*s && o && **s == *o);
    }
    if (const auto* a = std::get_if<SharedArray>(&v)) {
        const auto& o = std::get<SharedArray>(other.v);
        return *a == o || (*a && o && (*a)->items == o->items);
    }
    if (const auto* d = std::get_if<SharedDict>(&v)) {
        const auto& o = std::get<SharedDict>(other.v);
        return *d == o || (*d && o && (*d)->entries == o->entries);
    }
    return v == other.v;
}

// The map's std::less<> comparator accepts a string_view, so the lookup builds no temporary
// string. The returned pointer must not outlive the dictionary.
const V* Dict::find(std::string_view key) const {
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
}

// Container pointers must not be null here; those pushed by closeArray and closeDict come from
// make_shared.
int depthOf(const V& value) {
    if (const auto* a = std::get_if<SharedArray>(&value.v)) return (*a)->depth;
    if (const auto* d = std::get_if<SharedDict>(&value.v)) return (*d)->depth;
    return 0;
}

V Interpreter::pop() {
    if (stack_.empty()) fail();
    V value = std::move(stack_.back());
    stack_.pop_back();
    return value;
}

void Interpreter::push(V value) {
    // Marks and the items of a still open array occupy slots too, so an array literal can hold at
    // most 2047 items.
    if (stack_.size() >= limits::stack) fail();
    stack_.push_back(std::move(value));
}

// A failure rolls nothing back: savedStates() still counts the states left open and stack() shows
// the remaining operands. Only Fail is caught, so something like std::bad_alloc passes through to
// the caller.
bool Interpreter::run(const Tokens& page) {
    try {
        exec(page, 0);
        return true;
    } catch (const Fail&) {
        return false;
    }
}

void Interpreter::exec(const Tokens& tokens, int depth) {
    for (const T& token : tokens) {
        // The count spans nested exec calls: a procedure costs one when it is pushed, and its own
        // tokens again each time it runs.
        if (++ops_ > limits::executed) fail();
        // The case numbers are positions in T::Payload, so reordering that variant means
        // renumbering these cases.
        switch (token.v.index()) {
        case 0: push(V{std::get<double>(token.v)}); break;
        case 1: push(V{Name{std::get<Lit>(token.v).name}}); break;
        case 2: op(std::get<Op>(token.v), depth); break;
        case 3: push(V{std::get<Str>(token.v)}); break;
        case 4: push(V{std::get<Proc>(token.v)}); break;
        default:
            switch (std::get<Punct>(token.v)) {
            case Punct::arrOpen: push(V{Mark{false}}); break;
            case Punct::dictOpen: push(V{Mark{true}}); break;
            case Punct::arrClose: closeArray(); break;
            case Punct::dictClose: closeDict(); break;
            }
        }
    }
}

namespace {
// Index of the topmost mark, which must be of the wanted kind.
std::size_t markFor(const std::vector<V>& stack, bool dict) {
    for (std::size_t k = stack.size(); k-- > 0;) {
        if (const auto* m = std::get_if<Mark>(&stack[k].v)) {
            // In "[ << ]" the topmost mark belongs to the dictionary, so closing the array fails
            // instead of reaching past it.
            if (m->dict != dict) throw Interpreter::Fail{};
            return k;
        }
    }
    throw Interpreter::Fail{};
}
} // namespace

void Interpreter::closeArray() {
    const std::size_t mark = markFor(stack_, false);
    Array array;
    array.items.reserve(stack_.size() - mark - 1);
    for (std::size_t k = mark + 1; k < stack_.size(); ++k) {
        array.depth = std::max(array.depth, depthOf(stack_[k]) + 1);
        array.items.push_back(std::move(stack_[k]));
    }
    // The tokeniser bounds literal nesting, but get_res can put a stored container inside a new
    // one, so depth has to be checked on each build. In "[[1] 2]" the inner array has depth 1 and
    // the outer 2.
    if (array.depth > limits::valueDepth) fail();
    // This drops the moved-from items and the mark, which frees at least one slot for the push
    // below.
    stack_.resize(mark);
    push(V{std::make_shared<const Array>(std::move(array))});
}

void Interpreter::closeDict() {
    const std::size_t mark = markFor(stack_, true);
    if ((stack_.size() - mark - 1) % 2 != 0) fail();
    Dict dict;
    for (std::size_t k = mark + 1; k < stack_.size(); k += 2) {
        auto* key = std::get_if<Name>(&stack_[k].v);
        if (!key) fail();
        dict.depth = std::max(dict.depth, depthOf(stack_[k + 1]) + 1);
        // A repeated key keeps its last value, while depth keeps the largest seen: "<< /a [[1]] /a
        // 2 >>" stays at depth 3.
        dict.entries.insert_or_assign(std::move(key->text), std::move(stack_[k + 1]));
    }
    if (dict.depth > limits::valueDepth) fail();
    stack_.resize(mark);
    push(V{std::make_shared<const Dict>(std::move(dict))});
}

void Interpreter::addSegment() {
    if (++segs_ > limits::segments) fail();
}

void Interpreter::clearPath() { segs_ = 0; }

std::map<std::string, V, std::less<>>& Interpreter::resources(const Name& category) {
    if (category.text == "CSA") return csa_;
    if (category.text == "Gradient") return gradients_;
    fail();
}

void Interpreter::op(const Op& op, int depth) {
    using enum Opcode;
    switch (op.code) {
    case unknown:
        failedAt_ = op.name;
        fail();
    case pushTrue: push(V{true}); break;
    case pushFalse: push(V{false}); break;
    case notOp: push(V{!popAs<bool>()}); break;
    case pop: this->pop(); break;
    case ifOp: {
        // The page runs at depth 0, so bodies run at depths 1 to 8.
        if (depth >= limits::procDepth) fail();
        // The local keeps the token list alive while it runs, since its stack slot is already
        // gone.
        const Proc body = popAs<Proc>();
        if (popAs<bool>()) exec(*body.tokens, depth + 1);
        break;
    }
    case ifelse: {
        if (depth >= limits::procDepth) fail();
        // The operands were pushed as condition, yes, no, so they come off in reverse.
        const Proc no = popAs<Proc>();
        const Proc yes = popAs<Proc>();
        exec(popAs<bool>() ? *yes.tokens : *no.tokens, depth + 1);
        break;
    }
    case gsave:
        if (saved_ >= limits::savedStates) fail();
        painter_.save();
        // Counted after the painter call, so a save that the painter refuses by throwing is not
        // counted.
        ++saved_;
        break;
    case grestore:
        if (saved_ == 0) fail();
        painter_.restore();
        --saved_;
        break;
    case concat: {
        const auto m = popAs<SharedArray>();
        if (m->items.size() != 6) fail();
        std::array<double, 6> e{};
        for (std::size_t k = 0; k < 6; ++k) {
            const auto* n = std::get_if<double>(&m->items[k].v);
            if (!n) fail();
            e[k] = *n;
        }
        painter_.concat(Matrix{e[0], e[1], e[2], e[3], e[4], e[5]});
        break;
    }
    case scale: {
        const auto [sx, sy] = nums<2>();
        painter_.concat(Matrix{sx, 0, 0, sy, 0, 0});
        break;
    }
    case translate: {
        const auto [tx, ty] = nums<2>();
        painter_.concat(Matrix{1, 0, 0, 1, tx, ty});
        break;
    }
    case rotate: {
        // Degrees become radians; 90 gives about {0, 1, -1, 0, 0, 0}.
        const double r = nums<1>()[0] * std::numbers::pi / 180;
        painter_.concat(Matrix{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0});
        break;
    }
    case lineWidth: painter_.lineWidth(nums<1>()[0]); break;
    case lineCap: painter_.lineCap(nums<1>()[0]); break;
    case lineJoin: painter_.lineJoin(nums<1>()[0]); break;
    case miterLimit: painter_.miterLimit(nums<1>()[0]); break;
    case dash: {
        // In "[3 2] 0 dsh" the phase lies on top of the array, so it is popped first.
        const double phase = nums<1>()[0];
        const auto lengths = popAs<SharedArray>();
        std::vector<double> out;
        out.reserve(lengths->items.size());
        for (const V& item : lengths->items) {
            const auto* n = std::get_if<double>(&item.v);
            if (!n) fail();
            out.push_back(*n);
        }
        painter_.dash(std::move(out), phase);
        break;
    }
    case ignoreBool: popAs<bool>(); break;
    case ignoreNumber: nums<1>(); break;
    case gray: painter_.gray(nums<1>()[0]); break;
    case rgb: {
        const auto [r, g, b] = nums<3>();
        painter_.rgb(r, g, b);
        break;
    }
    case cmyk: {
        const auto [c, m, y, k] = nums<4>();
        painter_.cmyk(c, m, y, k);
        break;
    }
    case newPath:
        painter_.newPath();
        clearPath();
        break;
    case moveTo: {
        const auto [x, y] = nums<2>();
        // Counting comes before the painter call, so the painter is not handed a segment beyond
        // the limit.
        addSegment();
        painter_.moveTo(x, y);
        break;
    }
    case lineTo: {
        const auto [x, y] = nums<2>();
        addSegment();
        painter_.lineTo(x, y);
        break;
    }
    case curveTo: {
        const auto [x1, y1, x2, y2, x3, y3] = nums<6>();
        addSegment();
        painter_.curveTo(x1, y1, x2, y2, x3, y3);
        break;
    }
    case rmoveTo: {
        const auto [dx, dy] = nums<2>();
        addSegment();
        painter_.rmoveTo(dx, dy);
        break;
    }
    case rlineTo: {
        const auto [dx, dy] = nums<2>();
        addSegment();
        painter_.rlineTo(dx, dy);
        break;
    }
    case closePath:
        // Counted as well, so the bound holds whatever the painter stores for a close.
        addSegment();
        painter_.closePath();
        break;
    case fill:
        painter_.fill(FillRule::nonzero);
        clearPath();
        break;
    case eofill:
        painter_.fill(FillRule::evenOdd);
        clearPath();
        break;
    case stroke:
        painter_.stroke();
        clearPath();
        break;
    case clp:
        painter_.clip(FillRule::nonzero, false);
        clearPath();
        break;
    case eclp:
        painter_.clip(FillRule::evenOdd, false);
        clearPath();
        break;
    // The path survives these two, so its segment count must not be reset.
    case clip: painter_.clip(FillRule::nonzero, true); break;
    case eoclip: painter_.clip(FillRule::evenOdd, true); break;
    case nclp:
        // Clipping to the path just cleared would end every file that uses it;
        // clearing the path without clipping lets them render.
        painter_.newPath();
        clearPath();
        break;
    case addRes: {
        // "/key value /Gradient add_res" leaves the category on top; a key already present gets
        // the new value.
        const auto category = popAs<Name>();
        V value = this->pop();
        const auto key = popAs<Name>();
        resources(category).insert_or_assign(key.text, std::move(value));
        break;
    }
    case getRes: {
        const auto category = popAs<Name>();
        const auto key = popAs<Name>();
        auto& table = resources(category);
        const auto it = table.find(key.text);
        if (it == table.end()) fail();
        push(it->second);
        break;
    }
    case clonedict:
        // Dictionaries are shared as const, so the original can stay on the stack in place of a
        // copy, and only its type is checked.
        if (stack_.empty() || !std::holds_alternative<SharedDict>(stack_.back().v)) fail();
        break;
    // The popped pointer lasts only until shade returns, so a painter must not keep the reference.
    case shfill: painter_.shade(*popAs<SharedDict>()); break;
    }
}

} // namespace vitrine::EPSRender
