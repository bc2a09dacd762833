// Adding, deleting, switching and counting workspaces, and the texts that
// name sources and sum workspaces up.
#include "tests/Vitrine/Model/ModelFixture.h"
#include "tests/Vitrine/support/ModelProbe.h"

#include <QLocale>

#include <regex>

namespace quorvane::testing {
namespace {

using vitrine::Workspace;
using Colour = vitrine::Workspace::Colour;

// Fields that aren't passed keep the type's own defaults, so a plain workspace shows all sources
// until a test narrows it.
Workspace plain(std::string id, std::string name, Colour colour, std::optional<std::string> icon = std::nullopt) {
    Workspace w;
    w.id = std::move(id);
    w.name = std::move(name);
    w.colour = colour;
    w.icon = std::move(icon);
    return w;
}

// Replaces the whole list through the scope instead of calling addWorkspace, so ids, order and
// colours are exactly what the test wrote.
void setList(AppModel& m, std::vector<Workspace> list) {
    m.scope().setSpaces(vitrine::Workspaces(std::move(list), ""));
}

// The name and the colour are chosen separately, each by going through its candidates in order
// until one is not taken.
TEST_F(ModelTest, AddedWorkspacesTakeTheFirstFreeNameAndColourAndOpenInTheSettings) {
    AppModel& m = make();
    // "New workspace" and "New workspace 2" are taken, so the number goes on to 3. Red and orange
    // are taken by workspaces without an icon. Blue and green belong to workspaces with one, so
    // both count as free, and green is tried before blue.
    setList(m, {plain("a", "New workspace", Colour::red), plain("b", "New workspace 2", Colour::orange),
                plain("c", "new workspace 3", Colour::blue, "house"), plain("d", "Other", Colour::green, "star")});
    // Kept to show that adding opens the settings on the new workspace without switching to it.
    const std::string current = m.scope().spaces().currentID();
    m.addWorkspace();
    // This refers into the model's own list, so it must be read before the next setList replaces
    // that list.
    const Workspace& made = m.scope().spaces().list().back();
    EXPECT_EQ(made.name, "New workspace 3"); // letter case does not clash
    EXPECT_EQ(made.colour, Colour::green);   // workspaces with an icon leave their colour free
    EXPECT_TRUE(std::regex_match(made.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_EQ(made.icon, std::nullopt);
    EXPECT_TRUE(made.allSources);
    EXPECT_TRUE(made.sources.empty());
    EXPECT_EQ(made.personal, Workspace::Personal::hide);
    EXPECT_TRUE(made.hideNSFW);
    EXPECT_TRUE(made.hiddenKinds.empty());
    EXPECT_TRUE(made.excludedNames.empty());
    EXPECT_EQ(m.scope().spaces().currentID(), current);
    EXPECT_EQ(m.navigation().editingWorkspace(), made.id);
    // What is stored under "workspaces" loads back equal to the list in memory. Nothing is waited
    // for here, so the add has to save before it returns.
    EXPECT_EQ(vitrine::Workspaces::load(defaults().dataValue("workspaces"), std::nullopt, false), m.scope().spaces());

    // Five workspaces without icons use up every colour, so the choice falls back to the first,
    // red. None of them is called "New workspace", so that name comes without a number.
    setList(m, {plain("r", "R", Colour::red), plain("o", "O", Colour::orange), plain("g", "G", Colour::green),
                plain("b", "B", Colour::blue), plain("p", "P", Colour::purple)});
    m.addWorkspace();
    EXPECT_EQ(m.scope().spaces().list().back().name, "New workspace");
    EXPECT_EQ(m.scope().spaces().list().back().colour, Colour::red); // all five taken
    m.addWorkspace();
    // Entries 5 and 6 are the two just added behind the five set above. Ids must differ even for
    // workspaces made right after each other, since lookups, switching and counts go by id.
    EXPECT_NE(m.scope().spaces().list()[5].id, m.scope().spaces().list()[6].id);
}

TEST_F(ModelTest, DeletingAsksAndKeepsAtLeastOneWorkspace) {
    AppModel& m = make();
    setList(m, {plain("a", "Alpha", Colour::red), plain("b", "Beta", Colour::blue), plain("c", "Gamma", Colour::green)});
    // The current workspace is b while the settings show c, so the checks below can tell which of
    // the two a delete moves.
    m.switchWorkspace("b");
    m.showWorkspaceSettings("c");

    // One scripted answer for each question. The first is a refusal, which must leave all three
    // workspaces in place.
    alerts.confirmAnswers = {false};
    m.deleteWorkspace(*m.scope().spaces()["c"]);
    ASSERT_EQ(alerts.confirms.size(), 1u);
    EXPECT_EQ(alerts.confirms[0], (Alerts::Confirm{"Delete the workspace \u201cGamma\u201d?",
                                                   "Only the workspace goes. Your files, folders and collections stay "
                                                   "as they are.",
                                                   "Delete Workspace"}));
    EXPECT_EQ(m.scope().spaces().list().size(), 3u);

    alerts.confirmAnswers = {true, true};
    // The settings were showing c, which is now gone, so they move to the current workspace, b.
    m.deleteWorkspace(*m.scope().spaces()["c"]); // another one: the current stays, the dialog shows it
    EXPECT_EQ(m.scope().spaces().list().size(), 2u);
    EXPECT_EQ(m.scope().spaces().currentID(), "b");
    EXPECT_EQ(m.navigation().editingWorkspace(), "b");
    // Here b is both the current and the edited workspace, so both move on to a.
    m.deleteWorkspace(*m.scope().spaces()["b"]); // the current one: the first remaining takes over
    EXPECT_EQ(m.scope().spaces().currentID(), "a");
    EXPECT_EQ(m.navigation().editingWorkspace(), "a");

    m.deleteWorkspace(*m.scope().spaces()["a"]); // the last one: no question, nothing goes
    // One refused and two accepted questions make three; the attempt on the last workspace adds
    // none.
    EXPECT_EQ(alerts.confirms.size(), 3u);
    EXPECT_EQ(m.scope().spaces().list().size(), 1u);
    // The stored list has followed the deletes as well, so a deleted workspace does not come back
    // on the next load.
    EXPECT_EQ(vitrine::Workspaces::load(defaults().dataValue("workspaces"), std::nullopt, false), m.scope().spaces());
}

TEST_F(ModelTest, SwitchingToAnotherWorkspaceClearsTheFiltersButNotToTheSameOne) {
    AppModel& m = make();
    // Needs the model to start with at least two workspaces.
    const std::string first = m.scope().spaces().list()[0].id, second = m.scope().spaces().list()[1].id;
    // Makes the first one current for certain, so that the next switch to it really is a switch to
    // the same workspace.
    m.switchWorkspace(first);
    // Sets one of each thing a switch may reset: query, rating, search field, counts and the open
    // menu.
    const auto filtered = [&] {
        m.filters().setQuery("logo");
        m.filters().setMinRating(3);
        m.navigation().setSearchOpen(true);
        ModelProbe::setWorkspaceCounts(m, {{first, 4}});
        m.navigation().setMenu(AppModel::DropMenu::workspace);
    };
    filtered();
    // Choosing the current workspace again still closes the menu it was chosen from, but the
    // filters and the counts stay.
    m.switchWorkspace(first);
    EXPECT_FALSE(m.navigation().menu());
    EXPECT_EQ(m.filters().query(), "logo");
    EXPECT_EQ(m.filters().minRating(), 3);
    EXPECT_EQ(m.counts().workspaceCounts().size(), 1u);

    // The filters are still set from before, as the switch above left them alone, so it is this
    // switch that clears them. The counts go too and have to be counted anew.
    m.switchWorkspace(second);
    EXPECT_EQ(m.filters().query(), "");
    EXPECT_EQ(m.filters().minRating(), 0);
    EXPECT_FALSE(m.navigation().searchOpen());
    EXPECT_TRUE(m.counts().workspaceCounts().empty());
}

TEST_F(ModelTest, ClosingTheSettingsGivesTheKeyboardBackToTheGrid) {
    AppModel& m = make();
    m.showWorkspaceSettings(std::nullopt);
    // Compared with the number before closing, so that only what the close itself does is
    // measured.
    const int before = grid->keyboardTaken;
    m.closeWorkspaceSettings();
    EXPECT_FALSE(m.navigation().editingWorkspace());
    EXPECT_EQ(grid->keyboardTaken, before + 1);
}

TEST_F(ModelTest, SourceNamesAndSubtitlesSumWorkspacesUp) {
    // The grouped count "1,234" further down depends on the default locale, so it is fixed here
    // and put back to the C locale at the end for the tests that follow.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    AppModel& m = make();
    // One source lies inside another, so a path can be under both. The drive source gets its
    // service's name in front, the local ones don't.
    ModelProbe::setAllSources(m, {{"/w/Studio", "Studio", "local", true, 10},
                                  {"/w/Studio/Inner", "Inner", "local", true, 3},
                                  {"/g/Drive", "Team", "drive", true, 2}});
    // A path reads as its source's name followed by the folders below it. The doubled slash in
    // "Clients//Acme" leaves no empty part, and a path under no source reads as its last folder
    // alone.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"/w/Studio", "Studio"},
        {"/g/Drive", "Google Drive \u00b7 Team"},
        {"/g/Drive/Clients//Acme", "Google Drive \u00b7 Team / Clients / Acme"},
        {"/w/Studio/Inner/Deep", "Inner / Deep"}, // the inner source names it
        {"/w/Studio/Other", "Studio / Other"},
        {"/elsewhere/Loose", "Loose"},
        {"/w/StudioX", "StudioX"}, // a prefix without "/" is no source of it
    };
    for (const auto& [path, name] : names) EXPECT_EQ(m.sourceName(path), name) << path;

    Workspace w = plain("x", "X", Colour::red);
    // Edits a copy, so each case starts again from the plain workspace and none sees the changes
    // of another.
    const auto subtitle = [&](auto edit) {
        Workspace copy = w;
        edit(copy);
        return m.workspaceSubtitle(copy);
    };
    EXPECT_EQ(subtitle([](Workspace&) {}), "All sources");
    EXPECT_EQ(subtitle([](Workspace& c) { c.allSources = false; }), "No sources");
    EXPECT_EQ(subtitle([](Workspace& c) {
                  c.allSources = false;
                  c.sources = {"/g/Drive"};
              }),
              "Google Drive \u00b7 Team");
    // The first source gives the name and the rest are only counted: three sources read as one "+
    // 2 more". "/x/Y" counts too, although it is not among the model's sources.
    EXPECT_EQ(subtitle([](Workspace& c) {
                  c.allSources = false;
                  c.sources = {"/w/Studio", "/g/Drive", "/x/Y"};
              }),
              "Studio + 2 more");
    // The personal setting is looked at first; otherwise an empty source list would read "No
    // sources" here.
    EXPECT_EQ(subtitle([](Workspace& c) {
                  c.personal = Workspace::Personal::only;
                  c.allSources = false;
              }),
              "Personal folders only");
    // The starter is recognised by its id, and its text replaces the sources altogether.
    EXPECT_EQ(subtitle([](Workspace& c) { c.id = std::string(Workspace::workID); }),
              "Starter \u00b7 rename or delete any time");
    // Counts are kept by workspace id, and "x" is the id of the workspace above. Until a count is
    // there, the subtitle leaves that part out.
    ModelProbe::setWorkspaceCounts(m, {{"x", 1234}});
    EXPECT_EQ(subtitle([](Workspace&) {}), "All sources \u00b7 1,234 files");
    ModelProbe::setWorkspaceCounts(m, {{"x", 1}});
    EXPECT_EQ(subtitle([](Workspace&) {}), "All sources \u00b7 1 files");
    QLocale::setDefault(QLocale::c());
}

// Only a name that is nothing but white space is replaced. Other names are shown untrimmed, so "
// Acme " keeps its spaces.
TEST_F(ModelTest, ShownNamesReadUntitledOnlyWhenBlank) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Untitled"}, {"  \t ", "Untitled"}, {" Acme ", " Acme "}, {"Work", "Work"}};
    for (const auto& [name, shown] : cases) EXPECT_EQ(shownName(plain("a", name, Colour::red)), shown) << name;
}

TEST_F(ModelTest, CountsSkipTheStarterAndPersonalWorkspacesAndDropOutdatedResults) {
    AppModel& m = make();
    // These two get no count: the first for its id, the second because it shows personal folders
    // only.
    Workspace work = plain(std::string(Workspace::workID), "Work", Colour::blue, "briefcase");
    Workspace personal = plain("home", "Home", Colour::green, "house");
    personal.personal = Workspace::Personal::only;
    Workspace studio = plain("studio", "Studio", Colour::red);
    studio.allSources = false;
    studio.sources = {"/w/Studio"};
    Workspace images = plain("images", "Not images", Colour::orange);
    images.hiddenKinds = {static_cast<std::int64_t>(vitrine::Kind::image)};
    // "studio" takes the two files under /w/Studio, a.psd and b.png. "images" takes all sources
    // but hides pictures, which leaves a.psd and c.svg. Both come to 2, by different rules.
    setList(m, {work, personal, studio, images});
    ModelProbe::setAllItems(m, {{1, "/w/Studio/a.psd", 10, 1, vitrine::Kind::design, false},
                                {2, "/w/Studio/b.png", 10, 1, vitrine::Kind::image, false},
                                {3, "/w/Other/c.svg", 10, 1, vitrine::Kind::vector, false}});

    m.countWorkspaces();
    // The result arrives later, so the counts can't be read straight after the call.
    settle();
    EXPECT_EQ(m.counts().workspaceCounts(), (WorkspaceCounts{{"studio", 2}, {"images", 2}}));

    // Starts a count and changes something before its result is in. The counts are emptied again
    // after the change, so only a result that arrives during settle could fill them; if they are
    // still empty, it was dropped.
    const auto outdated = [&](const std::function<void()>& change) {
        ModelProbe::setWorkspaceCounts(m, {});
        m.countWorkspaces();
        change();
        ModelProbe::setWorkspaceCounts(m, {});
        settle();
        return m.counts().workspaceCounts().empty();
    };
    EXPECT_TRUE(outdated([&] { ModelProbe::bumpScope(m); }));
    EXPECT_TRUE(outdated([&] { ModelProbe::setAllItems(m, {}); }));
    // Even a rename, which changes no file's place in any workspace, makes a running count
    // outdated.
    EXPECT_TRUE(outdated([&] {
        vitrine::Workspaces spaces = m.scope().spaces();
        spaces.update("images", [](Workspace& w) { w.name = "Renamed"; });
        m.scope().setSpaces(spaces);
    }));
}

} // namespace
} // namespace quorvane::testing
