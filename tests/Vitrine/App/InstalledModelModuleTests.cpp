// The install target puts the model module where the installed programs
// look for it (lib/quorvane beside bin/), and it loads from there.
#include "Platform/ModelRuntime/Runtime.h"
#include "tests/support/TempDir.h"

#include <QProcess>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(Install, TheModelModuleLoadsFromBesideTheInstalledPrograms) {
    testing_support::TempDir root;
    const fs::path prefix = root.dir("prefix");
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    install.start(QUORVANE_CMAKE, {"--install", QUORVANE_BINARY_DIR, "--prefix", QString::fromStdString(prefix)});
    ASSERT_TRUE(install.waitForFinished(120'000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardOutput().toStdString();

    // The programs look in <their folder>/../lib/quorvane.
    const fs::path module = prefix / "bin" / ".." / "lib" / "quorvane" / platform::models::moduleFile;
    std::string error;
    const auto* runtime = platform::models::loadRuntime(module.string(), error);
    ASSERT_NE(runtime, nullptr) << error;
    EXPECT_EQ(runtime->version, platform::models::interfaceVersion);
}

} // namespace
