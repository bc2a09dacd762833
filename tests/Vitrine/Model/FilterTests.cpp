/*
 * Drives a whole AppModel over small homes of files and checks what its filter runs put into the
 * grid: the files shown, their order, the grouped formats and the lines printed on the way. A test
 * creates its files, makes the model, calls indexEarlier so that an older list is there to load,
 * and starts the model before it changes any filter. Most changes go through refilterWait, after
 * which the grid is read. Two tests instead park a run at a printed line to put runs in a chosen
 * order. The last one recomputes the expected grid from the core classes and compares.
 */
#include "tests/Vitrine/Model/ModelFixture.h"

#include "VitrineCore/Content/ContentSearch.h"
#include "VitrineCore/SearchIndex.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Variants.h"

#include <filesystem>

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vitrine::Kind;

// Counts over everything printed since the test began, so callers compare running totals: a step
// that should print nothing is checked by the total staying the same.
std::size_t linesStarting(const Printed& printed, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::ranges::count_if(printed.lines(), [&](const std::string& line) { return line.starts_with(prefix); }));
}

// Five files of a designer's home: two logos on the desktop, a poster, and
// one mark kept in two formats.
class FilterTest : public ModelTest {
protected:
    // The order matters: the files must exist before indexEarlier lists them, and the ratings and
    // the collection are saved before start, so that the first run already finds them. It returns
    // only once the grid is ready and an index has finished, which keeps start-up runs from mixing
    // with the changes a test makes.
    AppModel& startLibrary() {
        logoFinal = home.file("Desktop/Logo Final.png", 5'000);
        // Dated exactly at the cutoff of today, which makes it the newest of the five and the
        // boundary case for the date filter. The others are dated 5000, 3000, 2000 and 1000
        // seconds after the epoch, so newest first gives sketch, logoFinal, poster, markPng,
        // markSvg.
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

// Both logos contain "logo", but only "Logo Final.png" also contains "final", so one file is left.
// The match ignores case, and the outer spaces are gone from the printed query while its capitals
// stay.
TEST_F(FilterTest, AQueryMatchesEveryWordAfterItsWait) {
    AppModel& m = startLibrary();
    // A counter, not a position: the difference shows how often a run sent the grid back to the
    // top. This delayed run does so once.
    const int scrolled = grid->scrolledToTop;
    EXPECT_EQ(refilterWait([&] { m.filters().setQuery("  logo FINAL "); }), 160ms);
    EXPECT_EQ(paths(grid->items), Paths{logoFinal});
    EXPECT_EQ(grid->scrolledToTop, scrolled + 1);
    const auto lines = printed.lines();
    // The text is checked from both ends because the time between them differs from run to run.
    // The four counts show that the one hit came from its name.
    EXPECT_TRUE(lines.back().starts_with(
        "search 'logo FINAL': 1 by name, 0 by words in the image, 0 by look, 0 by folder, "))
        << lines.back();
    EXPECT_TRUE(lines.back().ends_with(" ms)")) << lines.back();

    // Only spaces and tabs: no query, every file, no search.
    EXPECT_EQ(refilterWait([&] { m.filters().setQuery(" \t"); }), 80ms);
    // Four items for five files, since mark.png and mark.svg share one place.
    EXPECT_EQ(grid->items.size(), 4u);
    // Still the one line of the first query: the blank one added none.
    EXPECT_EQ(linesStarting(printed, "search '"), 1u);
}

// The map in grid->variants goes from the path of the leading file to the members of its group.
// The leader is counted among them, hence one entry of size 2 for mark.png and mark.svg, and 5 - 1
// = 4 items in the grid.
TEST_F(FilterTest, FormatsOfOneDesignShowAsOneExceptInTheList) {
    AppModel& m = startLibrary();
    EXPECT_EQ(grid->items.size(), 4u);
    ASSERT_EQ(grid->variants.size(), 1u);
    EXPECT_EQ(grid->variants.begin()->second.size(), 2u);

    const int scrolled = grid->scrolledToTop;
    // A change of layout runs without a wait, unlike the 160ms after a typed query.
    EXPECT_EQ(refilterWait([&] { m.display().setDisplayMode(GridLayout::Mode::list); }), 0ms);
    EXPECT_EQ(paths(grid->items), (Paths{sketch, logoFinal, poster, markPng, markSvg}));
    EXPECT_TRUE(grid->variants.empty());
    EXPECT_EQ(grid->scrolledToTop, scrolled); // an immediate run keeps the place
}

// Which format of a design leads is asked again after the metadata changes,
// though runs over one list and one snapshot reuse the answers.
TEST_F(FilterTest, ARatedFormatLeadsItsGroupFromTheNextRunOn) {
    AppModel& m = startLibrary();
    // Gives the path of the file that leads the only group. With no group it returns an empty
    // string instead of reading begin() of an empty map, so a failure is reported and the test
    // goes on.
    const auto lead = [&] {
        EXPECT_EQ(grid->variants.size(), 1u);
        return grid->variants.empty() ? std::string() : grid->variants.begin()->first;
    };
    const std::string first = lead();
    // Which format leads before any rating is left open. The test only needs to know the first
    // leader, so that it can rate the other one.
    ASSERT_TRUE(first == markPng || first == markSvg) << first;
    const std::string other = first == markPng ? markSvg : markPng;
    // The same snapshot again: the same lead.
    refilterWait([&] { m.filters().setSort(vitrine::Sorting::name); });
    EXPECT_EQ(lead(), first);

    // Four stars must bring the other format to the front, and taking them away again must restore
    // the first. The second round catches an answer remembered from the first.
    for (const auto& [stars, leads] : {std::pair{4, other}, std::pair{0, first}}) {
        m.rate({itemAt(m, other)}, stars);
        // The rating and whatever it sets off are finished first, so the run started next is the
        // one that has to ask again.
        settleAll();
        // The query gives a run over a shorter list and clearing it a run over the full one. Both
        // must name the same leader, so an answer kept from either list before the rating would
        // show.
        refilterWait([&] { m.filters().setQuery("mark"); });
        EXPECT_EQ(lead(), leads) << stars << " stars";
        EXPECT_EQ(paths(grid->items), Paths{leads});
        refilterWait([&] { m.filters().setQuery({}); });
        EXPECT_EQ(lead(), leads) << stars << " stars";
    }
}

// What a run read of the shown files reaches the grid beside them, in their
// order, grouped or not: every file's key and, in a masonry, its stored shape.
TEST_F(FilterTest, ARunHandsTheGridTheKeysAndInAMasonryTheStoredShapesOfWhatItShows) {
    AppModel& m = startLibrary();
    const auto posterItem = std::ranges::find(grid->items, poster, &vitrine::Item::path);
    ASSERT_NE(posterItem, grid->items.end());
    // Only the poster gets a stored thumbnail here, twice as wide as high, so that one known shape
    // can be told from the rest.
    m.cache().store(posterItem->thumbKey(), platform::Image::blank(200, 100, false), 1, 0, 0);
    // Reads the keys from the grid's present items on each call. Comparing them with shapes.keys
    // therefore checks the order and the count as well as the values.
    const auto keysOfShown = [&] {
        std::vector<std::int64_t> keys;
        for (const auto& it : grid->items) keys.push_back(it.thumbKey());
        return keys;
    };
    // Both changes are made in one call, and the grid is read after both have taken effect.
    // Sorting by name moves the poster, so the codes must follow the new order.
    ASSERT_TRUE(refilterWait([&] {
        m.display().setDisplayMode(GridLayout::Mode::masonry);
        m.filters().setSort(vitrine::Sorting::name);
    }));
    ASSERT_EQ(grid->variants.size(), 1u); // the mark's formats show as one
    EXPECT_EQ(grid->shapes.keys, keysOfShown());
    std::vector<std::uint16_t> codes;
    // The 200 by 100 thumbnail is expected as 2000, its ratio of 2 in thousandths; the other items
    // are expected to carry 0.
    for (const auto& it : grid->items) codes.push_back(it.path == poster ? 2000 : 0);
    EXPECT_EQ(grid->shapes.codes, codes);

    ASSERT_TRUE(refilterWait([&] { m.display().setDisplayMode(GridLayout::Mode::list); }));
    // The list shows both formats of the mark, so there are five keys, and it gets no shape codes
    // at all.
    EXPECT_EQ(grid->items.size(), 5u);
    EXPECT_EQ(grid->shapes.keys, keysOfShown());
    EXPECT_TRUE(grid->shapes.codes.empty());
}

TEST_F(FilterTest, TheFiltersNarrowTheLibrary) {
    AppModel& m = startLibrary();
    // With grouping on, the two marks would share one place and the expected paths below would be
    // one short.
    m.display().setGroupFormats(false);
    // Applies one change and returns what is left. Filters stay set from call to call until
    // clearFilters, so neighbouring checks build on each other.
    const auto shown = [&](const std::function<void()>& change) {
        refilterWait(change);
        return paths(grid->items);
    };
    EXPECT_EQ(shown([&] { m.filters().setMinRating(1); }), (Paths{logoFinal, poster}));
    // Both tags must be present: the poster has "brand" but not "final" and drops out. The minimum
    // rating of 1 from the step before is still in force.
    EXPECT_EQ(shown([&] { m.filters().setTags({"brand", "final"}); }), Paths{logoFinal});
    EXPECT_EQ(shown([&] { m.filters().setTags({"Brand"}); }), Paths{}); // tags match exactly
    m.clearFilters();
    // The folder takes in its subfolders: the marks lie in Documents/Brand. The kind set next
    // narrows this further and leaves the PDF.
    EXPECT_EQ(shown([&] { m.filters().setFolder(home.documents()); }), (Paths{poster, markPng, markSvg}));
    EXPECT_EQ(shown([&] { m.filters().setKinds({Kind::document}); }), Paths{poster});
    m.clearFilters();
    // A file changed exactly at the start of the day is of today.
    EXPECT_EQ(shown([&] { m.filters().setDate(DateRange::today); }), Paths{sketch});
    m.clearFilters();
    // The collection was created as poster, markSvg, which is also newest first, 3000 before 1000.
    EXPECT_EQ(shown([&] { m.filters().setCollection(m.userData().collections().at(0).id); }), (Paths{poster, markSvg}));
    // An open collection that no longer exists filters nothing out.
    EXPECT_EQ(shown([&] { m.filters().setCollection(m.userData().collections().at(0).id + 99); }).size(), 5u);
}

// A file dated in the future (a camera with a wrong clock, a copy from 2030)
// is in no date range; one a few seconds ahead, a clock's skew, still is.
TEST_F(FilterTest, ADateRangeEndsNow) {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(clock.wallNow().time_since_epoch()).count();
    // Both files are created before startLibrary, so that the list it builds contains them.
    const std::string skewed = home.file("Desktop/skewed.png", now + 30);
    const std::string future = home.file("Desktop/future.png", 1'900'000'000); // 2030
    AppModel& m = startLibrary();
    m.display().setGroupFormats(false);
    // Every range has to leave out the file from 2030 and keep the one 30 seconds ahead, so the
    // upper end is tested apart from where each range starts.
    for (const DateRange range : {DateRange::today, DateRange::week, DateRange::month, DateRange::year}) {
        SCOPED_TRACE(std::string(dateRanges::label(range)));
        refilterWait([&] { m.filters().setDate(range); });
        const Paths shown = paths(grid->items);
        EXPECT_EQ(std::ranges::count(shown, future), 0);
        EXPECT_EQ(std::ranges::count(shown, skewed), 1);
    }
    // Without a range the future file is shown. This proves that it was in the library, so the
    // zero counts above come from the date test.
    refilterWait([&] { m.filters().setDate(DateRange::any); });
    EXPECT_EQ(std::ranges::count(paths(grid->items), future), 1);
}

TEST_F(FilterTest, EveryOrderButNewestWritesItsTiming) {
    // Set before the model is made, so that its first run is ungrouped too and the printed lines
    // count five items rather than four.
    defaults().setBool("groupFormats", false);
    AppModel& m = startLibrary();
    EXPECT_EQ(linesStarting(printed, "sort "), 0u);
    refilterWait([&] { m.filters().setSort(vitrine::Sorting::largest); });
    refilterWait([&] { m.filters().setSort(vitrine::Sorting::name); });
    // Case plays no part in the order: "logo sketch" comes before "mark" and "Poster" last,
    // although a capital P sorts before small letters by byte value.
    EXPECT_EQ(paths(grid->items), (Paths{logoFinal, sketch, markPng, markSvg, poster}));
    const auto lines = printed.lines();
    EXPECT_TRUE(lines.back().starts_with("sort Name: 5 items in ") && lines.back().ends_with(" ms")) << lines.back();
    refilterWait([&] { m.filters().setSort(vitrine::Sorting::newest); });
    // Three changes of order, two lines: the return to newest first prints none.
    EXPECT_EQ(linesStarting(printed, "sort "), 2u);
    EXPECT_EQ(linesStarting(printed, "sort Largest: 5 items in "), 1u);
}

TEST_F(FilterTest, ARunOvertakenByANewerOneChangesNothing) {
    defaults().setInt("sort", 1); // each run then writes its sort line after its last check
    AppModel& m = startLibrary();
    // The run for "logo" stops inside the writing of its sort line. By then it has passed its last
    // check for a newer run, so only the step that hands over its result can still drop it.
    printed.holdNext("sort ");
    m.filters().setQuery("logo");
    queue.advance(160ms);
    ASSERT_TRUE(testing_support::eventually([&] { return printed.holding(); }));

    // Counts how often the grid was given items. Exactly one more is allowed from here on, the one
    // from the "poster" query.
    const int sets = grid->itemsSet;
    m.filters().setQuery("poster");
    queue.advance(160ms);
    ASSERT_TRUE(until([&] { return grid->itemsSet == sets + 1; }));
    EXPECT_EQ(paths(grid->items), Paths{poster});
    const int scrolled = grid->scrolledToTop;

    printed.release();
    // Lets the old run finish in the background and then runs what it posted to the main queue.
    // Without both steps the checks below could pass before its late result had any chance to
    // arrive.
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
    // A rename keeps the count of two files, so a name index checked by count alone would pass for
    // current.
    fs::rename(before, after);

    // The load's run indexes the old names and is held after its last check
    // while the index run, held until then, publishes the new ones.
    printed.holdNext("sort ");
    // Keeps the index run back, so that the load's run is first to build a name index, over the
    // old names. Letting it go before start would leave the order of the two runs to chance.
    scripted->holdItemsCall = 2;
    m.start();
    ASSERT_TRUE(until([&] { return printed.holding(); }));
    scripted->released = true;
    // The new list is in the grid while the older run is still parked, so that run ends last and
    // could overwrite the newer name index.
    ASSERT_TRUE(until([&] { return !grid->items.empty() && grid->items.front().path == after; }));
    printed.release();
    m.userWork().waitIdle();
    queue.runReady();

    // The old names were logo-a and poster, so an index kept from them would find nothing for
    // "logo-c".
    EXPECT_EQ(refilterWait([&] { m.filters().setQuery("logo-c"); }), 160ms);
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
    // From the short names in the table to the full paths. The lookups below must use names from
    // the table: operator[] would add an empty path for any other.
    std::map<std::string, std::string> path;
    for (const auto& [name, mtime, size] : files) path[name] = home.file(name, mtime, size);
    AppModel& m = make();
    indexEarlier();
    // Two files share four stars, which makes a tie for the rating order. mark.svg has tags but no
    // stars, so it counts as marked for the grouping and as 0 for the sort.
    m.library().saveMeta({{path["Documents/Logo/logo.png"], rated(2, {"brand"})},
                          {path["Desktop/file10.png"], rated(4)},
                          {path["Documents/Brand/mark.svg"], rated(0, {"brand", "final"})},
                          {path["Desktop/a1.png"], rated(4, {"final"})}});
    // Holds two formats of one design on purpose: an open collection must show both and not group
    // them.
    m.library().createCollection("Picks", {path["Documents/Brand/mark.svg"], path["Documents/Brand/mark.png"],
                                           path["Desktop/a01.png"]});
    // Turned off before start because the plain path below searches names and folders without any
    // content data.
    m.filters().setContentSearch(false);
    m.start();
    ASSERT_TRUE(until([&] { return m.gridReadyAt() && !m.lastIndex().empty(); }));
    settle();

    // Works out the expected grid from the model's present list, filters and metadata, with
    // nothing reused from earlier calls. It must be called after the run it is compared with,
    // since it reads whatever is set at that moment.
    const auto plain = [&] {
        const vitrine::SearchIndex index(m.allItems());
        const ItemTest extra = m.extraFilter();
        // A file without metadata counts as 0 stars.
        const auto rating = [&](const std::string& p) {
            const auto found = m.userData().meta().find(p);
            return found == m.userData().meta().end() ? 0 : static_cast<int>(found->second.rating);
        };
        const auto sorted = [&](const Items& list) {
            return vitrine::sortings::apply(m.filters().sort(), list, rating);
        };
        Items list;
        const std::string query = m.filters().query();
        if (query.find_first_not_of(" \t") != std::string::npos) {
            // Cuts spaces and tabs from both ends: in " logo " the first letter is at 1 and the
            // last at 4, so 4 - 1 + 1 = 4 characters are taken from 1.
            const std::string trimmed = query.substr(query.find_first_not_of(" \t"),
                                                     query.find_last_not_of(" \t") - query.find_first_not_of(" \t") + 1);
            const auto found = vitrine::ContentSearch::run(index, nullptr, {}, trimmed, m.filters().kinds(), extra);
            // Each group of hits is sorted by itself and then appended, so a folder hit stays
            // behind all name hits whatever the order. Hits by look keep the order in which the
            // search returned them.
            list = sorted(found.byName);
            for (const Items& more : {sorted(found.byText), found.byLook, sorted(found.byFolder)})
                list.insert(list.end(), more.begin(), more.end());
        } else {
            list = sorted(index.filter({}, m.filters().kinds(), extra));
        }
        // Grouping is skipped when it is turned off, in the list and in an open collection. The
        // empty maps then say that nothing has variants and nothing is hidden.
        if (!m.display().groupFormats() || m.display().displayMode() == GridLayout::Mode::list ||
            m.filters().collection())
            return vitrine::Variants::Grouped{list, {}, {}};
        // Tells collapse which files carry a mark of the user: at least one star or any tag.
        return vitrine::Variants::collapse(list, [&](const vitrine::Item& item) {
            const auto found = m.userData().meta().find(item.path);
            return found != m.userData().meta().end() && (found->second.rating >= 1 || !found->second.tags.empty());
        });
    };

    using vitrine::Sorting;
    // Each change starts from the same reset state and is named in the failure message. "brand"
    // occurs in both file and folder names, "clients" only in a folder name, so the order of the
    // hit groups is covered too.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"as loaded", [] {}},
        {"by name", [&] { m.filters().setSort(Sorting::name); }},
        {"largest", [&] { m.filters().setSort(Sorting::largest); }},
        {"top rated", [&] { m.filters().setSort(Sorting::rating); }},
        {"by name, not grouped",
         [&] {
             m.filters().setSort(Sorting::name);
             m.display().setGroupFormats(false);
         }},
        {"a query by name",
         [&] {
             m.filters().setQuery(" logo ");
             m.filters().setSort(Sorting::name);
         }},
        {"a query by folder and name",
         [&] {
             m.filters().setQuery("brand");
             m.filters().setSort(Sorting::largest);
         }},
        {"two words",
         [&] {
             m.filters().setQuery("poster png");
             m.filters().setSort(Sorting::name);
         }},
        {"a query by folder",
         [&] {
             m.filters().setQuery("clients");
             m.filters().setSort(Sorting::name);
         }},
        {"kinds",
         [&] {
             m.filters().setKinds({Kind::vector, Kind::document});
             m.filters().setSort(Sorting::name);
         }},
        {"kinds and a query",
         [&] {
             m.filters().setKinds({Kind::image});
             m.filters().setQuery("a");
         }},
        {"a folder",
         [&] {
             m.filters().setFolder(home.documents());
             m.filters().setSort(Sorting::rating);
         }},
        {"rated", [&] { m.filters().setMinRating(1); }},
        {"a tag",
         [&] {
             m.filters().setTags({"brand"});
             m.filters().setSort(Sorting::name);
         }},
        {"today", [&] { m.filters().setDate(DateRange::today); }},
        {"a collection",
         [&] {
             m.filters().setCollection(m.userData().collections().at(0).id);
             m.filters().setSort(Sorting::name);
         }},
        {"list mode",
         [&] {
             m.display().setDisplayMode(GridLayout::Mode::list);
             m.filters().setSort(Sorting::largest);
         }},
        {"the personal workspace",
         [&] {
             m.scope().setHomeCamera(true);
             m.scope().setHomeFolderNames(true);
             vitrine::Workspaces spaces = m.scope().spaces();
             spaces.select(vitrine::Workspace::personalID);
             m.scope().setSpaces(spaces);
             m.filters().setSort(Sorting::name);
         }},
    };
    for (const auto& [name, change] : cases) {
        // Puts everything a case may have changed back to one state, so the cases do not depend on
        // their order. It is a run of its own, so the case that follows also meets whatever the
        // model keeps between runs.
        refilterWait([&] {
            m.clearFilters();
            m.filters().setCollection(std::nullopt);
            m.filters().setSort(Sorting::newest);
            m.display().setGroupFormats(true);
            m.display().setDisplayMode(GridLayout::Mode::masonry);
            m.scope().setHomeCamera(false);
            m.scope().setHomeFolderNames(false);
            vitrine::Workspaces spaces = m.scope().spaces();
            spaces.select(vitrine::Workspace::workID);
            m.scope().setSpaces(spaces);
        });
        refilterWait(change);
        const auto expected = plain();
        // Shown files, group members and hidden files are compared separately, since a wrong
        // grouping can still show the right paths.
        EXPECT_EQ(paths(grid->items), paths(expected.shown)) << name;
        EXPECT_EQ(grid->variants, expected.members) << name;
        EXPECT_EQ(grid->hidden, expected.hiddenUnder) << name;
    }
}

} // namespace
} // namespace quorvane::testing
