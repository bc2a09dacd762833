/*
 * Checks percent-encoding, decoding and file URIs against exact strings.
 */
#include "Platform/Url.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Url, PercentEncodingRoundTrips) {
    EXPECT_EQ(percentEncode("/a b&c=d#e%f+g/\xc3\xa9"), "/a%20b%26c%3Dd%23e%25f%2Bg/%C3%A9");
    // The second argument lists characters to leave alone: empty, it encodes the slash too, but a
    // listed % is still encoded.
    EXPECT_EQ(percentEncode("a/b", ""), "a%2Fb");
    EXPECT_EQ(percentEncode("%", "%"), "%25");
    EXPECT_EQ(percentDecode("/a%20b%2bc+d%C3%a9"), "/a b+c+d\xc3\xa9");
    for (const char* bad : {"%", "%2", "%zz", "a%g1"}) EXPECT_EQ(percentDecode(bad), std::nullopt) << bad;
    EXPECT_EQ(fileURI("/x/it's \"q\"\\.png"), "file:///x/it%27s%20%22q%22%5C.png");
}

} // namespace
} // namespace platform
