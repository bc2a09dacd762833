// The file column: which empty block stands in for an empty grid, the two
// banners, the list titles and the status pill.
#include "Vitrine/Grid/Tiles.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Shell/Banners.h"
#include "Vitrine/Shell/FileColumn.h"
#include "tests/Vitrine/Shell/WindowFixture.h"

#include <QLocale>

namespace quorvane::testing {
namespace {

using Kind = EmptyState::Kind;

// One row of the table below. The defaults describe a library with nothing special going on, so a
// row names just what differs; an expected value left out means that no block may show.
struct Situation {
    std::string name;
    bool libraryEmpty = false;
    bool firstRun = false;
    bool empty = false;
    std::int64_t visible = 0;
    // Applied as a least rating of 3; false sets 0, which is no rating filter.
    bool filter = false;
    bool collection = false; // an open collection that exists
    std::optional<Kind> expected = std::nullopt;
};

TEST_F(WindowTest, TheEmptyStateFollowsTheSituation) {
    // The rows fix which reason wins when several hold. A first run shows no block even over an
    // empty library; an empty library needs no empty flag; a filter beats both the workspace and
    // an open collection. For example, empty with 5 visible and a collection gives
    // emptyCollection, and adding the filter turns that into noMatch.
    const std::vector<Situation> cases = {
        {.name = "an empty library during the first run", .libraryEmpty = true, .firstRun = true, .empty = false},
        {.name = "an empty library", .libraryEmpty = true, .expected = Kind::emptyLibrary},
        {.name = "files on screen", .visible = 5},
        {.name = "a workspace that shows nothing", .empty = true, .expected = Kind::emptyWorkspace},
        {.name = "the same with a filter", .empty = true, .filter = true, .expected = Kind::noMatch},
        {.name = "an open empty collection", .empty = true, .visible = 5, .collection = true,
         .expected = Kind::emptyCollection},
        {.name = "a collection with a filter", .empty = true, .visible = 5, .filter = true, .collection = true,
         .expected = Kind::noMatch},
        {.name = "a filter that hides everything", .empty = true, .visible = 5, .filter = true,
         .expected = Kind::noMatch},
    };
    for (const Situation& s : cases) {
        SCOPED_TRACE(s.name);
        // The cases share one model, so each pass writes every setting, the false ones too.
        // Otherwise a flag from one row would leak into the next.
        ModelProbe::setLibraryEmpty(m(), s.libraryEmpty);
        ModelProbe::setFirstRun(m(), s.firstRun);
        ModelProbe::setEmpty(m(), s.empty);
        ModelProbe::setVisibleCount(m(), s.visible);
        m().filters().setMinRating(s.filter ? 3 : 0);
        // Collection 4 exists in every case; what varies is whether the filter points to it.
        ModelProbe::setCollections(m(), {vitrine::FileCollection{4, "Picks", {}}});
        m().filters().setCollection(s.collection ? OptionalId(4) : std::nullopt);
        const auto state = FileColumn::emptyState(m());
        // Reduced to its kind, so a missing block compares as nullopt and is never dereferenced.
        EXPECT_EQ(state ? std::optional(state->kind) : std::nullopt, s.expected);
    }
}

TEST_F(WindowTest, TheBlocksSayWhatToDoAndTheirButtonsDoIt) {
    ModelProbe::setEmpty(m(), true);
    // A changed copy of the current workspace goes back as the only one, under its old id. That id
    // is what the block's action must hand to the navigation.
    vitrine::Workspace clients = m().scope().spaces().current();
    clients.name = "Clients";
    clients.personal = vitrine::Workspace::Personal::show;
    m().scope().setSpaces(vitrine::Workspaces({clients}, clients.id));
    auto state = FileColumn::emptyState(m());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->title, "Nothing in this workspace");
    EXPECT_EQ(state->detail, "Choose what Clients can see.");
    EXPECT_EQ(state->button, "Workspace settings…");
    state->action();
    EXPECT_EQ(m().navigation().editingWorkspace(), clients.id);

    clients.personal = vitrine::Workspace::Personal::only;
    m().scope().setSpaces(vitrine::Workspaces({clients}, clients.id));
    // Set again because the next check needs the flag to be true whatever the new workspaces did
    // to it.
    ModelProbe::setEmpty(m(), true);
    EXPECT_EQ(FileColumn::emptyState(m())->detail, "What counts as personal is set in Settings, on the Personal tab.");

    // A filter now replaces the workspace block. Its action undoes the cause: the rating goes from
    // 2 back to 0.
    m().filters().setMinRating(2);
    state = FileColumn::emptyState(m());
    EXPECT_EQ(state->title, "No files match");
    EXPECT_FALSE(state->detail);
    state->action();
    EXPECT_EQ(m().filters().minRating(), 0);

    ModelProbe::setLibraryEmpty(m(), true);
    state = FileColumn::emptyState(m());
    EXPECT_EQ(state->title, "No design files yet");
    EXPECT_EQ(state->detail, "Add a folder to start your library.");
    EXPECT_EQ(state->icon, "folder.badge.plus");
}

TEST_F(WindowTest, TheWorkspaceBlockHasItsButtonOnlyWithTheDialogToOpen) {
    ModelProbe::setEmpty(m(), true);
    // Built without a workspaceDialog part, so the block keeps its text but has no button, as
    // there would be nothing to open.
    FileColumn& bare = makeContent().columns().fileColumn();
    ASSERT_TRUE(bare.emptyView().isVisible());
    EXPECT_EQ(bare.emptyView().title().text(), "Nothing in this workspace");
    EXPECT_FALSE(bare.emptyView().button().isVisible());
    // The first content goes before the second is built; bare refers into it and must not be used
    // after this.
    content.reset();

    FileColumn& full = makeContent({.workspaceDialog = stand("dialog")}).columns().fileColumn();
    EXPECT_TRUE(full.emptyView().button().isVisible());
    ModelProbe::setEmpty(m(), false);
    settleViews();
    EXPECT_FALSE(full.emptyView().isVisible());
}

TEST_F(WindowTest, BothBannersShowRefusedFoldersFirstAndGoWithTheirValues) {
    // The message joins folder names by the rules of the default locale, so the "and" below needs
    // a fixed one. The default is shared by the whole process, hence the return to C on the last
    // line.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    FileColumn& column = makeContent().columns().fileColumn();
    EXPECT_FALSE(column.deniedBanner().isVisible());
    EXPECT_FALSE(column.freeUpBanner().isVisible());

    ModelProbe::setDenied(m(), {"/home/u/Desktop", "/home/u/Documents"});
    m().counts().setFreeUpNotice("poster.psd stayed on this computer:\nit is open elsewhere\nand in use");
    settleViews();
    ASSERT_TRUE(column.deniedBanner().isVisible() && column.freeUpBanner().isVisible());
    EXPECT_LT(column.deniedBanner().y(), column.freeUpBanner().y());
    EXPECT_LT(column.freeUpBanner().y(), column.gridArea()->y());
    EXPECT_EQ(column.deniedBanner().message().text(),
              "Quorvane isn't allowed to see Desktop and Documents. Check the folder's permissions.");
    // The notice has three lines and two are shown; the ellipsis after the second stands for the
    // dropped "and in use".
    EXPECT_EQ(column.freeUpBanner().message().shownLines(2000),
              (QStringList{"poster.psd stayed on this computer:", "it is open elsewhere…"}));

    // Two folders are named but the button reveals just the first.
    column.deniedBanner().showFolderButton()->click();
    EXPECT_TRUE(revealed("/home/u/Desktop"));
    EXPECT_FALSE(revealed("/home/u/Documents"));
    column.deniedBanner().tryAgainButton()->click();
    EXPECT_TRUE(m().indexing().running());

    // OK clears the notice in the model, and the banner follows once the views settle.
    column.freeUpBanner().okButton()->click();
    settleViews();
    EXPECT_FALSE(m().counts().freeUpNotice());
    EXPECT_FALSE(column.freeUpBanner().isVisible());
    ModelProbe::setDenied(m(), {});
    settleViews();
    EXPECT_FALSE(column.deniedBanner().isVisible());
    QLocale::setDefault(QLocale::c());
}

TEST_F(WindowTest, TheListTitlesShareTheWidthAfterTheirGapAndOnlyInListMode) {
    // Each column starts where the one before ends: 56 + 340 = 396, 396 + 120 = 516, and so on.
    // The last ends at 776 + 280 = 1056, inside the 1068.
    const auto columns = ListHeader::columns(1068);
    std::vector<double> widths, xs;
    for (const auto& c : columns) {
        widths.push_back(std::round(c.width));
        xs.push_back(std::round(c.x));
    }
    EXPECT_EQ(widths, (std::vector<double>{340, 120, 90, 170, 280}));
    EXPECT_EQ(xs, (std::vector<double>{56, 396, 516, 606, 776}));
    EXPECT_EQ(columns[0].title, "Name");
    EXPECT_EQ(columns[4].title, "Folder");

    FileColumn& column = makeContent().columns().fileColumn();
    m().display().setDisplayMode(GridLayout::Mode::grid);
    settleViews();
    EXPECT_FALSE(column.listHeader().isVisible());
    m().display().setDisplayMode(GridLayout::Mode::list);
    settleViews();
    ASSERT_TRUE(column.listHeader().isVisible());
    EXPECT_EQ(column.listHeader().height(), 24);
    // QRect's bottom() is the last row inside the rectangle, so one more is the first row below
    // it: the titles touch the grid with no gap.
    EXPECT_EQ(column.listHeader().geometry().bottom() + 1, column.gridArea()->y());
}

TEST(ListHeader, ATitleLeavesWithItsColumnInANarrowWindow) {
    for (const double width : {1068.0, 760.0, 560.0, 420.0, 240.0}) {
        // The rows of a file column this wide: 16 in from each side, columns 44 into the row.
        std::vector<QString> rows, titles;
        // The header must drop the same columns as the rows do. At 420 wide, the rows have 420 -
        // 76 = 344 for theirs.
        for (const auto& c : listColumnFrames(width - 76)) rows.push_back(QString::fromLatin1(listColumns[c.column].title));
        double right = 0;
        for (const auto& c : ListHeader::columns(width)) {
            titles.push_back(c.title);
            // Gaps between titles are allowed, overlaps are not: each starts at or after the end
            // of the one before.
            EXPECT_GE(c.x, right);
            right = c.x + c.width;
        }
        EXPECT_EQ(titles, rows) << width;
        EXPECT_LE(right, width);
    }
    // Makes sure that the widths above really include one where a column is dropped.
    EXPECT_LT(ListHeader::columns(420).size(), 5u);
}

TEST_F(WindowTest, ThePillShowsOnlyWhileThereIsProgressWithTheWholeStatusAsItsTip) {
    FileColumn& column = makeContent().columns().fileColumn();
    ProgressPill* pill = column.pill();
    ASSERT_TRUE(pill);
    EXPECT_FALSE(pill->isVisible()); // no empty capsule

    ModelProbe::setStatus(m(), "Indexing 1,204 files · 32 thumbnails to make · last index 2.4s");
    // Far too long for the pill on purpose, to test its width limit. The tip comes from the status
    // set above and not from this text.
    m().live().setProgress(std::string(300, 'x'));
    settleViews();
    EXPECT_TRUE(pill->isVisible());
    EXPECT_EQ(pill->toolTip(), plainToolTip("Indexing 1,204 files · 32 thumbnails to make · last index 2.4s"));
    EXPECT_LE(pill->width(), column.gridArea()->width() - 32); // one line, cut short
    EXPECT_EQ(pill->geometry().bottom() + 1, column.gridArea()->height() - 14);

    // Empty progress is enough to hide the pill, although the status text is still set.
    m().live().setProgress("");
    settleViews();
    EXPECT_FALSE(pill->isVisible());
}

} // namespace
} // namespace quorvane::testing
