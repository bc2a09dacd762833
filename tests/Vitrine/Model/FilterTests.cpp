#include "tests/Vitrine/Model/ModelFixture.h"

#include "VitrineCore/Content/ContentSearch.h"
#include "VitrineCore/SearchIndex.h"
#include "VitrineCore/Variants.h"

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

// Every run reaches the grid with exactly what the plain path gives: the name
// index built for the call, the item test of each file, the plain sorts and a
// fresh collapse.
TEST_F(ModelTest, EachRunShowsWhatThePlainPathGives) {
    const std::int64_t today = *dateRanges::cutoff(DateRange::today, clock.wallNow());
    // Digits, leading zeros, case and accents for the name order; equal sizes
    // and times; one design in several formats and format folders; personal
    // files the work workspace hides.
    const std::tuple<const char*, std::int64_t, std::size_t> files[] = {
        {"Desktop/file9.png", 9'000, 5'000},           {"Desktop/file10.png", 9'000, 7'000},
        {"Desktop/File2.png", 8'000, 5'000},           {"Desktop/a01.png", 7'000, 3'000},
        {"Desktop/a1.png", 7'000, 3'000},              {"Desktop/Écu.pdf", 6'500, 9'000},
        {"Desktop/eau.pdf", 6'400, 9'000},             {"Desktop/IMG_0042.jpg", 6'000, 4'000},
        {"Desktop/Family/beach.png", 5'900, 4'000},    {"Documents/Brand/mark.png", 5'000, 4'000},
        {"Documents/Brand/mark.svg", 4'900, 3'000},    {"Documents/Brand/PNG/mark.png", 4'800, 6'000},
        {"Documents/Logo/logo.svg", 4'700, 4'000},     {"Documents/Logo/Print/logo.pdf", 4'600, 8'000},
        {"Documents/Logo/logo.png", today, 4'000},     {"Documents/Brand Book.pdf", today, 12'000},
        {"Documents/poster 2.png", 4'000, 4'000},      {"Documents/poster 10.png", 4'000, 4'000},
        {"Documents/Posters/brand poster.png", 3'900, 5'000}, {"Documents/notes.txt", 3'800, 4'000},
        {"Documents/Logo/logo.ai", 3'700, 4'000},      {"Desktop/Logo brand.svg", 3'600, 4'000},
        {"Documents/Clients/zeta.png", 3'500, 4'000},  {"Documents/Clients/alpha.png", 3'400, 4'000},
    };
    std::map<std::string, std::string> path;
    for (const auto& [name, mtime, size] : files) path[name] = home.file(name, mtime, size);
    AppModel& m = make();
    indexEarlier();
    m.library().saveMeta({{path["Documents/Logo/logo.png"], rated(2, {"brand"})},
                          {path["Desktop/file10.png"], rated(4)},
                          {path["Documents/Brand/mark.svg"], rated(0, {"brand", "final"})},
                          {path["Desktop/a1.png"], rated(4, {"final"})}});
    m.library().createCollection("Picks", {path["Documents/Brand/mark.svg"], path["Documents/Brand/mark.png"],
                                           path["Desktop/a01.png"]});
    m.setContentSearch(false);
    m.start();
    ASSERT_TRUE(until([&] { return m.gridReadyAt() && !m.lastIndex().empty(); }));
    settle();

    const auto plain = [&] {
        const vitrine::SearchIndex index(m.allItems());
        const ItemTest extra = m.extraFilter();
        const auto rating = [&](const std::string& p) {
            const auto found = m.meta().find(p);
            return found == m.meta().end() ? 0 : static_cast<int>(found->second.rating);
        };
        const auto sorted = [&](const Items& list) { return vitrine::sortings::apply(m.sort(), list, rating); };
        Items list;
        const std::string query = m.query();
        if (query.find_first_not_of(" \t") != std::string::npos) {
            const std::string trimmed = query.substr(query.find_first_not_of(" \t"),
                                                     query.find_last_not_of(" \t") - query.find_first_not_of(" \t") + 1);
            const auto found = vitrine::ContentSearch::run(index, nullptr, {}, trimmed, m.kinds(), extra);
            list = sorted(found.byName);
            for (const Items& more : {sorted(found.byText), found.byLook, sorted(found.byFolder)})
                list.insert(list.end(), more.begin(), more.end());
        } else {
            list = sorted(index.filter({}, m.kinds(), extra));
        }
        if (!m.groupFormats() || m.displayMode() == GridLayout::Mode::list || m.collection())
            return vitrine::Variants::Grouped{list, {}, {}};
        return vitrine::Variants::collapse(list, [&](const vitrine::Item& item) {
            const auto found = m.meta().find(item.path);
            return found != m.meta().end() && (found->second.rating >= 1 || !found->second.tags.empty());
        });
    };

    using vitrine::Sorting;
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"as loaded", [] {}},
        {"by name", [&] { m.setSort(Sorting::name); }},
        {"largest", [&] { m.setSort(Sorting::largest); }},
        {"top rated", [&] { m.setSort(Sorting::rating); }},
        {"by name, not grouped", [&] { m.setSort(Sorting::name); m.setGroupFormats(false); }},
        {"a query by name", [&] { m.setQuery(" logo "); m.setSort(Sorting::name); }},
        {"a query by folder and name", [&] { m.setQuery("brand"); m.setSort(Sorting::largest); }},
        {"two words", [&] { m.setQuery("poster png"); m.setSort(Sorting::name); }},
        {"a query by folder", [&] { m.setQuery("clients"); m.setSort(Sorting::name); }},
        {"kinds", [&] { m.setKinds({Kind::vector, Kind::document}); m.setSort(Sorting::name); }},
        {"kinds and a query", [&] { m.setKinds({Kind::image}); m.setQuery("a"); }},
        {"a folder", [&] { m.setFolder(home.documents()); m.setSort(Sorting::rating); }},
        {"rated", [&] { m.setMinRating(1); }},
        {"a tag", [&] { m.setTags({"brand"}); m.setSort(Sorting::name); }},
        {"today", [&] { m.setDate(DateRange::today); }},
        {"a collection", [&] { m.setCollection(m.collections().at(0).id); m.setSort(Sorting::name); }},
        {"list mode", [&] { m.setDisplayMode(GridLayout::Mode::list); m.setSort(Sorting::largest); }},
        {"the personal workspace", [&] {
             m.setHomeCamera(true);
             m.setHomeFolderNames(true);
             vitrine::Workspaces spaces = m.spaces();
             spaces.select(vitrine::Workspace::personalID);
             m.setSpaces(spaces);
             m.setSort(Sorting::name);
         }},
    };
    for (const auto& [name, change] : cases) {
        refilterWait([&] {
            m.clearFilters();
            m.setCollection(std::nullopt);
            m.setSort(Sorting::newest);
            m.setGroupFormats(true);
            m.setDisplayMode(GridLayout::Mode::masonry);
            m.setHomeCamera(false);
            m.setHomeFolderNames(false);
            vitrine::Workspaces spaces = m.spaces();
            spaces.select(vitrine::Workspace::workID);
            m.setSpaces(spaces);
        });
        refilterWait(change);
        const auto expected = plain();
        EXPECT_EQ(paths(grid->items), paths(expected.shown)) << name;
        EXPECT_EQ(grid->variants, expected.members) << name;
        EXPECT_EQ(grid->hidden, expected.hiddenUnder) << name;
    }
}

} // namespace
} // namespace quorvane::testing
