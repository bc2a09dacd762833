// The folder column's members of the model: the source of the current
// folder, whether the column exists, the path down to the folder, the open
// rows; and switching workspaces.
#include "tests/Vitrine/Model/ModelFixture.h"
#include "tests/Vitrine/support/ModelProbe.h"
#include "tests/Vitrine/support/StudioTree.h"

namespace quorvane::testing {
namespace {

using Crumbs = std::vector<AppModel::Crumb>;

// The folder is what a case sets; the other members are what the model must answer. An empty root
// means that folderRoot() gives null.
struct PlaceCase {
    std::string name;
    OptionalPath folder;
    std::optional<std::string> root; // its path
    bool column;
    Crumbs crumbs;
};

TEST_F(ModelTest, FolderRootColumnAndBreadcrumbFollowTheFolder) {
    AppModel& m = make();
    // The tree is put in through the probe, so the test needs no index run and no such folders on
    // disk.
    ModelProbe::setFolderTree(m, studioTree());
    const std::vector<PlaceCase> cases = {
        {"no folder", std::nullopt, std::nullopt, false, {}},
        {"a source itself", "/w/Studio", "/w/Studio", true, {{"Studio", "/w/Studio"}}},
        {"deep inside",
         "/w/Studio/Clients/Acme",
         "/w/Studio",
         true,
         {{"Studio", "/w/Studio"}, {"Clients", "/w/Studio/Clients"}, {"Acme", "/w/Studio/Clients/Acme"}}},
        // The folder below a leaf (inside a merged chain) ends the crumbs itself.
        {"below the tree",
         "/w/Studio/Type/Sans/Bold",
         "/w/Studio",
         true,
         {{"Studio", "/w/Studio"}, {"Type", "/w/Studio/Type"}, {"Bold", "/w/Studio/Type/Sans/Bold"}}},
        {"a sibling whose name extends a source's", "/w/Studio Old/x", std::nullopt, false, {{"x", "/w/Studio Old/x"}}},
        {"outside every source", "/elsewhere/Proofs", std::nullopt, false, {{"Proofs", "/elsewhere/Proofs"}}},
        {"a source without subfolders", "/w/Loose", "/w/Loose", false, {{"Loose", "/w/Loose"}}},
    };
    // One model goes through all the cases in turn, so a root, column or crumbs left over from the
    // folder before would show up as a failure.
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        m.filters().setFolder(c.folder);
        const vitrine::FolderNode* root = m.folderRoot();
        // A null root becomes an empty optional, so "no source" and "this source" are checked by
        // one comparison.
        EXPECT_EQ(root ? std::optional(root->path) : std::nullopt, c.root);
        EXPECT_EQ(m.hasFolderColumn(), c.column);
        EXPECT_EQ(m.breadcrumb(), c.crumbs);
    }
}

TEST_F(ModelTest, TheCollectionsPageHasNoFolderColumn) {
    AppModel& m = make();
    ModelProbe::setFolderTree(m, studioTree());
    m.filters().setFolder("/w/Studio/Clients");
    ASSERT_TRUE(m.hasFolderColumn());
    // Only the page changes here, not the folder. The column goes, yet the folder keeps its
    // source, so code that needs to know whether the column is there must ask hasFolderColumn()
    // and not test the root.
    m.navigation().setTab(AppModel::Tab::collections);
    EXPECT_FALSE(m.hasFolderColumn());
    EXPECT_NE(m.folderRoot(), nullptr);
}

TEST_F(ModelTest, ToggleFolderTwiceLeavesTheOpenRowsAsTheyWere) {
    AppModel& m = make();
    m.navigation().setExpandedFolders({"/w/Studio"});
    // The first call opens the row and the second closes it. The parent's row stays open through
    // both.
    m.toggleFolder("/w/Studio/Clients");
    EXPECT_EQ(m.navigation().expandedFolders(), (PathSet{"/w/Studio", "/w/Studio/Clients"}));
    m.toggleFolder("/w/Studio/Clients");
    EXPECT_EQ(m.navigation().expandedFolders(), PathSet{"/w/Studio"});
}

TEST_F(ModelTest, SwitchingWorkspacesClosesTheDropDownAndIgnoresUnknownIds) {
    AppModel& m = make();
    const std::vector<vitrine::Workspace>& list = m.scope().spaces().list();
    ASSERT_GE(list.size(), 2u);
    // The ids are copied because the list is a reference into the model, which the switches below
    // may change.
    const std::string first = list[0].id, second = list[1].id;
    // Starting from the first workspace makes the next switch a real change, whichever one was
    // current before.
    m.switchWorkspace(first);
    m.navigation().setMenu(AppModel::DropMenu::workspace);
    m.switchWorkspace(second);
    EXPECT_EQ(m.scope().spaces().currentID(), second);
    EXPECT_FALSE(m.navigation().menu());
    // Reading the workspaces back from the stored settings shows that the choice was saved and not
    // just kept in memory.
    EXPECT_EQ(vitrine::Workspaces::load(defaults().dataValue("workspaces"), std::nullopt, false).currentID(), second);

    // An unknown id must leave the current workspace alone rather than fall back to some other
    // one.
    m.switchWorkspace("no-such-workspace");
    EXPECT_EQ(m.scope().spaces().currentID(), second);
    m.switchWorkspace(second); // the current one stays current
    EXPECT_EQ(m.scope().spaces().currentID(), second);
}

TEST_F(ModelTest, WorkspaceSettingsOpenOnTheGivenOrTheCurrentWorkspace) {
    AppModel& m = make();
    // Both the menu and the palette are open beforehand, so the checks can tell that showing the
    // settings closed them.
    m.navigation().setMenu(AppModel::DropMenu::workspace);
    m.navigation().setPaletteOpen(true);
    m.showWorkspaceSettings(std::nullopt);
    EXPECT_EQ(m.navigation().editingWorkspace(), m.scope().spaces().currentID());
    EXPECT_FALSE(m.navigation().menu());
    EXPECT_FALSE(m.navigation().paletteOpen());
    // With an id given, the settings open on that workspace; no switch to it is made first.
    const std::string other = m.scope().spaces().list().back().id;
    m.showWorkspaceSettings(other);
    EXPECT_EQ(m.navigation().editingWorkspace(), other);
}

} // namespace
} // namespace quorvane::testing
