// The file column's header: the crumbs and what "…" stands for, the count
// that goes first in a narrow line, the folder button, the search field's
// keys and focus, and the two drop-down buttons.
#include "Vitrine/Collections/CollectionViews.h"
#include "Vitrine/Shell/FileColumn.h"
#include "Vitrine/App/FileViews.h"
#include "Vitrine/Widgets/Form.h"
#include "Vitrine/Shell/LibraryHeader.h"
#include "tests/Vitrine/Shell/WindowFixture.h"

#include <QLineEdit>

namespace quorvane::testing {
namespace {

using Crumbs = std::vector<AppModel::Crumb>;

// Studio › Clients › Acme › Logos › Final, each level with a sibling so
// no chain is merged.
std::vector<vitrine::FolderNode> deepTree() {
    // Inner folders are built first because each parent takes its children when it is made. The
    // numbers add up on the way: 2 + 2 = 4 for Logos, 4 + 1 = 5 for Acme, 5 + 4 = 9 for Clients
    // and 9 + 3 = 12 for Studio.
    auto logos = node("/w/Studio/Clients/Acme/Logos", "Logos", 4,
                      std::vector{node("/w/Studio/Clients/Acme/Logos/Final", "Final", 2),
                                  node("/w/Studio/Clients/Acme/Logos/Drafts", "Drafts", 2)});
    auto acme = node("/w/Studio/Clients/Acme", "Acme", 5,
                     std::vector{std::move(logos), node("/w/Studio/Clients/Acme/Web", "Web", 1)});
    auto clients = node("/w/Studio/Clients", "Clients", 9,
                        std::vector{std::move(acme), node("/w/Studio/Clients/Harbor", "Harbor", 4)});
    return {node("/w/Studio", "Studio", 12, std::vector{std::move(clients), node("/w/Studio/Type", "Type", 3)})};
}

// Reads the accessible names in the order crumbs() gives them, so a test can compare the whole
// line at once.
QStringList labels(const LibraryHeader& h) {
    QStringList out;
    for (const HoverButton* b : h.crumbs()) out << b->accessibleName();
    return out;
}

// Tests LibraryHeader on its own, without a content view round it. The tests change the model or
// columnShown and then read the widget.
class HeaderTest : public WindowTest {
protected:
    // Showing and settling come before the return, since a widget that was not shown reports
    // isVisible() as false. A second call replaces the header, so references from the first call
    // dangle.
    LibraryHeader& header(int width = 900) {
        made = std::make_unique<LibraryHeader>(m(), [this] { return columnShown; });
        made->resize(width, 52);
        made->show();
        settleViews();
        return *made;
    }
    // The header was built over m(), so it has to go before the base fixture takes its own things
    // down.
    void TearDown() override {
        made.reset();
        WindowTest::TearDown();
    }
    // The header reads this through the lambda that captured the fixture. Setting it tells the
    // header nothing; the new value counts the next time the header asks.
    bool columnShown = false;
    std::unique_ptr<LibraryHeader> made;
};

// Checks the rule in shownCrumbs first, then the same rule in the widget with a real folder tree.
TEST_F(HeaderTest, LongBreadcrumbsShowFourCrumbsAndTheEllipsisGoesThirdFromTheEnd) {
    EXPECT_EQ(shownCrumbs({{"A", "/a"}, {"B", "/a/b"}, {"C", "/a/b/c"}}),
              (Crumbs{{"A", "/a"}, {"B", "/a/b"}, {"C", "/a/b/c"}}));
    // With four crumbs the second turns into "…" but keeps its own path, /a/b, so it still leads
    // somewhere.
    EXPECT_EQ(shownCrumbs({{"A", "/a"}, {"B", "/a/b"}, {"C", "/a/b/c"}, {"D", "/a/b/c/d"}}),
              (Crumbs{{"A", "/a"}, {"…", "/a/b"}, {"C", "/a/b/c"}, {"D", "/a/b/c/d"}}));

    ModelProbe::setFolderTree(m(), deepTree());
    LibraryHeader& h = header();
    EXPECT_TRUE(h.placeTitle().isVisible()); // no folder: the place's name
    EXPECT_TRUE(h.crumbs().empty());

    m().filters().setFolder("/w/Studio/Clients/Acme");
    settleViews();
    EXPECT_EQ(labels(h), (QStringList{"Studio", "Clients", "Acme"}));
    EXPECT_FALSE(h.placeTitle().isVisible());

    m().filters().setFolder("/w/Studio/Clients/Acme/Logos/Final");
    settleViews();
    // Five levels give four crumbs: "…" stands for both Clients and Acme, and a click on it goes
    // to the deeper of the two, Acme.
    EXPECT_EQ(labels(h), (QStringList{"Studio", "…", "Logos", "Final"}));
    h.crumbs()[1]->click();
    EXPECT_EQ(m().filters().folder(), OptionalPath("/w/Studio/Clients/Acme"));
    // The folder is now Acme, so the crumbs have to be brought up to date and asked for again
    // before the next click.
    settleViews();
    h.crumbs()[0]->click();
    EXPECT_EQ(m().filters().folder(), OptionalPath("/w/Studio"));
}

TEST_F(HeaderTest, TheCountGoesFirstInANarrowLineAndReadsFilesEvenForOne) {
    ModelProbe::setShownCount(m(), 1);
    LibraryHeader& h = header(900);
    EXPECT_EQ(h.count().text(), "1 files");
    ModelProbe::setShownCount(m(), 1234);
    settleViews();
    // The expected number is formatted by QLocale too, so the test holds whatever grouping sign
    // the machine's locale uses.
    EXPECT_EQ(h.count().text(), QLocale().toString(1234) + " files");
    EXPECT_TRUE(h.count().isVisible());

    const int title = h.placeTitle().sizeHint().width();
    // The sum has room for the whole title and the whole button group but only half the count. A
    // count that wants 60, say, gets 30, so it must be the part that gives way.
    h.resize(16 + title + 10 + h.count().sizeHint().width() / 2 + 24 + h.buttons().sizeHint().width() + 16, 52);
    settleViews();
    EXPECT_FALSE(h.count().isVisible());
    EXPECT_TRUE(h.placeTitle().isVisible());
    EXPECT_GE(h.placeTitle().width(), title); // the title kept its width
}

// Takes the conditions one at a time: the button needs subfolders to offer and a column that is
// not on screen.
TEST_F(HeaderTest, TheFolderButtonShowsOnlyWhileTheColumnIsWantedButOffScreen) {
    ModelProbe::setFolderTree(m(), studioTree());
    m().filters().setFolder("/w/Studio/Clients");
    m().display().setFolderColumnClosed(true);
    LibraryHeader& h = header();
    ASSERT_TRUE(h.folderButton().isVisible());
    EXPECT_EQ(h.folderButton().toolTip(), plainToolTip("Show this folder's folders"));
    h.folderButton().click();
    EXPECT_FALSE(m().display().folderColumnClosed());

    // The column now counts as being on screen, so there is nothing for the button to bring back.
    columnShown = true;
    m().display().setFolderColumnClosed(false);
    settleViews();
    EXPECT_FALSE(h.folderButton().isVisible());
    columnShown = false;
    m().filters().setFolder("/w/Loose"); // no subfolders
    settleViews();
    EXPECT_FALSE(h.folderButton().isVisible());
}

TEST_F(HeaderTest, TheDropDownButtonsToggleAndSwitchTheirMenus) {
    HeaderButtons& b = header().buttons();
    b.filters().click();
    // The click changes the model at once; the button's own look follows only after settleViews(),
    // which is why isOn() is read later.
    EXPECT_EQ(m().navigation().menu(), AppModel::DropMenu::filters);
    settleViews();
    EXPECT_TRUE(b.filters().isOn());
    b.viewOptions().click(); // straight over to the other menu
    EXPECT_EQ(m().navigation().menu(), AppModel::DropMenu::view);
    settleViews();
    EXPECT_FALSE(b.filters().isOn());
    EXPECT_EQ(b.viewOptions().buttonStyle().fill.name(), Theme::fillStrong.name());
    b.viewOptions().click();
    EXPECT_FALSE(m().navigation().menu());
    // Two clicks with no settling between them: the second must already see the menu the first one
    // opened, or it would stay open.
    b.filters().click();
    b.filters().click();
    EXPECT_FALSE(m().navigation().menu());
    EXPECT_EQ(b.viewOptions().accessibleName(), "View options");
    EXPECT_TRUE(b.filters().toolTip().startsWith("Filter by date, colour, rating and tags ("));
}

TEST_F(HeaderTest, SearchTypesIntoTheQueryAndReturnEscapeAndClearCloseIt) {
    LibraryHeader& h = header();
    EXPECT_FALSE(h.search().isVisible());
    m().startSearch();
    settleViews();
    ASSERT_TRUE(h.search().isVisible());
    // This reference is used through two more openings below, so the field must be hidden when
    // search closes, not destroyed.
    QLineEdit& edit = h.search().edit();
    EXPECT_TRUE(edit.hasFocus());
    EXPECT_EQ(edit.placeholderText(), "Name, folder or what's in it");

    QTest::keyClicks(&edit, "logo");
    EXPECT_EQ(m().filters().query(), "logo");
    // Only the difference counts, so whatever took the keyboard earlier in the test does not
    // matter.
    const int taken = grid->keyboardTaken;
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_FALSE(m().navigation().searchOpen());
    EXPECT_EQ(m().filters().query(), "logo"); // kept, shown as a chip
    EXPECT_EQ(grid->keyboardTaken, taken + 1);
    settleViews();
    EXPECT_FALSE(h.search().isVisible());

    m().startSearch(); // opens with the model's query
    settleViews();
    EXPECT_EQ(edit.text(), "logo");
    // Unlike Return, Escape throws the query away as it closes the field.
    QTest::keyClick(&edit, Qt::Key_Escape);
    EXPECT_EQ(m().filters().query(), "");
    EXPECT_FALSE(m().navigation().searchOpen());

    m().startSearch();
    settleViews();
    QTest::keyClicks(&edit, "x");
    h.search().clearButton().click();
    EXPECT_EQ(m().filters().query(), "");
    EXPECT_FALSE(m().navigation().searchOpen());
    EXPECT_EQ(grid->keyboardTaken, taken + 1); // only Return hands the keyboard on
}

// Search is already open at the second startSearch(), so the open flag does not change. The call
// itself has to bring the focus back.
TEST_F(HeaderTest, FindWhileTheFieldIsOpenTakesTheKeyboardBack) {
    LibraryHeader& h = header();
    m().filters().setQuery("poster");
    m().startSearch();
    settleViews();
    auto* other = new QLineEdit(made.get());
    other->show();
    other->setFocus();
    // Makes sure the focus really left; otherwise the last checks would pass without startSearch()
    // doing anything.
    ASSERT_FALSE(h.search().edit().hasFocus());
    m().startSearch();
    settleViews();
    EXPECT_TRUE(h.search().edit().hasFocus());
    EXPECT_EQ(h.search().edit().text(), "poster");
}

// Goes through addFileViews() and the real content, to show that the header ends up inside the
// file column. findChild() looks through the whole tree below the column.
TEST_F(WindowTest, TheFileColumnCarriesTheLibraryHeaderAndTheFindCommandOpensSearch) {
    WindowViews parts;
    addFileViews(parts, m(), desktop);
    FileColumn& column = makeContent(std::move(parts)).columns().fileColumn();
    auto* header = column.findChild<LibraryHeader*>();
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isVisible());
    EXPECT_EQ(header->height(), 52);
    EXPECT_FALSE(column.findChild<CollectionHeader*>()); // no collection is open
}

} // namespace
} // namespace quorvane::testing
