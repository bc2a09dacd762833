/*
 * Checks the widening of half floats on normal values, the smallest subnormal (2^-24) and
 * infinity.
 */
#include "Platform/ModelRuntime/Safetensors.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Safetensors, HalfFloatsWiden) {
    EXPECT_EQ(platform::halfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(platform::halfToFloat(0xC000), -2.0f);
    EXPECT_EQ(platform::halfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_TRUE(std::isinf(platform::halfToFloat(0x7C00)));
}
