// The first-run screen: its two phases, the sources it names, the count
// it found, the refused folders, the preview progress and Return.
#include "Vitrine/Shell/FirstRunView.h"
#include "tests/Vitrine/Shell/WindowFixture.h"

#include <QProgressBar>
#include <QAbstractButton>

namespace quorvane::testing {
namespace {

TEST_F(WindowTest, SettingUpNamesSixSourcesAndCountsWhatItFound) {
    ModelProbe::setFirstRun(m(), true);
    ModelProbe::setFirstRunSources(m(), {"Desktop", "Documents", "Downloads", "Pictures", "Drive", "Work", "Archive", "Old"});
    ModelProbe::setFirstRunFound(m(), 1234);
    FirstRunView view(m(), desktop);
    view.resize(1000, 700);
    view.show();
    settleViews();
    EXPECT_EQ(view.title().text(), "Setting up your library");
    EXPECT_EQ(view.found().text(), "Finding design files… " + QLocale().toString(1234) + " so far");
    EXPECT_EQ(view.sources().text(),
              "Looking in " + QLocale().createSeparatedList({"Desktop", "Documents", "Downloads", "Pictures", "Drive", "Work"}));
    EXPECT_EQ(FirstRunView::sourcesLine({}), "Looking in ");
    EXPECT_FALSE(view.startBrowsing().isVisible());
    QTest::keyClick(&view, Qt::Key_Return); // nothing to dismiss yet
    EXPECT_TRUE(m().indexing().firstRun());
}

TEST_F(WindowTest, TheReadyScreenReportsRefusedFoldersAndReturnDismissesIt) {
    ModelProbe::setFirstRun(m(), true);
    ModelProbe::setFirstRunIndexed(m(), true);
    ModelProbe::setFirstRunFound(m(), 1234);
    FirstRunView view(m(), desktop);
    view.resize(1000, 700);
    view.show();
    settleViews();
    EXPECT_EQ(view.title().text(), "Your library is ready");
    EXPECT_EQ(view.found().text(), QLocale().toString(1234) + " files found");
    EXPECT_FALSE(view.sources().isVisible());
    EXPECT_FALSE(view.denied().isVisible());
    EXPECT_FALSE(view.showFolder().isVisible());
    EXPECT_FALSE(view.previewsBlock().isVisible()); // no planned previews
    ASSERT_TRUE(view.startBrowsing().isVisible());

    ModelProbe::setDenied(m(), {"/home/me/Private"});
    settleViews();
    EXPECT_TRUE(view.denied().isVisible());
    EXPECT_TRUE(view.denied().text().endsWith("Check the folder's permissions."));
    EXPECT_TRUE(view.showFolder().isVisible());
    EXPECT_TRUE(view.tryAgain().isVisible());
    view.showFolder().click();
    EXPECT_TRUE(revealed("/home/me/Private"));

    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_FALSE(m().indexing().firstRun());

    for (const auto& [done, total, shown] : {std::tuple{0, 0, false}, {3, 10, true}, {10, 10, false}, {12, 10, false}})
        EXPECT_EQ(FirstRunView::previewsShown(std::min(done, total), total), shown) << done << " of " << total;
}

// A first index that failed is not called ready: the screen says why and
// offers to try again.
TEST_F(WindowTest, AFailedFirstRunSaysWhyAndOffersToTryAgain) {
    ModelProbe::setFirstRun(m(), true);
    ModelProbe::setIndexFailure(m(), "Quorvane couldn't save the library: the disk is full.");
    FirstRunView view(m(), desktop);
    view.resize(1000, 700);
    view.show();
    settleViews();
    EXPECT_EQ(view.title().text(), "Setting up your library");
    EXPECT_EQ(view.failure().text(), "Quorvane couldn't save the library: the disk is full.");
    EXPECT_TRUE(view.retry().isVisible());
    EXPECT_FALSE(view.found().isVisible());
    EXPECT_FALSE(view.startBrowsing().isVisible());
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(m().indexing().firstRun());
}

} // namespace
} // namespace quorvane::testing
