// The palette on screen over a fake model: the groups and their headings,
// the field and the keys it hands on, clicks, the list's height, and the
// key filter that must go with the view.
#include "Vitrine/Palette/PaletteView.h"

#include "Vitrine/Model/KeyCodes.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Widgets/Controls.h"
#include "tests/Vitrine/Model/PaletteFakes.h"
#include "tests/Vitrine/support/Viewing.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvane::testing {
namespace {

class PaletteViewTest : public ::testing::Test {
protected:
    PaletteViewTest() {
        for (int i = 0; i < 6; ++i) source.items.push_back(file("/work/logo-" + std::to_string(i) + ".png", 100 + i));
        source.tags = {{"logo", 1234}};
        source.collectionList = {{7, "Logo picks", {}}};
        host.resize(900, 700);
        view = new PaletteView(palette, hooks(), &host);
        host.show();
        palette.setApp(&source);
    }
    PaletteView::Hooks hooks() {
        return {.key = [this](const KeyPress& key) {
                    keysSeen.push_back(key);
                    return key.code == keys::down;
                },
                .act = [this](const PaletteHit& hit) { acted.push_back(hit.id()); },
                .close = [this] { ++closes; },
                .pictures = &pictures,
                .shortPath = [](const std::string& path) { return "~" + path; }};
    }
    // Opens and waits for the build and the view's refresh.
    void open() {
        palette.open();
        view->show();
        ASSERT_TRUE(settle([&] { return palette.built(); }));
    }
    bool settle(const std::function<bool()>& done) {
        return testing_support::eventually([&] {
            queue.advance(PaletteModel::typingWait);
            QApplication::processEvents();
            return done();
        });
    }
    void type(const QString& text) {
        QTest::keyClicks(view->field(), text);
        pool.waitIdle();
        settle([&] { return view->rows().size() == palette.all().size(); });
    }

    platform::FakeClock clock;
    platform::ManualMainQueue queue{clock};
    platform::WorkerPool pool{"palette-view-test", 2};
    // The rows' thumbnails: their reads come back when the test runs `handBack`.
    testing_support::TempDir tmp;
    ThumbStack stack{tmp.path(), queue, &clock, 1};
    platform::ManualMainQueue handBack{clock};
    Pictures pictures{stack.thumbs, handBack};
    FakeSource source;
    PaletteModel palette{queue, pool};
    QWidget host;
    PaletteView* view = nullptr;
    std::vector<KeyPress> keysSeen;
    std::vector<std::string> acted;
    int closes = 0;
};

TEST_F(PaletteViewTest, HeadingsFollowTheTextAsTypedAndEmptyGroupsLeaveNoHeading) {
    open();
    EXPECT_EQ(view->headings(), (QStringList{"Recent files", "Folders", "Collections", "Actions"}));
    EXPECT_EQ(view->rows().size(), palette.all().size());
    type("  ");
    // Trimmed, the text is still empty: the same rows under "Files".
    EXPECT_EQ(view->headings(), (QStringList{"Files", "Folders", "Collections", "Actions"}));
    type("logo");
    ASSERT_TRUE(settle([&] { return view->headings().contains("Tags"); }));
    EXPECT_EQ(palette.query(), "  logo");
    EXPECT_EQ(view->headings(), (QStringList{"Files", "Collections", "Tags", "Actions"}));
    // A file row's tooltip shows the short path; the tag's count is grouped.
    EXPECT_TRUE(view->rows()[0]->toolTip().contains("~/work/logo-"));
    const PaletteModel::Hits all = palette.all();
    const auto tag = std::ranges::find(all, std::string("t:logo"), &PaletteHit::id);
    const QString detail = view->rows()[static_cast<std::size_t>(tag - all.begin())]->face().items.back().text;
    EXPECT_EQ(detail, QString("%1 files").arg(QLocale().toString(1234)));
}

// The texts a row reads, in order.
QStringList texts(const HoverButton& row) {
    QStringList out;
    for (const FaceItem& item : row.face().items)
        if (item.kind == FaceItem::Kind::text) out << item.text;
    return out;
}

TEST_F(PaletteViewTest, RowsReadWhatTheModelHoldsNowEvenUnderTheSameIds) {
    source.cardMap[7] = {.count = 3, .cover = std::nullopt};
    open();
    const auto row = [&](const std::string& id) -> HoverButton& {
        const PaletteModel::Hits all = palette.all();
        const auto at = std::ranges::find(all, id, &PaletteHit::id);
        if (at == all.end() || static_cast<std::size_t>(at - all.begin()) >= view->rows().size())
            throw std::runtime_error("no row " + id);
        return *view->rows()[static_cast<std::size_t>(at - all.begin())];
    };
    // Nothing matches either text: the only row is the grid action, whose text follows each letter.
    const auto searched = [&] { return !palette.searching() && view->rows().size() == palette.all().size(); };
    type("qq");
    ASSERT_TRUE(settle(searched));
    ASSERT_EQ(palette.all().size(), 1u);
    type("q");
    ASSERT_TRUE(settle(searched));
    EXPECT_EQ(texts(row("a:grid")).front(), "Show all matches for “qqq” in the grid");

    // Counts that change under the same collection and tag.
    palette.setQuery("logo");
    ASSERT_TRUE(settle(searched));
    EXPECT_EQ(texts(row("c:7")).back(), "3 files");
    source.cardMap[7].count = 5;
    source.tags = {{"logo", 99}};
    palette.run();
    ASSERT_TRUE(settle(searched));
    EXPECT_EQ(texts(row("c:7")).back(), "5 files");
    EXPECT_EQ(texts(row("t:logo")).back(), "99 files");
}

TEST_F(PaletteViewTest, TheFieldKeepsTypedKeysAndTheHooksTakeTheRest) {
    open();
    EXPECT_TRUE(view->filtering());
    QTest::keyClick(view->field(), Qt::Key_Down);
    QTest::keyClicks(view->field(), "ab");
    EXPECT_EQ(view->field()->text(), "ab");
    ASSERT_GE(keysSeen.size(), 3u);
    EXPECT_EQ(keysSeen[0].code, keys::down);
    QTest::keyClick(view->field(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(keysSeen.back().commandAlone());
    EXPECT_TRUE(keysSeen.back().shift);

    // Hidden or gone, the view takes no keys.
    view->hide();
    EXPECT_FALSE(view->filtering());
    QLineEdit other(&host);
    other.show();
    const std::size_t seen = keysSeen.size();
    QTest::keyClick(&other, Qt::Key_Down);
    view->show();
    delete view;
    view = nullptr;
    QTest::keyClick(&other, Qt::Key_Down);
    EXPECT_EQ(keysSeen.size(), seen);
}

TEST_F(PaletteViewTest, ARowClickHighlightsAndActsAndTheBackdropCloses) {
    open();
    ASSERT_GE(view->rows().size(), 3u);
    HoverButton* third = view->rows()[2];
    QTest::mouseClick(third, Qt::LeftButton, {}, third->rect().center());
    EXPECT_EQ(palette.selected(), 2);
    EXPECT_EQ(acted, (std::vector<std::string>{palette.all()[2].id()}));

    QTest::mouseClick(view->panel(), Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(closes, 0);
    QTest::mouseClick(view, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(closes, 1);
}

// Some pixel of the row is near this colour.
bool shows(HoverButton& row, QColor colour) {
    const QImage drawn = row.grab().toImage();
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                return true;
        }
    return false;
}

class Paints final : public QObject {
public:
    explicit Paints(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

TEST_F(PaletteViewTest, FileRowsShowTheMemoryThumbnailThenTheStoredOneWhenItArrives) {
    // The newest two: both among the recent files.
    const vitrine::Item& inMemory = source.items[5];
    const vitrine::Item& onDisk = source.items[4];
    ASSERT_TRUE(remember(stack, queue, inMemory, solidPicture(400, 400, 0, 200, 0)));
    stack.cache.store(onDisk.thumbKey(), solidPicture(400, 400, 220, 0, 0), 0.9, 0, 0);
    open();
    const auto row = [&](const vitrine::Item& item) -> HoverButton& {
        for (HoverButton* r : view->rows())
            if (r->toolTip().contains(QString::fromStdString(item.path))) return *r;
        throw std::runtime_error("no row for " + item.path);
    };
    EXPECT_TRUE(shows(row(inMemory), QColor(0, 200, 0))) << "from memory at once";
    EXPECT_FALSE(shows(row(onDisk), QColor(220, 0, 0))) << "the bare tile while the disk is read";

    pictures.waitIdle();
    Paints painted(row(onDisk));
    EXPECT_GT(handBack.runReady(), 0u);
    QApplication::processEvents();
    EXPECT_GE(painted.count, 1) << "the row repaints when its thumbnail arrives";
    EXPECT_TRUE(shows(row(onDisk), QColor(220, 0, 0)));

    // The third recent file has no thumbnail anywhere: its row reads the disk
    // and waits, and nothing is queued to be rendered.
    row(source.items[3]).grab();
    pictures.waitIdle();
    handBack.runReady();
    EXPECT_EQ(stack.thumbs.queueDepth(), vitrine::ThumbnailService::QueueDepth{});
}

TEST_F(PaletteViewTest, TheListShrinksToItsRowsAndFitsTheWindow) {
    open();
    QScrollArea* list = view->list();
    const int rowsHeight = list->widget()->sizeHint().height();
    EXPECT_EQ(list->height(), rowsHeight);
    EXPECT_EQ(view->panel()->width(), 640);
    // The panel's shadow is the overlays' own: radius 30, so Qt's blur of 60.
    const auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(view->panel()->graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->blurRadius(), 60);
    EXPECT_EQ(shadow->offset(), QPointF(0, 12));

    host.resize(500, 330);
    QApplication::processEvents();
    EXPECT_EQ(list->height(), 160); // 330 - 170
    EXPECT_EQ(view->panel()->width(), 460);
    host.resize(500, 200);
    QApplication::processEvents();
    EXPECT_EQ(list->height(), 120);

    // The highlight moved past the visible rows is scrolled into view.
    palette.setSelected(static_cast<int>(palette.all().size()) - 1);
    QApplication::processEvents();
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
}

} // namespace
} // namespace quorvane::testing
