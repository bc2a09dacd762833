/*
 * Runs the mini panel over the real model and checks what its user would see: files, title, count,
 * footer, set menu, frame and tile sizes. A test puts files in the temporary home, loads or makes
 * the model, takes the panel from the fixture and calls show. A set is filled through the main
 * queue, so checks on reloaded items come after settlePanel. Set, tile size and frame go to the
 * defaults, so a second panel over the same defaults can stand for the next run.
 */
#include "tests/Vitrine/MiniPanel/PanelFixture.h"

#include "Vitrine/Widgets/Controls.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

namespace quorvane::testing {
namespace {

vitrine::Item fileAt(const std::string& path, bool cloud = true) {
    vitrine::Item it;
    it.path = path;
    it.cloud = cloud;
    return it;
}

// Tells a folder match from a text prefix match: "Brandbook" starts with "Brand" but is a sibling.
// The Brand set therefore counts 2, logo and mark (the latter from the sub folder Old), while the
// wider Work set counts 3.
TEST_F(PanelTest, AFolderSetShowsItsSubFoldersAndIsStoredAndTitled) {
    const std::string logo = home.file("Documents/Work/Brand/logo.ai", 3'000);
    const std::string mark = home.file("Documents/Work/Brand/Old/mark.psd", 2'000);
    home.file("Documents/Work/Brandbook/cover.indd", 1'000);
    load();
    MiniPanel& p = makePanel();
    const PanelSet brand = PanelSet::folder(home.documents() + "/Work/Brand");

    EXPECT_EQ(p.window(), nullptr);
    p.show(brand);
    settlePanel();
    EXPECT_TRUE(p.shown());
    EXPECT_EQ(paths(shownByPanel()), (Paths{logo, mark}));
    EXPECT_EQ(p.count(), 2);
    EXPECT_EQ(defaults().stringValue("panelSet"), brand.key());
    ASSERT_NE(p.window(), nullptr);
    EXPECT_EQ(p.window()->windowTitle().toStdString(), model->panelSetName(brand));
    EXPECT_EQ(p.window()->view().countText(), "2");

    // A scope change empties it and drops what is in flight; the derived
    // counts of the new scope reload it.
    p.setSet(PanelSet::folder(home.documents() + "/Work"));
    // Follows setSet with no settling between, so the reload for Work has not reached the grid
    // yet. The grid, count and title are checked without a turn of the queue: files of the old
    // scope must go at once.
    model->scope().setHomeCamera(true);
    EXPECT_TRUE(shownByPanel().empty());
    EXPECT_EQ(p.count(), 0);
    EXPECT_EQ(p.window()->windowTitle(), "Mini Panel");
    settleAll(); // the derived counts of the new scope
    settlePanel();
    EXPECT_EQ(p.count(), 3);
    EXPECT_EQ(p.window()->windowTitle().toStdString(), model->panelSetName(p.set()));
}

// Both sets are chosen before the main queue runs again, so A's reload is out of date by the time
// it could be applied. The single recorded list also shows that no empty list reaches the grid in
// between.
TEST_F(PanelTest, OfTwoQuickReloadsOnlyTheSecondReachesTheGrid) {
    home.file("Documents/A/one.png", 1'000);
    const std::string two = home.file("Documents/B/two.png", 2'000);
    load();
    MiniPanel& p = makePanel();
    p.show(PanelSet::current());
    settlePanel();
    std::vector<Paths> applied;
    p.grid().callbacks.onItemsChanged = [&](const Items& items) { applied.push_back(paths(items)); };

    p.setSet(PanelSet::folder(home.documents() + "/A"));
    p.setSet(PanelSet::folder(home.documents() + "/B"));
    settlePanel();
    EXPECT_EQ(applied, (std::vector<Paths>{{two}}));
}

TEST_F(PanelTest, TheCurrentViewFollowsTheMainGridOnlyWhileShown) {
    for (int i = 0; i < 4; ++i) home.file("Desktop/f" + std::to_string(i) + ".png", 1'000 + i);
    load();
    ASSERT_EQ(grid->items.size(), 4u);
    MiniPanel& p = makePanel();
    p.show(PanelSet::current());
    settlePanel();
    EXPECT_EQ(paths(shownByPanel()), paths(grid->items));
    // The fixture's thumbnail service queues requests and makes nothing, so they stay there to be
    // counted. The empty list after hide therefore means that they were withdrawn, not that they
    // were done.
    EXPECT_FALSE(panelWants().empty());

    const Items fewer(grid->items.begin(), grid->items.begin() + 2);
    p.mainChanged(fewer);
    EXPECT_EQ(paths(shownByPanel()), paths(fewer));

    // Hidden, it asks for no thumbnails and ignores the main grid.
    p.hide();
    EXPECT_FALSE(p.shown());
    EXPECT_TRUE(panelWants().empty());
    // Offers 1 item to a hidden panel, which keeps the 2 it had. The toggle below brings back 4,
    // because it reads the main grid through mainItems and mainChanged never altered that grid.
    p.mainChanged(Items(grid->items.begin(), grid->items.begin() + 1));
    EXPECT_EQ(paths(shownByPanel()), paths(fewer));

    // Each show takes the main grid's items as they stand.
    p.toggle();
    settlePanel();
    EXPECT_EQ(paths(shownByPanel()), paths(grid->items));
}

// A set shown again keeps its scroll position; a different one starts at the top. Forty files give
// the scroll bar a range above 100, without which setValue(100) would be clamped.
TEST_F(PanelTest, ShowingTheSetShownReloadsInPlaceAndAnotherSetFromTheTop) {
    for (int i = 0; i < 40; ++i) home.file("Documents/Many/f" + std::to_string(i) + ".png", 1'000 + i);
    home.file("Documents/Few/one.png", 500);
    load();
    MiniPanel& p = makePanel();
    const PanelSet many = PanelSet::folder(home.documents() + "/Many");
    p.show(many);
    settlePanel();
    ASSERT_EQ(p.count(), 40);
    QScrollBar& bar = *p.grid().view()->verticalScrollBar();
    ASSERT_GT(bar.maximum(), 100);

    bar.setValue(100);
    p.show(many);
    settlePanel();
    EXPECT_EQ(bar.value(), 100);

    p.show(PanelSet::folder(home.documents() + "/Few"));
    settlePanel();
    EXPECT_EQ(p.count(), 1);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(defaults().stringValue("panelSet"), "folder:" + home.documents() + "/Few");
}

// canDragItem answers at once: true for a local file, false for an online-only one, whose download
// it starts, so the user drags again when the text says so. HeldCloud holds each download until
// the test calls end, which fixes the order in which they finish.
TEST_F(PanelTest, DownloadsBeforeADragSayWhatTheyAreDoing) {
    make();
    MiniPanel& p = makePanel();
    p.show(PanelSet::current());
    const auto& mayDrag = p.grid().callbacks.canDragItem;
    ASSERT_TRUE(mayDrag);
    cloud.dataless = {"/Drive/a.psd", "/Drive/b.psd", "/Drive/c.psd", "/Drive/d.psd"};
    const auto waitFor = [&](const std::optional<std::string>& text) {
        return until([&] {
            QApplication::processEvents();
            return p.progress() == text;
        });
    };

    EXPECT_TRUE(mayDrag(fileAt("/Local/here.psd", false)));
    EXPECT_FALSE(mayDrag(fileAt("/Drive/a.psd")));
    EXPECT_EQ(p.progress(), "Loading a.psd from Drive\u2026");
    EXPECT_TRUE(p.busy());
    // Asking again for a file that is loading is refused without a second download. After three
    // refusals (a, a, b) the text therefore speaks of 2 files, and a.psd was started once.
    EXPECT_FALSE(mayDrag(fileAt("/Drive/a.psd")));
    EXPECT_FALSE(mayDrag(fileAt("/Drive/b.psd")));
    EXPECT_EQ(p.progress(), "Loading 2 files from Drive\u2026");
    p.window()->view().refresh();
    EXPECT_EQ(p.window()->view().footerText(), "Loading 2 files from Drive\u2026");
    EXPECT_TRUE(p.window()->view().footerSpins());

    cloud.end("/Drive/a.psd");
    EXPECT_TRUE(waitFor("Loading b.psd from Drive\u2026"));
    EXPECT_EQ(cloud.started("/Drive/a.psd"), 1);
    cloud.end("/Drive/b.psd");
    EXPECT_TRUE(waitFor("b.psd is downloaded. Drag it now."));
    EXPECT_FALSE(p.busy());
    p.window()->view().refresh();
    EXPECT_FALSE(p.window()->view().footerSpins());

    EXPECT_FALSE(mayDrag(fileAt("/Drive/c.psd")));
    cloud.end("/Drive/c.psd", std::make_error_code(std::errc::io_error));
    EXPECT_TRUE(waitFor("Couldn't download c.psd: " + std::make_error_code(std::errc::io_error).message()));
    EXPECT_FALSE(p.busy());

    // A scope change while a download runs: its end says nothing.
    EXPECT_FALSE(mayDrag(fileAt("/Drive/d.psd")));
    p.clear();
    EXPECT_EQ(p.progress(), std::nullopt);
    // Empties the queue first, so that the work runReady finds below is the download's result and
    // not something clear left over.
    settlePanel();
    cloud.end("/Drive/d.psd");
    // Its end is the next work the main queue gets.
    EXPECT_TRUE(testing_support::eventually([&] { return cloud.finished("/Drive/d.psd") == 1; }));
    // The finished count goes up inside download, before the result can be posted, so the queue
    // needs a wait of its own. Without it the last checks could pass because the result had not
    // arrived.
    EXPECT_TRUE(testing_support::eventually([&] { return queue.runReady() > 0; }));
    EXPECT_EQ(p.progress(), std::nullopt);
    EXPECT_FALSE(p.busy());
}

// The part of a menu item that can be compared; the item's action is a callable and is left out.
struct Entry {
    SetMenuItem::Kind kind;
    std::string title;
    bool checked = false;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> entries(MiniPanel& p) {
    std::vector<Entry> out;
    for (const SetMenuItem& item : setMenuItems(p)) out.push_back({item.kind, item.title, item.checked});
    return out;
}

// Builds the list anew, so it picks from what the panel offers at this moment, and runs the first
// item with that title. An unknown title fails the test without stopping it.
void run(MiniPanel& p, const std::string& title) {
    for (const SetMenuItem& item : setMenuItems(p))
        if (item.title == title) return item.action();
    ADD_FAILURE() << "no item " << title;
}

TEST_F(PanelTest, TheSetMenuOffersWhatTheModelHoldsAndPinsSavesAndRemoves) {
    using K = SetMenuItem::Kind;
    home.file("Documents/x.png", 1'000);
    make();
    model->library().createCollection("R&D Picks", {});
    load();
    MiniPanel& p = makePanel();
    model->panelSets().pinPanelSearch("logo");
    model->filters().setFolder(home.documents());
    model->filters().setQuery("  red\t");
    p.setSet(PanelSet::search("logo"));
    const std::int64_t picks = model->userData().collections().at(0).id;

    EXPECT_EQ(entries(p), (std::vector<Entry>{{K::choice, "Current view"},
                                              {K::section, "Collections"},
                                              {K::choice, "R&D Picks"},
                                              {K::section, "Saved searches"},
                                              {K::choice, "\u201Clogo\u201D", true},
                                              {K::divider, ""},
                                              {K::command, "Pin Current Folder"},
                                              {K::command, "Save Current Search \u201Cred\u201D"},
                                              {K::command, "Remove This Saved Search"}}));
    // Qt takes a single & in an action's text as the mark of a mnemonic letter, so the menu
    // doubles it while the item's own title stays plain.
    const auto menu = makeSetMenu(p);
    QStringList texts;
    for (const QAction* a : menu->actions()) texts << a->text();
    EXPECT_TRUE(texts.contains("R&&D Picks")) << texts.join("|").toStdString();

    run(p, "Save Current Search \u201Cred\u201D");
    EXPECT_EQ(model->panelSets().panelSearches(), (Paths{"logo", "red"}));
    EXPECT_EQ(p.set(), PanelSet::search("red"));
    run(p, "Remove This Saved Search");
    EXPECT_EQ(model->panelSets().panelSearches(), (Paths{"logo"}));
    EXPECT_EQ(p.set(), PanelSet::current());
    run(p, "R&D Picks");
    EXPECT_EQ(p.set(), PanelSet::collection(picks));

    run(p, "Pin Current Folder");
    EXPECT_EQ(model->panelSets().panelFolders(), (Paths{home.documents()}));
    EXPECT_EQ(p.set(), PanelSet::folder(home.documents()));
    // A query of blanks counts as none, so there is nothing to save, and the folder is already
    // pinned: unpinning is the one command left.
    model->filters().setQuery(" \t ");
    const std::vector<Entry> pinned = entries(p);
    // A pinned folder is listed only while the model counts it as visible, so the expectation
    // follows the model. Unpinning is offered either way.
    const bool listed = model->counts().visibleDirs().contains(home.documents());
    EXPECT_EQ(std::ranges::count(pinned, Entry{K::section, "Pinned folders"}), listed ? 1 : 0);
    EXPECT_EQ(pinned.back(), (Entry{K::command, "Unpin This Folder"}));
    EXPECT_EQ(std::ranges::count(pinned, K::command, &Entry::kind), 1);

    run(p, "Unpin This Folder");
    EXPECT_TRUE(model->panelSets().panelFolders().empty());
    EXPECT_EQ(entries(p).front(), (Entry{K::choice, "Current view", true}));
}

TEST_F(PanelTest, TheWindowFloatsWithoutFocusAtTheTopRightAndKeepsItsFrame) {
    make();
    makePanel().show(std::nullopt);
    auto& w = static_cast<MiniPanelWindow&>(*panel->window());
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_EQ(w.windowType(), Qt::Tool);
    for (const Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(w.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.size(), QSize(380, 560));
    EXPECT_EQ(w.minimumSize(), QSize(220, 240));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect's right() is the last column inside, left + width - 1. For an area of 1920 by 1080 at
    // the origin the corner is (1919 - 24, 0 + 24), which is (1895, 24).
    EXPECT_EQ(w.geometry().topRight(), QPoint(area.right() - 24, area.top() + 24));

    w.setGeometry(40, 50, 300, 400);
    EXPECT_TRUE(until([&] {
        QApplication::processEvents();
        return defaults().stringValue("QuorvaneMiniPanel") == "40 50 300 400";
    }));
    const auto next = nextRunsPanel();
    next->show(std::nullopt);
    EXPECT_EQ(next->window()->geometry(), QRect(40, 50, 300, 400));

    // Three numbers, five numbers, and four that put the frame at -9000 to -8701, off the screen:
    // each counts as no stored frame.
    for (const char* unreadable : {"40 50 300", "40 50 300 400 9", "-9000 -9000 300 400"}) {
        defaults().setString("QuorvaneMiniPanel", unreadable);
        EXPECT_EQ(MiniPanelWindow::storedFrame(defaults()), std::nullopt) << unreadable;
    }
}

TEST_F(PanelTest, ItsCloseControlHidesItAndTheNextShowBringsTheSameSetAndSize) {
    make();
    MiniPanel& p = makePanel();
    p.show(PanelSet::search("logo"));
    p.setSize(TileScale::large);
    settlePanel();
    p.window()->view().closeButton().click();
    EXPECT_FALSE(p.shown());
    EXPECT_FALSE(p.window()->isVisible());
    p.toggle();
    EXPECT_TRUE(p.shown());
    EXPECT_TRUE(p.window()->isVisible());
    EXPECT_EQ(p.set(), PanelSet::search("logo"));
    EXPECT_EQ(p.size(), TileScale::large);
}

TEST_F(PanelTest, TileSizesLayOutTheGridAndAreStored) {
    make();
    // Neither stored value can be read, so the panel falls back to medium tiles and the current
    // view. They are written before makePanel because the panel reads them as it is made.
    defaults().setString("panelTileScale", "huge");
    defaults().setString("panelSet", "coll:abc");
    MiniPanel& p = makePanel();
    EXPECT_EQ(p.size(), TileScale::medium);
    EXPECT_EQ(p.set(), PanelSet::current());
    p.show(std::nullopt);

    // A row holds the button, its size, the smallest tile, the gap and the badge option. The panel
    // opens at medium, so in this order each click is a real change.
    const std::vector<std::tuple<int, TileScale, double, double, bool>> steps{
        {0, TileScale::small, 72, 4, false}, {2, TileScale::large, 150, 6, true}, {1, TileScale::medium, 104, 5, true}};
    for (const auto& [button, size, tile, gap, badge] : steps) {
        SCOPED_TRACE(std::string(tileScales::rawValue(size)));
        p.window()->view().sizeButton(button).click();
        EXPECT_EQ(p.size(), size);
        EXPECT_EQ(p.grid().layout().minTile, tile);
        EXPECT_EQ(p.grid().layout().gap, gap);
        EXPECT_EQ(p.grid().layout().mode, GridLayout::Mode::grid);
        EXPECT_EQ(p.grid().tileOptions(), (TileOptions{.name = false, .badge = badge, .cloud = true, .rating = false}));
        EXPECT_EQ(defaults().stringValue("panelTileScale"), tileScales::rawValue(size));
    }
    EXPECT_EQ(p.window()->view().sizeButton(0).toolTip(), "Small tiles");
    p.setSize(TileScale::large);
    EXPECT_EQ(nextRunsPanel()->size(), TileScale::large);
}

TEST_F(PanelTest, ANarrowingPanelDropsTheAppearanceSwitchFirstThenTheCount) {
    make();
    makePanel().show(PanelSet::current());
    auto& w = static_cast<MiniPanelWindow&>(*panel->window());
    MiniPanelView& v = w.view();
    w.resize(380, 560);
    QApplication::processEvents();
    EXPECT_TRUE(v.showsCount());
    EXPECT_TRUE(v.showsAppearance());
    bool countGone = false;
    // Goes from the default width to the minimum, 380 to 220 by 4: 41 widths, the last exactly
    // 220. The conditions are implications: if the appearance switch shows, so does the count, and
    // a count that has gone does not return at a smaller width.
    for (int width = 380; width >= 220; width -= 4) {
        w.resize(width, 560);
        QApplication::processEvents();
        EXPECT_TRUE(!v.showsAppearance() || v.showsCount()) << width;
        EXPECT_TRUE(!countGone || !v.showsCount()) << width;
        countGone = !v.showsCount();
        EXPECT_TRUE(v.closeButton().isVisible() && v.setMenuButton().isVisible() && v.sizeButton(2).isVisible());
    }
    // The checks in the loop would also hold if nothing were ever dropped; this one rules that
    // out.
    EXPECT_TRUE(countGone);
}

} // namespace
} // namespace quorvane::testing
