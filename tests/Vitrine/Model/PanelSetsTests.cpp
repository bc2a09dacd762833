/*
 * Checks the sets a panel can show: how a set turns into stored text and back, what it is called,
 * which files it holds and how folders and searches are pinned. The first test works on plain
 * values, while the others drive a whole model over a test home folder. Where files matter, they
 * are created first, then the model is made and the index filled before the model starts, and the
 * test waits for the grid before it asks for anything. Files are asked for through a callback,
 * which the fixture turns into a return value. The last test follows the hot key to the panel it
 * toggles.
 */
#include "tests/Vitrine/Model/ScreenFakes.h"

namespace quorvane::testing {
namespace {

// A collection's number must fill the whole rest of the text: one optional sign, then digits, with
// no blanks, and within 64 bits. 9223372036854775807 is the largest that fits; one more reads as
// the current view. The rest of a folder or search text is taken as it stands, even when empty or
// holding double blanks.
TEST(PanelSet, StoredTextsReadAsTheirSetAndUnreadableOnesAsTheCurrentView) {
    const std::vector<std::pair<std::string, PanelSet>> cases = {
        {"coll:42", PanelSet::collection(42)},
        {"coll:-3", PanelSet::collection(-3)},
        {"coll:+7", PanelSet::collection(7)},
        {"coll:9223372036854775807", PanelSet::collection(INT64_MAX)},
        {"coll:", PanelSet::current()},
        {"coll:abc", PanelSet::current()},
        {"coll: 4", PanelSet::current()},
        {"coll:4 ", PanelSet::current()},
        {"coll:+-4", PanelSet::current()},
        {"coll:-", PanelSet::current()},
        {"coll:9223372036854775808", PanelSet::current()},
        {"folder:", PanelSet::folder("")},
        {"folder:/Work/Brand", PanelSet::folder("/Work/Brand")},
        {"search:", PanelSet::search("")},
        {"search:logo  red", PanelSet::search("logo  red")},
        {"Current", PanelSet::current()},
        {"", PanelSet::current()},
        {"tags:red", PanelSet::current()},
    };
    for (const auto& [key, set] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(PanelSet::fromKey(key), set);
    }
    // Only the first prefix counts. A search for "coll:1" is stored as "search:coll:1" and must
    // come back as a search, not as collection 1, and a colon inside a folder's path must survive.
    for (const PanelSet& set : {PanelSet::current(), PanelSet::folder("/a:b"), PanelSet::collection(-12),
                                PanelSet::search("coll:1"), PanelSet::folder("")}) {
        SCOPED_TRACE(set.key());
        EXPECT_EQ(PanelSet::fromKey(set.key()), set);
    }
    // The round trip above would pass with any word here, because unknown text also reads as the
    // current view, so the word itself is checked.
    EXPECT_EQ(PanelSet::current().key(), "current");
}

TEST_F(ModelTest, PanelSetTitles) {
    home.file("Documents/Design/poster.png", 1'000);
    AppModel& m = make();
    indexEarlier();
    m.library().createCollection("Brand kit", {});
    m.start();
    ASSERT_TRUE(until([&] { return m.gridReadyAt().has_value(); }));
    settle();
    ASSERT_EQ(m.userData().collections().size(), 1u);

    EXPECT_EQ(m.panelSetName(PanelSet::current()), "Current view \u00B7 All files");
    EXPECT_EQ(m.panelSetName(PanelSet::collection(m.userData().collections()[0].id)), "Brand kit");
    // There is exactly one collection, so the next number belongs to none and the title falls back
    // to a general word.
    EXPECT_EQ(m.panelSetName(PanelSet::collection(m.userData().collections()[0].id + 1)), "Collection");
    EXPECT_EQ(m.panelSetName(PanelSet::search("")), "\u201C\u201D");
    EXPECT_EQ(m.panelSetName(PanelSet::search("logo")), "\u201Clogo\u201D");
    EXPECT_EQ(m.panelSetName(PanelSet::folder("/Elsewhere")), "Folder not in this workspace");
    EXPECT_EQ(m.panelSetName(PanelSet::folder("")), "Folder not in this workspace");
    // The title of the current view names the folder filter by its last part, not by its full
    // path.
    m.filters().setFolder(home.documents());
    EXPECT_EQ(m.panelSetName(PanelSet::current()), "Current view \u00B7 Documents");

    // The visible folders come with the derived counts.
    m.filters().setFolder(std::nullopt);
    settleAll();
    ASSERT_TRUE(m.counts().visibleDirs().contains(home.documents() + "/Design"));
    EXPECT_EQ(m.panelSetName(PanelSet::folder(home.documents() + "/Design")), "Design");
    // Folders are compared as exact text, so a slash at the end makes this an unknown folder.
    EXPECT_EQ(m.panelSetName(PanelSet::folder(home.documents() + "/Design/")), "Folder not in this workspace");
}

TEST_F(ModelTest, PinningAddsOnceAndUnpinningStoresTheListEvenWhenNothingWent) {
    AppModel& m = make();
    int writes = 0;
    QObject::connect(&m.panelSets(), &PanelSets::panelFoldersChanged, [&] { ++writes; });

    m.panelSets().pinPanelFolder("/Work/Brand");
    m.panelSets().pinPanelFolder("/Work/Type");
    // Already pinned: the list keeps its order and no signal is sent, which leaves the count at 2.
    m.panelSets().pinPanelFolder("/Work/Brand");
    EXPECT_EQ(m.panelSets().panelFolders(), (Paths{"/Work/Brand", "/Work/Type"}));
    EXPECT_EQ(writes, 2);
    // Unlike a repeated pin, removing a path that was never there still sends the signal.
    m.panelSets().unpinPanelFolder("/Never/Pinned");
    EXPECT_EQ(writes, 3);
    m.panelSets().unpinPanelFolder("/Work/Brand");
    EXPECT_EQ(defaults().stringList("panelFolders"), (Paths{"/Work/Type"}));

    EXPECT_FALSE(defaults().contains("panelSearches"));
    // Nothing has been pinned yet, so the list this leaves must be empty.
    m.panelSets().unpinPanelSearch("logo");
    EXPECT_EQ(defaults().stringList("panelSearches"), Paths{});
    m.panelSets().pinPanelSearch("logo");
    m.panelSets().pinPanelSearch("red");
    // Were the second pin of "logo" added, the single unpin below could leave a copy behind next
    // to "red".
    m.panelSets().pinPanelSearch("logo");
    m.panelSets().unpinPanelSearch("logo");
    EXPECT_EQ(defaults().stringList("panelSearches"), (Paths{"red"}));
}

class PanelItemsTest : public ModelTest {
protected:
    // Waits for the callback, not for files, so a set that holds nothing must still answer. If no
    // answer comes, the check fails the test, and the empty list returned cannot pass for a real
    // answer.
    Items itemsOf(const PanelSet& set) {
        std::optional<Items> got;
        model->panelItems(set, [&](Items items) { got = std::move(items); });
        EXPECT_TRUE(until([&] { return got.has_value(); }));
        return got.value_or(Items{});
    }
    // Call it after the index has been filled. It waits for the grid's first result and then lets
    // the remaining work finish, so later requests see a loaded library.
    void load() {
        model->start();
        ASSERT_TRUE(until([&] { return model->gridReadyAt().has_value(); }));
        settle();
    }
};

TEST_F(PanelItemsTest, AFolderHoldsItsSubFoldersAndNoFolderOfALongerName) {
    const std::string logo = home.file("Documents/Work/Brand/logo.ai", 3'000);
    const std::string mark = home.file("Documents/Work/Brand/Old/mark.psd", 2'000);
    // "Brandbook" and "Brand.png" both begin with the folder's path as text but do not lie inside
    // it, so comparing without the slash after "Brand" would wrongly take them in.
    home.file("Documents/Work/Brandbook/cover.indd", 1'000);
    home.file("Documents/Work/Brand.png", 4'000);
    make();
    indexEarlier();
    load();

    EXPECT_EQ(paths(itemsOf(PanelSet::folder(home.documents() + "/Work/Brand"))), (Paths{logo, mark}));
    // The empty folder of "folder:" holds nothing, not the whole library.
    EXPECT_TRUE(itemsOf(PanelSet::folder("")).empty());
    EXPECT_TRUE(itemsOf(PanelSet::current()).empty());
    // Only what the workspace shows: a switched-off source shows nothing.
    model->scope().setDisabledRoots({home.documents()});
    EXPECT_TRUE(itemsOf(PanelSet::folder(home.documents() + "/Work/Brand")).empty());
}

TEST_F(PanelItemsTest, ACollectionShowsItsFilesInTheLibrarysOrder) {
    const std::string z = home.file("Desktop/z.png", 1'000);
    const std::string a = home.file("Desktop/a.png", 2'000);
    home.file("Desktop/other.png", 3'000);
    make();
    indexEarlier();
    // Added as z, a but expected back as a, z: the order of adding does not count.
    model->library().createCollection("Picks", {z, a});
    load();
    ASSERT_EQ(model->userData().collections().size(), 1u);

    EXPECT_EQ(paths(itemsOf(PanelSet::collection(model->userData().collections()[0].id))), (Paths{a, z}));
    // A number without a collection still gets an answer, an empty one.
    EXPECT_TRUE(itemsOf(PanelSet::collection(model->userData().collections()[0].id + 1)).empty());
}

TEST_F(PanelItemsTest, ASearchFindsFilesByNameFoldingCase) {
    const std::string logo = home.file("Desktop/logo-red.png", 1'000);
    home.file("Desktop/poster.png", 2'000);
    make();
    // With the search in contents off, only the name can make a file match.
    model->filters().setContentSearch(false);
    indexEarlier();
    // Asked before the model has started: the answer must come all the same, with nothing in it.
    const Items before = itemsOf(PanelSet::search("logo"));
    load();
    EXPECT_TRUE(before.empty());
    EXPECT_EQ(paths(itemsOf(PanelSet::search("LOGO"))), (Paths{logo}));
    EXPECT_EQ(itemsOf(PanelSet::search("nothing-like-it")).size(), 0u);
}

// Stands in for the system's hot key: it keeps the action so that a test can press the key by
// calling it, and counts how often the key was registered.
class FakeHotKey final : public HotKey {
public:
    void setAction(std::function<void()> a) override { action = std::move(a); }
    void registerKey() override { ++registrations; }
    std::function<void()> action;
    int registrations = 0;
};

TEST_F(ModelTest, StartGivesTheHotKeyAToggleOfTheOnePanelMadeOnFirstUse) {
    // The panel writes into this list, so it must outlive the panel; the model is destroyed before
    // the test ends.
    std::vector<std::string> log;
    int made = 0;
    FakeHotKey key;
    AppModel& m = make();
    m.setHotKey(&key);
    m.setPanelMaker([&](AppModel&) {
        ++made;
        return std::make_unique<FakePanel>(log);
    });
    // Asking whether there is a panel must not make one.
    EXPECT_EQ(m.panelIfMade(), nullptr);

    m.start();
    // A second start must not register the key again.
    m.start();
    EXPECT_EQ(key.registrations, 1);
    ASSERT_TRUE(key.action);
    // The first press makes the panel and toggles it, the second toggles the same one.
    key.action();
    key.action();
    EXPECT_EQ(made, 1);
    EXPECT_NE(m.panelIfMade(), nullptr);
    EXPECT_EQ(m.panel(), m.panelIfMade());

    // The panel follows the main grid and is cleared by a change of scope.
    grid->callbacks.onItemsChanged(Items(3));
    m.scope().setHomeCamera(true);
    EXPECT_EQ(log, (std::vector<std::string>{"toggle", "toggle", "main 3", "clear"}));

    // Once the model is gone the key does nothing.
    model.reset();
    // The key still holds the action after the model is destroyed, so the action itself has to
    // notice that the model is gone.
    key.action();
    EXPECT_EQ(log.size(), 4u);
}

} // namespace
} // namespace quorvane::testing
