#include "Vitrine/Viewers/InspectorBlocks.h"

#include "Platform/Dispatch.h"
#include "Vitrine/Platform/Theme.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quorvane::testing {
namespace {

TEST(FlowLayout, MeasuresAndPlacesRowsFromTheLeadingEdge) {
    struct Case {
        const char* what;
        std::vector<QSizeF> sizes;
        std::optional<double> width;
        double spacing;
        QSizeF size;
        std::vector<QPointF> at; // in a box at (5, 7) as wide as the size found
    };
    const Case cases[] = {
        {"no children", {}, 200, 6, {0, 0}, {}},
        {"no width proposed wraps at 260", {{100, 20}, {100, 20}, {100, 20}}, std::nullopt, 6, {206, 46},
         {{5, 7}, {111, 7}, {5, 33}}},
        {"a width that is not finite counts as none", {{100, 20}, {100, 20}, {100, 20}},
         std::numeric_limits<double>::infinity(), 6, {206, 46}, {{5, 7}, {111, 7}, {5, 33}}},
        // 100 + 6 + 100 = 206; 212 + 100 = 312 passes 310.
        {"two fit, the third wraps", {{100, 20}, {100, 30}, {100, 10}}, 310, 6, {206, 46},
         {{5, 7}, {111, 7}, {5, 43}}},
        {"a child wider than the width sits alone", {{300, 20}, {50, 20}}, 200, 6, {200, 46}, {{5, 7}, {5, 33}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QSizeF size = FlowLayout::measure(c.sizes, c.width, c.spacing);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(FlowLayout::place(c.sizes, QRectF(QPointF(5, 7), size), c.spacing), c.at);
    }
}

TEST(FlowLayout, GrowsDownwardInTheWidthItIsGiven) {
    QWidget box;
    auto* flow = new FlowLayout(6, &box);
    for (int i = 0; i < 3; ++i) {
        auto* child = new QWidget;
        child->setFixedSize(100, 20);
        flow->addWidget(child);
    }
    EXPECT_EQ(flow->heightForWidth(310), 46);
    EXPECT_EQ(flow->heightForWidth(400), 20);
    box.resize(310, 46);
    box.show();
    flow->activate();
    EXPECT_EQ(flow->itemAt(2)->widget()->pos(), QPoint(0, 26));
}

// A field and something else to take the focus.
struct NoteWindow {
    std::vector<QString> saved; // first: the field saves as the window goes
    QWidget window;
    QLineEdit* elsewhere = new QLineEdit;
    NoteField* field;

    explicit NoteWindow(const QString& initial) {
        auto* l = new QVBoxLayout(&window);
        field = new NoteField(initial, 0, [this](const QString& text) { saved.push_back(text); });
        l->addWidget(field);
        l->addWidget(elsewhere);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST(NoteField, ReturnSavesTwiceAndLetsGoOfTheFocus) {
    NoteWindow w({});
    w.field->setFocus();
    QTest::keyClicks(w.field, "call the printer");
    QTest::keyClick(w.field, Qt::Key_Return);
    EXPECT_EQ(w.saved, (std::vector<QString>{"call the printer", "call the printer"}));
    EXPECT_FALSE(w.field->hasFocus());
    EXPECT_EQ(w.field->text(), "call the printer") << "Return ends the note, it adds no line";
}

TEST(NoteField, LeavingSavesOnceEvenUnchangedAndGoingAwaySavesAnEdit) {
    NoteWindow w("kept");
    w.field->setFocus();
    w.elsewhere->setFocus();
    EXPECT_EQ(w.saved, std::vector<QString>{"kept"});

    w.saved.clear();
    w.field->setFocus();
    w.field->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.field, " and more");
    delete w.field; // another file is shown before the field lost the focus
    EXPECT_FALSE(w.saved.empty());
    EXPECT_EQ(w.saved.back(), "kept and more");
}

TEST(NoteField, AFailedSaveBringsTheStoredNoteBack) {
    NoteWindow w("stored");
    w.field->setPlainText("rejected");
    w.field->setInitial("stored", 0);
    EXPECT_EQ(w.field->text(), "rejected") << "the same failure count changes nothing";
    w.field->setInitial("stored", 1);
    EXPECT_EQ(w.field->text(), "stored");
}

TEST(RemoveBadge, InvisibleUntilThePointerIsOnItsSquare) {
    QWidget window;
    window.resize(120, 60);
    int removed = 0;
    auto* badge = new RemoveBadge([&] { ++removed; }, &window);
    badge->pin(QRect(20, 20, 60, 26));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(badge->geometry(), QRect(80 - 18 + 6, 14, 18, 18)) << "over the top-trailing corner, 6 right and up";
    EXPECT_EQ(badge->toolTip(), "Remove tag");
    const auto transparent = [&] {
        const QImage picture = badge->grab().toImage();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) != 0 && picture.pixel(x, y) != window.palette().window().color().rgb())
                    return false;
        return true;
    };
    EXPECT_TRUE(transparent());
    QEnterEvent enter(QPointF(9, 9), QPointF(9, 9), badge->mapToGlobal(QPointF(9, 9)));
    QApplication::sendEvent(badge, &enter);
    EXPECT_TRUE(badge->over());
    EXPECT_FALSE(transparent());
    QTest::mouseClick(badge, Qt::LeftButton, {}, QPoint(1, 1)); // a corner of the square, outside the symbol
    EXPECT_EQ(removed, 1);
}

// Tiles over a real thumbnail cache whose pictures the test stores.
class SimilarTileTest : public ::testing::Test {
protected:
    SimilarTileTest()
        : library(dir / "support"), cache(library, dir / "thumbs", vitrine::ThumbCache::defaultCapBytes),
          thumbs(cache, 0, 0, 0, queue, options()), reads(thumbs) {}

    static vitrine::ThumbnailService::Options options() {
        vitrine::ThumbnailService::Options o;
        o.nsfwCheck = false;
        o.openIndexes = [](const std::string&) { return vitrine::PictureIndexes{}; };
        return o;
    }
    static vitrine::Item file(std::int64_t mtime = 100) {
        vitrine::Item item;
        item.path = "/pictures/logo.png";
        item.mtime = mtime;
        item.size = 10;
        return item;
    }
    // A black mark in the middle of a transparent square.
    static platform::Image logo() {
        platform::Image image = platform::Image::blank(64, 64, true);
        for (int y = 16; y < 48; ++y)
            for (int x = 16; x < 48; ++x) {
                std::uint8_t* p = image.row(y) + x * 4;
                p[0] = p[1] = p[2] = 0;
                p[3] = 255;
            }
        return image;
    }
    // On screen and drawn once, which starts its load; then the load's end.
    void shown(SimilarTile& tile) {
        tile.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&tile));
        (void)tile.grab();
        reads.waitIdle();
        QApplication::processEvents();
    }

    testing_support::TempDir dir;
    platform::FakeClock clock;
    platform::ManualMainQueue queue{clock};
    vitrine::Library library;
    vitrine::ThumbCache cache;
    vitrine::ThumbnailService thumbs;
    CachedThumbs reads;
};

TEST_F(SimilarTileTest, WithoutACachedThumbnailTheRoundedPlaceholderStays) {
    SimilarTile tile(file(), reads, 60);
    shown(tile);
    EXPECT_FALSE(tile.showsPicture());
    const QImage picture = tile.grab().toImage();
    EXPECT_EQ(QColor(picture.pixel(30, 30)), Theme::fill.color());
    EXPECT_EQ(QColor(picture.pixel(30, 0)), Theme::hairline.color()) << "the border, inside the square";
}

TEST_F(SimilarTileTest, ATransparentLogoSitsATenthInAndANewTimeLoadsAgain) {
    cache.store(file().thumbKey(), logo(), 0.7, 0, 0);
    SimilarTile tile(file(), reads, 60);
    shown(tile);
    ASSERT_TRUE(tile.showsPicture());
    EXPECT_EQ(tile.backdrop(), vitrine::Backdrop::light);
    EXPECT_EQ(tile.pictureRect(), QRectF(6, 6, 48, 48));
    EXPECT_EQ(QColor(tile.grab().toImage().pixel(8, 30)), Theme::lightCard.color());

    tile.setItem(file(200)); // the same path, changed on disk, has no thumbnail yet
    EXPECT_FALSE(tile.showsPicture()) << "the old picture is not shown for the new key";
    shown(tile);
    EXPECT_FALSE(tile.showsPicture());
}

} // namespace
} // namespace quorvane::testing
