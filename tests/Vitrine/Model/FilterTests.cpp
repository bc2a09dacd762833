#include "tests/Vitrine/Model/ModelFixture.h"

#include <filesystem>

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vitrine::Kind;

std::size_t linesStarting(const Printed& printed, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::ranges::count_if(printed.lines(), [&](const std::string& line) { return line.starts_with(prefix); }));
}

// Five files of a designer's home: two logos on the desktop, a poster, and
// one mark kept in two formats.
class FilterTest : public ModelTest {
protected:
    AppModel& startLibrary() {
        logoFinal = home.file("Desktop/Logo Final.png", 5'000);
        sketch = home.file("Desktop/logo sketch.png", *dateRanges::cutoff(DateRange::today, clock.wallNow()));
        poster = home.file("Documents/Poster.pdf", 3'000);
        markPng = home.file("Documents/Brand/mark.png", 2'000);
        markSvg = home.file("Documents/Brand/mark.svg", 1'000);
        AppModel& m = make();
        indexEarlier();
        m.library().saveMeta({{logoFinal, rated(3, {"brand", "final"})}, {poster, rated(1, {"brand"})}});
        m.library().createCollection("Picks", {poster, markSvg});
        m.start();
        EXPECT_TRUE(until([&] { return m.gridReadyAt() && !m.lastIndex().empty(); }));
        settleAll(); // the derived counts write a line too
        return m;
    }
    std::string logoFinal, sketch, poster, markPng, markSvg;
};

TEST_F(FilterTest, AQueryMatchesEveryWordAfterItsWait) {
    AppModel& m = startLibrary();
    const int scrolled = grid->scrolledToTop;
    EXPECT_EQ(refilterWait([&] { m.setQuery("  logo FINAL "); }), 160ms);
    EXPECT_EQ(paths(grid->items), Paths{logoFinal});
    EXPECT_EQ(grid->scrolledToTop, scrolled + 1);
    const auto lines = printed.lines();
    EXPECT_TRUE(lines.back().starts_with(
        "search 'logo FINAL': 1 by name, 0 by words in the image, 0 by look, 0 by folder, "))
        << lines.back();
    EXPECT_TRUE(lines.back().ends_with(" ms)")) << lines.back();

    // Only spaces and tabs: no query, every file, no search.
    EXPECT_EQ(refilterWait([&] { m.setQuery(" \t"); }), 80ms);
    EXPECT_EQ(grid->items.size(), 4u);
    EXPECT_EQ(linesStarting(printed, "search '"), 1u);
}

TEST_F(FilterTest, FormatsOfOneDesignShowAsOneExceptInTheList) {
    AppModel& m = startLibrary();
    EXPECT_EQ(grid->items.size(), 4u);
    ASSERT_EQ(grid->variants.size(), 1u);
    EXPECT_EQ(grid->variants.begin()->second.size(), 2u);

    const int scrolled = grid->scrolledToTop;
    EXPECT_EQ(refilterWait([&] { m.setDisplayMode(GridLayout::Mode::list); }), 0ms);
    EXPECT_EQ(paths(grid->items), (Paths{sketch, logoFinal, poster, markPng, markSvg}));
    EXPECT_TRUE(grid->variants.empty());
    EXPECT_EQ(grid->scrolledToTop, scrolled); // an immediate run keeps the place
}

TEST_F(FilterTest, TheFiltersNarrowTheLibrary) {
    AppModel& m = startLibrary();
    m.setGroupFormats(false);
    const auto shown = [&](const std::function<void()>& change) {
        refilterWait(change);
        return paths(grid->items);
    };
    EXPECT_EQ(shown([&] { m.setMinRating(1); }), (Paths{logoFinal, poster}));
    EXPECT_EQ(shown([&] { m.setTags({"brand", "final"}); }), Paths{logoFinal});
    EXPECT_EQ(shown([&] { m.setTags({"Brand"}); }), Paths{}); // tags match exactly
    m.clearFilters();
    EXPECT_EQ(shown([&] { m.setFolder(home.documents()); }), (Paths{poster, markPng, markSvg}));
    EXPECT_EQ(shown([&] { m.setKinds({Kind::document}); }), Paths{poster});
    m.clearFilters();
    // A file changed exactly at the start of the day is of today.
    EXPECT_EQ(shown([&] { m.setDate(DateRange::today); }), Paths{sketch});
    m.clearFilters();
    EXPECT_EQ(shown([&] { m.setCollection(m.collections().at(0).id); }), (Paths{poster, markSvg}));
    // An open collection that no longer exists filters nothing out.
    EXPECT_EQ(shown([&] { m.setCollection(m.collections().at(0).id + 99); }).size(), 5u);
}

TEST_F(FilterTest, EveryOrderButNewestWritesItsTiming) {
    defaults().setBool("groupFormats", false);
    AppModel& m = startLibrary();
    EXPECT_EQ(linesStarting(printed, "sort "), 0u);
    refilterWait([&] { m.setSort(vitrine::Sorting::largest); });
    refilterWait([&] { m.setSort(vitrine::Sorting::name); });
    EXPECT_EQ(paths(grid->items), (Paths{logoFinal, sketch, markPng, markSvg, poster}));
    const auto lines = printed.lines();
    EXPECT_TRUE(lines.back().starts_with("sort Name: 5 items in ") && lines.back().ends_with(" ms")) << lines.back();
    refilterWait([&] { m.setSort(vitrine::Sorting::newest); });
    EXPECT_EQ(linesStarting(printed, "sort "), 2u);
    EXPECT_EQ(linesStarting(printed, "sort Largest: 5 items in "), 1u);
}

TEST_F(FilterTest, ARunOvertakenByANewerOneChangesNothing) {
    defaults().setInt("sort", 1); // each run then writes its sort line after its last check
    AppModel& m = startLibrary();
    printed.holdNext("sort ");
    m.setQuery("logo");
    queue.advance(160ms);
    ASSERT_TRUE(testing_support::eventually([&] { return printed.holding(); }));

    const int sets = grid->itemsSet;
    m.setQuery("poster");
    queue.advance(160ms);
    ASSERT_TRUE(until([&] { return grid->itemsSet == sets + 1; }));
    EXPECT_EQ(paths(grid->items), Paths{poster});
    const int scrolled = grid->scrolledToTop;

    printed.release();
    m.userWork().waitIdle();
    queue.runReady();
    EXPECT_EQ(grid->itemsSet, sets + 1);
    EXPECT_EQ(paths(grid->items), Paths{poster});
    EXPECT_EQ(grid->scrolledToTop, scrolled);
}

TEST_F(ModelTest, ANameIndexBuiltOverAnOlderListIsNotKept) {
    defaults().setInt("sort", 1);
    const std::string before = home.file("Desktop/logo-a.png", 1'000);
    home.file("Desktop/poster.png", 2'000);
    AppModel& m = make();
    indexEarlier();
    // Renamed while the program was not running: the same count, other paths.
    const std::string after = home.desktop() + "/logo-c.png";
    fs::rename(before, after);

    // The load's run indexes the old names and is held after its last check
    // while the index run, held until then, publishes the new ones.
    printed.holdNext("sort ");
    scripted->holdItemsCall = 2;
    m.start();
    ASSERT_TRUE(until([&] { return printed.holding(); }));
    scripted->released = true;
    ASSERT_TRUE(until([&] { return !grid->items.empty() && grid->items.front().path == after; }));
    printed.release();
    m.userWork().waitIdle();
    queue.runReady();

    EXPECT_EQ(refilterWait([&] { m.setQuery("logo-c"); }), 160ms);
    EXPECT_EQ(paths(grid->items), Paths{after});
}

} // namespace
} // namespace quorvane::testing
