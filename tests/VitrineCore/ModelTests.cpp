/*
 * Pins down the small value types of the core: item keys, names and extensions cut from paths, the
 * texts of kinds and roots, the emptiness of user data, spoken labels and the application's
 * folders. The tests call these directly and compare with results written out in full. Only the
 * last one touches state shared by the process, its environment variables, and it clears them
 * again.
 */
#include "VitrineCore/Brand.h"
#include "VitrineCore/Model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace vitrine;

TEST(ItemKey, KnownValueAndSensitivity) {
    // Thumbnails are looked up by this key, so a change in the hash would lose touch with those
    // stored under the old one.
    EXPECT_EQ(Item::key("abc", 0, 0), 0x3b4b22472fed320bLL);
    EXPECT_NE(Item::key("abc", 1, 0), Item::key("abc", 0, 0));
    EXPECT_NE(Item::key("abc", 0, 1), Item::key("abc", 0, 0));
    EXPECT_NE(Item::key("abc", 1, 0), Item::key("abc", 0, 1)); // order of mixing matters
    // Both texts show as "café", one with a composed letter and one with a combining accent. The
    // key works on the bytes and does not unify them.
    EXPECT_NE(Item::key("/a/caf\xC3\xA9", 0, 0), Item::key("/a/cafe\xCC\x81", 0, 0));
    // Keys stay non-negative for negative and very large inputs too.
    for (std::int64_t m : {-1LL, 0LL, 1LL << 62, 123456789LL}) EXPECT_GE(Item::key("/x/y.png", m, m), 0);
    Item it{1, "abc", 0, 0, Kind::image, false};
    EXPECT_EQ(it.thumbKey(), Item::key("abc", 0, 0));
}

// The name is what follows the last slash and the extension what follows the last dot in it, with
// its case kept. So ".hidden" has the extension "hidden", and a path ending in a slash has
// neither.
TEST(Item, NameAndExtension) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/a/b/c.PNG", "c.PNG", "PNG"}, {"/a/b/README", "README", ""}, {"/a/archive.tar.gz", "archive.tar.gz", "gz"},
        {"noslash.svg", "noslash.svg", "svg"}, {"/a/.hidden", ".hidden", "hidden"}, {"/a/dir/", "", ""},
    };
    for (const auto& [path, name, ext] : cases) {
        Item it{0, path, 0, 0, Kind::image, false};
        EXPECT_EQ(it.name(), name) << path;
        EXPECT_EQ(it.ext(), ext) << path;
    }
}

TEST(Kind, RawValuesLabelsAndExtensionTable) {
    EXPECT_FALSE(kinds::fromRaw(7));
    EXPECT_EQ(kinds::fromRaw(6), Kind::model3d);
    EXPECT_EQ(kinds::label(Kind::document), "Documents");
    EXPECT_EQ(kinds::label(Kind::model3d), "3D & CAD");
    EXPECT_EQ(kinds::icon(Kind::vector), "scribble.variable");
    // Adding or removing an extension in the table means changing this number.
    EXPECT_EQ(kinds::byExt().size(), 64u);
    // The lookup knows lower case only, while Item::ext keeps the case of the file name, so the
    // text must be lowered before it is looked up.
    EXPECT_FALSE(kinds::forExtension("JPG"));
    EXPECT_EQ(kinds::forExtension("jpg"), Kind::image);
    EXPECT_EQ(kinds::forExtension("key"), Kind::document);
    EXPECT_EQ(kinds::forExtension("obj"), Kind::model3d);
    EXPECT_EQ(kinds::forExtension("idml"), Kind::layout);
}

TEST(RootKind, StoredTexts) {
    EXPECT_EQ(rootKinds::fromRaw("volume"), RootKind::volume);
    EXPECT_EQ(rootKinds::rawValue(RootKind::custom), "custom");
    EXPECT_FALSE(rootKinds::fromRaw("Local"));
}

TEST(Meta, Emptiness) {
    EXPECT_TRUE((Meta{0, {}, ""}).isEmpty());
    // One empty tag already makes the record non-empty: the length of the list counts, not the
    // text in it.
    EXPECT_FALSE((Meta{0, {""}, ""}).isEmpty());
    EXPECT_FALSE((Meta{1, {}, ""}).isEmpty());
    EXPECT_FALSE((Meta{0, {}, "n"}).isEmpty());
}

TEST(Item, SpokenLabel) {
    Item logo{0, "/d/logo.svg", 1, 1, Kind::vector, true};
    EXPECT_EQ(logo.spokenLabel(3), "logo.svg, Vector, online only, 3 stars");
    EXPECT_EQ(logo.spokenLabel(1), "logo.svg, Vector, online only, 1 star");
    Item local{0, "/d/a.png", 1, 1, Kind::image, false};
    EXPECT_EQ(local.spokenLabel(0), "a.png, Image");
    // Zero and negative ratings leave the stars out of the label.
    EXPECT_EQ(local.spokenLabel(-2), "a.png, Image");
}

TEST(AppPaths, FollowXdgFoldersAndCreateNothing) {
    const auto tmp = std::filesystem::temp_directory_path() / "quorvane-apppaths";
    // Leftovers of an earlier run would spoil the check below that asking for the paths creates no
    // folder.
    std::filesystem::remove_all(tmp);
    setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    EXPECT_EQ(AppPaths::support(), (tmp / "data" / "co.vorlk.vitrine").string());
    EXPECT_EQ(AppPaths::caches(), (tmp / "cache" / "co.vorlk.vitrine").string());
    EXPECT_FALSE(std::filesystem::exists(tmp));
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    EXPECT_TRUE(AppPaths::support().ends_with("/.local/share/co.vorlk.vitrine"));
}
