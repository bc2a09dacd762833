/*
 * Follows a connector's decision from stored settings to the verdict on one item.
 * ConnectorSettings turns a defaults store into rules, switched-off roots and raw workspace bytes;
 * ConnectorFilter picks one workspace from those bytes and joins it with flag bits looked up by
 * thumbKey. The last tests ask the same question in different ways, with a single item, a prepared
 * list, and bits handed over with the item, and require the answers to agree. Most cases start
 * from a default ConnectorSettings or from a small workspace list built by the helpers.
 */
#include "VitrineCore/Connector.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <variant>

using namespace vitrine;
using Personal = Workspace::Personal;

namespace {

// A defaults store held in memory; each value keeps its stored type.
struct FakeDefaults {
    using Value = std::variant<bool, std::string, std::vector<std::string>, std::int64_t>;
    // Byte data has a map of its own, because it would share the C++ type of a plain string and
    // the variant could not tell the two apart. std::less<> lets find take a string_view without
    // building a std::string.
    std::map<std::string, Value, std::less<>> values;
    std::map<std::string, std::string, std::less<>> data;

    // A missing key and a key stored under another type both give nullopt, so the code under test
    // has to treat the two alike.
    template <class T> std::optional<T> get(std::string_view key) const {
        const auto it = values.find(key);
        if (it == values.end() || !std::holds_alternative<T>(it->second)) return std::nullopt;
        return std::get<T>(it->second);
    }
    std::optional<bool> boolValue(std::string_view key) const { return get<bool>(key); }
    std::optional<std::vector<std::string>> stringList(std::string_view key) const {
        return get<std::vector<std::string>>(key);
    }
    std::optional<std::string> dataValue(std::string_view key) const {
        const auto it = data.find(key);
        return it == data.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};
// The fake and the real store must both meet the concept, so a change to the calls it requires
// stops the build here instead of letting the fake drift away.
static_assert(DefaultsStore<FakeDefaults>);
static_assert(DefaultsStore<platform::Settings>);

// The values are given by position and must follow the order in which Workspace declares its
// fields. The shared name "W" lets a test tell a stored workspace from the starter one, which is
// named "Work".
Workspace space(std::string id, Personal personal, std::vector<std::string> excluded = {}) {
    return Workspace{std::move(id), "W", std::nullopt, Workspace::Colour::red, true, {}, personal, false, {},
                     std::move(excluded)};
}

ConnectorSettings withWorkspaces(const Workspaces& w) {
    ConnectorSettings s;
    s.workspaces = w.data();
    return s;
}

// A document passes without any flag bits, so path rules can be tested with an empty table.
Item doc(std::string path) { return Item{0, std::move(path), 1, 2, Kind::document, false}; }

} // namespace

TEST(ConnectorSettings, ReadsKeysFailingClosed) {
    // An empty store has to equal a default-constructed value, because the tests below use that
    // value to mean that nothing is stored.
    EXPECT_EQ(ConnectorSettings::read(FakeDefaults{}), ConnectorSettings{});

    FakeDefaults d;
    // A rule is switched off by a real false and by nothing else. The string "no" and the integer
    // 0 have the wrong type, so those rules stay on, and a string where a list belongs gives an
    // empty list.
    d.values = {
        {"homeCamera", std::string("no")},            // wrong type: on
        {"homeFolderNames", false},                     //
        {"homeChildren", std::int64_t{0}},            // wrong type: on
        {"sharedDrivesWork", false},                    //
        {"privateFolders", std::vector<std::string>{"/H"}},
        {"privateFiles", std::vector<std::string>{"/f1", "/f2", "/f1"}},
        {"workFolders", std::string("/W")},           // wrong type: empty
        {"disabledRoots", std::vector<std::string>{"/Off"}},
    };
    d.data = {{"workspaces", "bytes"}};
    const auto s = ConnectorSettings::read(d);
    EXPECT_TRUE(s.rules.cameraPhotos);
    EXPECT_FALSE(s.rules.folderNames);
    EXPECT_TRUE(s.rules.children);
    EXPECT_FALSE(s.rules.sharedDrivesAreWork);
    EXPECT_EQ(s.rules.homeFolders, std::vector<std::string>{"/H"});
    // The files end up in a set, so the three stored entries with "/f1" twice give two.
    EXPECT_EQ(s.rules.homeFiles, (std::unordered_set<std::string>{"/f1", "/f2"}));
    EXPECT_TRUE(s.rules.workFolders.empty());
    EXPECT_EQ(s.disabledRoots, std::vector<std::string>{"/Off"});
    EXPECT_EQ(s.workspaces, "bytes");
}

TEST(ConnectorFilter, ChoiceOfWorkspace) {
    // The scope is dereferenced unchecked, which holds because the settings used here store either
    // no workspaces or a list that can be read. The auto return type makes a copy, so the result
    // does not point into the temporary filter.
    const auto scopeOf = [](const ConnectorSettings& s) { return ConnectorFilter(s, {}).scope()->workspace(); };

    // Nothing stored: the starter "work", personal and explicit files hidden.
    const Workspace plain = scopeOf(ConnectorSettings{});
    EXPECT_EQ(plain.id, "work");
    EXPECT_EQ(plain.personal, Personal::hide);
    EXPECT_TRUE(plain.hideNSFW);
    EXPECT_TRUE(plain.allSources);

    // The current workspace is "personal", but it shows personal files only, so "work" is taken
    // instead. It keeps its own sources and hidden kinds, while Personal::show is turned into
    // hide.
    Workspace work = space("work", Personal::show, {"Archive"});
    work.allSources = false;
    work.sources = {"/S"};
    work.hiddenKinds = {4};
    const Workspace chosen =
        scopeOf(withWorkspaces(Workspaces({work, space("personal", Personal::only, {"Old"})}, "personal")));
    EXPECT_EQ(chosen.id, "work");
    EXPECT_EQ(chosen.personal, Personal::hide);
    EXPECT_TRUE(chosen.hideNSFW);
    EXPECT_EQ(chosen.sources, std::vector<std::string>{"/S"});
    EXPECT_EQ(chosen.hiddenKinds, std::vector<std::int64_t>{4});
    // The names of both workspaces are joined, so "Old" still excludes files although its
    // workspace was not chosen.
    EXPECT_EQ(chosen.excludedNames, (std::vector<std::string>{"Archive", "Old"}));

    // "work" shows personal files only: the current one, then the list in order.
    const auto list = std::vector<Workspace>{space("work", Personal::only), space("a", Personal::show),
                                             space("b", Personal::hide)};
    // The current workspace wins over "a", which stands earlier in the list.
    EXPECT_EQ(scopeOf(withWorkspaces(Workspaces(list, "b"))).id, "b");
    // The current "work" is passed over as personal-only, and "a" is the first entry that
    // qualifies.
    EXPECT_EQ(scopeOf(withWorkspaces(Workspaces(list, "work"))).id, "a");

    // Only "only" workspaces: the starter "work", with their excluded names.
    const Workspace fallback =
        scopeOf(withWorkspaces(Workspaces({space("mine", Personal::only, {"Private", "Private"})}, "mine")));
    EXPECT_EQ(fallback.id, "work");
    EXPECT_EQ(fallback.name, "Work");
    EXPECT_TRUE(fallback.allSources);
    // Names are carried over as stored; the duplicate is not removed.
    EXPECT_EQ(fallback.excludedNames, (std::vector<std::string>{"Private", "Private"}));
}

TEST(ConnectorFilter, DamagedWorkspacesLetNothingThrough) {
    const std::string good = Workspaces({space("work", Personal::show)}, "work").data();
    std::string damaged = good;
    // Slips an object that holds just an id in front of the first object of an array, so the text
    // is still well formed but one entry lacks its fields.
    damaged.insert(damaged.find("[{") + 1, R"({"id":"x"},)");
    // The loop below would prove nothing about partial damage if the changed bytes still read as
    // whole, so both readings are settled first.
    ASSERT_TRUE(Workspaces::readsWhole(good));
    ASSERT_FALSE(Workspaces::readsWhole(damaged));

    // Stored bytes that cannot be read are not treated like a missing value: there is no starter
    // workspace to fall back on, scope() is empty, and even a plain document is refused.
    for (const std::string& bytes : {damaged, std::string(), std::string("garbage")}) {
        ConnectorSettings s;
        s.workspaces = bytes;
        const ConnectorFilter f(s, {});
        EXPECT_FALSE(f.scope());
        EXPECT_FALSE(f.allows(doc("/Users/u/a.pdf")));
    }
}

TEST(ConnectorFilter, PicturesNeedBothChecks) {
    const Item picture{0, "/Users/u/Clients/a.png", 3, 4, Kind::image, false};
    const Item video{0, "/Users/u/Clients/a.mov", 3, 4, Kind::video, false};
    // Bits 1 and 32 are the two checks and must both be set: 33 passes, 1 or 32 alone does not.
    // Adding 2 (35) or 64 (97) blocks the item again, while adding 128 (161) does not.
    const std::pair<std::uint8_t, bool> cases[] = {{0, false}, {1, false}, {3, false}, {32, false},
                                                   {33, true}, {97, false}, {161, true}, {35, false}};
    for (const auto& [bits, allowed] : cases) {
        const ConnectorFilter f(ConnectorSettings{}, {{picture.thumbKey(), bits}, {video.thumbKey(), bits}});
        // The cast to int prints a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(f.allows(picture), allowed) << int(bits);
        EXPECT_EQ(f.allows(video), allowed) << int(bits);
    }
    const ConnectorFilter none(ConnectorSettings{}, {});
    EXPECT_FALSE(none.allows(picture)); // no thumbnail row yet
    EXPECT_TRUE(none.allows(doc("/Users/u/Clients/a.pdf")));
}

TEST(ConnectorFilter, AppliesRulesAndSwitchedOffRoots) {
    ConnectorSettings s = withWorkspaces(Workspaces({space("work", Personal::show, {"Archive"})}, "work"));
    s.disabledRoots = {"/Off"};
    s.rules.homeFolders = {"/Users/u/Home"};
    const Item camera{0, "/Users/u/Clients/IMG_1.png", 3, 4, Kind::image, false};
    // With 33 both picture checks are met, so a refusal of this item has to come from its IMG_
    // name.
    const ConnectorFilter f(s, {{camera.thumbKey(), 33}});
    EXPECT_FALSE(f.allows(camera)); // camera names are personal by default here
    // Each of these three paths meets a different rule: the home folder, the switched-off root and
    // the excluded name. The Clients path below meets none of them and shows that the rules do not
    // reach too far.
    EXPECT_FALSE(f.allows(doc("/Users/u/Home/a.pdf")));
    EXPECT_FALSE(f.allows(doc("/Off/a.pdf")));
    EXPECT_FALSE(f.allows(doc("/Users/u/Archive/a.pdf")));
    EXPECT_TRUE(f.allows(doc("/Users/u/Clients/a.pdf")));
}

TEST(ConnectorSettings, ReadsTheApplicationsSettingsFile) {
    namespace fs = std::filesystem;
    // The process id keeps test runs that overlap apart, and remove_all clears what an aborted run
    // with the same id may have left.
    const fs::path dir = fs::temp_directory_path() / ("quorvane-connector-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string file = (dir / "co.vorlk.vitrine.json").string();
    const Workspaces stored({space("work", Personal::show, {"Archive"})}, "work");
    {
        // The writing store gets its own scope, so it is destroyed before the read-only one opens
        // the file.
        platform::Settings app(file);
        app.setString("homeCamera", "yes");
        app.setBool("homeFolderNames", false);
        app.setInt("homeChildren", 0);
        app.setStringList("privateFiles", {"/f"});
        app.setStringList("disabledRoots", {"/Off"});
        app.setData("workspaces", stored.data());
    }
    const platform::Settings defaults(file, platform::Settings::Mode::readOnly);
    const ConnectorSettings s(defaults);
    EXPECT_TRUE(s.rules.cameraPhotos);
    EXPECT_FALSE(s.rules.folderNames);
    EXPECT_TRUE(s.rules.children);
    // This key was not written at all, so the default applies.
    EXPECT_TRUE(s.rules.sharedDrivesAreWork);
    EXPECT_EQ(s.rules.homeFiles, std::unordered_set<std::string>{"/f"});
    EXPECT_EQ(s.disabledRoots, std::vector<std::string>{"/Off"});
    ASSERT_TRUE(s.workspaces);
    // Equality with the saved list shows that the bytes came through the settings file unchanged
    // in meaning.
    EXPECT_EQ(Workspaces::load(s.workspaces, std::nullopt, true), stored);
    EXPECT_FALSE(ConnectorFilter(s, {}).allows(doc("/Users/u/Archive/a.pdf")));
    EXPECT_TRUE(ConnectorFilter(s, {}).allows(doc("/Users/u/Clients/a.pdf")));
    fs::remove_all(dir);
}

TEST(ConnectorFilter, PassOverAPreparedListAgreesWithEachItem) {
    const std::vector<Item> items{
        Item{0, "/Users/u/Clients/a.png", 3, 4, Kind::image, false},
        Item{0, "/Users/u/Clients/b.png", 3, 4, Kind::image, false},
        Item{0, "/Users/u/Clients/c.mov", 3, 4, Kind::video, false},
        Item{0, "/Users/u/Clients/d.png", 3, 4, Kind::image, false},
        Item{0, "/Users/u/Clients/IMG_2.png", 3, 4, Kind::image, false},
        Item{0, "/Users/u/Clients/kid.png", 3, 4, Kind::image, false},
        doc("/Users/u/Clients/a.pdf"),
        doc("/Users/u/Clients/flagged.pdf"),
        doc("/Users/u/Archive/a.pdf"),
        doc("/Off/a.pdf"),
    };
    // Flags are tied to items by position, so inserting or moving an item above changes the cases.
    // items[3] is left out as the picture without a row, and items[7] is a document that carries a
    // bit of its own.
    const std::unordered_map<std::int64_t, std::uint8_t> flags{
        {items[0].thumbKey(), 33}, {items[1].thumbKey(), 1},  {items[2].thumbKey(), 161},
        {items[4].thumbKey(), 33}, {items[5].thumbKey(), 35}, {items[7].thumbKey(), 64}};
    ConnectorSettings narrow = withWorkspaces(Workspaces({space("work", Personal::show, {"Archive"})}, "work"));
    narrow.disabledRoots = {"/Off"};
    ConnectorSettings damaged;
    damaged.workspaces = "garbage";
    // One prepared list serves three filters, so it may hold facts about the items but nothing
    // that depends on a filter's settings.
    const FilterList list(items);
    for (const ConnectorSettings& s : {ConnectorSettings{}, narrow, damaged}) {
        const ConnectorFilter f(s, flags);
        const std::vector<bool> pass = f.allows(list);
        // The size is asserted because the loop indexes pass by item; the damaged settings too
        // must return a full list, not an empty one.
        ASSERT_EQ(pass.size(), items.size());
        for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(pass[i], f.allows(items[i])) << items[i].path;
    }
}

TEST(ConnectorFilter, BitsGivenWithEachItemAgreeWithTheTable) {
    const Item picture{0, "/Users/u/Clients/a.png", 3, 4, Kind::image, false};
    const Item camera{0, "/Users/u/Clients/IMG_2.png", 3, 4, Kind::image, false};
    const Item shared{0, "/Users/u/Shared drives/x/kid.png", 3, 4, Kind::image, false};
    const Item video{0, "/Users/u/Family/c.mov", 3, 4, Kind::video, false};
    const std::vector<Item> items{picture,
                                  camera,
                                  shared,
                                  video,
                                  doc("/Users/u/Clients/a.pdf"),
                                  doc("/Users/u/Home/b.pdf"),
                                  doc("/Users/u/Archive/a.pdf"),
                                  doc("/Off/a.pdf")};
    ConnectorSettings narrow = withWorkspaces(Workspaces({space("work", Personal::show, {"Archive"})}, "work"));
    narrow.disabledRoots = {"/Off"};
    narrow.rules.homeFolders = {"/Users/u/Home"};
    // Switches off three rules, so that the camera, Family and Shared drives paths are also
    // compared with those rules not in force.
    ConnectorSettings lenient;
    lenient.rules.cameraPhotos = false;
    lenient.rules.folderNames = false;
    lenient.rules.sharedDrivesAreWork = false;
    ConnectorSettings damaged;
    damaged.workspaces = "garbage";
    // Checked, both checks, a child, explicit, none.
    for (const std::uint8_t bits :
         {std::uint8_t{1}, std::uint8_t{33}, std::uint8_t{35}, std::uint8_t{97}, std::uint8_t{0}}) {
        std::unordered_map<std::int64_t, std::uint8_t> flags;
        // Bits of 0 are left out of the table, while the other filter is handed an explicit 0. The
        // comparison therefore also requires a missing row and a row without bits to mean the
        // same.
        for (const Item& item : items)
            if (bits) flags[item.thumbKey()] = bits;
        for (const ConnectorSettings& s : {ConnectorSettings{}, narrow, lenient, damaged}) {
            const ConnectorFilter table(s, flags);
            // This filter has no table and depends on the bits passed to allows.
            const ConnectorFilter given(s);
            for (const Item& item : items)
                EXPECT_EQ(given.allows(item, bits), table.allows(item)) << item.path << " " << int(bits);
        }
    }
}
