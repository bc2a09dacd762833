// The palette's operations on the model: opening, the key table and what
// each kind of result does, over the real core with a recording grid.
#include "Vitrine/Model/KeyCodes.h"
#include "tests/Vitrine/Model/ScreenFakes.h"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;
using Hit = PaletteHit;

// Two files on the Desktop, indexed and shown in the grid. The tests drive the palette by keys
// through press or hand a result straight to paletteAct, then read what the fake grid and desktop
// recorded.
class PaletteActionsTest : public ScreenModelTest {
protected:
    // The files must exist before startIndexed for the index to find them. The count is asserted
    // because tests use the grid's items by position.
    void SetUp() override {
        logo = home.file("Desktop/logo-final.png", 3'000);
        brief = home.file("Desktop/Old/brief.png", 2'000);
        makeOnScreen();
        startIndexed();
        ASSERT_EQ(grid->items.size(), 2u);
    }
    // Opens the palette and waits for its build.
    PaletteModel& open() {
        // The build finishes after openPalette has returned, so rows may be read only once built()
        // is true.
        model->openPalette();
        EXPECT_TRUE(until([&] { return model->palette().built(); }));
        return model->palette();
    }
    // Ends only when the search is over and has found at least one file, so text that matches no
    // file would fail here.
    void type(const std::string& text) {
        model->palette().setQuery(text);
        // The search starts after a pause in typing, measured on the test's queue; without the
        // advance it would not begin.
        EXPECT_TRUE(until([&] {
            queue.advance(PaletteModel::typingWait);
            return !model->palette().searching() && !model->palette().files().empty();
        }));
    }
    // Highlights the row with this id.
    void highlight(const std::string& id) {
        const PaletteModel::Hits all = model->palette().all();
        const auto at = std::ranges::find(all, id, &Hit::id);
        // A failed ASSERT leaves only this helper, and the calling test goes on with the old
        // highlight.
        ASSERT_NE(at, all.end()) << id;
        model->palette().setSelected(static_cast<int>(at - all.begin()));
    }
    // Returns whether the palette took the key; false leaves it to others, such as the text field.
    bool press(int code, bool command = false, bool option = false, bool shift = false) {
        return model->paletteKey({.code = code, .command = command, .option = option, .shift = shift});
    }

    std::string logo, brief;
};

TEST_F(PaletteActionsTest, OpeningClosesWhatCoversTheGridAndClosingGivesTheGridTheKeyboard) {
    model->enterFocus(grid->items[0]);
    model->navigation().setEditingWorkspace("work");
    model->navigation().setMenu(AppModel::DropMenu::view);
    PaletteModel& p = open();
    EXPECT_TRUE(model->navigation().paletteOpen());
    EXPECT_FALSE(model->navigation().focusing());
    EXPECT_FALSE(model->navigation().editingWorkspace());
    EXPECT_FALSE(model->navigation().menu());
    EXPECT_EQ(p.files().size(), 2u); // the recent files

    // Counted from here, so that only the keyboard handed over by closing is measured.
    const int before = grid->keyboardTaken;
    EXPECT_TRUE(press(keys::escape));
    EXPECT_FALSE(model->navigation().paletteOpen());
    EXPECT_EQ(grid->keyboardTaken, before + 1);
    // Closed, the palette takes no key.
    EXPECT_FALSE(press(keys::down));
}

TEST_F(PaletteActionsTest, ArrowsStopAtTheEndsAndSwitchSpaceOn) {
    PaletteModel& p = open();
    const int last = static_cast<int>(p.all().size()) - 1;
    EXPECT_TRUE(press(keys::up));
    EXPECT_EQ(p.selected(), 0);
    // An arrow counts as navigation even when the highlight cannot move.
    EXPECT_TRUE(p.navigated());
    // Three presses more than the way to the last row; a highlight that wrapped round would end
    // near the top.
    for (int i = 0; i < last + 3; ++i) press(keys::down);
    EXPECT_EQ(p.selected(), last);

    // Space types into the field until an arrow moved the highlight.
    type("logo");
    highlight("f:" + logo);
    // Refused although arrows were pressed earlier: typing has ended the navigation, and
    // highlighting by setSelected does not start it again.
    EXPECT_FALSE(press(keys::space));
    // Down and back Up lands on the logo row again, now with the navigation on that Space needs.
    EXPECT_TRUE(press(keys::down));
    EXPECT_TRUE(press(keys::up));
    EXPECT_FALSE(press(keys::space, true)); // Command held
    EXPECT_TRUE(press(keys::space));
    EXPECT_FALSE(model->navigation().paletteOpen());
    EXPECT_EQ(grid->selected.back().first, logo);
    EXPECT_TRUE(grid->preview);
}

TEST_F(PaletteActionsTest, CommandCCopiesTheRowsPathOnlyForFilesAndFolders) {
    open();
    type("logo");
    highlight("f:" + logo);
    EXPECT_FALSE(press(keys::c));              // no Command
    EXPECT_FALSE(press(keys::c, true, true));  // Command with Option
    EXPECT_TRUE(press(keys::c, true, false, true)); // Shift does not count
    highlight("a:grid");
    EXPECT_FALSE(press(keys::c, true));
    // A single entry, so the refused presses copied nothing.
    EXPECT_EQ(desktop.copied, (std::vector<std::string>{logo}));
    EXPECT_TRUE(model->navigation().paletteOpen());
}

// Return selects the file in the grid, and Command opens it in its application instead. Option
// cancels the effect of Command, while Shift changes nothing.
TEST_F(PaletteActionsTest, ReturnActsAndCommandOpensInTheApplication) {
    struct Case {
        bool command, option, shift;
        bool opened;
    };
    for (const Case c : {Case{false, false, false, false}, Case{false, true, false, false},
                         Case{true, false, true, true}, Case{true, true, false, false}}) {
        // One model serves the four cases, so the records are emptied for the sizes below to count
        // one Return each.
        desktop.opened.clear();
        grid->selected.clear();
        open();
        type("logo");
        highlight("f:" + logo);
        EXPECT_TRUE(press(keys::returnKey, c.command, c.option, c.shift));
        EXPECT_FALSE(model->navigation().paletteOpen());
        EXPECT_EQ(desktop.opened.size(), c.opened ? 1u : 0u);
        EXPECT_EQ(grid->selected.size(), c.opened ? 0u : 1u);
    }
}

// Fast typing: the previous text's file rows are still shown when Return comes.
TEST_F(PaletteActionsTest, AReturnBeforeTheSearchLandsActsOnItsRows) {
    PaletteModel& p = open();
    type("logo");
    ASSERT_EQ(p.all().front().id(), "f:" + logo);
    p.setQuery("brief");
    ASSERT_EQ(p.all().front().id(), "f:" + logo) << "the old rows stay while the search waits";
    // The key is taken but held back until the search for "brief" is done; acting now would pick
    // the logo row still shown.
    EXPECT_TRUE(press(keys::returnKey));
    EXPECT_TRUE(model->navigation().paletteOpen()) << "nothing acted yet";
    EXPECT_TRUE(until([&] {
        queue.advance(PaletteModel::typingWait);
        return !model->navigation().paletteOpen();
    }));
    ASSERT_EQ(grid->selected.size(), 1u);
    EXPECT_EQ(grid->selected.back().first, brief);
}

TEST_F(PaletteActionsTest, EachKindOfResultSetsTheModel) {
    const std::string folder = home.desktop() + "/Old";
    // Passes the result directly, so it need not be among the built rows. The palette must close
    // whatever the result is, even one that cannot be understood.
    const auto act = [&](Hit hit, bool command = false) {
        model->openPalette();
        model->paletteAct(hit, command);
        EXPECT_FALSE(model->navigation().paletteOpen()) << hit.id();
    };
    act({Hit::Folder{folder, 1}});
    EXPECT_EQ(model->filters().folder(), folder);
    // With Command, folders and sources open on the desktop instead of filtering; for a source the
    // path is what follows "src:".
    act({Hit::Folder{folder, 1}}, true);
    act({Hit::Place{"src:/mnt/drive", "Drive", "internaldrive"}}, true);
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{folder, "/mnt/drive"}));

    // Command makes no difference for a tag.
    act({Hit::Tag{"logo", 1}}, true);
    EXPECT_EQ(model->filters().tags(), PathSet{"logo"});
    act({Hit::Place{"kind:3", "Video", "square.stack"}});
    EXPECT_EQ(model->filters().kinds(), KindSet{vitrine::Kind::video});
    // Only a plain number of a known kind is accepted, and the filter set before stays otherwise.
    // 256 matters because cut to eight bits it would become 0.
    for (const std::string bad : {"kind:7", "kind:", "kind:+1", "kind:256", "kind:x"}) {
        act({Hit::Place{bad, "", ""}});
        EXPECT_EQ(model->filters().kinds(), KindSet{vitrine::Kind::video}) << bad;
    }
    act({Hit::Place{"all", "All files", ""}});
    EXPECT_TRUE(model->filters().kinds().empty());
    EXPECT_TRUE(model->filters().tags().empty());

    act({Hit::Action{"filters", "", "", ""}});
    EXPECT_EQ(model->navigation().menu(), AppModel::DropMenu::filters);

    // The grid action takes the trimmed text; the palette keeps its own.
    model->openPalette();
    model->palette().setQuery("  logo \t");
    model->paletteAct({Hit::Action{"grid", "", "", ""}}, false);
    EXPECT_EQ(model->filters().query(), "logo");
    EXPECT_TRUE(model->navigation().searchOpen());
    EXPECT_EQ(model->palette().query(), "  logo \t");
}

TEST_F(PaletteActionsTest, AFileTheFiltersHideIsShownAfterClearingThem) {
    model->filters().setKinds({vitrine::Kind::video});
    // The re-filter has a wait, so each round of polling moves the queue on by 10 ms until the
    // video filter has emptied the grid.
    ASSERT_TRUE(until([&] {
        queue.advance(10ms);
        return grid->items.empty();
    }));
    model->openPalette();
    // The item is looked up in the model, as the grid no longer holds it.
    model->paletteAct({Hit::File{itemAt(*model, brief)}}, false);
    EXPECT_TRUE(model->filters().kinds().empty());
    // The re-filter lands first, then the second try selects the file.
    queue.advance(590ms);
    settle();
    EXPECT_EQ(grid->items.size(), 2u);
    EXPECT_TRUE(grid->selected.empty());
    // The grid had both files before this step but no selection, so it is the second try, due
    // within these 10 ms, that selects.
    queue.advance(10ms);
    ASSERT_FALSE(grid->selected.empty());
    EXPECT_EQ(grid->selected.back().first, brief);
}

// Switching the workspace from the palette must also drop its rows, which were built from the old
// scope.
TEST_F(PaletteActionsTest, AScopeChangeClosesAndEmptiesThePalette) {
    open();
    vitrine::Workspaces spaces = model->scope().spaces();
    const std::string other = spaces.list().back().id;
    ASSERT_NE(other, spaces.currentID());
    model->paletteAct({Hit::Place{"space:" + other, "", ""}}, false);
    EXPECT_EQ(model->scope().spaces().currentID(), other);
    EXPECT_FALSE(model->navigation().paletteOpen());
    EXPECT_FALSE(model->palette().built());
    EXPECT_TRUE(model->palette().all().empty());
}

} // namespace
} // namespace quorvane::testing
