// The library sidebar, its rows and the folder tree in the sidebar and in
// the folder column.
#include "Vitrine/Shell/FolderColumn.h"
#include "Vitrine/Shell/Sidebar.h"
#include "tests/Vitrine/Shell/WindowFixture.h"

#include <QMenu>

namespace quorvane::testing {
namespace {

using vitrine::Kind;

// Turns the lines into plain pairs that a test can compare. The lines point into the tree, so the
// paths are copied out while it is still there.
std::vector<std::pair<std::string, int>> flattened(const FolderTree& tree, const PathSet& open) {
    std::vector<FolderLine> lines;
    FolderLine::lines(tree, open, 0, lines);
    std::vector<std::pair<std::string, int>> out;
    for (const FolderLine& l : lines) out.emplace_back(l.node->path, l.depth);
    return out;
}

// Names the rows that are on by the path in their accessible description, in the order they stand
// on screen.
std::vector<std::string> selectedRows(const FolderRows& rows) {
    std::vector<std::string> out;
    for (const SidebarRow* r : rows.rows())
        if (r->content().on) out.push_back(r->accessibleDescription().toStdString());
    return out;
}

// Needs no window, since the lines are worked out from a tree and a set of open paths alone.
TEST(FolderLine, OnlyTheOpenPartOfTheTreeGivesRows) {
    const FolderTree tree = studioTree();
    using Lines = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(flattened(tree, {}), (Lines{{"/w/Studio", 0}, {"/w/Loose", 0}}));
    // A grandchild open under a closed parent shows nothing more.
    EXPECT_EQ(flattened(tree, {"/w/Studio/Clients"}), (Lines{{"/w/Studio", 0}, {"/w/Loose", 0}}));
    // A folder's open subtree comes in full before its next sibling, so Type follows Harbor
    // although it is one level higher.
    EXPECT_EQ(flattened(tree, {"/w/Studio", "/w/Studio/Clients"}),
              (Lines{{"/w/Studio", 0},
                     {"/w/Studio/Clients", 1},
                     {"/w/Studio/Clients/Acme", 2},
                     {"/w/Studio/Clients/Harbor", 2},
                     {"/w/Studio/Type", 1},
                     {"/w/Loose", 0}}));
}

TEST_F(WindowTest, TheLibrarySectionCountsEveryKindAndAllFilesSumsThem) {
    LibrarySidebar& bar = makeContent().columns().librarySidebar();
    // There is one row for each kind even when the library is empty; such rows show 0 instead of
    // going away.
    ASSERT_EQ(bar.kindRows().size(), vitrine::kinds::allCases.size());
    for (const SidebarRow* row : bar.kindRows()) EXPECT_EQ(row->content().count, 0) << row->content().title.toStdString();
    EXPECT_EQ(bar.allFiles()->content().count, 0);
    EXPECT_TRUE(bar.noFolders()->isVisible());

    // Only two kinds get a count: 1200 + 34 = 1234 for all files, while the first row, which is
    // not in the map, stays at 0.
    ModelProbe::setKindCounts(m(), {{Kind::image, 1200}, {Kind::vector, 34}});
    ModelProbe::setFolderTree(m(), studioTree());
    settleViews();
    EXPECT_EQ(bar.allFiles()->content().count, 1234);
    EXPECT_EQ(bar.kindRows()[2]->content().title, "Image");
    EXPECT_EQ(bar.kindRows()[2]->content().count, 1200);
    EXPECT_EQ(bar.kindRows()[2]->content().icon, "photo");
    EXPECT_EQ(bar.kindRows()[0]->content().count, 0);
    EXPECT_FALSE(bar.noFolders()->isVisible());
    // Nothing is open yet, so only the two top folders have rows.
    EXPECT_EQ(bar.folders().rows().size(), 2u);
    EXPECT_EQ(bar.addButton()->toolTip(), plainToolTip("Add a folder to the library"));
}

TEST_F(WindowTest, KindRowsChooseOneKindAndAllFilesClearsKindAndFolder) {
    LibrarySidebar& bar = makeContent().columns().librarySidebar();
    // The places follow the order of the kinds: 2 is the image row and 3 the video row. A new kind
    // put before them would shift both.
    SidebarRow* image = bar.kindRows()[2];
    SidebarRow* video = bar.kindRows()[3];
    EXPECT_TRUE(bar.allFiles()->content().on);

    image->click();
    settleViews();
    EXPECT_EQ(m().filters().kinds(), KindSet{Kind::image});
    EXPECT_TRUE(image->content().on);
    EXPECT_FALSE(bar.allFiles()->content().on);
    // A second kind takes the place of the first instead of joining it, so the filter holds one
    // kind at a time when set from these rows.
    video->click();
    settleViews();
    EXPECT_EQ(m().filters().kinds(), KindSet{Kind::video});
    EXPECT_FALSE(image->content().on);
    video->click(); // the row that is on clears the filter
    EXPECT_TRUE(m().filters().kinds().empty());

    // A kind row stands for that kind alone, so with two kinds in the filter neither row may claim
    // to be chosen.
    m().filters().setKinds({Kind::image, Kind::video}); // set elsewhere: no row is on
    m().filters().setFolder("/w/Studio");
    settleViews();
    for (const SidebarRow* row : bar.kindRows()) EXPECT_FALSE(row->content().on);
    EXPECT_FALSE(bar.allFiles()->content().on);
    // One click has to clear both the folder and the kinds, because the row is on only when
    // neither narrows the list.
    bar.allFiles()->click();
    EXPECT_FALSE(m().filters().folder());
    EXPECT_TRUE(m().filters().kinds().empty());
}

TEST_F(WindowTest, RowsLineUpByDepthAndChevronRoom) {
    // The rows are made directly from their contents, so the distances depend on nothing but the
    // depth and the room for a chevron.
    SidebarRow plain({.title = "All files", .icon = "square.grid.2x2"});
    SidebarRow tree({.title = "Studio", .chevronSpace = true, .icon = "folder"});
    SidebarRow deep({.title = "Acme", .depth = 3, .open = false, .chevronSpace = true, .toggle = [] {}, .icon = "folder"});
    SidebarRow noToggle({.title = "Type", .open = true, .chevronSpace = true, .icon = "folder"});
    EXPECT_EQ(tree.iconX() - plain.iconX(), 17);
    // Three levels give 48, which is 16 a level; the chevron room is the same in both rows and
    // cancels out.
    EXPECT_EQ(deep.iconX() - tree.iconX(), 48);
    ASSERT_TRUE(deep.chevron());
    EXPECT_EQ(deep.chevron()->x(), 52);
    EXPECT_EQ(deep.chevron()->width(), 22);
    // Having an open state is not enough for a chevron: without a toggle function there would be
    // nothing for it to do. The icon still lines up with its neighbours.
    EXPECT_FALSE(noToggle.chevron()); // its room, no chevron
    EXPECT_EQ(noToggle.iconX(), tree.iconX());
    // A row that was given no count has none at all, which is not the same as showing 0.
    EXPECT_FALSE(plain.content().count);
}

TEST_F(WindowTest, FolderRowsOpenSelectAndOfferTheFileManager) {
    ModelProbe::setFolderTree(m(), studioTree());
    LibrarySidebar& bar = makeContent().columns().librarySidebar();
    FolderRows& rows = bar.folders();
    SidebarRow* studio = rows.row("/w/Studio");
    ASSERT_TRUE(studio && studio->chevron());
    EXPECT_EQ(studio->content().count, 12);
    EXPECT_EQ(studio->toolTip(), plainToolTip("/w/Studio"));
    EXPECT_EQ(studio->chevron()->accessibleName(), "Open Studio");
    // Loose has no subfolders, so it has nothing to open.
    EXPECT_FALSE(rows.row("/w/Loose")->chevron());

    studio->chevron()->click();
    settleViews();
    EXPECT_EQ(m().navigation().expandedFolders(), PathSet{"/w/Studio"});
    EXPECT_FALSE(m().filters().folder()); // opening selects nothing
    // Rows are looked up again by path after a change, so the test does not hold on to a row that
    // may have been replaced.
    ASSERT_TRUE(rows.row("/w/Studio/Clients"));
    EXPECT_EQ(rows.row("/w/Studio")->chevron()->accessibleName(), "Close Studio");
    EXPECT_EQ(rows.row("/w/Studio/Clients")->content().depth, 1);

    // Closed first, so that the click on the row can be seen to open it again.
    m().display().setFolderColumnClosed(true);
    rows.row("/w/Studio/Clients")->click();
    settleViews();
    EXPECT_EQ(m().filters().folder(), "/w/Studio/Clients");
    EXPECT_FALSE(m().display().folderColumnClosed()); // a row click brings the column back
    // The source's own row too, while the column shows its subfolders.
    EXPECT_EQ(selectedRows(rows), (std::vector<std::string>{"/w/Studio", "/w/Studio/Clients"}));
    // With the column closed its subfolders are not listed there, so only the row of the chosen
    // folder itself stays on.
    m().display().setFolderColumnClosed(true);
    settleViews();
    EXPECT_EQ(selectedRows(rows), std::vector<std::string>{"/w/Studio/Clients"});

    const auto menu = rows.menuFor("/w/Studio/Type");
    ASSERT_EQ(menu->actions().size(), 1); // the mini panel's items come with it
    EXPECT_EQ(menu->actions()[0]->text(), "Show in File Manager");
    menu->actions()[0]->trigger();
    EXPECT_TRUE(revealed("/w/Studio/Type"));
}

TEST_F(WindowTest, TheFolderColumnListsTheSubfoldersOfTheCurrentSource) {
    ModelProbe::setFolderTree(m(), studioTree());
    // Acme lies two levels below Studio, yet the column lists what is directly in Studio. It
    // follows the top folder of the chosen path, not the chosen folder.
    m().filters().setFolder("/w/Studio/Clients/Acme");
    Columns& columns = makeContent().columns();
    FolderColumn& column = columns.folderColumn();
    ASSERT_TRUE(column.isVisible());
    EXPECT_EQ(column.rootButton()->toolTip(), plainToolTip("Everything in Studio"));
    std::vector<std::string> shown;
    for (const SidebarRow* r : column.rows().rows()) shown.push_back(r->accessibleDescription().toStdString());
    // Only one level is listed: neither Studio itself nor Loose, which is another source, may
    // appear.
    EXPECT_EQ(shown, (std::vector<std::string>{"/w/Studio/Clients", "/w/Studio/Type"}));
    EXPECT_EQ(column.rows().row("/w/Studio/Clients")->content().height, 30);
    EXPECT_EQ(column.rows().row("/w/Studio/Clients")->content().icon, "folder.fill");

    // The button chooses the source folder itself, which widens the list from Acme to all of
    // Studio.
    column.rootButton()->click();
    EXPECT_EQ(m().filters().folder(), "/w/Studio");
    column.closeButton()->click();
    settleViews();
    EXPECT_TRUE(m().display().folderColumnClosed());
    EXPECT_EQ(defaults().boolValue("folderColumnClosed"), true);
    // The column is hidden, not destroyed, so the reference taken at the start can still be asked.
    EXPECT_FALSE(column.isVisible());
}

} // namespace
} // namespace quorvane::testing
