// The collection views: their pure measures, the cover's loading, and the
// sidebar, page and header over the real model, with drops sent as the
// window system sends them.
#include "Vitrine/Collections/CollectionViews.h"
#include "Vitrine/Collections/Covers.h"
#include "Vitrine/Widgets/Controls.h"
#include "tests/Vitrine/Shell/WindowFixture.h"
#include "tests/Vitrine/support/ReducedMotion.h"
#include "tests/Vitrine/support/Viewing.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

#include <cstdlib>

namespace quorvane::testing {
namespace {

// Every count but the last goes through an explicit US English locale, so the expected separators
// don't depend on the machine the test runs on; German groups the same 1234 with a point.
TEST(CollectionMeasures, CountTextsBannerHeightsAndCardColumns) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(fileCountText(0, english), "0 files");
    EXPECT_EQ(fileCountText(1, english), "1 file");
    EXPECT_EQ(fileCountText(2, english), "2 files");
    EXPECT_EQ(fileCountText(1234, english), "1,234 files");
    EXPECT_EQ(fileCountText(1234, QLocale(QLocale::German)), "1.234 files");

    struct Banner {
        double window, height;
        bool small;
    };
    // The rows fit 0.27 × (window − 56) held between 110 and 230: 600 gives 0.27 × 544 = 146.88,
    // 400 would give 92.88 and is raised to 110, and 1200 would give 308.88 and is cut to 230. The
    // switch from small to large lies somewhere between 146.88 and 170.1.
    for (const Banner& b : {Banner{400, 110, true}, Banner{600, 146.88, true}, Banner{686, 170.1, false},
                            Banner{900, 227.88, false}, Banner{1200, 230, false}}) {
        EXPECT_NEAR(bannerHeight(b.window), b.height, 1e-9) << b.window;
        EXPECT_EQ(smallBanner(bannerHeight(b.window)), b.small) << b.window;
    }

    // 24-point margins, 16 between columns of 230 to 460 points.
    struct Grid {
        double page;
        CardColumns columns;
    };
    // The margins take 48, so two columns need 48 + 2 × 230 + 16 = 524. At 523 there is still one
    // column, and its 475 points are cut to the maximum of 460. At 2000 the remaining 1952 hold
    // exactly 8 × 230 + 7 × 16. Below 278 the single column goes under its minimum rather than
    // overflowing: 200 − 48 = 152.
    for (const Grid& g : {Grid{278, {1, 230}}, Grid{300, {1, 252}}, Grid{523, {1, 460}}, Grid{524, {2, 230}},
                          Grid{1000, {3, (952 - 32) / 3.0}}, Grid{2000, {8, 230}}, Grid{200, {1, 152}}}) {
        const CardColumns got = cardColumns(g.page);
        EXPECT_EQ(got.count, g.columns.count) << g.page;
        EXPECT_NEAR(got.width, g.columns.width, 1e-9) << g.page;
    }
}

TEST(CoverDecode, OnlySmallLocalImagesAskedLargerThan100PixelsAreDecodedDirectly) {
    const auto file = [](vitrine::Kind kind, std::int64_t size) {
        vitrine::Item item;
        item.path = "/d/x";
        item.kind = kind;
        item.size = size;
        return item;
    };
    struct Case {
        vitrine::Kind kind;
        std::int64_t size;
        double side;
        bool online;
        bool direct;
    };
    using K = vitrine::Kind;
    // Each refusal changes one condition of a case that passes. Both limits are exclusive: a side
    // of 100 is refused and 101 taken, 39,999,999 bytes are taken and 40,000,000 refused. An
    // online file is refused even when it is a small image.
    for (const Case& c : {Case{K::image, 1000, 900, false, true}, Case{K::image, 1000, 100, false, false},
                          Case{K::image, 1000, 101, false, true}, Case{K::image, 39'999'999, 1800, false, true},
                          Case{K::image, 40'000'000, 1800, false, false}, Case{K::image, 1000, 900, true, false},
                          Case{K::design, 1000, 900, false, false}, Case{K::video, 1000, 1800, false, false}})
        EXPECT_EQ(decodesDirectly(file(c.kind, c.size), c.side, c.online), c.direct)
            << static_cast<int>(c.kind) << " " << c.size << " " << c.side << " " << c.online;
}

// Nothing is written at these paths, so the pictures seen in the loader test can only come from
// what it puts in the thumbnail cache.
vitrine::Item pictureFile(const std::string& path) {
    vitrine::Item item;
    item.path = path;
    item.kind = vitrine::Kind::image;
    item.size = 10;
    return item;
}

platform::Image solid(QColor colour) {
    const auto c = [](int v) { return static_cast<std::uint8_t>(v); };
    return solidPicture(400, 400, c(colour.red()), c(colour.green()), c(colour.blue()));
}

// The cover's picture is mostly this colour (stored thumbnails are JPEG).
bool shows(const CoverLoader& cover, QColor colour) {
    // A missing picture counts as not showing the colour, so a true result also proves that
    // something was loaded. The tolerance of 40 absorbs JPEG loss yet can't confuse the test's
    // red, green and blue, which differ from each other by 255 in two channels.
    const QImage picture = cover.picture();
    if (picture.isNull()) return false;
    const QColor c = picture.pixelColor(picture.rect().center());
    return std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
           std::abs(c.blue() - colour.blue()) < 40;
}

// Covers over a real thumbnail cache: b's thumbnail only in memory (green),
// a's and c's only on disk (red and blue).
TEST(CoverLoader, ShowsTheMemoryPictureAtOnceAndNeverAnEarlierFilesPicture) {
    // The directory, clock and queue are declared before the stack that is given them, and locals
    // are destroyed in reverse order, so they outlive it. The cover further down is declared after
    // the stack for the same reason.
    testing_support::TempDir dir;
    platform::FakeClock clock;
    platform::ManualMainQueue main{clock};
    ThumbStack stack(dir.path(), main, &clock, 1);
    const vitrine::Item a = pictureFile("/d/a.png"), b = pictureFile("/d/b.png"), c = pictureFile("/d/c.png");
    ASSERT_TRUE(remember(stack, main, b, solid(Qt::green)));
    // With b marked as having no stored thumbnail, the green seen later can't have been read from
    // disk.
    stack.cache.markNone(b.thumbKey());
    stack.cache.store(a.thumbKey(), solid(Qt::red), 0.9, 0, 0);
    stack.cache.store(c.thumbKey(), solid(Qt::blue), 0.9, 0, 0);
    // Waits for the background work, then runs what it queued for the main thread. A result
    // handled there may start more work, so the two alternate until a round finds the main queue
    // empty.
    const auto settle = [&] {
        do {
            stack.pictures.waitIdle();
        } while (main.runReady() > 0);
    };
    CoverLoader cover(stack.pictures, 64);

    cover.setItem(a);
    EXPECT_TRUE(cover.picture().isNull()); // neither in memory nor read yet
    // Only the background half runs here. The result for a stays undelivered in the main queue, so
    // the cover moves on to b before a's picture can reach it.
    stack.pictures.waitIdle();             // a's picture is on its way
    cover.setItem(b);
    EXPECT_TRUE(shows(cover, Qt::green));
    settle(); // a's picture arrives late
    EXPECT_TRUE(shows(cover, Qt::green));
    // The cover must drop the green picture at once, since c is not in memory; keeping it until
    // the load ends would show b's picture for c.
    cover.setItem(c);
    EXPECT_TRUE(cover.picture().isNull());
    settle();
    EXPECT_TRUE(shows(cover, Qt::blue));
    // The same file again starts nothing and keeps the picture.
    cover.setItem(c);
    stack.pictures.waitIdle();
    // Zero callbacks after the pool has gone idle means that setting the same item posted nothing
    // to the main thread.
    EXPECT_EQ(main.runReady(), 0u);
    EXPECT_TRUE(shows(cover, Qt::blue));

    cover.setItem(std::nullopt);
    EXPECT_TRUE(cover.picture().isNull());
    // A load finishing after its view has gone is dropped.
    auto* gone = new CoverLoader(stack.pictures, 64);
    gone->setItem(a);
    delete gone;
    settle();
}

QUrl fileUrl(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

// Sends a drop of `urls` on `target` as the window system does.
void dropUrls(QWidget* target, const QList<QUrl>& urls) {
    // The events keep only a pointer to this data, which dies when the function returns. A
    // receiver that postpones its work to the event loop must have taken the paths out by then.
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // The enter event comes first because a widget accepts or refuses a drag there. Sending events
    // directly would deliver the drop even after a refusal, so both acceptances are checked.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
}

class CollectionViewsTest : public WindowTest {
protected:
    // Tests call this before anything else: the three paths are empty and the model is not ready
    // until it has run. The files are on disk before indexEarlier() is called.
    AppModel& started() {
        a = home.file("Desktop/a.png", 3'000);
        b = home.file("Desktop/b.png", 2'000);
        c = home.file("Desktop/c.png", 1'000);
        m();
        indexEarlier();
        startSettled();
        return *model;
    }
    // The reference points into the model's own list, so look the collection up again after a
    // change instead of keeping it. A missing name throws, which fails the test with that name in
    // the message.
    const vitrine::FileCollection& named(const std::string& name) const {
        const auto found = std::ranges::find(model->userData().collections(), name, &vitrine::FileCollection::name);
        if (found == model->userData().collections().end()) throw std::runtime_error("no collection " + name);
        return *found;
    }
    // Views first: a drop's follow-up runs on the next turn of the event loop.
    void settleEverything() {
        settleViews();
        settleAll();
        // The model work just finished can change what the views show, so they get another turn
        // before the test reads them.
        settleViews();
    }
    std::string a, b, c;
};

TEST_F(CollectionViewsTest, TheSidebarListsCollectionsWithCountsAndRowsTakeDroppedFiles) {
    AppModel& model = started();
    CollectionsSidebar bar(model);
    bar.resize(240, 600);
    bar.show();
    settleViews();
    EXPECT_TRUE(bar.rows().empty());
    EXPECT_EQ(bar.newRow().content().title, "New collection");

    model.library().createCollection("Moodboard", {});
    model.library().createCollection("Pitch", {a});
    // The answer has to be waiting before newCollection() asks for the name.
    alerts.promptAnswers = {"Picks"};
    model.newCollection(Paths{b});
    settleEverything();
    ASSERT_EQ(bar.rows().size(), 3u);
    std::vector<std::pair<QString, std::optional<std::int64_t>>> rows;
    for (const CollectionSidebarRow* row : bar.rows()) rows.emplace_back(row->content().title, row->content().count);
    using Rows = decltype(rows);
    // Picks was made last but comes before Pitch: the rows follow the names, not the order of
    // creation.
    EXPECT_EQ(rows, (Rows{{"Moodboard", 0}, {"Picks", 1}, {"Pitch", 1}}));

    model.filters().setCollection(named("Pitch").id);
    settleEverything();
    EXPECT_FALSE(bar.rows()[0]->content().on);
    EXPECT_TRUE(bar.rows()[2]->content().on);

    // A drag over a row outlines it until it leaves.
    {
        QMimeData data;
        data.setUrls({fileUrl(c)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar.rows()[0], &enter);
        EXPECT_TRUE(bar.rows()[0]->targeted());
        QDragLeaveEvent leave;
        QApplication::sendEvent(bar.rows()[0], &leave);
        EXPECT_FALSE(bar.rows()[0]->targeted());
    }

    // Two files and a web link: the files in drop order, the link ignored;
    // a path outside the library joins but is not counted.
    dropUrls(bar.rows()[0], {fileUrl(c), QUrl("https://example.com/x.png"), fileUrl(a),
                             QUrl::fromLocalFile("/not/in/library.png")});
    // Checked before settling: the drop itself must clear the outline, with no leave event to
    // help.
    EXPECT_FALSE(bar.rows()[0]->targeted());
    settleEverything();
    EXPECT_EQ(named("Moodboard").paths, (Paths{c, a, "/not/in/library.png"}));
    EXPECT_EQ(bar.rows()[0]->content().count, 2);
    // Links only: accepted, nothing added.
    dropUrls(bar.rows()[1], {QUrl("https://example.com/")});
    settleEverything();
    EXPECT_EQ(named("Picks").paths, Paths{b});

    // Deletion asks for confirmation, so the answer is queued first. Pitch is also the collection
    // being filtered on, and once it has gone no other row may light up in its place.
    alerts.confirmAnswers = {true};
    model.deleteCollection(named("Pitch"));
    settleEverything();
    ASSERT_EQ(bar.rows().size(), 2u);
    for (const CollectionSidebarRow* row : bar.rows()) EXPECT_FALSE(row->content().on);
}

TEST_F(CollectionViewsTest, ThePageShowsTheEmptyStateThenCardsAndTheDashedCardStartsACollectionAfterTheDrop) {
    AppModel& model = started();
    CollectionCards page(model);
    page.resize(1000, 700);
    page.show();
    settleViews();
    ASSERT_TRUE(page.showsEmptyState());
    EXPECT_EQ(page.dropCard().size(), QSize(360, 230));
    // No answer is queued for this prompt, so no collection comes of it; the page has just one
    // card after the drop below.
    QTest::mouseClick(&page.dropCard(), Qt::LeftButton);
    ASSERT_EQ(alerts.prompts.size(), 1u);
    EXPECT_EQ(alerts.prompts[0].text, "New collection");

    // The dropped files that are in the library, in its order; the prompt
    // comes once the drop has returned.
    alerts.promptAnswers = {"Picks"};
    dropUrls(&page.dropCard(), {fileUrl(c), QUrl::fromLocalFile("/not/here.png"), fileUrl(a)});
    // Still the one prompt from the click. A prompt opened inside the drop handler would already
    // make it two.
    EXPECT_EQ(alerts.prompts.size(), 1u);
    settleEverything();
    ASSERT_EQ(alerts.prompts.size(), 2u);
    // Three files were dropped but the one outside the library is left out of the count, unlike a
    // drop on an existing collection's row, which keeps such a path.
    EXPECT_EQ(alerts.prompts[1].text, "New collection with 2 files");
    EXPECT_EQ(named("Picks").paths, (Paths{a, c}));
    EXPECT_FALSE(page.showsEmptyState());
    ASSERT_EQ(page.cards().size(), 1u);
    EXPECT_EQ(page.cards()[0]->countText(), fileCountText(2));

    // The card opens its collection; the dashed card comes last, in the grid.
    model.library().createCollection("Another", {});
    alerts.promptAnswers = {"Zed"};
    model.newCollection(Paths{b});
    settleEverything();
    ASSERT_EQ(page.cards().size(), 3u);
    const QRect last = page.cards().back()->geometry();
    const QRect dashed = page.dropCard().geometry();
    // Later means on a lower row, or further right on the same one, so the check holds whatever
    // number of columns the page has.
    EXPECT_TRUE(dashed.top() > last.top() || (dashed.top() == last.top() && dashed.left() > last.left()));
    EXPECT_EQ(page.cards()[0]->width(), page.dropCard().width());
    // Hovering enlarges the cover and firms up the border after an ease-out,
    // at once with reduced motion; leaving eases both back.
    CardView& card = *page.cards()[0];
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        const ReducedMotion motion(reduced);
        // With reduced motion the values must be in place as soon as the event returns. Otherwise
        // being there already is a failure, as it would mean no ease took place, and they get five
        // seconds to arrive. The comparison is exact, so the animation has to end on the target
        // itself and not merely near it.
        const auto lands = [&](double scale, double border) {
            const auto there = [&] { return card.coverScale() == scale && card.borderOpacity() == border; };
            if (reduced) return there();
            if (there()) return false; // an ease starts where the card was
            return testing_support::eventually([&] {
                QTest::qWait(20);
                return there();
            }, std::chrono::seconds(5));
        };
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&card, &enter);
        EXPECT_TRUE(card.over());
        EXPECT_TRUE(lands(1.025, 0.28));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&card, &leave);
        EXPECT_FALSE(card.over());
        // Waiting for the way back also returns the card to rest, which the next pass needs as its
        // starting point.
        EXPECT_TRUE(lands(1, 0.06));
    }

    // The cards are in name order, Another, Picks and Zed, so index 1 is Picks.
    QTest::mouseClick(page.cards()[1], Qt::LeftButton);
    EXPECT_EQ(model.filters().collection(), named("Picks").id);
}

TEST_F(CollectionViewsTest, TheFileColumnShowsTheCollectionsHeaderOnlyWhileOneIsOpenOnItsPage) {
    AppModel& model = started();
    alerts.promptAnswers = {"Picks"};
    model.newCollection(Paths{a});
    settleEverything();
    QWidget column;
    auto* stack = new QVBoxLayout(&column);
    QWidget* header = fileColumnHeader(model, &column, stand("library header"), {});
    stack->addWidget(header);
    column.resize(800, 600);
    column.show();
    settleViews();
    auto* library = header->findChild<QWidget*>(QStringLiteral("library header"));
    ASSERT_NE(library, nullptr);
    // Searched afresh on each call because the header doesn't exist until a collection is first
    // opened. After the return to the library it is still found, only hidden.
    const auto collectionHeader = [&] { return header->findChild<CollectionHeader*>(); };
    EXPECT_TRUE(library->isVisible());
    EXPECT_EQ(collectionHeader(), nullptr);

    model.filters().setCollection(named("Picks").id);
    settleEverything();
    ASSERT_NE(collectionHeader(), nullptr);
    EXPECT_TRUE(collectionHeader()->isVisible());
    EXPECT_FALSE(library->isVisible());
    EXPECT_EQ(collectionHeader()->banner().title(), "Picks");

    model.showLibrary();
    settleEverything();
    EXPECT_FALSE(collectionHeader()->isVisible());
    EXPECT_TRUE(library->isVisible());
}

TEST_F(CollectionViewsTest, TheHeaderFollowsTheWindowHeightTheSortAndTakesDrops) {
    AppModel& model = started();
    model.library().createCollection("A name long enough to need an ellipsis in the middle of the banner", {});
    alerts.promptAnswers = {"Picks"};
    model.newCollection(Paths{a});
    settleEverything();
    CollectionHeader header(model, named("Picks"), {});
    header.resize(700, 400);
    header.show();
    settleViews();
    EXPECT_EQ(header.banner().title(), "Picks");
    EXPECT_EQ(header.banner().countText(), "1 file");

    struct Size {
        double window;
        int height;
        double title, under;
    };
    // The middle row is just on the large side: 686 gives 170.1, which becomes a whole height of
    // 170 with the large title and padding. The height is set through the navigation model while
    // the header widget keeps its own size.
    for (const Size& s : {Size{400, 110, 26, 16}, Size{686, 170, 38, 26}, Size{1200, 230, 38, 26}}) {
        model.navigation().setWindowHeight(s.window);
        settleViews();
        EXPECT_EQ(header.banner().height(), s.height) << s.window;
        EXPECT_EQ(header.banner().titlePoints(), s.title) << s.window;
        EXPECT_EQ(header.banner().bottomPadding(), s.under) << s.window;
    }

    EXPECT_EQ(header.sortButton().accessibleName(), "Sorted by Newest");
    model.filters().setSort(vitrine::Sorting::largest);
    settleViews();
    EXPECT_EQ(header.sortButton().accessibleName(), "Sorted by Largest");
    // Without a panel there is nothing to open it in.
    EXPECT_EQ(header.panelButton(), nullptr);

    dropUrls(&header.banner(), {fileUrl(b)});
    settleEverything();
    EXPECT_EQ(named("Picks").paths, (Paths{a, b}));
    EXPECT_EQ(header.banner().countText(), "2 files");

    // A collection without a card yet reads 0 files.
    ModelProbe::setCards(model, {});
    settleViews();
    EXPECT_EQ(header.banner().countText(), "0 files");
}

TEST_F(CollectionViewsTest, TheMenuOffersTheMiniPanelOnlyWithOneBehindIt) {
    AppModel& model = started();
    alerts.promptAnswers = {"Picks"};
    model.newCollection(Paths{a});
    settleEverything();
    // Builds a new menu on each call, so the result reflects whether the model has a panel maker
    // at that moment.
    const auto titles = [&] {
        QMenu menu;
        addCollectionActions(menu, model, named("Picks"));
        QStringList out;
        for (const QAction* action : menu.actions()) out << action->text();
        return out;
    };
    EXPECT_EQ(titles(), (QStringList{"Rename\u2026", "Delete Collection\u2026"}));

    // Records the sets it is asked to show and ignores the rest, except grid(), which throws so
    // that an unexpected use of it fails the test.
    struct RecordingPanel final : Panel {
        std::vector<std::optional<PanelSet>> shownSets;
        void show(std::optional<PanelSet> set) override { shownSets.push_back(std::move(set)); }
        void hide() override {}
        void toggle() override {}
        bool shown() const override { return !shownSets.empty(); }
        void clear() override {}
        void mainChanged(const Items&) override {}
        void reload(bool) override {}
        Grid& grid() override { throw std::logic_error("no grid"); }
    };
    int made = 0;
    RecordingPanel* panel = nullptr;
    // The model gets ownership of the panel, and the raw pointer is kept only to read the record.
    // The lambda captures locals by reference, so it must not be called once the test body has
    // ended.
    model.setPanelMaker([&](AppModel&) {
        ++made;
        auto p = std::make_unique<RecordingPanel>();
        panel = p.get();
        return p;
    });
    EXPECT_EQ(titles(), (QStringList{"Open in Mini Panel", "Rename\u2026", "Delete Collection\u2026"}));
    openInPanel(model, named("Picks").id);
    openInPanel(model, named("Picks").id);
    // One panel made and two sets shown: the second opening reuses the first panel.
    EXPECT_EQ(made, 1);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->shownSets.size(), 2u);
    EXPECT_EQ(panel->shownSets[0], PanelSet::collection(named("Picks").id));
}

} // namespace
} // namespace quorvane::testing
