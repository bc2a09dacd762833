#include "Platform/ModelRuntime/Runtime.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <zlib.h>

#include <string>

#include "Platform/Resources.h"
#include "tests/support/TempDir.h"

namespace {

using platform::models::loadRuntime;

TEST(ModelModule, LoadsFromTheBuildOnceAndRunsOnOpenBlas) {
    const auto* runtime = platform::models::runtime();
    ASSERT_NE(runtime, nullptr) << "no model module in " << platform::modulesDirectory();
    EXPECT_EQ(runtime->version, platform::models::interfaceVersion);
    EXPECT_EQ(platform::models::runtime(), runtime);
    // The towers' products resolve to the optimised build, not the reference
    // BLAS another of the module's libraries brings along.
    EXPECT_NE(runtime->blasLibrary().find("openblas"), std::string::npos) << runtime->blasLibrary();
}

// A library that is not the module: the one holding zlib, linked here.
std::string otherLibrary() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&zlibVersion), &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

TEST(ModelModule, WhatIsNotTheModuleOfThisVersionIsRefusedWithAReason) {
    testing_support::TempDir dir;
    const struct {
        const char* what;
        std::string path;
        std::string says;
    } cases[] = {
        {"missing", dir / "absent/vitrine-models.so", "No such file"},
        {"not a library", dir.file("vitrine-models.so", 100), "vitrine-models.so"},
        {"no entry", otherLibrary(), platform::models::entryName},
        {"another version", QUORVANE_OTHER_VERSION_MODEL_MODULE, "version"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.path.empty()) << c.what;
        std::string error;
        EXPECT_EQ(loadRuntime(c.path, error), nullptr) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

} // namespace
