// The chips of the filters in force and the Filters drop-down: chip order
// and labels, kinds only inside a folder or a collection, the stars, the
// swatches' dimmed and chosen states, the tag thresholds and Clear.
#include "Vitrine/Shell/Filters.h"
#include "tests/Vitrine/Shell/WindowFixture.h"

#include <QScrollArea>

namespace quorvane::testing {
namespace {

using vitrine::ColorName;
using vitrine::Kind;

// Reads the chips straight from the model without a widget, so callers needn't settle the views
// first.
QStringList chipLabels(AppModel& m) {
    QStringList out;
    for (const FilterChip& c : FilterChips::chips(m)) out << c.label;
    return out;
}

TEST_F(WindowTest, ChipsComeInTheirOrderWithTheirLabels) {
    EXPECT_TRUE(chipLabels(m()).isEmpty());
    m().filters().setQuery("  \t ");
    EXPECT_TRUE(chipLabels(m()).isEmpty()); // blank
    m().filters().setQuery("  poster ");
    m().navigation().setSearchOpen(true);
    EXPECT_TRUE(chipLabels(m()).isEmpty()); // the field shows it
    m().navigation().setSearchOpen(false);
    // These two give no chip in the list below, as neither a folder nor a collection is open;
    // setting the folder later brings them out.
    m().filters().setKinds({Kind::video, Kind::design});
    m().filters().setTags({"print", "Brand", "logo"});
    m().filters().setMinRating(3);
    m().filters().setColors({ColorName::grey, ColorName::red, ColorName::blue});
    m().filters().setDate(DateRange::week);
    // The groups run query, date, colors, rating, tags. Inside a group the order of setting
    // doesn't matter: grey was given first and comes last, and print moves behind Brand and logo.
    // The query loses its outer blanks and gains quotes.
    EXPECT_EQ(chipLabels(m()), (QStringList{"“poster”", "Past 7 days", "Red", "Blue", "Grey", "3+ ★", "Brand", "logo",
                                            "print"}));
    m().filters().setFolder("/w/Studio");
    // Kinds go right after the query, ahead of the date, with Design first although Video was
    // given first.
    EXPECT_EQ(chipLabels(m()).mid(0, 3), (QStringList{"“poster”", "Design", "Video"}));
}

TEST_F(WindowTest, EachChipRemovesItsOwnFilterAndTheRowHidesWhenNoneIsLeft) {
    FilterChips row(m());
    EXPECT_TRUE(row.isHidden()); // takes no room
    row.resize(800, 30);
    row.show();
    m().filters().setColors({ColorName::red, ColorName::blue});
    m().filters().setMinRating(2);
    settleViews();
    ASSERT_TRUE(row.isVisible());
    // One chip for each color and one for the rating: red, blue, then 2+.
    ASSERT_EQ(row.buttons().size(), 3u);
    EXPECT_EQ(row.buttons()[0]->toolTip(), "Remove this filter");
    EXPECT_EQ(row.buttons()[0]->height(), 24);
    // Removing red shifts the others down, leaving blue at 0 and the rating at 1. The buttons are
    // therefore fetched again after each settling.
    row.buttons()[0]->click();
    EXPECT_EQ(m().filters().colors(), ColorSet{ColorName::blue});
    settleViews();
    row.buttons()[1]->click(); // now the rating
    EXPECT_EQ(m().filters().minRating(), 0);
    settleViews();
    row.buttons()[0]->click();
    settleViews();
    EXPECT_FALSE(row.isVisible());
}

TEST_F(WindowTest, TheStarsSetAndClearTheLeastRating) {
    FiltersMenu menu(m());
    m().filters().setMinRating(3);
    settleViews();
    // Counts the filled stars by the symbol that each button draws first.
    const auto filled = [&menu] {
        int n = 0;
        for (HoverButton* s : menu.stars()) n += s->face().items.front().symbol == "star.fill" ? 1 : 0;
        return n;
    };
    EXPECT_EQ(filled(), 3);
    EXPECT_EQ(menu.stars()[0]->toolTip(), "1 stars or more");
    // The third star stands for the rating already in force, so clicking it clears the rating to 0
    // instead of setting 3 again.
    menu.stars()[2]->click();
    EXPECT_EQ(m().filters().minRating(), 0);
    settleViews();
    EXPECT_EQ(filled(), 0);
    menu.stars()[2]->click();
    // A different star replaces the rating: 3 becomes 5 with no clearing in between.
    menu.stars()[4]->click();
    EXPECT_EQ(m().filters().minRating(), 5);
}

TEST_F(WindowTest, ASwatchWithoutFilesIsDimmedUnlessItIsChosen) {
    FiltersMenu menu(m());
    // Sets up the three cases: blue has files, teal has none but is chosen, red has none and isn't
    // chosen.
    ModelProbe::setColorCounts(m(), {{ColorName::blue, 1204}});
    m().filters().setColors({ColorName::teal});
    settleViews();
    Swatch& blue = *menu.swatches()[5];
    Swatch& teal = *menu.swatches()[4];
    Swatch& red = *menu.swatches()[0];
    // The count is grouped by the default locale, so the expected text is built the same way
    // instead of with a fixed comma.
    EXPECT_EQ(blue.toolTip(), "Blue (" + QLocale().toString(1204) + ")");
    EXPECT_EQ(blue.accessibleName(), "blue");
    EXPECT_EQ(red.drawnOpacity(), 0.3);
    EXPECT_FALSE(red.isEnabled());
    EXPECT_TRUE(teal.isEnabled()); // chosen with no files: can still be turned off
    EXPECT_EQ(teal.drawnOpacity(), 1.0);
    EXPECT_TRUE(teal.isOn());
    blue.click();
    EXPECT_EQ(m().filters().colors(), (ColorSet{ColorName::teal, ColorName::blue}));
    teal.click();
    EXPECT_EQ(m().filters().colors(), ColorSet{ColorName::blue});
}

TEST_F(WindowTest, TagsShowAHintChipsOrAScrollingAreaByHowManyThereAre) {
    FiltersMenu menu(m());
    settleViews();
    ASSERT_TRUE(menu.tagHint());
    EXPECT_EQ(menu.tagHint()->text(), "Select files and press T to tag them.");
    // Numbering from 100 keeps the names equally long, so text order matches number order. tag100
    // gets 1 file, tag101 gets 2; the checks after the loop rely on this.
    const auto tags = [](int n) {
        TagCounts out;
        for (int i = 0; i < n; ++i) out.emplace_back("tag" + std::to_string(100 + i), i + 1);
        return out;
    };
    struct Case {
        int tags;
        std::size_t chips;
        bool scrolls;
    };
    // Both sides of the scrolling limit, 16 and 17, then a number past the cap: of 75 tags, 60 get
    // a chip.
    for (const Case c : {Case{16, 16, false}, Case{17, 17, true}, Case{75, 60, true}}) {
        SCOPED_TRACE(c.tags);
        ModelProbe::setTagCounts(m(), tags(c.tags));
        settleViews();
        EXPECT_FALSE(menu.tagHint());
        EXPECT_EQ(menu.tagChips().size(), c.chips);
        EXPECT_EQ(menu.tagScroll() != nullptr, c.scrolls);
        if (menu.tagScroll()) {
            EXPECT_EQ(menu.tagScroll()->height(), 132);
        }
    }
    // The 75 tags of the last case are still in place. The first chip is tag100 with its 1 file,
    // so the biggest counts don't come first.
    EXPECT_EQ(menu.tagChips()[0]->toolTip(), "1 files");
    menu.tagChips()[1]->click();
    EXPECT_EQ(m().filters().tags(), PathSet{"tag101"});
    settleViews();
    EXPECT_TRUE(menu.tagChips()[1]->isOn());
    menu.tagChips()[1]->click();
    EXPECT_TRUE(m().filters().tags().empty());
}

TEST_F(WindowTest, ClearIsOnlyForThePanelsOwnFiltersAndKeepsTheRest) {
    FiltersMenu menu(m());
    m().filters().setQuery("logo");
    m().filters().setKinds({Kind::image});
    settleViews();
    // A query and a kind are in force, yet neither belongs to this panel, so there is nothing to
    // clear.
    EXPECT_FALSE(menu.clearButton().isEnabled());
    EXPECT_TRUE(menu.dateChips()[0]->isOn()); // Any
    menu.dateChips()[2]->click();
    EXPECT_EQ(m().filters().date(), DateRange::week);
    m().filters().setColors({ColorName::red});
    m().filters().setMinRating(4);
    m().filters().setTags({"print"});
    settleViews();
    EXPECT_TRUE(menu.dateChips()[2]->isOn());
    ASSERT_TRUE(menu.clearButton().isEnabled());
    // Resets date, colors, rating and tags together; the query and the kinds must come through
    // unchanged.
    menu.clearButton().click();
    EXPECT_EQ(m().filters().date(), DateRange::any);
    EXPECT_TRUE(m().filters().colors().empty());
    EXPECT_EQ(m().filters().minRating(), 0);
    EXPECT_TRUE(m().filters().tags().empty());
    EXPECT_EQ(m().filters().query(), "logo");
    EXPECT_EQ(m().filters().kinds(), KindSet{Kind::image});
}

} // namespace
} // namespace quorvane::testing
