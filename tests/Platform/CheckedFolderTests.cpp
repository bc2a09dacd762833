/*
 * Checks a private folder for generated files: it is made or tightened to mode 0700 on
 * construction, and its files are written with mode 0600. ready() tells whether the folder was
 * accepted, and after a refusal writing, emptying and removing fail as well. Links are the main
 * concern, both in place of the folder and inside it, so the tests keep a file elsewhere and check
 * that it survives unchanged.
 */
#include "Platform/CheckedFolder.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

using platform::CheckedFolder;
using testing_support::readBytes;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// The span only borrows the text. With a literal, the temporary string lives until the end of the
// full expression, so the result may be passed straight to a call but not stored.
std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Uses lstat, so a link would report its own mode and not its target's. The mask keeps the set-id
// and sticky bits too, so a match with 0700 also means those are clear. A missing path gives 0.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

} // namespace

TEST(CheckedFolder, MakesAClosedFolderWritesOwnFilesAndEmptiesItself) {
    TempDir t;
    const CheckedFolder folder(t / "renders");
    ASSERT_TRUE(folder.ready());
    EXPECT_EQ(modeOf(folder.path()), 0700u);

    const auto first = folder.write("a.jpg", bytes("one"));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, t / "renders/a.jpg");
    EXPECT_EQ(modeOf(*first), 0600u);
    // The same name again replaces the file.
    ASSERT_TRUE(folder.write("a.jpg", bytes("two")));
    EXPECT_EQ(readBytes(*first), "two");

    const std::string outside = t.file("outside.txt", 5);
    t.link("renders/link", outside);
    ASSERT_TRUE(folder.write("b.jpg", bytes("three")));
    // empty() is an action, not a question: it deletes what is inside and leaves the folder
    // standing, while remove() takes the folder as well.
    EXPECT_TRUE(folder.empty());
    EXPECT_TRUE(fs::is_directory(folder.path()));
    EXPECT_TRUE(fs::is_empty(folder.path()));
    EXPECT_TRUE(fs::exists(outside)) << "a link is deleted, never what it points to";

    ASSERT_TRUE(folder.write("c.jpg", bytes("four")));
    EXPECT_TRUE(folder.remove());
    EXPECT_FALSE(fs::exists(folder.path()));
    EXPECT_TRUE(folder.empty()) << "a folder that is gone is empty";
}

TEST(CheckedFolder, RefusesAFolderPlantedAsALinkAndNeverFollowsOne) {
    TempDir t;
    const std::string elsewhere = t.dir("elsewhere");
    const std::string kept = t.file("elsewhere/kept.txt", 3);
    t.link("renders", elsewhere);
    // The link leads to a real folder that could be written to, so the refusal is due to the link
    // itself.
    const CheckedFolder folder(t / "renders");

    EXPECT_FALSE(folder.ready());
    EXPECT_FALSE(folder.write("a.jpg", bytes("x")));
    EXPECT_FALSE(folder.empty());
    EXPECT_FALSE(folder.remove());
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(elsewhere + "/a.jpg"));

    // A link planted under a render's name is replaced, its target untouched.
    const CheckedFolder own(t / "own");
    ASSERT_TRUE(own.ready());
    t.link("own/a.jpg", kept);
    ASSERT_TRUE(own.write("a.jpg", bytes("new")));
    // Still the three bytes the file was made with: the write replaced the link and did not go
    // through it.
    EXPECT_EQ(readBytes(kept), "xxx");
    EXPECT_FALSE(fs::is_symlink(t / "own/a.jpg"));
}

TEST(CheckedFolder, ClosesALooseFolderOfOursAndRefusesNamesThatLeaveIt) {
    TempDir t;
    const std::string loose = t.dir("loose");
    ::chmod(loose.c_str(), 0777);
    const CheckedFolder folder(loose);
    ASSERT_TRUE(folder.ready());
    EXPECT_EQ(modeOf(loose), 0700u);

    // A name must be a single plain component. Writing "../x.jpg" would otherwise create x.jpg
    // beside the folder, which is looked for after the loop.
    for (const char* name : {"", ".", "..", "../x.jpg", "a/b.jpg"}) {
        EXPECT_FALSE(folder.write(name, bytes("x"))) << name;
        EXPECT_FALSE(folder.erase(name)) << name;
    }
    EXPECT_FALSE(fs::exists(t / "x.jpg"));

    // A file in the folder's place is not a folder.
    const CheckedFolder notFolder(t.file("plain", 1));
    EXPECT_FALSE(notFolder.ready());
}

TEST(CheckedFolder, LivesInTheRuntimeFolderElseTheCache) {
    {
        // The inner scope ends this override before the same variable is set again below.
        testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
        EXPECT_EQ(CheckedFolder::defaultPath("quorvane-preview"), "/run/user/1000/quorvane-preview");
    }
    testing_support::ScopedEnv none("XDG_RUNTIME_DIR", ""); // not absolute: no runtime folder
    testing_support::ScopedEnv cache("XDG_CACHE_HOME", "/home/u/.cache");
    EXPECT_EQ(CheckedFolder::defaultPath("quorvane-preview"), "/home/u/.cache/co.vorlk.vitrine/quorvane-preview");
}
