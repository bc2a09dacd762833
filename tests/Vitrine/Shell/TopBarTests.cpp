// The window's own top bar: its buttons and tabs, the appearance switch,
// the window buttons' places, and moving and maximising from its empty parts.
#include "Vitrine/Shell/TopBar.h"
#include "tests/Vitrine/Shell/WindowFixture.h"

#include <QSignalSpy>

namespace quorvane::testing {
namespace {

using Role = WindowButton::Role;

// Follows the window from framed-by-itself to full screen and back: the three buttons sit 20 apart
// at 18, 38 and 58, go in full screen, and return with the window.
TEST_F(WindowTest, TheWindowButtonsSitInTheBarAndGoInFullScreen) {
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.frameless());
    TopBar& bar = w.content().topBar();
    const std::vector<std::pair<Role, int>> places = {{Role::close, 18}, {Role::minimise, 38}, {Role::zoom, 58}};
    for (const auto& [role, x] : places) {
        WindowButton* b = bar.windowButton(role);
        EXPECT_TRUE(b->isVisible());
        EXPECT_EQ(b->x(), x);
        // Twice the top edge plus the height equals 56 when the space above and below is the same:
        // a button 12 high needs y 22, since 22 * 2 + 12 = 56.
        EXPECT_EQ(b->y() * 2 + b->height(), 56);
    }
    // The toggle starts after the window buttons here. Once they are hidden it moves left to 16,
    // so the two positions belong to one rule and change together.
    EXPECT_EQ(bar.sidebarToggle()->x(), 84);

    w.showFullScreen();
    // The bar follows the window's state through queued events, so its places are read after they
    // have run.
    settleViews();
    EXPECT_TRUE(m().navigation().fullScreen());
    EXPECT_EQ(bar.sidebarToggle()->x(), 16);
    EXPECT_FALSE(bar.windowButton(Role::close)->isVisible());
    w.showNormal();
    settleViews();
    EXPECT_FALSE(m().navigation().fullScreen());
    EXPECT_TRUE(bar.windowButton(Role::close)->isVisible());
    EXPECT_EQ(m().navigation().windowHeight(), w.height());
}

TEST_F(WindowTest, ADoubleClickOnTheEmptyBarMaximisesAndRestores) {
    MainWindow& w = makeWindow({}, {900, 600});
    TitleBarArea* area = w.content().topBar().area();
    const QPoint empty(400, 40); // below the tabs, left of the switch
    // The events below go straight to the area, so without this check they would pass even if a
    // tab or the switch covered the point. The point is in the bar's coordinates here and in the
    // area's below, which agree when the area starts at the bar's corner.
    ASSERT_EQ(w.content().topBar().childAt(empty), area);
    QTest::mouseDClick(area, Qt::LeftButton, {}, empty);
    EXPECT_TRUE(w.isMaximized());
    QTest::mouseDClick(area, Qt::LeftButton, {}, empty);
    EXPECT_FALSE(w.isMaximized());
    // The mark takes no clicks: they reach the bar behind it.
    EXPECT_TRUE(w.content().topBar().mark()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(WindowTest, TheBarsButtonsToggleTheirColumnsAndTheLibraryTab) {
    TopBar& bar = makeContent({.inspector = stand("inspector")}).topBar();
    EXPECT_TRUE(bar.sidebarToggle()->accessibleName().startsWith("Show or hide the sidebar ("));
    bar.sidebarToggle()->click();
    EXPECT_FALSE(m().display().showSidebar());
    ASSERT_TRUE(bar.detailsToggle()->isVisibleTo(&bar));
    bar.detailsToggle()->click();
    EXPECT_FALSE(m().display().showInspector());

    EXPECT_FALSE(bar.collectionsTab()); // the collections page is not there yet
    EXPECT_TRUE(bar.libraryTab()->isChecked());
    bar.libraryTab()->click(); // already there: nothing changes
    EXPECT_EQ(m().navigation().tab(), AppModel::Tab::library);
    // Destroys the first content, and `bar` with it, before the next is built; makeContent alone
    // would build the new one while the old one still watched the model.
    content.reset();

    TopBar& bare = makeContent().topBar();
    EXPECT_FALSE(bare.detailsToggle()->isVisibleTo(&bare)); // no details to show
}

TEST_F(WindowTest, TheCollectionsTabGoesBackToAllCollections) {
    TopBar& bar = makeContent({.collectionCards = stand("cards")}).topBar();
    ASSERT_TRUE(bar.collectionsTab());
    bar.collectionsTab()->click();
    EXPECT_EQ(m().navigation().tab(), AppModel::Tab::collections);
    // With one collection open the tab is already the current one, so the click must clear the
    // collection rather than change the tab.
    m().filters().setCollection(3);
    bar.collectionsTab()->click();
    EXPECT_FALSE(m().filters().collection());
    EXPECT_EQ(m().navigation().tab(), AppModel::Tab::collections);
    bar.libraryTab()->click();
    EXPECT_EQ(m().navigation().tab(), AppModel::Tab::library);
}

TEST_F(WindowTest, TheSwitchShowsTheAppearanceOnScreenAndStoresAnExplicitOne) {
    setSystemScheme(Scheme::dark);
    ASSERT_EQ(m().display().appearance(), Appearance::system);
    apply(Appearance::system);
    ThemeSwitch* sw = makeContent().topBar().themeSwitch();
    EXPECT_TRUE(sw->dark()->isChecked());
    EXPECT_FALSE(sw->light()->isChecked());
    EXPECT_EQ(sw->light()->toolTip(), "Light appearance");

    sw->light()->click();
    settleViews();
    EXPECT_EQ(m().display().appearance(), Appearance::light);
    EXPECT_EQ(defaults().stringValue("appearance"), "light");
    EXPECT_TRUE(sw->light()->isChecked());
    setSystemScheme(Scheme::dark); // the system no longer decides
    settleViews();
    EXPECT_TRUE(sw->light()->isChecked());
    // WindowTest::TearDown applies the light appearance, which is separate from the system scheme
    // set here, so the test puts that back itself.
    setSystemScheme(Scheme::light);
}

TEST_F(WindowTest, TheFirstShowingAppliesTheAppearanceAndStartsTheModel) {
    // The model says dark while the screen is light, so the dark scheme found below can come only
    // from the window's first showing.
    m().display().setAppearance(Appearance::dark);
    apply(Appearance::light);
    EXPECT_FALSE(m().started());
    makeWindow();
    EXPECT_TRUE(m().started());
    EXPECT_EQ(currentScheme(), Scheme::dark);
    EXPECT_EQ(window->windowTitle(), "All files");
    m().filters().setKinds({vitrine::Kind::video});
    settleViews();
    EXPECT_EQ(window->windowTitle(), "Video");
}

} // namespace
} // namespace quorvane::testing
