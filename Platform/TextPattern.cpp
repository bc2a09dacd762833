/*
 * Runs ICU regular expressions over UTF-8 text and splits text at white space. Both return views
 * into the caller's bytes, so that text must outlive the results. The constructor compiles the
 * pattern once, and matches then makes its own matcher and UText for each call.
 */
#include "Platform/TextPattern.h"

#include <stdexcept>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace platform {

struct TextPattern::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

TextPattern::TextPattern(std::string_view pattern, bool caseInsensitive) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    // ICU reports a bad pattern through status instead of throwing, so the failure is turned into
    // an exception here.
    impl_->pattern.reset(icu::RegexPattern::compile(source, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parse, status));
    if (U_FAILURE(status) || !impl_->pattern) throw std::invalid_argument("pattern does not compile");
}

TextPattern::~TextPattern() = default;

std::vector<std::string_view> TextPattern::matches(std::string_view text) const {
    std::vector<std::string_view> out;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return out;
    // A matcher per call: the compiled pattern is shared read-only.
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(status));
    if (U_SUCCESS(status) && m) {
        m->reset(ut);
        while (m->find(status) && U_SUCCESS(status)) {
            // UTF-8 UText indexes are byte offsets.
            const auto b = static_cast<std::size_t>(m->start64(status));
            const auto e = static_cast<std::size_t>(m->end64(status));
            // An empty match has e == b and is kept as an empty view; find steps on by itself
            // after one, so a pattern such as "a*" still ends.
            if (U_FAILURE(status) || e < b || e > text.size()) break;
            out.push_back(text.substr(b, e - b));
        }
    }
    utext_close(ut);
    return out;
}

std::vector<std::string_view> splitWhiteSpace(std::string_view text) {
    std::vector<std::string_view> out;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    int32_t i = 0, start = -1;
    while (i < n) {
        const int32_t at = i;
        UChar32 c;
        // Moves i past the whole character; an ill-formed sequence makes c negative and counts as
        // part of a word.
        U8_NEXT(s, i, n, c);
        const bool space = c >= 0 && u_isUWhiteSpace(c);
        if (space) {
            // For "ab  c" the first blank pushes "ab", the second finds start at -1 and adds
            // nothing, and "c" is pushed after the loop.
            if (start >= 0) out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
            start = -1;
        } else if (start < 0) {
            start = at;
        }
    }
    if (start >= 0) out.push_back(text.substr(static_cast<std::size_t>(start)));
    return out;
}

} // namespace platform
