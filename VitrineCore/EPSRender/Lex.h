// Tokens of Illustrator page code and the bounded single-pass tokeniser that
// makes them. The input is untrusted: every construct has a limit.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vitrine::EPSRender {

// Byte strings live behind a shared pointer: pushing or storing one again is
// a reference count, never a copy of up to 8 MiB.
using Str = std::shared_ptr<const std::string>;

struct T;
using Tokens = std::vector<T>;

// Operators of the supported set, resolved once while tokenising so that the
// interpreter dispatches with a switch instead of comparing names.
enum class Opcode : std::uint8_t {
    unknown,
    pushTrue, pushFalse, notOp, pop, ifOp, ifelse,
    gsave, grestore, concat, scale, translate, rotate,
    lineWidth, lineCap, lineJoin, miterLimit, dash, ignoreBool, ignoreNumber,
    gray, rgb, cmyk,
    newPath, moveTo, lineTo, curveTo, rmoveTo, rlineTo, closePath,
    fill, eofill, stroke, clp, eclp, clip, eoclip, nclp,
    addRes, getRes, clonedict, shfill,
};
Opcode opcode(std::string_view name);

struct Lit {
    std::string name;
    bool operator==(const Lit&) const = default;
};
struct Op {
    std::string name;
    Opcode code = Opcode::unknown;
    bool operator==(const Op&) const = default;
};
struct Proc {
    std::shared_ptr<const Tokens> tokens;
    bool operator==(const Proc& other) const;
};
enum class Punct : std::uint8_t { arrOpen, arrClose, dictOpen, dictClose };

// One token; the alternatives follow the order num, lit, op, str, proc and
// the four brackets.
struct T {
    using Payload = std::variant<double, Lit, Op, Str, Proc, Punct>;
    template <class X>
        requires std::constructible_from<Payload, X&&>
    T(X&& payload) : v(std::forward<X>(payload)) {}
    Payload v;
    bool operator==(const T& other) const; // strings and procedures by content
};

namespace limits {
inline constexpr std::size_t tokens = 1'000'000;
inline constexpr int nesting = 24;
inline constexpr std::size_t nameBytes = 128;
inline constexpr std::size_t stringBytes = 8'388'608;
inline constexpr std::size_t hexDigits = 8'388'608;
inline constexpr std::size_t ascii85Bytes = 4'194'304;
inline constexpr std::size_t injectionBytes = 511;
} // namespace limits

// Markers of the one client-injection block that page code may carry.
inline constexpr std::string_view beginHook = "%ADOBeginClientInjection: EndPageContent";
inline constexpr std::string_view endHook = "%ADOEndClientInjection: EndPageContent";
// The only content such a block may hold, whitespace collapsed.
inline constexpr std::string_view injectionBody = "userdict /annotatepage 2 copy known {get exec}{pop pop} ifelse";

// The token list of page code, or nothing when it is malformed or crosses a limit.
std::optional<Tokens> lex(std::string_view code);

// A strict decimal number (no radix forms), finite; nothing otherwise.
std::optional<double> number(std::string_view token);

// Base-85 data between "<~" and "~>", decoded; nothing when malformed or too long.
std::optional<std::string> ascii85(std::string_view data);

// First offset of needle at or after from; nothing also when from >= haystack size.
std::optional<std::size_t> indexOf(std::string_view haystack, std::string_view needle, std::size_t from);

} // namespace vitrine::EPSRender
