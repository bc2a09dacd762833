/*
 * Mounts and unmounts a tmpfs inside a private mount namespace and checks that the watch's
 * callback has run once after the first and twice after the second.
 */
#include "Vitrine/Model/MountWatch.h"

#include "tests/support/TempDir.h"

#include <QTest>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(MountWatch, AMountAndAnUnmountAreEachReported) {
    // In a mount namespace of this test's own, so nothing outside sees it.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace of our own here (" << std::strerror(errno) << ")";
    testing_support::TempDir root;
    const std::string target = root.dir("volume");
    int changes = 0;
    const auto watch = MountWatch::open(MountWatch::mountTable, [&] { ++changes; });
    ASSERT_NE(watch, nullptr);

    ASSERT_EQ(::mount("none", target.c_str(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    // qWaitFor keeps the Qt event loop running while it polls, so the callback can arrive during
    // the wait. The 30 seconds are a limit, not a delay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, 30'000));
    ASSERT_EQ(::umount(target.c_str()), 0) << std::strerror(errno);
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes == 2; }, 30'000));
}

} // namespace
} // namespace quorvane
