// Locale-independent text folding (case and diacritics) and the file-name
// collation of the user's locale, on ICU.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Full case fold, decompose, drop nonspacing marks, recompose; UTF-8 in and
// out. Invalid UTF-8 sequences become U+FFFD. Pure ASCII takes a fast path.
std::string foldText(std::string_view text);
// The same fold, appended to `out` (no allocation for ASCII text).
void foldTextInto(std::string& out, std::string_view text);

// The bytes as valid UTF-8: each invalid sequence becomes U+FFFD.
std::string validUtf8(std::string_view bytes);
// Whether the bytes are valid UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The byte length of the character at `at` when it is one that can break a
// line of text apart or forge the start of another: a C0 control, DEL, a
// UTF-8 encoded C1 control, U+2028 or U+2029; 0 for any other byte.
std::size_t lineBreakerAt(std::string_view text, std::size_t at);

// Simple lower-casing of the whole text (no locale), UTF-8 in and out.
std::string lowerText(std::string_view text);

// The number with exactly `decimals` digits after a "." (none for 0), as
// printf's "%.Nf" writes it in the C locale, whatever locale the process has
// set since.
std::string fixed(double value, int decimals);

// True when the code point at the start of `text` is a Unicode number
// (decimal digit, letter number or other number); `length` gets its byte size.
bool startsWithNumber(std::string_view text, std::size_t& length);

// Compares file names the way a file browser orders them: the user's locale,
// case-insensitive, digit runs by numeric value. Thread-safe once made.
class NameCollator {
public:
    NameCollator();
    ~NameCollator();
    NameCollator(const NameCollator&) = delete;
    NameCollator& operator=(const NameCollator&) = delete;

    // Negative, zero or positive, like strcmp.
    int compare(std::string_view a, std::string_view b) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
