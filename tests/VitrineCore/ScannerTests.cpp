/*
 * Runs the scanner over small folder trees made on disk and checks which files it returns, which
 * folders it reports as left out and why, and how many folders it read. Most tests build a tree in
 * a TempDir, call scan(), and compare sets of paths relative to that tree, so neither the
 * temporary location nor the order of results matters. The raw ScanResult stays at hand for what a
 * set hides, such as duplicates, sorting, errors and folder counts. A file name containing "kept"
 * marks a picture that must survive the rules around it.
 */
#include "VitrineCore/Scanner.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

using namespace vitrine;
using testing_support::TempDir;

namespace {

// The raw result beside two readable views of it. The views are sets, so a repeated entry
// disappears in them; tests that care about repeats compare against the size of the vectors in
// result.
struct Scan {
    ScanResult result;
    std::set<std::string> files;    // paths relative to the tree
    std::set<std::string> skipped;  // "reason:relative path:files"
};

// The default home folder does not exist, so the rule about the user's own Library folder stays
// out of every test that does not pass a home.
Scan scan(const TempDir& t, const std::vector<std::string>& roots, ScanRules rules = {}, int threads = 4,
          const std::string& home = "/nonexistent-home") {
    Scanner scanner(std::move(rules), home);
    Scan s;
    s.result = scanner.scan(roots, threads);
    // The extra 1 drops the slash after the tree's path: for a tree at /tmp/x the cut is 7, and
    // /tmp/x/r/a.png becomes r/a.png.
    const std::size_t cut = t.path().size() + 1;
    for (const auto& f : s.result.files) s.files.insert(f.path.substr(cut));
    // A skipped path may be the tree itself. It is then shorter than the cut, where substr would
    // throw, so it is written as an empty path.
    for (const auto& k : s.result.skipped)
        s.skipped.insert(std::string(skippedReasons::rawValue(k.reason)) + ":" +
                         (k.path.size() > t.path().size() ? k.path.substr(cut) : std::string{}) + ":" +
                         std::to_string(k.files));
    // Checked in every test that goes through this helper: once a scan has returned, the progress
    // counter equals the number of files found.
    EXPECT_EQ(scanner.progress(), static_cast<std::int64_t>(s.result.files.size()));
    return s;
}

using Paths = std::set<std::string>;

} // namespace

// Files the scanner has no use for leave no trace in skipped, which is kept for folders and
// pictures that a rule took away. The pictures are 3000 bytes to stay clear of the tiny rule,
// while b.psd passes with 10.
TEST(Scanner, AcceptsIndexableFilesWithTheirAttributes) {
    TempDir t;
    const std::string photo = t.file("r/IMG.JPG", 3000);
    t.file("r/notes.txt");      // not an indexable kind
    t.file("r/trailing.", 3000); // empty extension
    t.file("r/png", 3000);      // no dot at all
    t.file("r/.hidden.png", 3000);
    t.file("r/.hiddendir/a.png", 3000);
    t.file("r/sub/deep/b.psd", 10);
    t.link("r/sub/loop", t.path("r")); // a link cycle is never followed
    t.link("r/sub/link.png", photo);
    const auto s = scan(t, {t.path("r")});
    EXPECT_EQ(s.files, (Paths{"r/IMG.JPG", "r/sub/deep/b.psd"}));
    EXPECT_TRUE(s.skipped.empty());
    // r, r/sub and r/sub/deep. The hidden folder is not read, and the link back to r adds nothing.
    EXPECT_EQ(s.result.dirs, 3);
    EXPECT_EQ(s.result.errorCount, 0);
    const auto& f = *std::find_if(s.result.files.begin(), s.result.files.end(),
                                  [](const ScannedFile& x) { return x.path.ends_with(".JPG"); });
    struct stat st {};
    ASSERT_EQ(::stat(photo.c_str(), &st), 0);
    EXPECT_EQ(f.size, 3000);
    EXPECT_EQ(f.mtime, st.st_mtim.tv_sec);
    EXPECT_EQ(f.kind, Kind::image);
    EXPECT_EQ(f.flags, 0u);
    EXPECT_FALSE(f.cloud());
    EXPECT_NE(f.fileID, 0u);
}

// Two different tests are at work. A project marker drops a folder with all that lies below it,
// whereas a folder that is mostly code loses just its own pictures. The second needs at least five
// code files and more than half of all files: 5 of 9 qualifies, 5 of 10 and 4 of 4 do not.
TEST(Scanner, CodeProjectsAndCodeFolders) {
    TempDir t;
    // A project marker leaves the folder out whole, sub-folders included.
    t.file("r/site/package.json");
    t.file("r/site/hero.png");
    t.file("r/site/assets/logo.png");
    t.file("r/app/Thing.xcodeproj/project.pbxproj"); // a folder ending in a project suffix
    t.file("r/app/icon.png");
    t.file("r/babel/.babelrc"); // markers are tested before the hidden-name rule
    t.file("r/babel/a.png");
    t.file("r/mods/node_modules/x.png");
    t.file("r/mods/b.png");
    // 5 code files of 9: a code folder; its pictures are counted, its sub-folders walked.
    for (int i = 0; i < 5; ++i) t.file("r/scripts/s" + std::to_string(i) + ".js");
    for (int i = 0; i < 4; ++i) t.file("r/scripts/p" + std::to_string(i) + ".png");
    t.file("r/scripts/sub/kept.png");
    // 5 of 10 and 4 of 4 are plain.
    for (int i = 0; i < 5; ++i) t.file("r/half/s" + std::to_string(i) + ".ts");
    for (int i = 0; i < 4; ++i) t.file("r/half/t" + std::to_string(i) + ".txt");
    // This picture is the tenth file of the folder, next to 5 code and 4 text files, and so brings
    // the share of code down to exactly half.
    t.file("r/half/kept.png");
    for (int i = 0; i < 4; ++i) t.file("r/few/s" + std::to_string(i) + ".py");
    t.file("r/few/kept.png");
    // Always exempts a project and everything below it.
    t.file("r/exempt/package.json");
    t.file("r/exempt/kept.png");
    t.file("r/exempt/sub/package.json");
    t.file("r/exempt/sub/kept.png");
    // A root is never code-tested.
    t.file("proj/package.json");
    t.file("proj/kept.png");

    ScanRules rules;
    rules.always = {t.path("r/exempt")};
    const auto s = scan(t, {t.path("r"), t.path("proj")}, rules);
    EXPECT_EQ(s.files, (Paths{"r/scripts/sub/kept.png", "r/half/kept.png", "r/few/kept.png", "r/exempt/kept.png",
                              "r/exempt/sub/kept.png", "proj/kept.png"}));
    // The number at the end is the count of pictures left out. It is 0 for projects, whose
    // contents are not counted, and 4 for the code folder, whose own files were listed.
    EXPECT_EQ(s.skipped, (Paths{"code:r/site:0", "code:r/app:0", "code:r/babel:0", "code:r/mods:0",
                                "code:r/scripts:4"}));

    // With the rule off, the same tree yields the project's pictures and no skipped entries.
    rules.code = false;
    const auto off = scan(t, {t.path("r")}, rules);
    EXPECT_TRUE(off.files.contains("r/site/assets/logo.png"));
    EXPECT_TRUE(off.files.contains("r/scripts/p0.png"));
    EXPECT_FALSE(off.files.contains("r/mods/node_modules/x.png")); // never descended, rule or not
    EXPECT_TRUE(off.skipped.empty());
}

// The limit for images is 2048 bytes: 2047 is left out and 2048 is kept. Folder names are matched
// with their case, so Pods goes and pods stays, Foo.app goes and Foo.APP stays.
TEST(Scanner, TinyImagesAppPartsAndFixedFolders) {
    TempDir t;
    t.file("r/tiny.png", 2047);
    t.file("r/edge.png", 2048);
    t.file("r/small.pdf", 100); // the tiny rule is for images only
    t.file("r/Pods/a.png");
    t.file("r/pods/kept.png");
    t.file("r/Art.xcassets/a.png");
    t.file("r/Foo.app/a.png");
    t.file("r/Foo.APP/kept.png");
    t.file("r/Lib.photoslibrary/a.png");
    t.file("r/.git/a.png");
    t.file("r/__MACOSX/a.png");
    t.file("r/always/Pods/kept.png");
    t.file("r/always/tiny.png", 10);

    ScanRules rules;
    rules.always = {t.path("r/always")};
    const auto s = scan(t, {t.path("r")}, rules);
    EXPECT_EQ(s.files, (Paths{"r/edge.png", "r/small.pdf", "r/pods/kept.png", "r/Foo.APP/kept.png",
                              "r/always/Pods/kept.png", "r/always/tiny.png"}));
    // Tiny pictures are reported once for their folder with a count, not one by one. Foo.app, the
    // photo library, .git and __MACOSX are left out without an entry, as they do not belong to a
    // rule the user can switch.
    EXPECT_EQ(s.skipped, (Paths{"tiny:r:1", "app:r/Pods:0", "app:r/Art.xcassets:0"}));

    // Switching off both rules brings back the tiny picture and Pods, but Foo.app stays closed.
    rules.app = rules.tiny = false;
    const auto off = scan(t, {t.path("r")}, rules);
    EXPECT_TRUE(off.files.contains("r/tiny.png"));
    EXPECT_TRUE(off.files.contains("r/Pods/a.png"));
    EXPECT_FALSE(off.files.contains("r/Foo.app/a.png"));
    EXPECT_TRUE(off.skipped.empty());
}

// A folder named Library is judged by its surroundings: below a user's folder, beside a System
// folder at the top of a root, or directly in the home folder passed as the last argument. The one
// in work meets none of these and is walked.
TEST(Scanner, SystemLibraryFolders) {
    TempDir t;
    t.file("Users/anna/Library/a.png");    // parent of the folder is named Users
    t.file("Users/anna/Documents/kept.png");
    t.file("vol/System/x.txt");
    t.file("vol/Library/a.png");            // top of a volume with a System folder
    t.file("home/Library/a.png");           // the user's home folder
    t.file("work/Library/kept.png");        // an ordinary project's Library
    const auto s = scan(t, {t.path("Users"), t.path("vol"), t.path("home"), t.path("work")}, {}, 2, t.path("home"));
    EXPECT_EQ(s.files, (Paths{"Users/anna/Documents/kept.png", "work/Library/kept.png"}));
}

TEST(Scanner, NeverAndAlwaysFolders) {
    TempDir t;
    t.file("r/keep.png");
    t.file("r/private/a.png");
    t.file("r/private/deeper/b.png");
    t.file("other/c.png");
    ScanRules rules;
    rules.never = {t.path("r/private"), t.path("other")};
    rules.always = {t.path("r/private"), t.path("other")}; // never wins
    const auto s = scan(t, {t.path("r"), t.path("other")}, rules);
    EXPECT_EQ(s.files, (Paths{"r/keep.png"}));
    // Both never folders are reported, whether met during the walk or given as a root.
    EXPECT_EQ(s.skipped, (Paths{"never:r/private:0", "never:other:0"}));
    EXPECT_EQ(s.result.dirs, 1); // the never root is not read at all
}

// The list holds a root inside another, the same root twice, a hidden folder and a never folder
// given twice. Overlapping roots must not bring files in twice, and a hidden folder is walked when
// it is named as a root.
TEST(Scanner, NestedAndRepeatedRootsAreWalkedOnce) {
    TempDir t;
    t.file("docs/a.png");
    t.file("docs/inner/b.png");
    t.file("docs/inner/Pods/c.png"); // app rules still apply below the inner root
    t.file("docs/.hidden-root/d.png");
    t.file("docs/skip/e.png");
    ScanRules rules;
    rules.always = {t.path("docs")};
    rules.never = {t.path("docs/skip")};
    const auto s = scan(t, {t.path("docs"), t.path("docs/inner"), t.path("docs"), t.path("docs/.hidden-root"),
                            t.path("docs/skip"), t.path("docs/skip")},
                        rules);
    // The set in s.files would swallow a repeated path, so its size is compared with that of the
    // raw vector.
    EXPECT_EQ(s.result.files.size(), s.files.size()); // no file twice
    // The inner root lies below an always folder, so it is exempt as well.
    EXPECT_EQ(s.files, (Paths{"docs/a.png", "docs/inner/b.png", "docs/inner/Pods/c.png", "docs/.hidden-root/d.png"}));
    EXPECT_EQ(s.skipped, (Paths{"never:docs/skip:0"}));
    // docs/skip is met three times, once below docs and twice as a root, yet it is reported once.
    EXPECT_EQ(s.result.skipped.size(), 1u);
    // docs, docs/inner, docs/inner/Pods and docs/.hidden-root.
    EXPECT_EQ(s.result.dirs, 4);
}

// A root is bare when it holds nothing, or nothing but links. A subfolder or a hidden file is
// enough to make it not bare, and a root that cannot be listed is an error instead.
TEST(Scanner, BareRootsAndErrors) {
    TempDir t;
    t.dir("empty");
    t.link("links/a", t.path("empty"));
    t.dir("withEmptySub/sub");
    t.file("hiddenOnly/.DS_Store");
    const auto s = scan(t, {t.path("empty"), t.path("links"), t.path("withEmptySub"), t.path("hiddenOnly"),
                            t.path("missing")});
    EXPECT_EQ(s.result.bare, (std::set<std::string>{t.path("empty"), t.path("links")}));
    EXPECT_EQ(s.result.errors, (std::vector<std::string>{t.path("missing")}));
    EXPECT_EQ(s.result.errorCount, 1);
    // The five roots and withEmptySub/sub.
    EXPECT_EQ(s.result.dirs, 6); // the failed listing counts too
}

TEST(Scanner, UnreadableFolderIsCountedAndTheWalkGoesOn) {
    TempDir t;
    // Permission bits do not stop root, so the body has to run as an ordinary user for the chmod
    // to 0 to have an effect.
    testing_support::asUnprivileged(t, [&] {
        t.file("r/locked/a.png");
        t.file("r/open/b.png");
        ::chmod(t.path("r/locked").c_str(), 0);
        const auto s = scan(t, {t.path("r")});
        EXPECT_EQ(s.files, (Paths{"r/open/b.png"}));
        EXPECT_EQ(s.result.errors, (std::vector<std::string>{t.path("r/locked")}));
    });
}

TEST(Scanner, FolderThatCannotBeOpenedByPathIsAnError) {
    TempDir t;
    t.file("r/b.png");
    // Linux refuses a path argument longer than PATH_MAX, 4096 bytes, even though such a folder
    // can be made step by step with relative paths.
    const std::string deep = testing_support::tooLongFolder(t.path("r"));
    const auto s = scan(t, {t.path("r")});
    EXPECT_EQ(s.files, (Paths{"r/b.png"}));
    // An ASSERT, because front() below must not be called on an empty vector.
    ASSERT_EQ(s.result.errorCount, 1);
    // The walk stops at the first folder it cannot open.
    EXPECT_TRUE(deep.starts_with(s.result.errors.front()));
    EXPECT_GT(s.result.errors.front().size(), 4096u);
}

TEST(Scanner, NamesThatAreNotUtf8AreKeptAsBytes) {
    TempDir t;
    const std::string name = "caf\xe9.png"; // Latin-1 e-acute
    t.file("r/" + name);
    const auto s = scan(t, {t.path("r")});
    EXPECT_EQ(s.files, (Paths{"r/" + name}));
    EXPECT_EQ(s.result.errorCount, 0);
}

TEST(Scanner, PlaceholdersBelowCloudRootsAreOnlineOnly) {
    TempDir t;
    for (const char* rel : {"drive/a.png", "local/a.png"}) {
        // open() with O_CREAT makes the file but not its folder, so the part before the slash,
        // "drive" or "local", is made first.
        t.dir(std::string(rel).substr(0, std::string(rel).find('/')));
        const int fd = ::open(t.path(rel).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 1 << 20), 0); // a length, no blocks
        ::close(fd);
    }
    // Real content below the cloud root: it has blocks on disk and must not count as online only.
    t.file("drive/full.png", 8192);
    Scanner scanner(ScanRules{}, "/nonexistent-home");
    const auto r = scanner.scan({t.path("drive"), t.path("local")}, 2, {t.path("drive")});
    std::set<std::string> cloud;
    for (const auto& f : r.files)
        if (f.cloud()) cloud.insert(f.path);
    EXPECT_EQ(r.files.size(), 3u);
    // Both conditions are needed. local/a.png has no blocks either but lies outside the cloud
    // root, and drive/full.png lies inside it but has blocks.
    EXPECT_EQ(cloud, (std::set<std::string>{t.path("drive/a.png")}));
}

// 60 folders e0 to e59 are spread over d0 to d5 with 7 files each, 420 files in all; e13, for
// example, lies in d1, as 13 % 6 = 1. One thread and eight must give the same files, each once,
// sorted by path.
TEST(Scanner, ManyFoldersOnManyThreads) {
    TempDir t;
    std::set<std::string> want;
    for (int d = 0; d < 60; ++d)
        for (int f = 0; f < 7; ++f) {
            const std::string rel = "r/d" + std::to_string(d % 6) + "/e" + std::to_string(d) + "/f" +
                                    std::to_string(f) + ".jpg";
            t.file(rel, 3000);
            want.insert(rel);
        }
    for (int threads : {1, 8}) {
        const auto s = scan(t, {t.path("r")}, {}, threads);
        EXPECT_EQ(s.files, want) << threads;
        EXPECT_EQ(s.result.files.size(), want.size());
        // r itself, the 6 d folders and the 60 e folders: 67.
        EXPECT_EQ(s.result.dirs, 1 + 6 + 60);
        EXPECT_TRUE(std::is_sorted(s.result.files.begin(), s.result.files.end(),
                                   [](const ScannedFile& a, const ScannedFile& b) { return a.path < b.path; }));
    }
}
