// Permission bits stop the program's users but not root, and CI runs as
// root: asUnprivileged runs a test's body as the user "nobody" there (a
// forked child that drops its privileges first) and in place for everyone
// else, so the paths that need a refused folder or file run everywhere.
#pragma once

#include "tests/support/TempDir.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace testing_support {

struct Account {
    uid_t uid;
    gid_t gid;
};

inline Account unprivilegedAccount() {
    if (const passwd* found = ::getpwnam("nobody")) return {found->pw_uid, found->pw_gid};
    return {65534, 65534};
}

// Hands the folder and everything below it to the account, so it may make
// and lock files there as a user does in their own folders.
inline void handOver(const std::string& folder, const Account& to) {
    ::lchown(folder.c_str(), to.uid, to.gid);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        ::lchown(it->path().c_str(), to.uid, to.gid);
}

// Runs `body` as a user without privileges, with `dir` (the test's
// temporary folder) as that user's own. As root the body runs in a child
// whose failures print there and fail the test here; its other effects stay
// in the child, so the body checks everything itself.
inline void asUnprivileged(const TempDir& dir, const std::function<void()>& body) {
    if (!runningAsRoot()) {
        body();
        return;
    }
    const Account nobody = unprivilegedAccount();
    handOver(dir.path(), nobody);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "cannot fork";
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody.gid) != 0 || ::setuid(nobody.uid) != 0 ||
            ::geteuid() == 0) {
            std::fputs("cannot drop to an unprivileged user\n", stderr);
            std::_Exit(3);
        }
        try {
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the unprivileged part threw: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "the unprivileged part threw";
        }
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the part run as an unprivileged user failed (its messages are above); status " << status;
    // Root removes the folder in the end whoever owns what is in it.
}

} // namespace testing_support
