#include "VitrineCore/Volumes.h"

#include "Platform/Cloud.h"
#include "Platform/Settings.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Scanner.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using namespace vitrine;
using testing_support::TempDir;

namespace {

struct Home {
    TempDir t;
    Sources::Places places;
    Home() {
        places = Sources::Places::inHome(t.path("home"));
        places.volumesDirs = {t.path("Volumes")};
        t.dir("Volumes");
    }
};

std::vector<std::string> pathsOf(const std::vector<Root>& roots) {
    std::vector<std::string> out;
    for (const auto& r : roots) out.push_back(r.path);
    return out;
}

} // namespace

TEST(Sources, DiscoverOrderLabelsAndKinds) {
    Home h;
    auto& t = h.t;
    t.dir("elsewhere/desk");
    t.link("home/Desktop", t.path("elsewhere/desk")); // home folders follow links
    t.dir("home/Documents");
    t.dir("home/CloudStorage/GoogleDrive-anna@example.com/My Drive");
    t.dir("home/CloudStorage/GoogleDrive-anna@example.com(1)");
    t.dir("home/CloudStorage/GoogleDrive-bob@example.com");
    t.dir("home/CloudStorage/Dropbox");
    t.dir("work");
    t.dir("Volumes/Disk");
    t.dir("Volumes/Alpha");

    const auto roots = Sources::discover(h.places, {t.path("Volumes/Disk"), t.path("Volumes/Alpha/")},
                                         {t.path("work"), t.path("work"), t.path("gone")});
    const std::vector<Root> want{
        {t.path("home/Desktop"), "Desktop", RootKind::local},
        {t.path("home/Documents"), "Documents", RootKind::local},
        {t.path("home/CloudStorage/GoogleDrive-anna@example.com"), "Drive · anna@example.com", RootKind::drive},
        {t.path("home/CloudStorage/GoogleDrive-bob@example.com"), "Drive · bob@example.com", RootKind::drive},
        {t.path("work"), "work", RootKind::custom},
        {t.path("Volumes/Alpha"), "Alpha", RootKind::volume},
        {t.path("Volumes/Disk"), "Disk", RootKind::volume},
    };
    EXPECT_EQ(roots, want);
}

TEST(Sources, OverlapRules) {
    const struct {
        const char* a;
        const char* b;
        bool overlap;
    } cases[] = {
        {"/a/b", "/a/b", true},   {"/a/b/c", "/a/b", true}, {"/a/b", "/a/b/c", true},
        {"/a/bc", "/a/b", false}, {"/a/b", "/a/bc", false}, {"/x", "/y", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Sources::overlaps(c.a, c.b), c.overlap) << c.a << " " << c.b;

    Home h;
    auto& t = h.t;
    t.dir("home/Documents/Sub");
    t.dir("home/DocumentsOld");
    t.dir("Volumes/Big/projects");
    const auto roots = Sources::discover(
        h.places, {t.path("Volumes/Big")},
        {t.path("home/Documents/Sub"), t.path("home"), t.path("home/DocumentsOld"), t.path("Volumes/Big/projects")});
    // Inside and around Documents are dropped; the custom folder on the
    // volume is taken first, so the volume that holds it is left out.
    EXPECT_EQ(pathsOf(roots), (std::vector<std::string>{t.path("home/Documents"), t.path("home/DocumentsOld"),
                                                        t.path("Volumes/Big/projects")}));
    const auto local = Sources::discoverLocal(h.places, {t.path("Volumes/Big/projects"), t.path("home/DocumentsOld")});
    EXPECT_EQ(pathsOf(local), (std::vector<std::string>{t.path("home/Documents"), t.path("home/DocumentsOld")}));
}

TEST(Sources, TimeMachineDetection) {
    Home h;
    auto& t = h.t;
    t.dir("Volumes/TM/2024-01-02-030405.BACKUP");
    t.file("Volumes/Manifest/backup_manifest.plist");
    t.dir("Volumes/Almost/2024-01-02-03040.backup");
    t.dir("Volumes/Plain/photos");
    EXPECT_TRUE(Sources::isTimeMachine(t.path("Volumes/TM")));
    EXPECT_TRUE(Sources::isTimeMachine(t.path("Volumes/Manifest")));
    EXPECT_FALSE(Sources::isTimeMachine(t.path("Volumes/Almost")));
    EXPECT_FALSE(Sources::isTimeMachine(t.path("Volumes/Plain")));
    EXPECT_FALSE(Sources::isTimeMachine(t.path("Volumes/missing")));

    const struct {
        const char* name;
        bool backup;
    } names[] = {{"2024-01-02-030405.backup", true},      {"2024-01-02-030405.Previous", true},
                 {"2024-01-02-030405.interrupted", true}, {"2024-01-02-030405.inprogress", true},
                 {"2024-01-02-030405.backups", false},    {"x2024-01-02-030405.backup", false},
                 {"2024-1-02-030405.backup", false},      {"2024-01-02-030405", false}};
    for (const auto& n : names) EXPECT_EQ(Sources::isBackupFolderName(n.name), n.backup) << n.name;

    const std::vector<std::string> vols{t.path("Volumes")};
    EXPECT_TRUE(Sources::isInTimeMachine("/x/Backups.backupdb/y", vols));
    EXPECT_TRUE(Sources::isInTimeMachine(t.path("Volumes/TM/some/folder"), vols));
    EXPECT_FALSE(Sources::isInTimeMachine(t.path("Volumes/Plain/photos"), vols));
    EXPECT_FALSE(Sources::isInTimeMachine("/x/Backups.backupdbx/y", vols));
    EXPECT_FALSE(Sources::isInTimeMachine(t.path("TM-outside"), vols));

    // Neither a backup volume nor a custom folder inside one becomes a root.
    const auto roots = Sources::discover(h.places, {t.path("Volumes/TM"), t.path("Volumes/Plain")},
                                         {t.path("Volumes/TM/2024-01-02-030405.BACKUP")});
    EXPECT_EQ(pathsOf(roots), (std::vector<std::string>{t.path("Volumes/Plain")}));
}

TEST(Sources, AvailableVolumes) {
    Home h;
    auto& t = h.t;
    for (const char* name : {"Disk", "Allowed", ".hidden", "GoogleDrive", "com.apple.TimeMachine.localsnapshots"})
        t.dir(std::string("Volumes/") + name);
    t.link("Volumes/Macintosh HD", "/");
    t.file("Volumes/file.dmg");
    t.dir("media/Second");
    EXPECT_EQ(Sources::availableVolumes({t.path("Volumes"), t.path("media"), t.path("none")}, {t.path("Volumes/Allowed")}),
              (std::vector<std::string>{t.path("Volumes/Disk"), t.path("media/Second")}));
    // Links are never offered, and never taken from an allowed list either.
    const auto roots = Sources::discover(h.places, {t.path("Volumes/Macintosh HD")}, {});
    EXPECT_TRUE(roots.empty());
}

TEST(Sources, AccessAnswers) {
    TempDir t;
    t.dir("ok");
    t.file("file");
    EXPECT_EQ(Sources::access(t.path("ok")), Sources::Access::ok);
    EXPECT_EQ(Sources::access(t.path("missing")), Sources::Access::missing);
    EXPECT_EQ(Sources::access(t.path("file")), Sources::Access::missing);
}

TEST(Sources, AccessDenied) {
    TempDir t;
    testing_support::asUnprivileged(t, [&] {
        t.dir("locked");
        ::chmod(t.path("locked").c_str(), 0);
        EXPECT_EQ(Sources::access(t.path("locked")), Sources::Access::denied);
    });
}

TEST(Sources, AllowedVolumesInTheDefaults) {
    TempDir t;
    platform::Settings defaults(t.path("defaults.json"));
    EXPECT_TRUE(Sources::allowedVolumes(defaults).empty());
    defaults.setString("allowedVolumes", "/media/x"); // not a list: reads as none
    EXPECT_TRUE(Sources::allowedVolumes(defaults).empty());
    Sources::setAllowedVolumes({"/media/a", "/media/b"}, defaults);
    platform::Settings again(t.path("defaults.json"));
    EXPECT_EQ(Sources::allowedVolumes(again), (std::vector<std::string>{"/media/a", "/media/b"}));
}

TEST(Sources, SeedAndDropBackupVolumes) {
    TempDir t;
    Library lib(t.path("lib"));
    platform::Settings defaults(t.path("defaults.json"));
    Sources::seedVolumes(lib, defaults);
    EXPECT_FALSE(defaults.contains("allowedVolumes")); // nothing to seed: tried again next time

    t.file("Volumes/TM/2024-01-02-030405.backup/a.png");
    t.file("Volumes/TM/b.png");
    t.file("Volumes/Disk/c.png");
    const std::vector<Root> roots{{t.path("Volumes/TM"), "TM", RootKind::volume},
                                  {t.path("Volumes/Disk"), "Disk", RootKind::volume}};
    Scanner scanner(ScanRules{}, "/nonexistent-home");
    ASSERT_EQ(lib.index(roots, 2, scanner).inserted, 3);
    EXPECT_EQ(lib.volumeRoots(), (std::vector<std::string>{t.path("Volumes/Disk"), t.path("Volumes/TM")}));

    platform::Settings chosen(t.path("chosen.json"));
    Sources::setAllowedVolumes({}, chosen); // an empty list is a choice too
    Sources::seedVolumes(lib, chosen);
    EXPECT_TRUE(Sources::allowedVolumes(chosen).empty());

    Sources::seedVolumes(lib, defaults);
    EXPECT_EQ(Sources::allowedVolumes(defaults), lib.volumeRoots());
    Sources::dropBackupVolumes(lib, defaults);
    EXPECT_EQ(Sources::allowedVolumes(defaults), (std::vector<std::string>{t.path("Volumes/Disk")}));
    EXPECT_EQ(lib.volumeRoots(), (std::vector<std::string>{t.path("Volumes/Disk")}));
    const auto items = lib.loadItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].path, t.path("Volumes/Disk/c.png"));
}

TEST(Sources, PlacesOfTheUserFollowTheUserDirs) {
    TempDir t;
    t.file("config/user-dirs.dirs", 0);
    {
        std::ofstream out(t.path("config/user-dirs.dirs"));
        out << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DESKTOP_DIR=\"$HOME\"\n";
    }
    const testing_support::ScopedEnv home("HOME", t.path()), config("XDG_CONFIG_HOME", t.path("config"));
    const auto p = Sources::Places::forUser();
    EXPECT_EQ(p.documents, t.path("Dokumente"));
    EXPECT_EQ(p.desktop, t.path("Desktop")); // a user folder equal to home means unset
    EXPECT_EQ(p.downloads, t.path("Downloads"));
    EXPECT_EQ(p.cloudStorage, t.path("CloudStorage"));
    platform::CloudProvider::useCloudStorage("/elsewhere/Cloud/");
    EXPECT_EQ(Sources::Places::forUser().cloudStorage, "/elsewhere/Cloud");
    platform::CloudProvider::useCloudStorage({});
    ASSERT_FALSE(p.volumesDirs.empty());
    EXPECT_EQ(p.volumesDirs.back(), "/mnt");

    t.dir("Dokumente");
    const auto roots = Sources::discover(p, {}, {});
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0], (Root{t.path("Dokumente"), "Documents", RootKind::local}));
}
