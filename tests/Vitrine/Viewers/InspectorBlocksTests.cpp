/*
 * Checks what a look-alike tile paints with a cached thumbnail, without one, and after its file
 * has changed. A picture is stored in the cache under an item's thumbnail key; the tile's first
 * paint starts a background read of that key, and the tile repaints with what is found. The tests
 * therefore show the tile, wait for the read and then compare pixels of a grab.
 */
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
    // The thumbnail key depends on the time: a picture stored for time 100 is not found for 200.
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
        // The mark covers pixels 16 to 47, 32 of 64, with 16 clear pixels on each side.
        for (int y = 16; y < 48; ++y)
            for (int x = 16; x < 48; ++x) {
                // Four bytes a pixel with alpha last; pixels not written here stay transparent.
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
        // The read has to end first; processEvents then lets Qt deal with what it left for the
        // tile.
        reads.waitIdle();
        QApplication::processEvents();
    }

    // Members are built in this order and lean on earlier ones: the cache on the library, the
    // service on cache and queue, the reads on the service.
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
    // The centre of the 60-pixel tile; the next check takes the middle of its top edge, clear of
    // the rounded corners.
    EXPECT_EQ(QColor(picture.pixel(30, 30)), Theme::fill.color());
    EXPECT_EQ(QColor(picture.pixel(30, 0)), Theme::hairline.color()) << "the border, inside the square";
}

TEST_F(SimilarTileTest, ATransparentLogoSitsATenthInAndANewTimeLoadsAgain) {
    cache.store(file().thumbKey(), logo(), 0.7, 0, 0);
    SimilarTile tile(file(), reads, 60);
    shown(tile);
    ASSERT_TRUE(tile.showsPicture());
    EXPECT_EQ(tile.backdrop(), vitrine::Backdrop::light);
    // A tenth of 60 is 6 on each side, which leaves 60 - 12 = 48.
    EXPECT_EQ(tile.pictureRect(), QRectF(6, 6, 48, 48));
    // Pixel 8 is inside the picture, which starts at 6, but left of the mark, which starts at 6 +
    // 48 * 16 / 64 = 18. The card shows through there.
    EXPECT_EQ(QColor(tile.grab().toImage().pixel(8, 30)), Theme::lightCard.color());

    tile.setItem(file(200)); // the same path, changed on disk, has no thumbnail yet
    EXPECT_FALSE(tile.showsPicture()) << "the old picture is not shown for the new key";
    // Waits out the second read, so the next check means that nothing was found, not that nothing
    // has arrived yet.
    shown(tile);
    EXPECT_FALSE(tile.showsPicture());
}

} // namespace
} // namespace quorvane::testing
