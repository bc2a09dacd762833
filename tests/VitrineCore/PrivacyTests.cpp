/*
 * Pins down how a path, its kind and a set of rules decide whether an item counts as personal, and
 * how a child flag adds to that decision. The two decision tests are tables: a row's path goes
 * through item() into one static Privacy function, and the answer is compared with the row's last
 * field. The rule sets are built before the table and the rows refer to them, so neighbouring rows
 * can differ in just the path, the kind or the switch under test. A failure prints the path, since
 * all rows share one check.
 */
#include "VitrineCore/Privacy.h"

#include <gtest/gtest.h>

using namespace vitrine;

namespace {

Item item(std::string path, Kind kind = Kind::image) { return Item{0, std::move(path), 10, 20, kind, false}; }

// Switches off the two guesses made from the path itself, camera names and folder words, so that a
// test sees what the listed folders and the other switches do alone. children and
// sharedDrivesAreWork keep their default of true, which ChildRule relies on.
Privacy::Rules noAutoRules() {
    Privacy::Rules r;
    r.cameraPhotos = false;
    r.folderNames = false;
    return r;
}

} // namespace

// The values are compared as plain numbers, so a renumbered constant fails here. Each is a single
// bit, which lets flags share one integer: checked with nsfw is 1 + 64 = 65.
TEST(Privacy, FlagBitsAndDefaults) {
    EXPECT_EQ(Privacy::checked, 1);
    EXPECT_EQ(Privacy::child, 2);
    EXPECT_EQ(Privacy::nsfwChecked, 32);
    EXPECT_EQ(Privacy::nsfw, 64);
    EXPECT_EQ(Privacy::suggestive, 128);
    const Privacy::Rules r;
    EXPECT_TRUE(r.cameraPhotos && r.folderNames && r.children && r.sharedDrivesAreWork);
    EXPECT_TRUE(r.homeFolders.empty() && r.workFolders.empty() && r.homeFiles.empty());
    Privacy::Rules other;
    other.homeFiles.insert("/a");
    EXPECT_NE(r, other);
}

// The rules in their order; the first that decides wins.
TEST(Privacy, PersonalByPathRulesInOrder) {
    Privacy::Rules folders;
    // "Both" is listed as a work folder and as a home folder, so its row shows which list is asked
    // first: the answer is false, work.
    folders.workFolders = {"/Users/ann/Work", "/Users/ann/Both"};
    folders.homeFolders = {"/Users/ann/Home", "/Users/ann/Both", "/Volumes/Photos"};
    // Both files lie below the work folder, so they come out personal just because single files
    // are asked before folders.
    folders.homeFiles = {"/Users/ann/Work/IMG_1.jpg", "/Users/ann/Work/notes.pdf"};

    Privacy::Rules cameraOff;
    cameraOff.cameraPhotos = false;
    Privacy::Rules sharedOff;
    sharedOff.sharedDrivesAreWork = false;

    const struct {
        const char* path;
        Kind kind;
        // A reference lets many rows share one named rule set. Rows that write Privacy::Rules{} in
        // place work too: brace-initialising an aggregate extends the life of such a temporary to
        // that of the cases array.
        const Privacy::Rules& rules;
        bool personal;
    } cases[] = {
        // home files beat work folders; work folders beat home folders
        {"/Users/ann/Work/IMG_1.jpg", Kind::image, folders, true},
        {"/Users/ann/Work/notes.pdf", Kind::document, folders, true},
        {"/Users/ann/Work/IMG_2.jpg", Kind::image, folders, false},
        {"/Users/ann/Both/IMG_2.jpg", Kind::image, folders, false},
        {"/Users/ann/Home/brief.pdf", Kind::document, folders, true},
        {"/Volumes/Photos/a.jpg", Kind::image, folders, true},
        {"/Volumes/Photos2/a.jpg", Kind::image, noAutoRules(), false},
        {"/Users/ann/Work", Kind::image, folders, false}, // the folder itself is not below it
        // automatic rules cover images and videos only
        {"/Users/ann/Family/brief.pdf", Kind::document, Privacy::Rules{}, false},
        {"/Users/ann/Design/IMG_0042.JPG", Kind::design, Privacy::Rules{}, false},
        // camera and messaging names, HEIC/HEIF, after lower-casing
        {"/Users/ann/Design/IMG_0042.JPG", Kind::image, Privacy::Rules{}, true},
        {"/Users/ann/Design/DSCF1234.jpg", Kind::image, Privacy::Rules{}, true},
        {"/Users/ann/Design/WhatsApp Image 2021-03-04.jpeg", Kind::image, Privacy::Rules{}, true},
        {"/Users/ann/Design/Screenshot_2023-01-01.png", Kind::image, Privacy::Rules{}, true},
        {"/Users/ann/Design/holiday.HEIC", Kind::image, Privacy::Rules{}, true},
        {"/Users/ann/Design/scan.heif", Kind::image, Privacy::Rules{}, true},
        {"/Users/ann/Design/VID_2020.mov", Kind::video, Privacy::Rules{}, true},
        {"/Users/ann/Design/IMG_0042.JPG", Kind::image, cameraOff, false},
        {"/Users/ann/Design/holiday.HEIC", Kind::image, cameraOff, false},
        {"/Users/ann/Design/Poster.png", Kind::image, Privacy::Rules{}, false},
        {"/Users/ann/img_/poster.png", Kind::image, Privacy::Rules{}, false}, // prefix of the name only
        // folder words: slash or space form, plain substring, folder part only
        {"/Users/ann/Design/Our Wedding/a.png", Kind::image, Privacy::Rules{}, true},
        {"/Users/ann/Design/Weddings2024/a.png", Kind::image, Privacy::Rules{}, true},
        {"/Users/ann/Design/babysitting/a.png", Kind::image, Privacy::Rules{}, true},
        {"/Users/ann/Design/my kids party/a.png", Kind::image, Privacy::Rules{}, true},
        {"/Users/ann/Design/Clients/a.png", Kind::image, Privacy::Rules{}, false},
        {"/Users/ann/Design/OurWedding/a.png", Kind::image, Privacy::Rules{}, false},
        {"/Users/ann/Design/family.png", Kind::image, Privacy::Rules{}, false},
        {"/Users/ann/Camera Roll/a.png", Kind::image, Privacy::Rules{}, true},
        {"/Users/ann/ÉTÉ FAMILY/a.png", Kind::image, Privacy::Rules{}, true}, // full Unicode lower-casing
        {"/Users/ann/Our Wedding/a.png", Kind::image, cameraOff, true},
        {"/Users/ann/Our Wedding/a.png", Kind::image, noAutoRules(), false},
        // shared drives are work while the switch is on; the words are case-sensitive
        {"/G/My Drive/Shared drives/Team/IMG_1.jpg", Kind::image, Privacy::Rules{}, false},
        {"/G/Shared drives/Family/a.jpg", Kind::image, Privacy::Rules{}, false},
        {"/G/Shared drives/Team/IMG_1.jpg", Kind::image, sharedOff, true},
        {"/G/shared drives/Team/IMG_1.jpg", Kind::image, Privacy::Rules{}, true},
        {"noslash-family.png", Kind::image, Privacy::Rules{}, false},
        {"IMG_1.png", Kind::image, Privacy::Rules{}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Privacy::personalByPath(item(c.path, c.kind), c.rules), c.personal) << c.path;
    }
}

TEST(Privacy, ChildRule) {
    // No home folder or home file is listed and the path guesses are off, so nothing but the child
    // flag can turn these files into home files.
    Privacy::Rules rules = noAutoRules();
    rules.workFolders = {"/W"};
    // Copied after workFolders is set, so this variant still has /W as a work folder and differs
    // from rules in one switch. sharedOff below is made the same way.
    Privacy::Rules childrenOff = rules;
    childrenOff.children = false;
    Privacy::Rules sharedOff = rules;
    sharedOff.sharedDrivesAreWork = false;

    // The flag counts when children is on and the path is not work. Flagged, /U/a.png is home and
    // /W/a.png is not; the shared drive file goes from false to true once sharedDrivesAreWork is
    // off.
    const struct {
        const char* path;
        const Privacy::Rules& rules;
        bool flagged;
        bool home;
    } cases[] = {
        {"/U/a.png", rules, true, true},
        {"/U/a.png", rules, false, false},
        {"/U/a.png", childrenOff, true, false},
        {"/W/a.png", rules, true, false},
        {"/G/Shared drives/T/a.png", rules, true, false},
        {"/G/Shared drives/T/a.png", sharedOff, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Privacy::isHome(item(c.path), c.rules, c.flagged), c.home) << c.path << " flagged " << c.flagged;
    }
    // A file personal by path stays personal whatever the flag says.
    EXPECT_TRUE(Privacy::isHome(item("/U/IMG_1.png"), Privacy::Rules{}, false));
}
