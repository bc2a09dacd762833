/*
 * Checks one table of bytes and text in both directions, then text that must not decode.
 */
#include "Platform/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(Base64, RoundTripsAndRejectsNonCanonicalText) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff\x10", 3), "AP8Q"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(platform::base64Encode(bytes), text);
        EXPECT_EQ(platform::base64Decode(text), bytes);
    }
    // In Zh== the h is 33, binary 100001, whose low four bits are spare and must be zero.
    for (const char* bad : {"Zg=", "Zh==", "Z===", "Zm9v!A==", "=Zm9"}) EXPECT_FALSE(platform::base64Decode(bad)) << bad;
}
