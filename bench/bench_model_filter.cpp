// The desktop model's filter runs over a library of 200,000 files named as a
// designer's home has them, with the default settings (formats grouped):
// milliseconds from the end of the typing wait to the grid's new items for a
// two-word query, a kind filter and a sort change; and the library load at
// start, from start() to the loaded list and to the grid's first items; then
// what a new item list costs once, off the main thread. The machine's load
// is printed too: the figures are wall-clock times.
#include "bench/DesignerLibrary.h"
#include "Platform/Dispatch.h"
#include "Platform/Settings.h"
#include "Platform/Text.h"
#include "Vitrine/Model/AppModel.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/SearchIndex.h"
#include "VitrineCore/Variants.h"
#include "VitrineCore/Workspace.h"
#include "tests/Vitrine/support/NoGrid.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int itemCount = 200'000;
// Odd, so that median() lands on a true middle value: 9 / 2 = 4, the fifth of nine sorted times.
constexpr int rounds = 9;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Notes when the items arrive.
class TimedGrid final : public quorvane::testing::NoGrid {
public:
    void setItems(quorvane::Items shown, quorvane::VariantMembers, quorvane::HiddenUnder) override {
        // The time is taken before anything else, so reading the size is not part of the figure.
        // The rise of sets is what timed() and main wait for.
        at = Clock::now();
        count = shown.size();
        ++sets;
    }
    // As the program's grid takes them: read in place, not copied.
    void setShown(quorvane::ShownItems shown, quorvane::ShownShapes, quorvane::VariantMembers,
                  quorvane::HiddenUnder) override {
        at = Clock::now();
        count = shown.size();
        ++sets;
    }

    // Holds a real time only once sets has left zero, so wait on sets before reading it.
    Clock::time_point at;
    std::size_t count = 0;
    int sets = 0;
};

class NoAlerts final : public quorvane::Alerts {
public:
    void message(const std::string& text, const std::string& informative) override {
        std::fprintf(stderr, "alert: %s: %s\n", text.c_str(), informative.c_str());
    }
};

// Members are destroyed from the last to the first, so the model goes before the alerts, settings,
// queue and clock it was given. Keep it declared last, and the clock ahead of the queue that is
// built on it.
struct Bench {
    platform::FakeClock clock;
    platform::ManualMainQueue queue{clock};
    std::unique_ptr<platform::Settings> defaults;
    NoAlerts alerts;
    // Borrowed, not owned: null until the model calls makeGrid, and good only while the grid's
    // owner keeps it.
    TimedGrid* grid = nullptr;
    std::mutex lock;
    std::optional<Clock::time_point> loadedAt;
    std::unique_ptr<quorvane::AppModel> model;

    void make() {
        defaults = std::make_unique<platform::Settings>(platform::Settings::pathFor(vitrine::Brand::bundleID));
        model = quorvane::AppModel::make(
            {.defaults = *defaults,
             .main = queue,
             .clock = clock,
             .alerts = alerts,
             .makeGrid =
                 [this](quorvane::Pictures&) {
                     auto made = std::make_unique<TimedGrid>();
                     // Taken before ownership is passed on; moving a unique_ptr leaves the object
                     // at its address, so the pointer still fits afterwards.
                     grid = made.get();
                     return made;
                 },
             .applyAppearance = {},
             .exit = [](int) { std::abort(); },
             .print =
                 [this](const std::string& line) {
                     // Other printed lines are dropped. A later matching line would overwrite the
                     // time noted here.
                     if (!line.starts_with("START loaded ")) return;
                     std::lock_guard guard(lock);
                     loadedAt = Clock::now();
                 }});
    }

    // Runs the main queue until `done` holds.
    void runUntil(const std::function<bool()>& done) {
        // There is no time limit, so `done` has to come true through work on this queue or on
        // another thread.
        while (!done()) {
            // Sleeps only when nothing was ready, so queued work runs back to back and an idle
            // wait does not take a whole core from the threads being waited for.
            if (queue.runReady() == 0) std::this_thread::sleep_for(50us);
        }
    }

    // Milliseconds from the end of the change's wait to the grid's new items.
    double timed(const std::function<void()>& change, std::chrono::milliseconds wait) {
        change();
        // Counted after the change, so items set during the call itself do not pass for the
        // answer. With before = 3, the loop ends once sets reaches 4; a change that brings no new
        // items would keep it waiting.
        const int before = grid->sets;
        const auto end = Clock::now();
        // Moves the manual queue on by the wait instead of sleeping through it, so a 160 ms typing
        // wait adds nothing to the result.
        queue.advance(wait);
        runUntil([&] { return grid->sets > before; });
        // Uses the time the grid noted, not the time the loop noticed, which leaves out whatever
        // else ran in the same turn of the queue.
        return msBetween(end, grid->at);
    }
};

// Sorts its own copy, so the caller's order is kept. The list must not be empty, and an even count
// gives the upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The goal is only printed beside the time; a miss does not change the exit status.
void report(const char* what, double ms, const char* goal, std::size_t shown) {
    std::printf("  %-28s %8s ms  (goal <= %s ms; %zu items shown)\n", what, platform::fixed(ms, 1).c_str(), goal, shown);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing_support::TempDir root;
    // Set before the library, the settings and the model are made, so that paths they take from
    // these variables fall in the temporary directory and not in the user's home.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"})
        ::setenv(name, root.dir(name).c_str(), 1);
    {
        // The inner block ends this library's life before the model is made.
        vitrine::Library library(vitrine::Library::defaultDirectory());
        bench_support::fillDesignerLibrary(library, itemCount);
    }

    Bench bench;
    bench.make();
    quorvane::AppModel& m = *bench.model;
    const auto started = Clock::now();
    m.start();
    bench.runUntil([&] { return bench.grid->sets > 0; });
    const double toGrid = msBetween(started, bench.grid->at);
    const double toLoaded = msBetween(started, *bench.loadedAt);
    // Kept now because each later list overwrites the grid's count.
    const std::size_t firstShown = bench.grid->count;
    // Not running also describes the time before indexing has begun, so a non-empty last index is
    // asked for too. Waiting here keeps the start's work out of the rounds below.
    bench.runUntil([&] { return !m.indexing().running() && !m.lastIndex().empty(); });
    const std::size_t all = m.allItems().size();

    // Stays 0 if the load cannot be read.
    double load[1] = {0};
    ::getloadavg(load, 1);
    std::printf("Desktop model over %d library items (%u cores, load average %s), %d rounds each, ms from the end "
                "of the wait to the grid:\n",
                itemCount, std::thread::hardware_concurrency(), platform::fixed(load[0], 1).c_str(), rounds);
    report("load: start() to the list", toLoaded, "400", all);
    report("load: start() to the grid", toGrid, "400", firstShown);
    const auto measure = [&](const char* heading) {
        std::printf("%s\n", heading);
        const char* queries[] = {"logo final", "poster a3", "brand refresh", "hero image", "cafe packaging"};
        std::vector<double> query, kind, sort;
        std::size_t queryShown = 0, kindShown = 0, sortShown = 0;
        for (int i = 0; i < rounds; ++i) {
            // Nine rounds over five queries: the first four run twice, the last once. A non-empty
            // query needs the 160 ms wait, the other changes 80 ms.
            query.push_back(bench.timed([&] { m.filters().setQuery(queries[i % std::size(queries)]); }, 160ms));
            // Summed because the queries find different numbers of items; the report prints the
            // average, rounded down. The kind and sort counts come from the same change each
            // round, so the last one stands.
            queryShown += bench.grid->count;
            // Undone with its time thrown away, so that the next change starts from the full list
            // and each round makes a real change for timed() to see.
            bench.timed([&] { m.filters().setQuery({}); }, 80ms);
            kind.push_back(bench.timed([&] { m.filters().setKinds({vitrine::Kind::image}); }, 80ms));
            kindShown = bench.grid->count;
            bench.timed([&] { m.filters().setKinds({}); }, 80ms);
            sort.push_back(bench.timed([&] { m.filters().setSort(vitrine::Sorting::name); }, 80ms));
            sortShown = bench.grid->count;
            bench.timed([&] { m.filters().setSort(vitrine::Sorting::newest); }, 80ms);
        }
        report("two-word query (median)", median(query), "16", queryShown / rounds);
        report("kind filter (median)", median(kind), "16", kindShown);
        report("sort by name (median)", median(sort), "16", sortShown);
    };
    measure(" formats grouped (the default):");
    m.display().setGroupFormats(false);
    // With nothing filtered or grouped, each file is an item of its own, so a count equal to the
    // whole list shows that the ungrouped one has arrived.
    bench.runUntil([&] { return bench.grid->count == all; });
    measure(" formats not grouped:");

    // Each part on its own, as the model makes it for every new list.
    std::printf(" made once per item list, off the main thread:\n");
    // A single run, with no median. The object made is local to the lambda passed in, so the time
    // includes destroying it.
    const auto once = [&](const char* what, const std::function<void()>& make) {
        const auto from = Clock::now();
        make();
        std::printf("  %-28s %8s ms  (%zu items)\n", what, platform::fixed(msBetween(from, Clock::now()), 1).c_str(), all);
    };
    once("format grouping", [&] { vitrine::Variants::Grouping grouping(m.allItems()); });
    once("workspace filter list", [&] { vitrine::FilterList list(m.allItems()); });
    once("sort ranks", [&] { vitrine::SortRanks ranks(m.allItems()); });
    once("name index", [&] { vitrine::SearchIndex index(m.allItems()); });
    // Ends the model while the application object, the temporary directory and the rest of the
    // bench still exist.
    bench.model.reset();
    return 0;
}
