/*
 * Turns page code into a list of tokens in one forward pass, and holds the number and base-85
 * decoders that the pass relies on. Lexer calls step until the input is used up; each step looks
 * at one byte, lets the matching reader advance the shared position, and appends to the innermost
 * open token list. An opening brace starts a new list and the closing brace folds it into a single
 * procedure token in the list around it. Any reader that returns false ends the whole pass without
 * a result.
 */
#include "VitrineCore/EPSRender/Lex.h"

#include "Platform/Text.h"

#include <cmath>
#include <charconv>
#include <string>
#include <unordered_map>

namespace vitrine::EPSRender {

namespace {

constexpr bool isWhite(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
constexpr bool isDelim(unsigned char c) {
    return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' ||
           c == '{' || c == '}';
}
constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool isBreak(unsigned char c) { return c == '\n' || c == '\r'; }
constexpr int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The input is only viewed, so it must outlive run, which empties the first list and is therefore
// meant for one call. lists_ holds the page's list at the bottom and one more list for each open
// brace, while nesting_ counts open braces, arrays and dictionaries together.
class Lexer {
public:
    explicit Lexer(std::string_view code) : s_(code) { lists_.emplace_back(); }

    std::optional<Tokens> run() {
        while (i_ < s_.size()) {
            if (!step()) return std::nullopt;
        }
        // An unclosed brace leaves an extra list, and an unclosed "[" or "<<" leaves nesting_
        // above zero. The kinds are not matched here: "[ >>" passes and is refused when the
        // interpreter looks for its mark.
        if (lists_.size() != 1 || nesting_ != 0) return std::nullopt;
        return std::move(lists_.front());
    }

private:
    // The cast keeps bytes above 127 positive, so the range comparisons in the helpers work where
    // char is signed.
    unsigned char at(std::size_t k) const { return static_cast<unsigned char>(s_[k]); }

    // Takes the alternative itself, so each token is built once in place.
    template <class X> bool append(X&& payload) {
        // The count covers all lists together, so splitting code into procedures does not raise
        // the limit. An opening brace adds no token; the finished procedure counts as one.
        if (++count_ > limits::tokens) return false;
        lists_.back().emplace_back(std::forward<X>(payload));
        return true;
    }
    bool open() { return ++nesting_ <= limits::nesting; }
    bool close() {
        if (nesting_ < 1) return false;
        --nesting_;
        return true;
    }
    // Returns from itself when the very first byte is white space or a delimiter; "12/ab"
    // therefore splits after "12" without a space.
    std::size_t wordEnd(std::size_t from) const {
        std::size_t k = from;
        while (k < s_.size() && !isWhite(at(k)) && !isDelim(at(k))) ++k;
        return k;
    }

    bool step() {
        const unsigned char c = at(i_);
        if (isWhite(c)) {
            ++i_;
            return true;
        }
        switch (c) {
        case '%': return comment();
        case ')': return false;
        case '/': return literalName();
        case '(': return literalString();
        case '<':
            // Both two-byte openers must be tested before falling back to a hex string, which
            // starts with the same byte.
            if (i_ + 1 < s_.size() && s_[i_ + 1] == '~') return base85();
            if (i_ + 1 < s_.size() && s_[i_ + 1] == '<') {
                i_ += 2;
                return open() && append(Punct::dictOpen);
            }
            return hexString();
        case '>':
            if (i_ + 1 < s_.size() && s_[i_ + 1] == '>') {
                i_ += 2;
                return close() && append(Punct::dictClose);
            }
            return false;
        case '[': ++i_; return open() && append(Punct::arrOpen);
        case ']': ++i_; return close() && append(Punct::arrClose);
        case '{':
            ++i_;
            if (!open()) return false;
            lists_.emplace_back();
            return true;
        case '}': {
            ++i_;
            // The size test protects the page's own list: in "[ }" something is open, but there is
            // no procedure list to take off.
            if (lists_.size() < 2 || !close()) return false;
            auto inner = std::make_shared<const Tokens>(std::move(lists_.back()));
            // The inner list has to go before append runs, because append writes to whichever list
            // is last.
            lists_.pop_back();
            return append(Proc{std::move(inner)});
        }
        default: return bareToken();
        }
    }

    bool comment() {
        std::size_t eol = i_;
        while (eol < s_.size() && !isBreak(at(eol))) ++eol;
        // An ordinary comment ends before its line break, which step then skips as white space. A
        // comment shorter than the marker simply fails to match.
        if (s_.substr(i_, beginHook.size()) != beginHook) {
            i_ = eol;
            return true;
        }
        // The one block Illustrator injects: accepted only with its fixed content.
        const auto end = indexOf(s_, endHook, eol);
        // Only the bytes between the end of the opening line and the closing marker count toward
        // the limit.
        if (!end || *end - eol > limits::injectionBytes) return false;
        std::string body;
        std::size_t k = eol;
        // Runs of white space become one space and the ends are trimmed, so line breaks and
        // indentation do not affect the comparison below.
        while (k < *end) {
            while (k < *end && isWhite(at(k))) ++k;
            const std::size_t w = k;
            while (k < *end && !isWhite(at(k))) ++k;
            if (k > w) {
                if (!body.empty()) body += ' ';
                body.append(s_.substr(w, k - w));
            }
        }
        if (body != injectionBody) return false;
        // The rest of the closing marker's line is skipped too, and the block adds no tokens.
        i_ = *end;
        while (i_ < s_.size() && !isBreak(at(i_))) ++i_;
        return true;
    }

    bool literalName() {
        ++i_;
        if (i_ < s_.size() && s_[i_] == '/') return false; // immediately evaluated names are not supported
        const std::size_t end = wordEnd(i_);
        // The limit applies to the raw bytes, before validUtf8 sees them. A "/" followed by white
        // space passes as an empty name.
        if (end - i_ > limits::nameBytes) return false;
        auto name = platform::validUtf8(s_.substr(i_, end - i_));
        i_ = end;
        return append(Lit{std::move(name)});
    }

    bool literalString() {
        ++i_;
        std::string out;
        // Balanced inner parentheses belong to the text: "(a(b)c)" yields "a(b)c". An escaped
        // parenthesis is handled in the backslash branch and so leaves this depth unchanged.
        int depth = 1;
        while (true) {
            if (i_ >= s_.size()) return false;
            unsigned char c = at(i_++);
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth == 0) break;
            } else if (c == '\\') {
                if (i_ >= s_.size()) return false;
                c = at(i_++);
                switch (c) {
                case 'b': c = 8; break;
                case 'f': c = 12; break;
                case 'n': c = 10; break;
                case 'r': c = 13; break;
                case 't': c = 9; break;
                case '\n':
                case '\r': continue; // a line continuation drops one break byte
                // Other escaped characters lose their backslash and stand for themselves. One to
                // three octal digits form a byte: "\101" gives 65, and "\777" is 511, cut to 255.
                default:
                    if (c >= '0' && c <= '7') {
                        unsigned value = c - '0';
                        for (int d = 1; d < 3 && i_ < s_.size() && at(i_) >= '0' && at(i_) <= '7'; ++d)
                            value = value * 8 + (at(i_++) - '0');
                        c = static_cast<unsigned char>(value & 0xFF);
                    }
                }
            }
            if (out.size() >= limits::stringBytes) return false;
            out.push_back(static_cast<char>(c));
        }
        return append(std::make_shared<const std::string>(std::move(out)));
    }

    bool base85() {
        // Starting past "<~" keeps the opener's own tilde from matching in "<~>". Input that ends
        // right after the opener has no match and fails.
        const auto end = indexOf(s_, "~>", i_ + 2);
        if (!end) return false;
        auto bytes = ascii85(s_.substr(i_ + 2, *end - (i_ + 2)));
        if (!bytes) return false;
        i_ = *end + 2;
        return append(std::make_shared<const std::string>(std::move(*bytes)));
    }

    bool hexString() {
        ++i_;
        std::string out;
        std::size_t digits = 0;
        // Holds the first digit of a pair, or -1 when none is waiting, so white space may fall
        // between the two digits.
        int high = -1;
        while (true) {
            if (i_ >= s_.size()) return false;
            const unsigned char c = at(i_++);
            if (c == '>') break;
            if (isWhite(c)) continue;
            const int v = hexValue(c);
            if (v < 0 || ++digits > limits::hexDigits) return false;
            if (high < 0) {
                high = v;
            } else {
                out.push_back(static_cast<char>(high * 16 + v));
                high = -1;
            }
        }
        // An odd last digit is taken as the high half of its byte: "<ABC>" yields AB and C0.
        if (high >= 0) out.push_back(static_cast<char>(high * 16));
        return append(std::make_shared<const std::string>(std::move(out)));
    }

    // step has already handled white space and every delimiter, so the word has at least one byte
    // and the position moves on. Numbers are tried first. A word outside the operator table
    // becomes an Op with code unknown instead of an error, so it fails only if it is executed, not
    // in a branch that is skipped.
    bool bareToken() {
        const std::size_t end = wordEnd(i_);
        if (end - i_ > limits::nameBytes) return false;
        const auto word = s_.substr(i_, end - i_);
        i_ = end;
        if (auto n = number(word)) return append(*n);
        auto name = platform::validUtf8(word);
        const auto code = opcode(name);
        return append(Op{std::move(name), code});
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::vector<Tokens> lists_;
    int nesting_ = 0;
    std::size_t count_ = 0;
};

} // namespace

// Comparing contents recurses through T for procedures inside procedures; the tokeniser's nesting
// limit bounds that depth for lists it made.
bool Proc::operator==(const Proc& other) const {
    if (tokens == other.tokens) return true;
    return tokens && other.tokens && *tokens == *other.tokens;
}

// The variant would compare string pointers by address, so strings are handled apart; procedures
// go through Proc's own comparison.
bool T::operator==(const T& other) const {
    if (v.index() != other.v.index()) return false;
    if (const auto* a = std::get_if<Str>(&v)) {
        const auto& b = std::get<Str>(other.v);
        return *a == b || (*a && b && **a == *b);
    }
    return v == other.v;
}

Opcode opcode(std::string_view name) {
    // Built once; read without locks by every render afterwards.
    static const std::unordered_map<std::string_view, Opcode> table = [] {
        using enum Opcode;
        // Short and long spellings share one code, such as "mo" and "moveto". The keys view string
        // literals, so they stay valid for the life of the table. A new code also needs its case
        // in Interpreter::op, whose switch would otherwise do nothing for it.
        const std::pair<std::string_view, Opcode> rows[] = {
            {"level3", pushTrue}, {"true", pushTrue}, {"false", pushFalse}, {"not", notOp}, {"pop", pop},
            {"if", ifOp}, {"ifelse", ifelse}, {"gsave", gsave}, {"pgsv", gsave}, {"grestore", grestore},
            {"pgrs", grestore}, {"ct", concat}, {"concat", concat}, {"scale", scale}, {"translate", translate},
            {"rotate", rotate}, {"lw", lineWidth}, {"setlinewidth", lineWidth}, {"lc", lineCap},
            {"setlinecap", lineCap}, {"lj", lineJoin}, {"setlinejoin", lineJoin}, {"ml", miterLimit},
            {"setmiterlimit", miterLimit}, {"dsh", dash}, {"setdash", dash}, {"sop", ignoreBool},
            {"setoverprint", ignoreBool}, {"sadj", ignoreBool}, {"setstrokeadjust", ignoreBool},
            {"setflat", ignoreNumber}, {"gry", gray}, {"setgray", gray}, {"rgb", rgb}, {"setrgbcolor", rgb},
            {"cmyk", cmyk}, {"setcmykcolor", cmyk}, {"np", newPath}, {"newpath", newPath}, {"mo", moveTo},
            {"moveto", moveTo}, {"li", lineTo}, {"lineto", lineTo}, {"cv", curveTo}, {"curveto", curveTo},
            {"rmoveto", rmoveTo}, {"rlineto", rlineTo}, {"cp", closePath}, {"closepath", closePath},
            {"f", fill}, {"fill", fill}, {"ef", eofill}, {"eofill", eofill}, {"@", stroke}, {"stroke", stroke},
            {"clp", clp}, {"eclp", eclp}, {"clip", clip}, {"eoclip", eoclip}, {"nclp", nclp},
            {"add_res", addRes}, {"get_res", getRes}, {"clonedict", clonedict}, {"shfill", shfill},
        };
        return std::unordered_map<std::string_view, Opcode>(std::begin(rows), std::end(rows));
    }();
    const auto it = table.find(name);
    return it == table.end() ? Opcode::unknown : it->second;
}

// The tokens own their text, so the input may be released once this returns.
std::optional<Tokens> lex(std::string_view code) { return Lexer(code).run(); }

std::optional<double> number(std::string_view token) {
    if (token.empty()) return std::nullopt;
    const auto first = static_cast<unsigned char>(token.front());
    // The first byte rules out words such as "e5", which consist only of characters the loop below
    // accepts.
    if (!(isDigit(first) || first == '+' || first == '-' || first == '.')) return std::nullopt;
    bool digit = false;
    for (const char ch : token) {
        const auto c = static_cast<unsigned char>(ch);
        // Limiting the characters keeps out radix forms such as "16#FF", and the digit flag
        // rejects a lone "-" or ".".
        if (isDigit(c)) digit = true;
        else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') return std::nullopt;
    }
    if (!digit) return std::nullopt;
    // from_chars takes no leading "+" and ignores the locale, unlike strtod.
    std::string_view body = token;
    if (body.front() == '+') {
        body.remove_prefix(1);
        // Without this, "+-5" would lose its plus and be read as -5.
        if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    }
    const char* const b = body.data();
    const char* const e = body.data() + body.size();
    double value = 0;
    auto [ptr, ec] = std::from_chars(b, e, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Out of double range: an underflow still is a (tiny) finite number.
        long double wide = 0;
        // Where long double has a wider range, "1e-400" parses here and becomes 0 as a double,
        // while "1e400" becomes infinity and is refused by the finite check below. Where it has no
        // wider range, both are refused here.
        auto [wptr, wec] = std::from_chars(b, e, wide, std::chars_format::general);
        if (wec != std::errc() || wptr != e) return std::nullopt;
        value = static_cast<double>(wide);
        ptr = wptr;
        ec = wec;
    }
    // The whole word must be consumed: "1-2" stops at the minus, so it is not a number.
    if (ec != std::errc() || ptr != e || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::string> ascii85(std::string_view data) {
    std::string out;
    // Needs more than 32 bits, since five digits can reach 85^5 - 1 = 4,437,053,124, above 2^32 -
    // 1; flush refuses such a group.
    std::uint64_t group = 0;
    int pending = 0;
    // Writes the first count bytes of the group, highest byte first; a short final group drops its
    // low bytes.
    const auto flush = [&](int count) -> bool {
        if (group >= (std::uint64_t{1} << 32)) return false;
        const char bytes[4] = {static_cast<char>(group >> 24), static_cast<char>(group >> 16),
                               static_cast<char>(group >> 8), static_cast<char>(group)};
        out.append(bytes, static_cast<std::size_t>(count));
        return true;
    };
    for (const char ch : data) {
        const auto c = static_cast<unsigned char>(ch);
        if (isWhite(c)) continue;
        if (c < '!') return std::nullopt;
        if (c == 'z') {
            // "z" stands for four zero bytes and is accepted only between groups.
            if (pending != 0) return std::nullopt;
            out.append(4, '\0');
        } else if (c <= 'u') {
            group = group * 85 + (c - '!');
            if (++pending == 5) {
                if (!flush(4)) return std::nullopt;
                group = 0;
                pending = 0;
            }
        } else {
            return std::nullopt;
        }
        // Checked as the output grows, so it passes the limit by at most four bytes before
        // decoding stops.
        if (out.size() > limits::ascii85Bytes) return std::nullopt;
    }
    if (pending == 0) return out;
    // One leftover digit cannot carry a full byte.
    if (pending == 1) return std::nullopt;
    const int count = pending - 1;
    // A tail of n digits yields n - 1 bytes, padded with the highest digit so that the kept bytes
    // do not come out too low. For "5l" the digits 20 and 75 give 1775, padded to 1,090,685,999,
    // whose top byte is 65, "A"; padding with zeros would give 64.
    for (; pending < 5; ++pending) group = group * 85 + 84;
    if (!flush(count) || out.size() > limits::ascii85Bytes) return std::nullopt;
    return out;
}

std::optional<std::size_t> indexOf(std::string_view haystack, std::string_view needle, std::size_t from) {
    // Even an empty needle finds nothing at the very end, unlike with find alone.
    if (from >= haystack.size()) return std::nullopt;
    const auto at = haystack.find(needle, from);
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

} // namespace vitrine::EPSRender
