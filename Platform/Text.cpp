/*
 * Folds, lowercases, validates, formats and orders text held as UTF-8 bytes. The folding,
 * lowercasing and validating functions handle pure ASCII byte by byte and leave the rest to ICU.
 * The free functions keep no state between calls; NameCollator holds one ICU collator, set up in
 * its constructor and used under a lock.
 */
#include "Platform/Text.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>

namespace platform {
namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace

// Drops case and accents by case folding, decomposing, removing marks and recomposing: "É" becomes
// "é", then e plus U+0301, then "e". The length can change, as "ß" folds to "ss".
std::string foldText(std::string_view text) {
    if (isAscii(text)) return asciiLower(text);

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return asciiLower(text);

    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString decomposed = nfd->normalize(s, status);
    if (U_FAILURE(status)) return asciiLower(text);

    icu::UnicodeString stripped;
    // Reserves room once, since the result is never longer than the decomposed text. The buffer
    // must be released before append can be used.
    stripped.getBuffer(decomposed.length());
    stripped.releaseBuffer(0);
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        i += U16_LENGTH(c);
    }
    // Joins again what decomposition split but the loop kept, such as Hangul syllables.
    icu::UnicodeString composed = nfc->normalize(stripped, status);
    if (U_FAILURE(status)) return asciiLower(text);

    std::string out;
    composed.toUTF8String(out);
    return out;
}

void foldTextInto(std::string& out, std::string_view text) {
    if (!isAscii(text)) {
        out += foldText(text);
        return;
    }
    const std::size_t at = out.size();
    out += text;
    for (std::size_t i = at; i < out.size(); ++i) {
        if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
}

std::string validUtf8(std::string_view bytes) {
    if (isAscii(bytes)) return std::string(bytes);
    std::string out;
    // ICU turns ill-formed sequences into U+FFFD, three bytes in UTF-8, so the result can be
    // longer than the input.
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))).toUTF8String(out);
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    if (isAscii(bytes)) return true;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // Moves i past at least one byte, so the loop ends, and makes c negative for ill-formed
        // input, including a sequence cut off at the end.
        U8_NEXT(data, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::size_t lineBreakerAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    if (at >= text.size()) return 0;
    const unsigned c = byte(at);
    // Tab and the other control characters below 0x20 count too, not line ends alone.
    if (c < 0x20 || c == 0x7f) return 1;
    // The mask keeps the top three bits: 0x85 gives 0x80 and passes, 0xa0 (no-break space) stays
    // 0xa0 and fails. Past the end byte() gives 0, so a cut-off sequence never matches.
    if (c == 0xc2 && (byte(at + 1) & 0xe0) == 0x80) return 2; // U+0080..U+009F
    if (c == 0xe2 && byte(at + 1) == 0x80 && (byte(at + 2) == 0xa8 || byte(at + 2) == 0xa9)) return 3; // U+2028, U+2029
    return 0;
}

std::string lowerText(std::string_view text) {
    if (isAscii(text)) return asciiLower(text);
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string fixed(double value, int decimals) {
    std::array<char, 400> buffer; // the longest double with a few decimals fits
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed, std::max(decimals, 0));
    if (written.ec != std::errc()) return std::to_string(value);
    return std::string(buffer.data(), written.ptr);
}

// `length` covers the first character only, 1 for "42", and is set even when the answer is false,
// except for empty text, which leaves it alone. Roman numeral U+2167 and fraction U+00BD count as
// numbers.
bool startsWithNumber(std::string_view text, std::size_t& length) {
    if (text.empty()) return false;
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    length = static_cast<std::size_t>(i);
    if (c < 0) return false;
    const int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

struct NameCollator::Impl {
    std::unique_ptr<icu::Collator> collator;
    // ICU collators are not safe for concurrent use through one instance.
    mutable std::mutex lock;
};

NameCollator::NameCollator() : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    // The C and POSIX locales map to en_US_POSIX, whose order is by code
    // point; a file browser under them still orders like the root locale.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    impl_->collator.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !impl_->collator) {
        // ICU functions return at once when handed a failed status, so it is cleared before the
        // retry.
        status = U_ZERO_ERROR;
        impl_->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (impl_->collator) {
        status = U_ZERO_ERROR;
        // Digit runs compare by value, so "file2" precedes "file10". Secondary strength heeds
        // accents but not case, so names that differ in case alone compare as 0.
        impl_->collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        impl_->collator->setStrength(icu::Collator::SECONDARY);
    }
}

NameCollator::~NameCollator() = default;

int NameCollator::compare(std::string_view a, std::string_view b) const {
    if (!impl_->collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    std::lock_guard guard(impl_->lock);
    const UCollationResult r = impl_->collator->compareUTF8(
        icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b);
    return static_cast<int>(r);
}

} // namespace platform
