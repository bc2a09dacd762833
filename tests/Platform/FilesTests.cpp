/*
 * Tests the file system helpers: folder listing, status and file identity, the mount table,
 * private folders and birth times. Most of them work on real files in a TempDir, since they depend
 * on what the kernel reports; the mount parser is fed a fixed text instead. Failures come back as
 * empty optionals, false or errno values, and several tests check which error was given.
 */
#include "Platform/Files.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

using namespace platform::files;
using testing_support::TempDir;

namespace {
// Collects a folder's entries by name, copying each name into the map. What forEach returned goes
// to ok, so a failed listing can be told from an empty folder. The buffer belongs to the caller
// and starts with bufferBytes bytes, none by default.
std::map<std::string, Type> listing(const std::string& path, bool* ok = nullptr, std::size_t bufferBytes = 0) {
    Directory dir(path);
    std::map<std::string, Type> out;
    std::vector<std::byte> buffer(bufferBytes);
    const bool read = dir.forEach(buffer, [&](const DirEntry& e) { out[std::string(e.name)] = e.type; });
    if (ok) *ok = read;
    return out;
}
} // namespace

TEST(Files, ListsEveryEntryWithItsTypeAndNoDots) {
    TempDir t;
    t.file("a.png", 10);
    t.dir("sub");
    t.link("ln", t.path("sub"));
    t.link("loop", t.path("loop")); // a link to itself is just a link
    bool ok = false;
    const auto entries = listing(t.path(), &ok);
    EXPECT_TRUE(ok);
    const std::map<std::string, Type> want{
        {"a.png", Type::file}, {"sub", Type::directory}, {"ln", Type::symlink}, {"loop", Type::symlink}};
    EXPECT_EQ(entries, want);
}

TEST(Files, LargeFolderNeedsManyReadsOfTheBuffer) {
    TempDir t;
    for (int i = 0; i < 3000; ++i) t.file("dir/with-a-rather-long-name-" + std::to_string(i) + ".jpg", 0);
    bool ok = false;
    // A buffer smaller than the listing: the default size is used, and 3000
    // long names still take more than one read.
    const auto entries = listing(t.path("dir"), &ok, 16);
    EXPECT_TRUE(ok);
    EXPECT_EQ(entries.size(), 3000u);
}

TEST(Files, StatusAndEntryStatusAgreeAndNeverFollowLinks) {
    TempDir t;
    const std::string f = t.file("x/photo.png", 5000);
    t.link("x/ln", f);
    Directory dir(t.path("x"));
    ASSERT_TRUE(dir.isOpen());
    const auto st = dir.statEntry("photo.png");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->type, Type::file);
    EXPECT_EQ(st->size, 5000);
    EXPECT_GT(st->mtime, 1'600'000'000);
    // The second argument says whether a link at the end of the path is followed. Both ways of
    // asking must agree in every compared field.
    EXPECT_EQ(status(f, false), st);
    EXPECT_EQ(dir.statEntry("ln")->type, Type::symlink);
    // Following the link gives the identity of the photo, not of the link.
    EXPECT_EQ(status(t.path("x/ln"), true)->id, st->id);
    EXPECT_FALSE(dir.statEntry("gone"));
    EXPECT_EQ(errno, ENOENT);
    // The path would lead to an existing file if it were resolved, so the failure comes from its
    // form.
    EXPECT_FALSE(dir.statEntry("../x/photo.png")); // names only, never paths
}

TEST(Files, FileIdentifierSurvivesRenameAndDiffersPerFile) {
    TempDir t;
    const std::string a = t.file("a.png"), b = t.file("b.png");
    const auto idA = status(a, false)->id;
    EXPECT_NE(idA.packed(), status(b, false)->id.packed());
    // A rename within a file system keeps the inode, and the identity must come from that and not
    // from the path.
    std::filesystem::rename(a, t.path("moved.png"));
    EXPECT_EQ(status(t.path("moved.png"), false)->id, idA);
    // The packed form is never 0, also for the one inode that would land there.
    for (std::uint64_t dev : {0ull, 1ull, 0x803ull}) {
        FileID probe{dev, 0};
        const std::uint64_t mask = probe.packed(); // inode 0 gives the mask itself
        EXPECT_NE((FileID{dev, mask}.packed()), 0u);
        // If the mask is combined by xor, its neighbour mask ^ 1 packs to 1, so the value used in
        // place of 0 must be a different one or two files would share an identity.
        EXPECT_NE((FileID{dev, mask}.packed()), (FileID{dev, mask ^ 1}.packed()));
    }
}

TEST(Files, OpenErrorsOfFolders) {
    TempDir t;
    t.file("plain.txt");
    EXPECT_EQ(openFolderError(t.path()), 0);
    EXPECT_EQ(openFolderError(t.path("missing")), ENOENT);
    EXPECT_EQ(openFolderError(t.path("plain.txt")), ENOTDIR);
    Directory missing(t.path("missing"));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.openError(), ENOENT);
    std::vector<std::byte> buffer;
    // Listing a folder that did not open reports failure instead of passing for an empty folder.
    EXPECT_FALSE(missing.forEach(buffer, [](const DirEntry&) {}));
}

TEST(Files, MountInfoParsing) {
    // The number of optional fields before the lone dash varies from none to two here, so the file
    // system type can't be found by a fixed column. Spaces in paths are written as the octal
    // escape \040.
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /media/anna/My\\040Disk rw,nosuid shared:30 master:1 - exfat /dev/sdb1 rw\n"
        "41 22 0:50 /export /mnt/share rw - nfs4 server:/export rw\n"
        "garbage line\n"
        "42 22 x:1 / /bad rw - ext4 /dev/x rw\n"
        "43 22 8:33 / relative rw - ext4 /dev/y rw\n"
        "44 22 0:51 / /mnt/share rw - fuse.rclone gdrive: rw"; // no final line feed
    const auto table = parseMountInfo(text);
    // Seven lines go in and three are dropped: the garbage, the one whose device number is not
    // numeric and the one whose mount point is not absolute. A bad line does not stop the lines
    // after it from being read.
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[1].mountPoint, "/media/anna/My Disk");
    EXPECT_EQ(table[1].source, "/dev/sdb1");
    EXPECT_EQ(table[1].fsType, "exfat");
    EXPECT_EQ(table[1].device, makedev(8, 17));
    EXPECT_EQ(table[2].root, "/export");
    EXPECT_EQ(table[2].source, "server:/export");

    // Longest whole-component mount point wins; the later of two equal ones
    // is mounted over the earlier.
    EXPECT_EQ(mountOf("/media/anna/My Disk/photos/a.png", table)->source, "/dev/sdb1");
    // "My Disk" is a prefix of this name as text but not as a whole component, so the path belongs
    // to the root mount.
    EXPECT_EQ(mountOf("/media/anna/My Diskette", table)->source, "/dev/sda1");
    // Both the nfs4 and the rclone mount sit on /mnt/share, and the later line wins.
    EXPECT_EQ(mountOf("/mnt/share/x", table)->source, "gdrive:");
    EXPECT_FALSE(mountOf("/x", {}));
}

TEST(Files, MountOfThisProcess) {
    TempDir t;
    const auto from = mountFrom(t.path());
    ASSERT_TRUE(from) << "every path lies on some mount";
    EXPECT_FALSE(from->empty());
    EXPECT_FALSE(mountFrom(t.path("missing")));
    EXPECT_FALSE(isNetworkShare(t.path()));
}

TEST(Files, PrivateFoldersAreTheUsersAloneWhateverTheUmask) {
    TempDir t;
    // The umask belongs to the whole process, so the old one is kept and restored at the end. Only
    // EXPECT checks lie between, and those do not leave the function early.
    const mode_t previous = ::umask(022);
    const auto mode = [](const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    // Missing parents are created as well, each with mode 0700, and a trailing slash is accepted.
    EXPECT_EQ(makePrivateFolder(t.path("a/b/c/")), 0);
    for (const char* p : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode(t.path(p)), 0700u) << p;
    EXPECT_EQ(makePrivateFolder(t.path("a/b/c")), 0); // there already
    const std::string open = t.dir("open");
    ::chmod(open.c_str(), 0755);
    // A folder that already exists with wider rights is narrowed to 0700, not merely accepted.
    EXPECT_EQ(makePrivateFolder(open), 0);
    EXPECT_EQ(mode(open), 0700u);
    EXPECT_EQ(makePrivateFolder(t.file("file", 1)), ENOTDIR);
    // Here a parent is the plain file, which gives the same error as the file itself.
    EXPECT_EQ(makePrivateFolder(t.path("file/below")), ENOTDIR);
    ::umask(previous);
}

TEST(Files, BirthTimeIsWhenTheFileWasMadeNotLastChanged) {
    TempDir t;
    const auto before = static_cast<double>(::time(nullptr));
    const std::string path = t.file("new.png", 10);
    const auto born = birthTime(path);
    if (!born) GTEST_SKIP() << "the temporary folder's file system keeps no birth time";
    // Two seconds of slack allow for time(), which counts whole seconds, and for file times that
    // may lag behind the clock.
    EXPECT_GE(*born, before - 2);
    EXPECT_LE(*born, before + 60);
    // Sets the access and modification times far into the past, so a birth time taken from either
    // of them would change.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    EXPECT_EQ(birthTime(path), born);
    EXPECT_FALSE(birthTime(t.path("missing")));
}
