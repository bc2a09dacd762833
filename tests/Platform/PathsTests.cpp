/*
 * Checks how user folders are looked up in user-dirs.dirs. UserDirs points HOME and
 * XDG_CONFIG_HOME at a temporary folder, the tests put different things at the file's path, and
 * userDir is asked for one key. Whatever can't be used, be it the line or the file, gives the home
 * folder plus the fallback name.
 */
#include "Platform/Paths.h"
#include "tests/support/Fifo.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

using testing_support::Fifo;
using testing_support::ScopedEnv;
using testing_support::TempDir;
namespace paths = platform::paths;

namespace {

// A home and a config folder of their own, for one test.
struct UserDirs {
    // Declared first because the members below build their values from its path; it is also
    // destroyed last.
    TempDir home;
    ScopedEnv homeVar{"HOME", home.path()};
    ScopedEnv configVar{"XDG_CONFIG_HOME", home.path() + "/config"};
    std::string file = home.dir("config") + "/user-dirs.dirs";

    // Truncating matters: without it, the end of a longer earlier text would stay behind a shorter
    // one.
    void write(const std::string& text) const {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
};

} // namespace

TEST(Paths, UserDirsAreReadByTheirKeys) {
    UserDirs dirs;
    const std::string home = dirs.home.path();
    EXPECT_EQ(paths::userDir("DESKTOP", "Desktop"), home + "/Desktop") << "no file";

    struct Case {
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home + "/Schreibtisch"},
        {"# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"/data/docs\"\nXDG_DESKTOP_DIR=\"/data/desk\"",
         "/data/desk"},
        {"XDG_DESKTOP_DIR=/plain/desk\n", "/plain/desk"},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", home + "/Desktop"}, // home itself means not set
        {"XDG_DESKTOP_DIR=\"relative\"\n", home + "/Desktop"},
        {"  XDG_DESKTOP_DIR=\"/indented\"\n", home + "/Desktop"},
    };
    for (const auto& c : cases) {
        dirs.write(c.text);
        EXPECT_EQ(paths::userDir("DESKTOP", "Desktop"), c.want) << c.text;
    }
}

TEST(Paths, AUserDirsFileThatIsNoSmallRegularFileCountsAsMissing) {
    UserDirs dirs;
    const std::string fallback = dirs.home.path() + "/Downloads";

    // Past the cap, even with a usable line in it.
    dirs.write(std::string(paths::userDirsCap, '#') + "\nXDG_DOWNLOAD_DIR=\"/data/in\"\n");
    EXPECT_EQ(paths::userDir("DOWNLOAD", "Downloads"), fallback);
    // The same line in a small file is accepted, so it was the size that ruled it out above.
    dirs.write("XDG_DOWNLOAD_DIR=\"/data/in\"\n");
    EXPECT_EQ(paths::userDir("DOWNLOAD", "Downloads"), "/data/in");

    // A sparse file of 8 GiB is refused before any of it is read.
    const int fd = ::open(dirs.file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Extending a file this way leaves a hole, so the 8 GiB take up next to no disk space.
    ASSERT_EQ(::ftruncate(fd, 1ll << 33), 0);
    ::close(fd);
    EXPECT_EQ(paths::userDir("DOWNLOAD", "Downloads"), fallback);

    ::unlink(dirs.file.c_str());
    // A folder now has the file's name; it must be removed again before the FIFO can take that
    // name.
    dirs.home.dir("config/user-dirs.dirs");
    EXPECT_EQ(paths::userDir("DOWNLOAD", "Downloads"), fallback) << "a folder";
    ::rmdir(dirs.file.c_str());

    Fifo fifo(dirs.file);
    // A plain open of a FIFO for reading blocks until a writer comes. The lookup therefore goes
    // through promptly, whose empty result is reported as a failure.
    const auto found = fifo.promptly([] { return paths::userDir("DOWNLOAD", "Downloads"); });
    ASSERT_TRUE(found) << "reading a FIFO waited for a writer";
    EXPECT_EQ(*found, fallback);
}
