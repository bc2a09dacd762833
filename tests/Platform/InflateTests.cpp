#include "Platform/Inflate.h"
#include "tests/fixtures/RawDeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

using fixtures::deflateRaw;

TEST(Inflate, RoundTripAndCapAtDeclaredSize) {
    std::vector<std::uint8_t> text(100000);
    std::mt19937 random(3);
    for (auto& c : text) c = static_cast<std::uint8_t>('a' + random() % 4);
    const auto packed = deflateRaw(text);

    EXPECT_EQ(platform::inflateRaw(packed, text.size()), text);
    EXPECT_EQ(platform::inflateRaw(packed, text.size() + 5000), text); // room to spare: the stream's own end
    const auto head = platform::inflateRaw(packed, 1000);              // a declared size below the stream's
    ASSERT_TRUE(head);
    EXPECT_EQ(*head, std::vector<std::uint8_t>(text.begin(), text.begin() + 1000));
}

TEST(Inflate, DamagedStreamsGiveNothing) {
    std::vector<std::uint8_t> text(5000, 'x');
    const auto packed = deflateRaw(text);
    EXPECT_FALSE(platform::inflateRaw(std::span(packed).first(packed.size() / 2), text.size())); // truncated
    EXPECT_FALSE(platform::inflateRaw(std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff}, 100));  // reserved block type
    EXPECT_FALSE(platform::inflateRaw({}, 100));
    EXPECT_FALSE(platform::inflateRaw(packed, 0));
    EXPECT_FALSE(platform::inflateRaw(deflateRaw({}), 100)); // a valid stream of nothing
    // A zlib-wrapped stream is not raw DEFLATE.
    std::vector<std::uint8_t> wrapped(compressBound(text.size()));
    uLongf n = wrapped.size();
    compress(wrapped.data(), &n, text.data(), text.size());
    wrapped.resize(n);
    EXPECT_FALSE(platform::inflateRaw(wrapped, text.size()));
}
