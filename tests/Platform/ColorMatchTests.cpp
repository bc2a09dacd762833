/*
 * Checks that CMYK profiles load only from files that really are such profiles, and that a
 * profile's name can be read from its bytes. Profiles differ between systems, so checks that need
 * an installed one run only where it is found.
 */
#include "Platform/ColorMatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace platform;

TEST(ColorMatch, RefusesFilesThatAreNotCMYKProfiles) {
    const auto path = (std::filesystem::temp_directory_path() / "quorvane-not-a-profile.icc").string();
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // loaded.
    std::ofstream(path) << "not a profile";
    EXPECT_FALSE(loadCMYKMatcher(path));
    std::remove(path.c_str());
    EXPECT_FALSE(loadCMYKMatcher("/nonexistent/profile.icc"));
    for (const auto candidate : cmykProfilePaths())
        if (std::filesystem::exists(candidate)) {
            // Paths that do not exist are passed over, but one that exists must load.
            EXPECT_TRUE(loadCMYKMatcher(std::string(candidate))) << candidate;
        }
}

TEST(ColorMatch, NamesTheProfileAFileCarries) {
    const std::string path = "/usr/share/color/icc/ghostscript/srgb.icc";
    std::ifstream in(path, std::ios::binary);
    if (!in) GTEST_SKIP() << path << " is missing";
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto name = iccProfileName({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(name);
    EXPECT_NE(name->find("sRGB"), std::string::npos) << *name;
    EXPECT_FALSE(name->ends_with(" "));

    const std::string junk = "not a profile at all, only words";
    EXPECT_FALSE(iccProfileName({reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()}));
    // Empty input gives no name, just like junk.
    EXPECT_FALSE(iccProfileName({}));
}
