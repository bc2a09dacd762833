/*
 * Checks how the list of workspaces is read from stored JSON, edited and written back, and how a
 * single workspace decides its scope. Helpers assemble the JSON as raw text, so that a test can
 * leave out or spoil one value at a time. Loading keeps what it can and falls back to the starter
 * workspaces when nothing is left, while readsWhole() tells whether anything was lost. The later
 * tests cover edits of the list, folder selection, tree roots, parsing of typed names and the
 * stored spellings of the enums.
 */
#include "VitrineCore/Workspace.h"

#include <gtest/gtest.h>

#include <string>

using namespace vitrine;
using Colour = Workspace::Colour;
using Personal = Workspace::Personal;

namespace {

Workspace ws(std::string id, Personal personal = Personal::show) {
    return Workspace{std::move(id), "W", std::nullopt, Colour::red, true, {}, personal, false, {}, {}};
}

// One stored workspace object; `drop` leaves a key out, `replaceKey` sets (or adds) a value.
std::string entry(const std::string& id, const std::string& drop = "", const std::string& replaceKey = "",
                  const std::string& replaceValue = "") {
    // Values are raw JSON, so strings bring their own quotes. The icon is missing because it is
    // optional: an entry without one is still whole.
    const std::pair<std::string, std::string> fields[] = {
        {"id", "\"" + id + "\""},     {"name", "\"N\""},         {"colour", "\"orange\""},
        {"allSources", "false"},       {"sources", "[\"/A\"]"},   {"personal", "\"hide\""},
        {"hideNSFW", "true"},          {"hiddenKinds", "[2, 3]"}, {"excludedNames", "[\"Archive\"]"},
    };
    std::string out = "{";
    bool replaced = false;
    for (const auto& [key, value] : fields) {
        if (key == drop) continue;
        // A length over 1 means a field follows the brace already, so no comma leads the object
        // even when "id", the first field, is dropped.
        if (out.size() > 1) out += ",";
        replaced = replaced || key == replaceKey;
        out += "\"" + key + "\":" + (key == replaceKey ? replaceValue : value);
    }
    // Reached for keys outside the table: entry("b", "", "icon", "7") ends in ,"icon":7}.
    if (!replaceKey.empty() && !replaced) out += ",\"" + replaceKey + "\":" + replaceValue;
    return out + "}";
}

// `entries` is pasted in as it is, so callers join entries with commas. The "unknown" key makes
// every load here also prove that extra keys are tolerated.
std::string stored(const std::string& current, const std::string& entries) {
    return "{\"unknown\":1,\"workspaces\":[" + entries + "],\"current\":\"" + current + "\"}";
}

std::vector<std::string> ids(const Workspaces& w) {
    std::vector<std::string> out;
    for (const auto& e : w.list()) out.push_back(e.id);
    return out;
}

} // namespace

TEST(Workspaces, StartersAndLegacyValues) {
    // With true, both starters hide explicit pictures.
    const auto s = Workspaces::starters(true);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], (Workspace{"work", "Work", "briefcase", Colour::blue, true, {}, Personal::hide, true, {}, {}}));
    EXPECT_EQ(s[1], (Workspace{"personal", "Personal", "house", Colour::green, true, {}, Personal::only, true, {}, {}}));

    // With nothing stored, the old "home" value selects the personal workspace, and the flag is
    // handed on to the starters.
    const auto home = Workspaces::load(std::nullopt, "home", true);
    EXPECT_EQ(home.list(), Workspaces::starters(true));
    EXPECT_EQ(home.currentID(), "personal");
    EXPECT_EQ(home.current().id, "personal");
    // The match is exact: "Home" with a capital counts as little as no value at all, and both
    // select work.
    for (const std::optional<std::string>& life : {std::optional<std::string>{}, std::optional<std::string>{"Home"}}) {
        const auto w = Workspaces::load(std::nullopt, life, false);
        EXPECT_EQ(w.list(), Workspaces::starters(false));
        EXPECT_EQ(w.currentID(), "work");
    }
    // Unreadable data ignores the legacy flag and hides explicit pictures.
    for (const std::string& bad : std::vector<std::string>{"", "not json", "[]", "{\"workspaces\":[]}", "{\"current\":1,\"workspaces\":[]}",
                                  "{\"current\":\"work\",\"workspaces\":{}}", stored("x", "")}) {
        const auto w = Workspaces::load(bad, "home", false);
        EXPECT_EQ(w.list(), Workspaces::starters(true)) << bad;
        // The old "home" value still chooses the current workspace, even though the data was
        // unusable.
        EXPECT_EQ(w.currentID(), "personal") << bad;
        EXPECT_FALSE(Workspaces::readsWhole(bad)) << bad;
    }
}

TEST(Workspaces, LoadDropsDamagedEntriesOneByOne) {
    // Each row spoils entry "b" in a single way, so a failure points to one check of the reader.
    const struct {
        std::string damaged;
        const char* why;
    } damage[] = {
        {entry("b", "excludedNames"), "missing excludedNames"},
        {entry("b", "id"), "missing id"},
        {entry("b", "", "colour", "\"pink\""), "unknown colour"},
        {entry("b", "", "personal", "\"always\""), "unknown personal mode"},
        {entry("b", "", "allSources", "1"), "number for a boolean"},
        {entry("b", "", "hiddenKinds", "[2.5]"), "fraction in hiddenKinds"},
        {entry("b", "", "sources", "[\"/A\", null]"), "null source"},
        {entry("b", "", "icon", "7"), "number for the icon"},
        {"\"b\"", "not an object"},
    };
    for (const auto& d : damage) {
        // The intact "a" comes first and must survive; the selection names "b", so each row also
        // tests the fallback to the first entry left.
        const std::string data = stored("b", entry("a") + "," + d.damaged);
        const auto w = Workspaces::load(data, std::nullopt, false);
        EXPECT_EQ(ids(w), std::vector<std::string>{"a"}) << d.why;
        EXPECT_EQ(w.currentID(), "a") << d.why; // "current" named the dropped entry
        // load() succeeds without a sign of the loss, so a caller has to ask readsWhole() to learn
        // of it.
        EXPECT_FALSE(Workspaces::readsWhole(data)) << d.why;
    }

    const auto good = Workspaces::load(stored("a", entry("a")), std::nullopt, false);
    EXPECT_EQ(good.current(), (Workspace{"a", "N", std::nullopt, Colour::orange, false, {"/A"}, Personal::hide, true,
                                         {2, 3}, {"Archive"}}));
    // Deep nesting in an unknown key is read without recursion and ignored.
    const std::string deep = "{\"deep\":" + std::string(100000, '[') + std::string(100000, ']') + "," +
                             stored("a", entry("a")).substr(1);
    EXPECT_EQ(Workspaces::load(deep, std::nullopt, false), good);
    EXPECT_TRUE(Workspaces::readsWhole(deep));
    // Everything damaged: the starters.
    const auto none = Workspaces::load(stored("a", entry("a", "name")), std::nullopt, false);
    // The call passes false, yet the starters hide explicit pictures, just as for unreadable data.
    EXPECT_EQ(none.list(), Workspaces::starters(true));
}

TEST(Workspaces, DuplicateIdsAndRoundTrip) {
    const std::string dup = stored("a", entry("a") + "," + entry("a", "", "name", "\"Second\"") + "," + entry("c"));
    // A repeated id is not damage: the data counts as whole although load() keeps only the first
    // "a", named "N".
    EXPECT_TRUE(Workspaces::readsWhole(dup));
    const auto w = Workspaces::load(dup, std::nullopt, false);
    EXPECT_EQ(ids(w), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(w.list()[0].name, "N");

    // Edits go to a copy because `w`, still without icons, is needed again below.
    Workspaces edited = w;
    // 1LL << 40 does not fit in 32 bits and -1 is no kind's number; both must come back from
    // storage unchanged.
    edited.update("c", [](Workspace& e) { e.icon = "star"; e.hiddenKinds = {-1, 1LL << 40}; });
    edited.select("c");
    const std::string bytes = edited.data();
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    EXPECT_TRUE(Workspaces::readsWhole(bytes));
    // Equality takes in the selection as well, so "c" must still be current after the round trip.
    EXPECT_EQ(Workspaces::load(bytes, std::nullopt, false), edited);
    // An absent icon is not written back; a null one reads as absent.
    EXPECT_EQ(Workspaces(w.list(), "a").data().find("\"icon\""), std::string::npos);
    EXPECT_EQ(Workspaces::load(stored("a", entry("a", "", "icon", "null")), std::nullopt, false).current().icon,
              std::nullopt);

    // A path that is not UTF-8 costs that path, never the whole list.
    Workspaces odd({ws("x")}, "x");
    // The byte 0xff never occurs in UTF-8, so the first path cannot be written as it stands.
    odd.update("x", [](Workspace& e) { e.allSources = false; e.sources = {"/A/\xff", "/B"}; });
    const auto back = Workspaces::load(odd.data(), std::nullopt, false);
    // The damaged path keeps its place in the list, so "/B" stays at index 1; what the first one
    // turns into is left open.
    ASSERT_EQ(back.current().sources.size(), 2u);
    EXPECT_EQ(back.current().sources[1], "/B");
}

TEST(Workspaces, ListOperations) {
    // An empty list is replaced by the starters and an unknown selection by the first entry, so
    // current() has a workspace to return.
    Workspaces w({}, "zzz");
    EXPECT_EQ(w.list(), Workspaces::starters(true));
    EXPECT_EQ(w.currentID(), "work");

    w.select("nope");
    EXPECT_EQ(w.currentID(), "work");
    w.select("personal");
    EXPECT_EQ(w.current().id, "personal");

    w.add(ws("x"));
    // The id is taken, so this add does nothing and the name stays "W".
    w.add(Workspace{"x", "Again", std::nullopt, Colour::red, true, {}, Personal::show, false, {}, {}});
    EXPECT_EQ(ids(w), (std::vector<std::string>{"work", "personal", "x"}));
    EXPECT_EQ(w["x"]->name, "W");
    EXPECT_FALSE(w["y"]);

    // An edit cannot change the id, which keeps ids unique and the selection pointing at an entry;
    // the other changes still apply.
    w.update("x", [](Workspace& e) { e.id = "stolen"; e.name = "Renamed"; });
    EXPECT_EQ(w["x"]->name, "Renamed");
    EXPECT_FALSE(w["stolen"]);
    w.update("nope", [](Workspace& e) { e.name = "never"; });

    w.remove("nope");
    w.remove("personal"); // the current one: the new first becomes current
    EXPECT_EQ(ids(w), (std::vector<std::string>{"work", "x"}));
    EXPECT_EQ(w.currentID(), "work");
    w.remove("x");
    w.remove("work"); // the last one stays
    EXPECT_EQ(ids(w), std::vector<std::string>{"work"});
}

TEST(Workspace, SameScopeIncludesAndSetSource) {
    Workspace a = ws("a");
    Workspace b = a;
    b.name = "Other";
    b.icon = "star";
    b.colour = Colour::purple;
    // Name, icon and colour are only looks; the scope is what decides which items show.
    EXPECT_TRUE(a.sameScope(b));
    b.excludedNames = {"x"};
    EXPECT_FALSE(a.sameScope(b));

    EXPECT_TRUE(a.includes("/anything"));
    a.allSources = false;
    a.sources = {"/A", "/B/c"};
    EXPECT_TRUE(a.includes("/A"));
    EXPECT_TRUE(a.includes("/A/deep"));
    // Whole folders again: "/AB" only shares a prefix with "/A", and "/B" lies above its source
    // rather than inside it.
    EXPECT_FALSE(a.includes("/AB"));
    EXPECT_FALSE(a.includes("/B"));

    // Switching a folder on absorbs sources below it and adds it at the end: "/A/x", "/B" plus
    // "/A" gives "/B", "/A". It changes nothing if a source covers it already. Switching "/A" off
    // also removes "/A/x" but leaves "/Ab".
    const struct {
        bool all;
        std::vector<std::string> sources;
        const char* path;
        bool on;
        std::vector<std::string> expected;
        bool expectedAll;
    } cases[] = {
        {true, {}, "/A/B", false, {"/C"}, false}, // /A contains /A/B and goes with it
        {false, {"/A/x", "/B"}, "/A", true, {"/B", "/A"}, false},
        {false, {"/A"}, "/A/x", true, {"/A"}, false},
        {false, {"/A"}, "/A", true, {"/A"}, false},
        {true, {}, "/Z", true, {}, true},
        {false, {"/A/x", "/B", "/Ab"}, "/A", false, {"/B", "/Ab"}, false},
    };
    for (const auto& c : cases) {
        Workspace w = ws("w");
        w.allSources = c.all;
        w.sources = c.sources;
        // The roots in the last argument stand in for "all sources" once one folder is switched
        // off: in the first row "/A" and "/C" take over, then "/A" falls away.
        w.setSource(c.path, c.on, {"/A", "/C"});
        EXPECT_EQ(w.sources, c.expected) << c.path << " on " << c.on;
        EXPECT_EQ(w.allSources, c.expectedAll) << c.path;
    }
}

TEST(Workspace, TreeRoots) {
    using R = Workspace::TreeRoot;
    Workspace w = ws("w");
    const std::vector<R> roots{{"/Users/u/Documents", "Documents"}, {"/Users/u/Desktop", "Desktop"},
                               {"/Volumes/Disk", "Disk"}};
    EXPECT_EQ(w.treeRoots(roots), roots);

    w.allSources = false;
    // Acme lies inside Clients and merges into it. "/Volumes" lies above a root, so that root
    // itself appears. Desktop has no source above or below it and drops out.
    w.sources = {"/Users/u/Documents/Clients/Acme", "/Users/u/Documents/Clients", "/Volumes"};
    EXPECT_EQ(w.treeRoots(roots), (std::vector<R>{{"/Users/u/Documents/Clients", "Clients"}, {"/Volumes/Disk", "Disk"}}));

    // Below one root the folders come sorted by path, so a/x precedes b despite the order given.
    // The roots keep their own order, with Documents still ahead of Desktop.
    w.sources = {"/Users/u/Documents/b", "/Users/u/Documents/a/x", "/Users/u/Desktop"};
    EXPECT_EQ(w.treeRoots(roots), (std::vector<R>{{"/Users/u/Documents/a/x", "x"},
                                                  {"/Users/u/Documents/b", "b"},
                                                  {"/Users/u/Desktop", "Desktop"}}));
}

TEST(Workspace, ParseNames) {
    // Commas and line breaks separate names. Blanks and slashes are trimmed from the ends but kept
    // inside, and a piece with nothing left, such as "/", is dropped.
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {" Archive, /old/ \n\n,Drafts\t", {"Archive", "old", "Drafts"}},
        {"Archive\r\nDrafts\r\n", {"Archive", "Drafts"}}, // CR LF is one line break
        {"old/drafts, Final Final", {"old/drafts", "Final Final"}},
        {"", {}},
        {" , /\t,\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Workspace::parseNames(c.text), c.names) << c.text;
}

TEST(Workspace, RawValueTables) {
    // A new colour fails here until the count is raised, a reminder to give it a stored spelling.
    EXPECT_EQ(workspaceColours::allCases.size(), 5u);
    for (Colour c : workspaceColours::allCases) EXPECT_EQ(workspaceColours::fromRaw(workspaceColours::rawValue(c)), c);
    // Spelled out because the round trip above would pass even after a rename, while workspaces
    // already stored under the old word would no longer load.
    EXPECT_EQ(workspaceColours::rawValue(Colour::purple), "purple");
    EXPECT_EQ(personalModes::fromRaw("only"), Personal::only);
    EXPECT_EQ(personalModes::rawValue(Personal::show), "show");
    // Stored spellings are case-sensitive, so "Hide" is not a mode.
    EXPECT_FALSE(personalModes::fromRaw("Hide"));
}
