// The window's own top bar: its buttons and tabs, the appearance switch,
// the window buttons' places, moving and maximising from its empty parts,
// and the edges that resize the frameless window.
#include "Vitrine/Shell/TopBar.h"
#include "tests/Vitrine/Shell/WindowFixture.h"
#include "Vitrine/Platform/Shortcuts.h"

#include <QSignalSpy>

namespace quorvane::testing {
namespace {

using Role = WindowButton::Role;

TEST_F(WindowTest, TheWindowButtonsSitInTheBarAndGoInFullScreen) {
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.frameless());
    TopBar& bar = w.content().topBar();
    const std::vector<std::pair<Role, int>> places = {{Role::close, 18}, {Role::minimise, 38}, {Role::zoom, 58}};
    for (const auto& [role, x] : places) {
        WindowButton* b = bar.windowButton(role);
        EXPECT_TRUE(b->isVisible());
        EXPECT_EQ(b->x(), x);
        EXPECT_EQ(b->y() * 2 + b->height(), 56);
    }
    EXPECT_EQ(bar.sidebarToggle()->x(), 84);

    w.showFullScreen();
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
    ASSERT_EQ(w.content().topBar().childAt(empty), area);
    QTest::mouseDClick(area, Qt::LeftButton, {}, empty);
    EXPECT_TRUE(w.isMaximized());
    QTest::mouseDClick(area, Qt::LeftButton, {}, empty);
    EXPECT_FALSE(w.isMaximized());
    // The mark takes no clicks: they reach the bar behind it.
    EXPECT_TRUE(w.content().topBar().mark()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Offscreen the window manager resizes nothing: the edges do it themselves,
// never below the window's smallest size.
TEST_F(WindowTest, TheEdgesResizeTheWindowWhereTheSystemWillNot) {
    MainWindow& w = makeWindow({}, {1000, 700});
    ASSERT_TRUE(w.frameless());
    const QRect start = w.geometry();
    struct Case {
        const char* edge;
        QPoint at;   // in the window
        QPoint drag; // by
        QRect want;
    };
    const int wide = start.width(), high = start.height();
    const std::vector<Case> cases{
        {"right", {wide - 2, high / 2}, {50, 0}, start.adjusted(0, 0, 50, 0)},
        {"bottom", {wide / 2, high - 2}, {0, 40}, start.adjusted(0, 0, 0, 40)},
        {"top left", {2, 2}, {-30, -20}, start.adjusted(-30, -20, 0, 0)},
        {"left, past the smallest width", {2, high / 2}, {2000, 0},
         start.adjusted(wide - w.minimumWidth(), 0, 0, 0)},
    };
    for (const Case& c : cases) {
        w.setGeometry(start);
        settleViews();
        QWidget* edge = w.childAt(c.at);
        ASSERT_TRUE(edge) << c.edge;
        const QPoint inEdge = edge->mapFrom(&w, c.at);
        QTest::mousePress(edge, Qt::LeftButton, {}, inEdge);
        QTest::mouseMove(edge, inEdge + c.drag);
        QTest::mouseRelease(edge, Qt::LeftButton, {}, inEdge + c.drag);
        EXPECT_EQ(w.geometry(), c.want) << c.edge;
    }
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
    content.reset();

    TopBar& bare = makeContent().topBar();
    EXPECT_FALSE(bare.detailsToggle()->isVisibleTo(&bare)); // no details to show
    EXPECT_FALSE(bare.searchButton()->isVisibleTo(&bare));  // no palette to open
}

TEST_F(WindowTest, TheSearchButtonOpensThePalette) {
    TopBar& bar = makeContent({.palette = stand("palette"), .inspector = stand("inspector")}).topBar();
    IconButton* search = bar.searchButton();
    ASSERT_TRUE(search->isVisibleTo(&bar));
    EXPECT_EQ(search->accessibleName(), QStringLiteral("Search files, folders, collections and actions (") +
                                            shortcuts::palette().toString(QKeySequence::NativeText) + ")");
    // It shares the capsule with the details toggle, to its left.
    EXPECT_EQ(search->parentWidget(), bar.detailsToggle()->parentWidget());
    EXPECT_LT(search->x(), bar.detailsToggle()->x());
    search->click();
    EXPECT_TRUE(m().navigation().paletteOpen());
}

TEST_F(WindowTest, TheCollectionsTabGoesBackToAllCollections) {
    TopBar& bar = makeContent({.collectionCards = stand("cards")}).topBar();
    ASSERT_TRUE(bar.collectionsTab());
    bar.collectionsTab()->click();
    EXPECT_EQ(m().navigation().tab(), AppModel::Tab::collections);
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
    setSystemScheme(Scheme::light);
}

TEST_F(WindowTest, TheFirstShowingAppliesTheAppearanceAndStartsTheModel) {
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
