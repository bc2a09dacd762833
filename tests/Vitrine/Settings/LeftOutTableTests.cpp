#include "Vitrine/Settings/LeftOutTable.h"

#include "tests/Vitrine/Settings/SettingsFixture.h"

#include <QComboBox>
#include <QTableView>

namespace quorvane::testing {
namespace {

using Reason = vitrine::Skipped::Reason;
using Table = LeftOutTable;

const SkippedList listed{{.path = "/w/b/site", .reason = Reason::codeProject, .files = 1234},
                         {.path = "/w/a/site", .reason = Reason::tinyImages, .files = 5},
                         {.path = "/w/old", .reason = Reason::never, .files = 0},
                         {.path = "/w/icons", .reason = Reason::appParts, .files = 40},
                         {.path = "/w/old", .reason = Reason::tinyImages, .files = 2}};

Paths pathsOf(const SkippedList& list) {
    Paths out;
    for (const auto& e : list) out.push_back(AppModel::skippedID(e));
    return out;
}

TEST_F(SettingsTest, LeftOutRowsFilterAndSortAsTheColumnsSay) {
    EXPECT_EQ(pathsOf(Table::rows(listed, std::nullopt, {})),
              (Paths{"code/w/b/site", "app/w/icons", "tiny/w/a/site", "tiny/w/old", "never/w/old"}));
    EXPECT_EQ(pathsOf(Table::rows(listed, Reason::tinyImages, {})), (Paths{"tiny/w/a/site", "tiny/w/old"}));
    // By the whole path, so folders of one name sort by their parents.
    EXPECT_EQ(pathsOf(Table::rows(listed, std::nullopt, {Table::folderColumn, Qt::AscendingOrder})).front(),
              "tiny/w/a/site");
    // By the stored reason texts: app, code, never, tiny.
    EXPECT_EQ(pathsOf(Table::rows(listed, std::nullopt, {Table::whyColumn, Qt::AscendingOrder})),
              (Paths{"app/w/icons", "code/w/b/site", "never/w/old", "tiny/w/a/site", "tiny/w/old"}));
    EXPECT_EQ(Table::filesText(0), "—");
    EXPECT_EQ(Table::filesText(1234), "1,234");

    // One entry of two with the same path; a mixed pick reads as the never one.
    const SkippedList one = Table::picked(listed, {"tiny/w/old", "gone/x"});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].reason, Reason::tinyImages);
    EXPECT_EQ(Table::actionTitle(one), "Index Anyway");
    EXPECT_EQ(Table::actionTitle(Table::picked(listed, {"code/w/b/site", "never/w/old"})), "Remove from Never Index");
}

// A code project and a never-indexed folder, left out by a real index run.
class LeftOutTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        site = home.root.dir("home/Documents/site");
        home.file("Documents/site/package.json", 1'700'000'000);
        home.file("Documents/site/hero.png", 1'700'000'000);
        old = home.root.dir("home/Documents/old");
        home.file("Documents/old/a.png", 1'700'000'000);
        defaults().setStringList("neverIndex", {old});
        makeOnScreen();
        startSettled();
        ASSERT_EQ(model->indexing().skipped().size(), 2u);
    }
    std::string site, old;
};

TEST_F(LeftOutTest, PickerCountsAndSelectionSurviveTheShownReason) {
    Paths revealed;
    Table table(*model, [&](const Paths& folders) { revealed = folders; });
    QComboBox* picker = table.picker();
    EXPECT_EQ(picker->itemText(0), "Everything (2)");
    EXPECT_EQ(picker->itemText(2), "Code or website (1)");
    EXPECT_EQ(picker->itemText(5), "Never index (1)");
    EXPECT_FALSE(table.revealButton()->isEnabled());
    EXPECT_FALSE(table.actionButton()->isEnabled());

    table.table()->selectAll();
    EXPECT_EQ(table.selection().size(), 2u);
    EXPECT_EQ(table.actionButton()->text(), "Remove from Never Index");

    // Hidden by the shown reason, still picked.
    table.setReason(Reason::tinyImages);
    EXPECT_EQ(table.table()->model()->rowCount(), 0);
    EXPECT_EQ(table.picked().size(), 2u);
    table.revealButton()->click();
    EXPECT_EQ(revealed.size(), 2u);

    // The context menu's action keeps the selection; the bottom button clears it.
    table.indexAnywayIDs({"code" + site});
    EXPECT_EQ(model->indexing().alwaysIndex(), Paths{site});
    EXPECT_EQ(table.selection().size(), 2u);
    table.actionButton()->click();
    EXPECT_TRUE(model->indexing().neverIndex().empty());
    EXPECT_EQ(model->indexing().alwaysIndex(), Paths{site}); // already listed: no second entry
    EXPECT_TRUE(table.selection().empty());
}

TEST_F(LeftOutTest, ADoubleClickRevealsTheRowAndClickingOnlyItActsOnIt) {
    Paths revealed;
    Table table(*model, [&](const Paths& folders) { revealed = folders; });
    // Largest first: the code project holds back a file, the left-out folder counts none.
    ASSERT_EQ(table.rows().front().path, site);
    EXPECT_EQ(table.table()->model()->index(1, Table::filesColumn).data().toString(), "—");
    table.setSelection({"never" + old});
    EXPECT_EQ(table.clickedIDs(0), std::set<std::string>{"code" + site});
    EXPECT_EQ(table.clickedIDs(1), std::set<std::string>{"never" + old});

    QTableView* view = table.table();
    view->resize(600, 300);
    table.show();
    const QRect cell = view->visualRect(view->model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(revealed, Paths{site});

    // A header click sorts by that column.
    view->sortByColumn(Table::whyColumn, Qt::AscendingOrder);
    EXPECT_EQ(table.sortOrder().column, Table::whyColumn);
    EXPECT_EQ(table.rows().front().path, site);
}

} // namespace
} // namespace quorvane::testing
