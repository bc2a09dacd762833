/*
 * Feeds literal strings to the folding, UTF-8, name comparison and number formatting functions and
 * compares the results exactly. The tests share no state, so their order does not matter. Hex
 * escapes stand where the exact bytes count, above all for input that is not valid UTF-8.
 */
#include "Platform/Text.h"

#include <gtest/gtest.h>

#include <tuple>

using platform::foldText;

TEST(FoldText, FoldsCaseAndDiacriticsWithoutLocale) {
    const std::pair<const char*, const char*> cases[] = {
        {"Café", "cafe"},
        {"CAFE\xCC\x81", "cafe"},          // decomposed é
        {"ÉCOLE/Über", "ecole/uber"},
        {"Straße", "strasse"},             // full case fold
        {"İstanbul", "istanbul"},          // no Turkish locale rules
        {"plain ascii 123", "plain ascii 123"},
        {"日本語", "日本語"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(foldText(in), out) << in;
}

TEST(FoldText, InvalidUtf8DoesNotCrash) {
    // The literal is split because a hex escape takes in every hex digit after it: \xfe written
    // directly before b would be read as one longer escape.
    const std::string bad = "a\xff\xfe" "b\xc3";
    const std::string folded = foldText(bad);
    EXPECT_NE(folded.find('a'), std::string::npos);
    EXPECT_NE(folded.find('b'), std::string::npos);
}

TEST(ValidUtf8, ReplacesEachInvalidSequence) {
    EXPECT_EQ(platform::validUtf8("plain"), "plain");
    EXPECT_EQ(platform::validUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(platform::validUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(platform::validUtf8("\xE2\x82"), "\xEF\xBF\xBD"); // a truncated sequence is one replacement
    // The length of 3 keeps the embedded NUL; built from a bare pointer, both strings would end
    // after a.
    EXPECT_EQ(platform::validUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(ValidUtf8, TellsValidFromInvalidBytes) {
    for (std::string_view good : {"", "plain", "caf\xC3\xA9", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD"})
        EXPECT_TRUE(platform::isValidUtf8(good)) << good;
    // Latin-1, a truncated sequence, an overlong slash, a surrogate, past U+10FFFF.
    for (std::string_view bad : {"bad-\xE9", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
        EXPECT_FALSE(platform::isValidUtf8(bad)) << bad;
}

TEST(NameCollator, CaseInsensitiveAndNumeric) {
    platform::NameCollator c;
    EXPECT_LT(c.compare("folder 1", "Folder 2"), 0);
    // Digit runs compare as numbers: character by character, the 1 of 10 would sort before 2.
    EXPECT_LT(c.compare("Folder 2", "Folder 10"), 0);
    EXPECT_EQ(c.compare("abc", "ABC"), 0);
}

TEST(Fixed, WritesThePrintfDigitsWithAPoint) {
    // 12.5 and 13.5 are exact ties and go to the even neighbour, 12 and 14. A negative count of
    // decimals gives the same as 0.
    const std::tuple<double, int, const char*> cases[] = {
        {2.44, 1, "2.4"}, {2.46, 1, "2.5"}, {0.0, 1, "0.0"}, {12.5, 0, "12"}, {13.5, 0, "14"},
        {1234567.891, 2, "1234567.89"}, {-0.04, 1, "-0.0"}, {3.0, -1, "3"},
    };
    for (const auto& [value, decimals, text] : cases) EXPECT_EQ(platform::fixed(value, decimals), text) << value;
}
