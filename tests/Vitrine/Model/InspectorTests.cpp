#include "Vitrine/Model/Inspector.h"

#include "Platform/Dispatch.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "tests/Vitrine/Model/ModelFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;
using vitrine::Item;

// No such file exists on disk; the model gets by on the item alone. The defaults make two calls
// with the same name give equal items, while another time or size stands for the file having
// changed.
Item file(const std::string& name, std::int64_t mtime = 100, std::int64_t size = 10) {
    Item item;
    item.path = "/pictures/" + name;
    item.mtime = mtime;
    item.size = size;
    return item;
}

platform::Image picture() { return platform::Image::blank(4, 3, false); }

// The inspector's model over a real thumbnail cache, with its renderers,
// readers and look-alike index replaced by recording stand-ins, a fake
// clock, a main queue the test runs and a one-thread pool.
class InspectorTest : public ::testing::Test {
protected:
    InspectorTest()
        : library(dir / "support"), cache(library, dir / "thumbs", vitrine::ThumbCache::defaultCapBytes),
          thumbs(cache, 0, 0, 0, queue, serviceOptions()) {
        model = std::make_unique<InspectorModel>(
            thumbs, InspectorModel::Setup{
                        .main = queue,
                        .work = work,
                        .isOnlineOnly = [this](const std::string& path) { return online.contains(path); },
                        .renderLarge = [this](const Item& item) -> std::optional<platform::Image> {
                            record(rendered, item.path);
                            return picture();
                        },
                        .readDetails = [this](const std::string& path, const std::string& ext, bool local) {
                            // A note reads like "/pictures/a.PNG local png": the path, where the
                            // file is, and the extension as the model passed it.
                            record(detailed, path + (local ? " local " : " online ") + ext);
                            FileDetails d;
                            d.pixels = "4 \u00d7 3";
                            return d;
                        },
                        .renderPage = [this](const std::string& path, int number,
                                             double) -> std::optional<platform::Image> {
                            record(pagesDrawn, path + " " + std::to_string(number));
                            // Every document has three pages here. Numbers count from 1, while
                            // showPage() counts from 0, so showPage(2) draws number 3 and
                            // showPage(5) asks for 6 and gets nothing.
                            if (number > 3) return std::nullopt;
                            return picture();
                        },
                        .hasPrint = [this](std::int64_t key) { return looks.contains(key); },
                        .nearest = [this](std::int64_t key, int limit, const std::function<bool(std::int64_t)>& allowed) {
                            // The answer keeps the order given to looksLike(), all with the same
                            // score, less what the model doesn't allow and cut at the limit. A key
                            // without a list makes at() throw, so hasPrint has to be asked first.
                            record(searched, std::to_string(key));
                            InspectorModel::Scored out;
                            for (const Item& alike : looks.at(key))
                                if (allowed(alike.thumbKey()) && std::ssize(out) < limit)
                                    out.emplace_back(alike.thumbKey(), 0.9f);
                            return out;
                        }});
        model->setApp(InspectorModel::App{
            .itemCount = [this] { return library_.size(); },
            .scopeGeneration = [this] { return generation; },
            .similarCandidates = [this](std::function<void(ItemsByKey)> done) {
                // Counted when asked for, not when delivered, so a held build counts too.
                ++candidateBuilds;
                ItemsByKey byKey;
                for (const Item& item : library_) byKey.insert_or_assign(item.thumbKey(), item);
                // The held callback owns its copy of the map, so it delivers the library as it was
                // when asked, even if the test changes it before calling held().
                if (holdCandidates) held = [done, byKey] { done(byKey); };
                else queue.post([done, byKey] { done(byKey); });
            }});
    }

    static vitrine::ThumbnailService::Options serviceOptions() {
        vitrine::ThumbnailService::Options options;
        options.nsfwCheck = false;
        options.openIndexes = [](const std::string&) { return vitrine::PictureIndexes{}; };
        return options;
    }

    void record(std::vector<std::string>& list, std::string entry) {
        std::lock_guard guard(lock);
        list.push_back(std::move(entry));
    }
    // The copy is made under the lock, so the test compares a list that the pool can't be adding
    // to meanwhile.
    std::vector<std::string> copy(const std::vector<std::string>& list) {
        std::lock_guard guard(lock);
        return list;
    }

    // The main queue's due work and what the pool hands back, until idle.
    void settle() {
        // Main queue work can start pool work, and pool work can post back. A round that ran
        // something after the pool went idle may have started more, so the loop ends only when
        // that last look finds nothing.
        do {
            queue.runReady();
            work.waitIdle();
        } while (queue.runReady() > 0);
    }
    void pass(std::chrono::milliseconds time) {
        queue.advance(time);
        settle();
    }

    // `anchor` looks like `alike`, in that order; every file is in the library.
    void looksLike(const Item& anchor, std::vector<Item> alike) {
        // Files already present are not added again, so calls can overlap: a like b and then b
        // like a leave two files in the library, which is the count the candidates' stamp shows.
        for (const Item& item : alike)
            if (std::ranges::find(library_, item) == library_.end()) library_.push_back(item);
        if (std::ranges::find(library_, anchor) == library_.end()) library_.push_back(anchor);
        // The list is moved only now, since the loop above still reads it.
        looks[anchor.thumbKey()] = std::move(alike);
    }
    std::vector<std::string> similarPaths() const {
        std::vector<std::string> out;
        for (const SimilarFile& s : model->similar()) out.push_back(s.item.path);
        return out;
    }

    // The order matters: the cache is built on the library and the thumbnail service on the cache,
    // and destruction runs the other way round.
    testing_support::TempDir dir;
    platform::FakeClock clock;
    platform::ManualMainQueue queue{clock};
    vitrine::Library library;
    vitrine::ThumbCache cache;
    vitrine::ThumbnailService thumbs;
    platform::WorkerPool work{"inspect-test", 1, platform::Priority::userInitiated};

    std::mutex lock;
    std::vector<std::string> rendered, detailed, pagesDrawn, searched;
    std::set<std::string> online;
    std::map<std::int64_t, std::vector<Item>> looks;
    std::vector<Item> library_;
    // Tests raise this to stand for a change of scope.
    std::int64_t generation = 1;
    int candidateBuilds = 0;
    bool holdCandidates = false;
    std::function<void()> held;

    // Declared last and so destroyed first, while the queue, the pool and the lists its callbacks
    // use still exist.
    std::unique_ptr<InspectorModel> model;
};

TEST_F(InspectorTest, AFileShownFillsInItsDetailsThumbnailAndAfterTheWaitItsLargePreview) {
    const Item a = file("a.PNG");
    // The thumbnail is in the cache beforehand, so it can appear without anything being rendered.
    cache.store(a.thumbKey(), picture(), 0.7, 0, 0);
    int itemSignals = 0;
    QObject::connect(model.get(), &InspectorModel::itemChanged, [&] { ++itemSignals; });

    model->show(a);
    EXPECT_EQ(model->item(), a);
    settle();
    EXPECT_EQ(copy(detailed), std::vector<std::string>{"/pictures/a.PNG local png"});
    EXPECT_EQ(model->details().pixels, "4 \u00d7 3");
    EXPECT_TRUE(model->thumb()) << "from the disk cache";
    EXPECT_FALSE(model->large());
    // Nothing at 119 ms and the render one millisecond later pin the wait to exactly 120 ms.
    pass(119ms);
    EXPECT_TRUE(copy(rendered).empty());
    pass(1ms);
    EXPECT_EQ(copy(rendered), std::vector<std::string>{a.path});
    EXPECT_TRUE(model->large());

    // The same path again, even changed on disk, is not shown again.
    model->show(file("a.PNG", 200, 99));
    settle();
    pass(200ms);
    // The item first shown stays, with its time of 100 rather than 200. Paths decide whether a
    // file is the same, not whole items.
    EXPECT_EQ(model->item()->mtime, 100);
    EXPECT_EQ(copy(detailed).size(), 1u);
    EXPECT_EQ(itemSignals, 1);
}

TEST_F(InspectorTest, ShowingNoneEmptiesEverythingButTheOnlineFlag) {
    // Showing none while nothing is shown changes nothing.
    int changes = 0;
    for (auto changed : {&InspectorModel::itemChanged, &InspectorModel::thumbChanged, &InspectorModel::onlineChanged,
                         &InspectorModel::detailsChanged, &InspectorModel::similarChanged})
        QObject::connect(model.get(), changed, [&] { ++changes; });
    model->show(std::nullopt);
    EXPECT_EQ(changes, 0);

    const Item a = file("a.pdf"), b = file("b.png");
    online.insert(a.path);
    looksLike(a, {b});
    model->show(a);
    settle();
    EXPECT_TRUE(model->online());
    EXPECT_EQ(copy(detailed), std::vector<std::string>{"/pictures/a.pdf online pdf"});
    model->showPage(2);
    settle();
    EXPECT_EQ(model->page(), 2);
    EXPECT_TRUE(model->pageImage());
    pass(120ms);
    EXPECT_TRUE(copy(rendered).empty()) << "no large preview of an online-only file";
    // The look-alike search doesn't depend on the file being local, so it ran although the render
    // did not.
    EXPECT_EQ(similarPaths(), std::vector<std::string>{b.path});

    model->show(std::nullopt);
    EXPECT_FALSE(model->item());
    EXPECT_FALSE(model->thumb());
    EXPECT_FALSE(model->large());
    EXPECT_FALSE(model->pageImage());
    EXPECT_EQ(model->details(), FileDetails{});
    EXPECT_EQ(model->page(), 0);
    EXPECT_TRUE(model->similar().empty());
    EXPECT_FALSE(model->searching());
    EXPECT_TRUE(model->online()) << "kept as it was";
}

TEST_F(InspectorTest, AFileLeftWithinTheWaitIsNeitherRenderedNorSearched) {
    const Item a = file("a.png"), b = file("b.png"), c = file("c.png");
    looksLike(a, {c});
    looksLike(b, {c});
    model->show(a);
    settle();
    pass(100ms);
    model->show(b);
    settle();
    // By now 219 ms have passed since a was shown, but only 119 since b. The wait must start over
    // with each new file, or something would have been rendered here.
    pass(119ms);
    EXPECT_TRUE(copy(rendered).empty());
    EXPECT_EQ(candidateBuilds, 0);
    pass(1ms);
    EXPECT_EQ(copy(rendered), std::vector<std::string>{b.path});
    EXPECT_EQ(copy(searched), std::vector<std::string>{std::to_string(b.thumbKey())}) << "a's search never ran";
    EXPECT_EQ(similarPaths(), std::vector<std::string>{c.path});
    // Details and the thumbnail read start at once, for every file passed.
    EXPECT_EQ(copy(detailed).size(), 2u);
}

TEST_F(InspectorTest, AnAnchorStaysWhileTheUserStepsThroughItsLookAlikes) {
    const Item a = file("a.png"), b = file("b.png"), c = file("c.png"), d = file("d.png"), e = file("e.png");
    // The lists differ on purpose: if stepping to b searched for b's own look-alikes, a and e
    // would appear instead of b and d.
    looksLike(a, {b, d});
    looksLike(b, {a, e});
    looksLike(c, {d});
    struct Step {
        std::optional<Item> shown;
        std::optional<Item> anchor;
        std::vector<std::string> similar;
    };
    // The steps run in order on one model, each starting from what the one before left. The last
    // has to drop an anchor that survived the first three.
    const Step steps[] = {
        {b, a, {b.path, d.path}},           // a look-alike: anchor and list stay
        {a, a, {b.path, d.path}},           // the anchor itself
        {std::nullopt, a, {b.path, d.path}}, // none keeps the anchor
        {c, std::nullopt, {d.path}},        // any other file: its own look-alikes
    };
    model->show(a);
    pass(120ms);
    model->setSimilarAnchor(a);
    settle();
    EXPECT_EQ(candidateBuilds, 1) << "anchoring on the file the list belongs to searches nothing again";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shown ? step.shown->path : "none");
        model->show(step.shown);
        pass(120ms);
        EXPECT_EQ(model->similarAnchor(), step.anchor);
        EXPECT_EQ(similarPaths(), step.similar);
    }
}

TEST_F(InspectorTest, FindingSimilarOnALookAlikeListsItsOwnLookAlikes) {
    const Item a = file("a.png"), b = file("b.png"), d = file("d.png"), e = file("e.png");
    looksLike(a, {b, d});
    looksLike(b, {a, e});
    model->show(a);
    pass(120ms);
    model->setSimilarAnchor(a);
    model->show(b); // a click on a look-alike
    // No time passes here, so b is shown while the anchor and the list are still a's.
    settle();
    // The grid's "Find Similar" on b: b is shown already, then it becomes the anchor.
    model->show(b);
    // Showing b again changes nothing, as it is the file shown already. Its own list, a and e, has
    // to come from making it the anchor.
    model->setSimilarAnchor(b);
    pass(120ms);
    EXPECT_EQ(model->similarAnchor(), b);
    EXPECT_EQ(model->similarFor(), b.path);
    EXPECT_EQ(similarPaths(), (std::vector<std::string>{a.path, e.path}));
}

TEST_F(InspectorTest, CandidatesAreBuiltOncePerLibraryAndScopeUntilAReset) {
    const Item a = file("a.png"), b = file("b.png"), c = file("c.png");
    looksLike(a, {b});
    looksLike(b, {a});
    model->show(a);
    pass(120ms);
    model->show(b);
    pass(120ms);
    // Two files were searched with one build, since neither the number of files nor the scope
    // changed in between.
    EXPECT_EQ(candidateBuilds, 1);
    // The stamp is the number of files, then the scope's generation: two files in generation 1.
    EXPECT_EQ(model->candidatesStamp(), "2|1");
    library_.push_back(c); // one more file in the library
    model->show(a);
    pass(120ms);
    // With three files the stamp no longer matches, so the candidates are built again.
    EXPECT_EQ(candidateBuilds, 2);
    model->reset();
    EXPECT_EQ(model->candidatesStamp(), "");
    model->show(b);
    pass(120ms);
    // The library is the same as at the second build; only the reset, which cleared the stamp,
    // makes this third one necessary.
    EXPECT_EQ(candidateBuilds, 3);
    EXPECT_EQ(similarPaths(), std::vector<std::string>{a.path});
}

TEST_F(InspectorTest, AScopeChangeWhileCandidatesAreBuiltEndsTheSearchEmpty) {
    const Item a = file("a.png"), b = file("b.png");
    looksLike(a, {b});
    holdCandidates = true;
    model->show(a);
    pass(120ms);
    // The candidates have been asked for but not delivered, which is the moment the scope has to
    // change in.
    ASSERT_TRUE(held);
    ++generation;
    // The answer belongs to generation 1 and arrives in generation 2. The model must drop it
    // before asking for the nearest pictures, or files of the old scope could be listed.
    held();
    settle();
    EXPECT_TRUE(model->similar().empty());
    EXPECT_TRUE(copy(searched).empty());
    EXPECT_EQ(model->candidatesStamp(), "") << "a set from an old scope is not kept";
}

TEST_F(InspectorTest, WithoutAPrintOrAnAppNoSearchStarts) {
    const Item a = file("a.png"), b = file("b.png");
    model->show(a);
    // Checked straight after showing, with no time passed: without a print a search isn't even
    // planned.
    EXPECT_FALSE(model->searching());
    // Now b has a print, so the missing app alone is what keeps the search from starting.
    looksLike(b, {a});
    model->setApp(std::nullopt);
    model->show(b);
    EXPECT_FALSE(model->searching());
    pass(120ms);
    EXPECT_TRUE(model->similar().empty());
}

TEST_F(InspectorTest, PagesRenderFromTheSecondAndOnlyTheLastAskedIsKept) {
    const Item a = file("a.pdf");
    model->showPage(1);
    EXPECT_EQ(model->page(), 0) << "nothing shown, nothing to browse";
    model->show(a);
    model->showPage(0);
    settle();
    EXPECT_TRUE(copy(pagesDrawn).empty());

    model->showPage(1);
    model->showPage(2); // before page 2's render came back
    settle();
    // Both pages were drawn, in the order asked, on the pool's single thread. The image for number
    // 2 came back too late to be wanted, so the page stays the last one asked for.
    EXPECT_EQ(copy(pagesDrawn), (std::vector<std::string>{a.path + " 2", a.path + " 3"}));
    EXPECT_EQ(model->page(), 2);
    EXPECT_TRUE(model->pageImage());
    // Asking for the page already shown draws nothing.
    model->showPage(2);
    settle();
    EXPECT_EQ(copy(pagesDrawn).size(), 2u);

    model->showPage(5); // past the last page
    settle();
    // A page that can't be drawn clears the image instead of leaving the one before it on screen.
    EXPECT_FALSE(model->pageImage());
    model->showPage(1);
    settle();
    EXPECT_TRUE(model->pageImage());
    model->showPage(0);
    EXPECT_FALSE(model->pageImage()) << "the first page is the large preview";
    // Numbers 2, 3, 6 and 2 again were drawn. Going back to a page draws it anew, and going to the
    // first draws nothing.
    EXPECT_EQ(copy(pagesDrawn).size(), 4u);
}

// The application model shows the first selected file and anchors "Find Similar".
TEST_F(ModelTest, TheGridDrivesTheInspector) {
    make();
    InspectorModel* const inspector = model->inspectorModel();
    ASSERT_TRUE(inspector) << "the model makes the column's own";
    const Item a = file("a.png"), b = file("b.png");
    grid->callbacks.onSelection({a, b});
    EXPECT_EQ(inspector->item(), a);
    // The file wasn't the one shown, so the callback has to show it as well as make it the anchor.
    grid->callbacks.onFindSimilar(b);
    EXPECT_EQ(inspector->item(), b);
    EXPECT_EQ(inspector->similarAnchor(), b);
    grid->callbacks.onSelection({});
    EXPECT_FALSE(inspector->item());
    EXPECT_EQ(inspector->similarAnchor(), b) << "none keeps the anchor";
    // Selecting nothing kept the anchor, but a new scope must drop it, as the anchor may not
    // belong to what is now shown.
    model->scope().setHomeCamera(true); // a change of scope
    EXPECT_FALSE(inspector->similarAnchor());
}

} // namespace
} // namespace quorvane::testing
