// The selection bar: when it stands in for the status pill, its three
// widths, the selection's label, and what its buttons and menus do.
#include "Vitrine/Shell/Banners.h"
#include "Vitrine/Shell/FileColumn.h"
#include "Vitrine/App/FileViews.h"
#include "Vitrine/Shell/FloatingBar.h"
#include "tests/Vitrine/Shell/WindowFixture.h"
#include "tests/Vitrine/support/ReducedMotion.h"
#include "tests/support/Eventually.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>

namespace quorvane::testing {
namespace {

// Ids start at 1 but names at 0, so file0.psd has id 1.
Items files(int n) {
    Items out;
    for (int i = 0; i < n; ++i) out.push_back({.id = i + 1, .path = "/w/Studio/file" + std::to_string(i) + ".psd"});
    return out;
}

// Separators become a dash, so comparing the lists checks their places as well as the texts.
QStringList titles(const QMenu& menu) {
    QStringList out;
    for (const QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}

TEST_F(WindowTest, TheLabelNamesOneFileShortenedInTheMiddleOrCountsTheRest) {
    const auto label = [](const std::string& name) {
        return FloatingBar::selectionLabel({vitrine::Item{.path = "/w/" + name}}).toStdString();
    };
    EXPECT_EQ(label(std::string(32, 'a')), std::string(32, 'a'));
    // 16 + 11 + 13 characters. The first 16 and the last 13 stay, and one ellipsis replaces the 11
    // between, giving 30. The accented name below splits the same way, which a count of UTF-8
    // bytes would not do.
    const std::string forty = "ABCDEFGHIJKLMNOP" + std::string(11, 'x') + "0123456789.ai"; // 40 characters
    EXPECT_EQ(label(forty), "ABCDEFGHIJKLMNOP…0123456789.ai");
    EXPECT_EQ(label("Été ünïcødé name that runs on and on.psd"), "Été ünïcødé name…on and on.psd"); // by character
    EXPECT_EQ(FloatingBar::selectionLabel(files(3)), "3 selected");
}

TEST_F(WindowTest, TheBarTakesThePillsPlaceOnlyForASelectionTheDetailsDoNotShow) {
    WindowViews parts;
    addFileViews(parts, m(), desktop);
    FileColumn& column = makeContent(std::move(parts)).columns().fileColumn();
    QWidget* bar = column.floatingBar();
    ASSERT_TRUE(bar);
    // Gives the pill a reason to show for the whole test, so when it is hidden later the bar must
    // be the cause.
    m().live().setProgress("Indexing");
    settleViews();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(column.pill()->isVisible());

    m().display().setShowInspector(true);
    m().navigation().setSelection(files(1));
    settleViews();
    EXPECT_FALSE(bar->isVisible()); // the inspector shows that one file
    m().display().setShowInspector(false);
    settleViews();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_FALSE(column.pill()->isVisible());
    EXPECT_EQ(bar->geometry().bottom() + 1, column.gridArea()->height() - 14);
    EXPECT_EQ(static_cast<FloatingBar*>(bar)->shownLabel(), "file0.psd");
    // Progress is still set, so the pill returns as soon as the selection is empty.
    m().navigation().setSelection({});
    settleViews();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(column.pill()->isVisible());
}

TEST_F(WindowTest, TheBarEasesInWhenFilesBecomeSelectedOrAppearsAtOnceWithReducedMotion) {
    // The bar stands alone here and is refreshed by hand, which lets the test look at it right
    // after a change.
    FloatingBar bar(m(), desktop);
    bar.resize(800, 40);
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        const ReducedMotion motion(reduced);
        // An entrance needs a step from nothing selected to something. Without this reset, the
        // second pass would start with the three files left from the first and test no entrance.
        m().navigation().setSelection({});
        bar.refresh();
        m().navigation().setSelection(files(2));
        bar.refresh();
        ASSERT_FALSE(bar.isHidden());
        // With motion the reveal must still be under way right after the refresh; with reduced
        // motion it is already complete.
        if (reduced) EXPECT_EQ(bar.reveal(), 1);
        else EXPECT_LT(bar.reveal(), 1);
        // Waits for both the full reveal and the removal of the graphics effect from the buttons'
        // parent, so no effect stays on the bar after the entrance.
        EXPECT_TRUE(testing_support::eventually([&] {
            QTest::qWait(10);
            return bar.reveal() == 1 && bar.button(0).parentWidget()->graphicsEffect() == nullptr;
        }));
        // A new selection while shown is not a new entrance.
        m().navigation().setSelection(files(3));
        bar.refresh();
        EXPECT_EQ(bar.reveal(), 1);
    }
}

TEST_F(WindowTest, ANarrowerBarDropsTheTitlesThenTheLabel) {
    m().navigation().setSelection(files(2));
    FloatingBar bar(m(), desktop);
    // The preferred width fits the full form, variant 0. Taking off 40 loses the titles but keeps
    // the label; at 200 the label goes too and reads as empty.
    const int wide = bar.sizeHint().width();
    bar.resize(wide, bar.sizeHint().height());
    EXPECT_EQ(bar.variant(), 0);
    EXPECT_EQ(bar.shownLabel(), "2 selected");
    EXPECT_EQ(bar.button(3).toolTip(), "Show in File Manager");
    bar.resize(wide - 40, bar.height());
    EXPECT_EQ(bar.variant(), 1);
    EXPECT_EQ(bar.shownLabel(), "2 selected");
    bar.resize(200, bar.height());
    EXPECT_EQ(bar.variant(), 2);
    EXPECT_EQ(bar.shownLabel(), "");
}

TEST_F(WindowTest, OpenTakesTheFirstTwentyAndCopyPathJoinsTheLines) {
    m().navigation().setSelection(files(25));
    FloatingBar bar(m(), desktop);
    bar.resize(bar.sizeHint());
    bar.button(4).click();
    // Each recorded call ends with the path it opened. Of the 25 files selected, 20 calls are
    // expected, from file0 to file19.
    std::vector<std::string> opened;
    for (const auto& argv : desktopCalls()) opened.push_back(argv.back());
    ASSERT_EQ(opened.size(), 20u);
    EXPECT_EQ(opened.front(), "/w/Studio/file0.psd");
    EXPECT_EQ(opened.back(), "/w/Studio/file19.psd");

    m().navigation().setSelection(files(2));
    settleViews();
    bar.button(5).click();
    // A line break goes between the paths, with none after the last.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/w/Studio/file0.psd\n/w/Studio/file1.psd");
}

TEST_F(WindowTest, TheMenusRateAndOfferTheCollectionsAndTheOpenOnesRemoval) {
    m().navigation().setSelection(files(2));
    FloatingBar bar(m(), desktop);
    EXPECT_EQ(titles(bar.rateMenu()), (QStringList{"No rating", "★", "★★", "★★★", "★★★★", "★★★★★"}));
    // With no collections there is no separator either, just the entry that makes one.
    EXPECT_EQ(titles(bar.collectMenu()), QStringList{"New Collection…"});

    ModelProbe::setCollections(m(), {vitrine::FileCollection{4, "Picks", {}}, vitrine::FileCollection{7, "Print", {}}});
    settleViews();
    EXPECT_EQ(titles(bar.collectMenu()), (QStringList{"Picks", "Print", "—", "New Collection…"}));
    m().navigation().setTab(AppModel::Tab::collections);
    // 7 is Print, so opening it adds a second separator and the entry that removes files from it.
    m().filters().setCollection(7);
    settleViews();
    EXPECT_EQ(titles(bar.collectMenu()), (QStringList{"Picks", "Print", "—", "New Collection…", "—", "Remove from “Print”"}));
    // 99 is neither 4 nor 7, so the removal entry and its separator go, leaving Picks, Print, a
    // separator and New Collection….
    m().filters().setCollection(99); // gone
    settleViews();
    EXPECT_EQ(titles(bar.collectMenu()).size(), 4);
}

} // namespace
} // namespace quorvane::testing
