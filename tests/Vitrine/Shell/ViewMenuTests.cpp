// The View drop-down: its options bound to the model and disabled by the
// layout without losing their values, and the action rows that close the
// panel before they act.
#include "Vitrine/Platform/Shortcuts.h"
#include "Vitrine/Shell/ViewMenu.h"
#include "tests/Vitrine/Model/ScreenFakes.h"
#include "tests/Vitrine/Shell/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>

namespace quorvane::testing {
namespace {

using Mode = GridLayout::Mode;

// Clicks through the layouts from the most restricted to the least, so that the grid at the end
// shows each option enabled again with the value it had at the start.
TEST_F(WindowTest, OptionsAreDisabledByTheLayoutAndKeepTheirValues) {
    ViewMenu menu(m(), {});
    ViewOptions& o = menu.options();
    // Set apart from each other, one on and one off, so that a disabled option which reset itself
    // either way would show.
    m().display().setFillTiles(true);
    m().display().setTileOptions({.name = true, .badge = false, .cloud = true, .rating = true});
    struct Case {
        int segment;
        Mode mode;
        bool fill, group, name, tiles, size;
    };
    // The list turns off all five options, masonry gives back all but filling and the name, and
    // the grid gives back everything. Only sorting works in all three.
    for (const Case c : {Case{2, Mode::list, false, false, false, false, false},
                         Case{1, Mode::masonry, false, true, false, true, true},
                         Case{0, Mode::grid, true, true, true, true, true}}) {
        SCOPED_TRACE(c.segment);
        o.layoutPicker().segment(c.segment).click();
        EXPECT_EQ(m().display().displayMode(), c.mode);
        // The model has changed by the time the click returns; the option widgets catch up in the
        // events run here.
        settleViews();
        EXPECT_EQ(o.layoutPicker().chosen(), c.segment);
        EXPECT_EQ(o.fillTiles().isEnabled(), c.fill);
        EXPECT_EQ(o.groupFormats().isEnabled(), c.group);
        EXPECT_EQ(o.tileOption(0).isEnabled(), c.name);
        EXPECT_EQ(o.tileOption(1).isEnabled(), c.tiles);
        EXPECT_EQ(o.tileSize().isEnabled(), c.size);
        EXPECT_TRUE(o.sortPicker().isEnabled());
        // What is disabled keeps its value for when the layout comes back.
        EXPECT_TRUE(o.fillTiles().isChecked());
        EXPECT_TRUE(m().display().fillTiles());
        EXPECT_FALSE(o.tileOption(1).isChecked());
    }

    // Option 3 is the rating, after name, badge and cloud. The loop ended on the grid, so it is
    // enabled, and the click must flip that one flag alone.
    o.tileOption(3).click();
    EXPECT_EQ(m().display().tileOptions(), (TileOptions{.name = true, .badge = false, .cloud = true, .rating = false}));
    o.groupFormats().click();
    EXPECT_FALSE(m().display().groupFormats());
    o.sizePicker().segment(2).click();
    EXPECT_EQ(m().display().tileScale(), TileScale::large);
    EXPECT_TRUE(o.sizePicker().toolTip().startsWith("Columns follow the window: fewer when it's narrow"));
    // Emits the signal a user's choice sends, without opening the list. It does not move the box's
    // current row, so the model is what is checked.
    o.sortPicker().activated(3);
    EXPECT_EQ(m().filters().sort(), vitrine::Sorting::rating);
    EXPECT_EQ(o.sortPicker().itemText(3), "Top rated");
}

TEST_F(WindowTest, EveryActionRowClosesTheMenuFirst) {
    int fullScreens = 0;
    std::vector<std::string> log;
    int made = 0;
    m().setPanelMaker([&log, &made](AppModel&) {
        ++made;
        return std::make_unique<FakePanel>(log);
    });
    ViewMenu menu(m(), [this, &fullScreens] {
        // Runs inside the row's action, so it sees the order: a menu closed only afterwards would
        // still be open here.
        EXPECT_FALSE(m().navigation().menu());
        ++fullScreens;
    });
    for (int i = 0; i < 3; ++i) {
        m().navigation().setMenu(AppModel::DropMenu::view);
        menu.action(i).click();
        EXPECT_FALSE(m().navigation().menu());
    }
    // Row 0 a second time shows the panel again without making another, so `made` stays at 1 while
    // the log has two entries. The full screen count stays at 1 too, as that row was clicked once.
    m().navigation().setMenu(AppModel::DropMenu::view);
    menu.action(0).click(); // the same panel again
    EXPECT_EQ(made, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"show current", "show current"}));
    EXPECT_EQ(fullScreens, 1);
    EXPECT_EQ(menu.action(1).accessibleName(), "Re-index");
    EXPECT_EQ(menu.action(1).face().items.back().text, shortcuts::reindex().toString(QKeySequence::NativeText));
}

} // namespace
} // namespace quorvane::testing
