#include "Platform/Text.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(platform::validUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(NameCollator, CaseInsensitiveAndNumeric) {
    platform::NameCollator c;
    EXPECT_LT(c.compare("folder 1", "Folder 2"), 0);
    EXPECT_LT(c.compare("Folder 2", "Folder 10"), 0);
    EXPECT_EQ(c.compare("abc", "ABC"), 0);
}
