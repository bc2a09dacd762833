/*
 * Tests the inspector panel in two layers. The InspectorTexts tests call the functions that build
 * rows, labels, menu entries and routes with plain values, without a window. The InspectorViewTest
 * tests put the panel over the real application model and an inspector model whose look-alikes and
 * file details are stubs. There a file goes in through the inspector model, background work and
 * timers are run out, and the panel is rebuilt; the test then finds widgets by object name, clicks
 * them and reads the result from the model.
 */
#include "Vitrine/Viewers/InspectorView.h"

#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Viewers/InspectorBlocks.h"
#include "Vitrine/Widgets/Blocks.h"
#include "Vitrine/Viewers/InspectorCommon.h"
#include "tests/Vitrine/Model/ModelFixture.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;
using inspector::MenuEntry;
using vitrine::Item;

// The size reads as \"2.4 MB\" in the panel, in units of a million bytes, and two such files add
// up to 4.8 MB.
Item file(const std::string& path, vitrine::Kind kind = vitrine::Kind::image, bool cloud = false) {
    Item item;
    item.path = path;
    item.size = 2'400'000;
    item.mtime = 1'700'000'000;
    item.kind = kind;
    item.cloud = cloud;
    return item;
}

std::vector<QString> labels(const std::vector<inspector::Row>& rows) {
    std::vector<QString> out;
    for (const auto& r : rows) out.push_back(r.label);
    return out;
}

TEST(InspectorTexts, DetailRowsShowWhatIsPresentInTheirOrder) {
    const Item png = file("/w/logo.png");
    // Without details, what is left are the rows that the item itself can fill.
    EXPECT_EQ(labels(inspector::detailRows(png, {})), (std::vector<QString>{"Kind", "Size", "Modified"}));
    EXPECT_EQ(inspector::detailRows(png, {}).front().value, "Image \u00b7 PNG");

    FileDetails all;
    all.pixels = "640 \u00d7 360";
    all.colour = "RGB \u00b7 Display P3";
    all.pages = 0; // present, so shown, even at zero
    all.duration = 3599;
    all.created = 1'600'000'000;
    const auto rows = inspector::detailRows(file("/w/clip.mov", vitrine::Kind::video), all);
    EXPECT_EQ(labels(rows), (std::vector<QString>{"Kind", "Dimensions", "Colour", "Pages", "Duration", "Size",
                                                  "Modified", "Created"}));
    // Indexes follow the labels above: 3 is Pages and 4 is Duration.
    EXPECT_EQ(rows[3].value, "0");
    // 3599 seconds are 59 minutes and 59 seconds; one more second brings in the hours field.
    EXPECT_EQ(rows[4].value, "59:59");
    all.duration = 3600;
    // The item is a picture this time and Duration is still row 4, so the rows depend on the
    // details present and not on the kind.
    EXPECT_EQ(inspector::detailRows(png, all)[4].value, "1:00:00");
}

TEST(InspectorTexts, StorageLineAndSummarySayWhereTheFileIs) {
    // Both files lie in the same Drive folder and differ in the cloud flag, so it is the flag and
    // not the path that decides between this computer and Drive.
    const Item local = file("/home/ana/CloudStorage/GoogleDrive-ana@example.com/My Drive/a.png");
    const Item drive = file("/home/ana/CloudStorage/GoogleDrive-ana@example.com/My Drive/b.png", vitrine::Kind::image, true);
    EXPECT_EQ(inspector::storageLine(local, false), (inspector::Storage{"internaldrive", "On this computer"}));
    EXPECT_EQ(inspector::storageLine(drive, true), (inspector::Storage{"icloud", "Google Drive \u00b7 online-only"}));
    EXPECT_EQ(inspector::storageLine(drive, false), (inspector::Storage{"checkmark.icloud", "Google Drive \u00b7 downloaded"}));

    FileDetails sized;
    sized.pixels = "1600 \u00d7 1200";
    EXPECT_EQ(inspector::summary(local, sized, false), "1600 \u00d7 1200 \u00b7 2.4 MB \u00b7 On this computer");
    // Without pixel dimensions that part is left out together with its separator.
    EXPECT_EQ(inspector::summary(drive, {}, true), "2.4 MB \u00b7 Online-only");
    EXPECT_EQ(inspector::summary(drive, {}, false), "2.4 MB \u00b7 Downloaded from Drive");
}

TEST(InspectorTexts, CollectionsMenuWithNoneSomeAndOneOpen) {
    const Collections none;
    const Collections some{{7, "Spring & Summer", {}}, {9, "Logos", {}}};
    // A default entry is the divider.
    const MenuEntry divider{};
    const MenuEntry create{MenuEntry::Kind::create, "New Collection\u2026", 0};
    // With no collections there is nothing to divide, so the create entry stands alone.
    EXPECT_EQ(inspector::collectionEntries(none, std::nullopt), std::vector<MenuEntry>{create});
    EXPECT_EQ(inspector::collectionEntries(some, std::nullopt),
              (std::vector<MenuEntry>{{MenuEntry::Kind::collection, "Spring & Summer", 7},
                                      {MenuEntry::Kind::collection, "Logos", 9},
                                      divider,
                                      create}));
    // Offered while a collection is open, whether or not the file is in it.
    const auto open = inspector::collectionEntries(some, 9);
    // Two collections, a divider and the create entry make 4; the open collection adds a second
    // divider and its removal, which makes 6.
    ASSERT_EQ(open.size(), 6u);
    EXPECT_EQ(open[4], divider);
    EXPECT_EQ(open[5], (MenuEntry{MenuEntry::Kind::remove, "Remove from \u201cLogos\u201d", 9}));
    EXPECT_EQ(inspector::collectionEntries(some, 12).size(), 4u) << "an open id that is gone offers no removal";
}

TEST(InspectorTexts, FormatsColoursAndPages) {
    const Items group{file("/w/b/Mark.svg"), file("/w/a/mark.PDF"), file("/w/c/mark.ai")};
    const Items sorted = inspector::sortedFormats(group);
    // Path order would put /w/a first, and a case-sensitive order would put \"PDF\" before \"ai\".
    // The order here is by extension without regard to case.
    EXPECT_EQ(sorted[0].path, "/w/c/mark.ai");
    EXPECT_EQ(sorted[1].path, "/w/a/mark.PDF");
    EXPECT_EQ(inspector::formatLabel(sorted[1], sorted), "PDF");
    const Items twins{file("/w/print/box.psd"), file("/w/web/box.psd")};
    // Both files are PSD, so the extension cannot tell them apart and the folder's name is added.
    EXPECT_EQ(inspector::formatLabel(twins[1], twins), "PSD \u00b7 web");

    using vitrine::ColorName;
    // This bit records that the colours were worked out; it is not a colour itself, so alone it
    // gives an empty list.
    EXPECT_TRUE(inspector::colours(vitrine::colorNames::computed).empty());
    // A bit mask keeps no order, so red before blue is the order of colours() and not of the
    // caller.
    EXPECT_EQ(inspector::colours(vitrine::colorNames::computed | vitrine::colorNames::bit(ColorName::blue) |
                                 vitrine::colorNames::bit(ColorName::red)),
              (std::vector<ColorName>{ColorName::red, ColorName::blue}));

    FileDetails thirteen;
    thirteen.pages = 13;
    EXPECT_EQ(inspector::pageCount(file("/w/book.pdf"), false, thirteen), 13);
    EXPECT_EQ(inspector::pageCount(file("/w/book.pdf"), true, thirteen), 1) << "an online-only PDF";
    EXPECT_EQ(inspector::pageCount(file("/w/book.pdf"), false, {}), 1) << "until the details are read";
    // The details say 13 here too, but the file is not a PDF, so it counts as one page.
    EXPECT_EQ(inspector::pageCount(file("/w/scan.tif"), false, thirteen), 1);
}

TEST(InspectorTexts, ALookAlikeOpensInTheFocusViewerOrTheGridAndPanel) {
    using inspector::OpenRoute;
    EXPECT_EQ(inspector::routeOpen(true, std::nullopt, 4), OpenRoute{}) << "focusing, not in the grid: nothing";
    // The viewer moves by steps: from index 4 to index 1 is 1 - 4 = -3.
    EXPECT_EQ(inspector::routeOpen(true, 1, 4), (OpenRoute{-3, false, false}));
    // When not focusing, the 4 plays no part. A known grid index sets the first flag, and the
    // second is set with or without one.
    EXPECT_EQ(inspector::routeOpen(false, 2, 4), (OpenRoute{std::nullopt, true, true}));
    EXPECT_EQ(inspector::routeOpen(false, std::nullopt, 4), (OpenRoute{std::nullopt, false, true}));
}

// The panel over the real model, with an inspector whose look-alikes and
// details are told.
class InspectorViewTest : public ModelTest {
protected:
    void SetUp() override {
        make();
        // The stubs read no files. Those for look-alikes look at the alike list when they are
        // called, so a test can fill it after SetUp, as long as it does so before shown().
        m = std::make_unique<InspectorModel>(
            model->thumbs(),
            InspectorModel::Setup{
                .main = queue,
                .work = model->userWork(),
                .isOnlineOnly = [](const std::string&) { return false; },
                .renderLarge = [](const Item&) { return std::optional<platform::Image>(); },
                .readDetails = [](const std::string&, const std::string&, bool) { return FileDetails{}; },
                .renderPage = [](const std::string&, int, double) { return std::optional<platform::Image>(); },
                .hasPrint = [this](std::int64_t) { return !alike.empty(); },
                .nearest = [this](std::int64_t, int, const std::function<bool(std::int64_t)>&) {
                    InspectorModel::Scored out;
                    // The search returns keys and scores, not items; equal scores give no
                    // look-alike a lead over another.
                    for (const Item& item : alike) out.emplace_back(item.thumbKey(), 0.8f);
                    return out;
                }});
        m->setApp(InspectorModel::App{.itemCount = [] { return std::size_t{0}; },
                                      .scopeGeneration = [] { return std::int64_t{0}; },
                                      .similarCandidates = [this](std::function<void(ItemsByKey)> done) {
                                          // Turns the keys from the search back into items, so it
                                          // has to be built from the same list.
                                          ItemsByKey byKey;
                                          for (const Item& item : alike) byKey.emplace(item.thumbKey(), item);
                                          done(std::move(byKey));
                                      }});
        view = std::make_unique<InspectorView>(*model, *m, InspectorView::threeColumns());
        view->resize(303, 1400);
        view->show();
    }
    void TearDown() override {
        // The view uses both models and goes first. Work still under way is then finished while
        // the objects that its callbacks refer to exist.
        view.reset();
        settle();
        ModelTest::TearDown();
    }

    // Background work, the 120 ms waits, and the panel's refresh.
    void shown(const std::optional<Item>& item) {
        m->show(item);
        settle();
        // Work started by show() has ended by now. Moving the clock on lets the timed waits
        // expire, and the second settle finishes what they set off.
        queue.advance(120ms);
        settle();
        QApplication::processEvents();
        refreshed();
    }
    // The panel now, without the page it left.
    void refreshed() {
        view->refreshNow();
        // Qt puts off deleteLater() until the event loop gets to it. Without this flush a search
        // by name could still find a widget of the page just replaced.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Null when the panel has no such part, which tests use to check that something is absent.
    template <typename T> T* part(const char* name) const { return view->findChild<T*>(QString::fromLatin1(name)); }
    HoverButton* star(int n) const {
        // Stars count from 1, the list from 0. They are looked up on each call because a refresh
        // may have replaced the buttons.
        const auto stars = part<QWidget>("stars")->findChildren<HoverButton*>();
        return stars.at(n - 1);
    }
    long rating(const Item& item) const {
        // A file without a record reads as 0, the same as one whose rating was cleared.
        const auto found = model->userData().meta().find(item.path);
        return found == model->userData().meta().end() ? 0 : found->second.rating;
    }

    std::vector<Item> alike;
    std::unique_ptr<InspectorModel> m;
    // Declared after the inspector model it refers to, so it is also destroyed before it.
    std::unique_ptr<InspectorView> view;
};

TEST_F(InspectorViewTest, PanelsForNothingOneAndSeveralFiles) {
    EXPECT_EQ(view->panel(), InspectorView::Panel::empty);
    EXPECT_FALSE(part<QWidget>("fileMenu"));
    bool said = false;
    // The hint is searched for by its text among the panel's labels.
    for (QLabel* l : view->findChildren<QLabel*>()) said = said || l->text() == "Select a file to preview it";
    EXPECT_TRUE(said);

    const Item a = file("/w/a.png"), b = file("/w/b.png");
    model->navigation().setSelection({a, b});
    shown(a);
    EXPECT_EQ(view->panel(), InspectorView::Panel::many);
    EXPECT_EQ(part<QLabel>("count")->text(), "2 files selected");
    EXPECT_EQ(part<QLabel>("size")->text(), "4.8 MB");
    // The selection still holds two files; focusing alone switches the panel to one.
    model->navigation().setFocusing(true);
    refreshed();
    EXPECT_EQ(view->panel(), InspectorView::Panel::one) << "the focus viewer's file, however many are selected";
    EXPECT_TRUE(part<QWidget>("fileMenu"));
}

TEST_F(InspectorViewTest, ANameOrFolderWithALineBreakShowsOnOneLine) {
    const Item odd = file("/w/new\nwork/two\nlines.png");
    model->navigation().setSelection({odd});
    shown(odd);
    ASSERT_EQ(view->panel(), InspectorView::Panel::one);
    EXPECT_EQ(part<QLabel>("name")->text(), QStringLiteral("two\u240Alines.png"));
    // The label may shorten what it paints, so the full text is compared.
    EXPECT_EQ(part<ClampedLabel>("folder")->fullText(), QStringLiteral("/w/new\u240Awork"));
}

TEST_F(InspectorViewTest, TheNoteIsSavedToTheFileItWasMadeFor) {
    const Item a = file("/w/a.png"), b = file("/w/b.png");
    shown(a);
    auto* note = part<NoteField>("note");
    ASSERT_TRUE(note);
    // Neither Enter nor a change of focus follows the typing, so moving on to the other file must
    // itself save the text, under the first file's path.
    note->setFocus();
    QTest::keyClicks(note, "print at 300 dpi");
    // The grid's selection moves on before the field lost the focus.
    shown(b);
    ASSERT_TRUE(model->userData().meta().contains(a.path));
    EXPECT_EQ(model->userData().meta().at(a.path).note, "print at 300 dpi");
    EXPECT_FALSE(model->userData().meta().contains(b.path));
    // Looked up again, because the refresh may have deleted the field that the old pointer refers
    // to.
    EXPECT_EQ(part<NoteField>("note")->text(), "") << "a fresh field for the new file";
}

TEST_F(InspectorViewTest, StarsSetClearAndRateEverySelectedFile) {
    const Item a = file("/w/a.png");
    // Rated 3 beforehand, so that the click on star 3 hits the current rating and takes it away.
    model->rate({a}, 3);
    shown(a);
    star(3)->click();
    EXPECT_EQ(rating(a), 0) << "the current rating clears";
    star(5)->click();
    EXPECT_EQ(rating(a), 5);

    // One file has 5 stars and two have none, so an equal result of 2 shows that the click set all
    // three and toggled none.
    const Items three{file("/w/x.png"), file("/w/y.png"), a};
    model->navigation().setSelection(three);
    refreshed();
    ASSERT_EQ(view->panel(), InspectorView::Panel::many);
    star(2)->click();
    for (const Item& item : three) EXPECT_EQ(rating(item), 2) << item.path;
}

TEST_F(InspectorViewTest, TagChipsInOrderFilterAndRemove) {
    const Item a = file("/w/a.png");
    // Added out of order; the chips come out sorted, with Add at the end.
    model->editTags({a}, {"brand", "2024", "logo"}, {});
    shown(a);
    std::vector<QString> titles;
    for (Chip* chip : part<QWidget>("tags")->findChildren<Chip*>()) titles.push_back(chip->accessibleName());
    EXPECT_EQ(titles, (std::vector<QString>{"2024", "brand", "logo", "Add"}));

    model->filters().setTags({"old"});
    model->navigation().setFocusing(true);
    // Chip 1 is \"brand\". A click on it leaves the focus viewer and filters by that tag alone.
    part<QWidget>("tags")->findChildren<Chip*>().at(1)->click();
    EXPECT_FALSE(model->navigation().focusing());
    EXPECT_EQ(model->filters().tags(), PathSet{"brand"}) << "the tags chosen before are dropped";

    refreshed();
    // Badge 2 belongs to \"logo\", the third tag in sorted order, so the other two remain.
    part<QWidget>("tags")->findChildren<RemoveBadge*>().at(2)->click();
    EXPECT_EQ(model->userData().meta().at(a.path).tags, (std::vector<std::string>{"2024", "brand"}));
}

TEST_F(InspectorViewTest, SevenLookAlikesShowSixAndShowAllAnchorsTheColumn) {
    const Item a = file("/w/a.png");
    // One more than the strip holds, so the strip has to cut the list and the full column has to
    // show the seventh.
    for (int i = 0; i < 7; ++i) alike.push_back(file("/w/like" + std::to_string(i) + ".png"));
    shown(a);
    auto* strip = view->findChild<SimilarGrid*>();
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->tiles().size(), 6u);
    part<HoverButton>("showAll")->click();
    refreshed();
    EXPECT_EQ(view->panel(), InspectorView::Panel::similar);
    EXPECT_EQ(m->similarAnchor(), a);
    EXPECT_EQ(part<SimilarGrid>("similarAll")->tiles().size(), 7u);

    // A tile the grid does not show: the panel shows it, the selection stays.
    view->open(alike[2]);
    // The item and the anchor part ways here: the panel shows the look-alike while the column
    // still belongs to the file it was opened from.
    EXPECT_EQ(m->item(), alike[2]);
    EXPECT_TRUE(grid->selected.empty());
    EXPECT_EQ(m->similarAnchor(), a) << "a look-alike keeps the column";
}

TEST_F(InspectorViewTest, ShowAllIsOfferedForASingleLookAlike) {
    alike.push_back(file("/w/only.png"));
    shown(file("/w/a.png"));
    ASSERT_TRUE(view->findChild<SimilarGrid*>());
    EXPECT_EQ(view->findChild<SimilarGrid*>()->tiles().size(), 1u);
    // Asks whether the button would show when the panel does, so the state of the window itself
    // does not matter.
    EXPECT_TRUE(part<HoverButton>("showAll")->isVisibleTo(view.get()));
}

TEST_F(InspectorViewTest, FileMenuNamesTheFolderAndTheHomeState) {
    const Item a = file("/w/b/a.png");
    shown(a);
    auto menu = view->fileMenu(a);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Send to Home");
    // The entry shows just the folder's last name, while the path recorded when it is triggered is
    // the whole \"/w/b\".
    EXPECT_EQ(menu->actions()[1]->text(), "Never Index \u201cb\u201d");
    menu->actions()[1]->trigger();
    EXPECT_EQ(model->indexing().neverIndex(), Paths{"/w/b"});
    model->scope().setPrivateFiles({a.path});
    // The label is chosen when the menu is built, so a new menu is needed to see the change.
    EXPECT_EQ(view->fileMenu(a)->actions()[0]->text(), "Remove from Home");
}

} // namespace
} // namespace quorvane::testing
