#include "Platform/ColorMatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace platform;

TEST(ColorMatch, RefusesFilesThatAreNotCMYKProfiles) {
    const auto path = (std::filesystem::temp_directory_path() / "quorvane-not-a-profile.icc").string();
    std::ofstream(path) << "not a profile";
    EXPECT_FALSE(loadCMYKMatcher(path));
    std::remove(path.c_str());
    EXPECT_FALSE(loadCMYKMatcher("/nonexistent/profile.icc"));
    for (const auto candidate : cmykProfilePaths())
        if (std::filesystem::exists(candidate)) {
            EXPECT_TRUE(loadCMYKMatcher(std::string(candidate))) << candidate;
        }
}
