/*
 * Drives the preview window with a scripted source and checks which content it picks for an item,
 * how it moves between items and pages, and when it gives a source up. The fixture writes real
 * files to a temporary folder, and ListSource serves them while counting what the window asks of
 * it. Tests fill the source, call openFor, and wait in settle before they read content or pixels.
 * Keys travel from the window to the source first, and what the source declines falls back to the
 * window.
 */
#include "Vitrine/Viewers/PreviewWindow.h"

#include "Vitrine/Platform/QtMainQueue.h"
#include "tests/Vitrine/support/Viewing.h"
#include "tests/fixtures/PdfBuilder.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using testing_support::eventually;

vitrine::Item fileAt(const std::string& path, vitrine::Kind kind) {
    vitrine::Item it;
    it.path = path;
    it.size = 2048;
    it.mtime = 1'700'000'000;
    it.kind = kind;
    return it;
}

// The path serves as the item's url and the file name as its title. The defaults describe a file
// that is present locally and has no thumbnail.
PreviewItem itemOf(const vitrine::Item& file, bool onlineOnly = false, Picture thumbnail = nullptr) {
    return {file.path, std::string(file.name()), file, onlineOnly, std::move(thumbnail)};
}

// A source of fixed items that records what the window did with it.
class ListSource final : public PreviewSeat::Source {
public:
    int previewCount() override { return static_cast<int>(items.size()); }
    std::optional<PreviewItem> previewItem(int index) override {
        // Counted before the range check, so a request for an index that does not exist counts
        // too.
        ++asked;
        // A negative index is refused here, which keeps the cast to size_t below from turning it
        // into a huge one.
        if (index < 0 || index >= previewCount()) return std::nullopt;
        return items[static_cast<std::size_t>(index)];
    }
    // Records each key but claims just Space. Returning false for Right and Escape is what lets
    // the window act on them.
    bool previewKey(const QKeyEvent& event) override {
        keys.push_back(event.key());
        return event.key() == Qt::Key_Space;
    }
    void previewEnded() override { ++ended; }

    std::vector<PreviewItem> items;
    std::vector<int> keys;
    int asked = 0;
    int ended = 0;
};

TEST(PreviewContent, PicksHowAFileIsShown) {
    const Picture thumb = std::make_shared<const platform::Image>(platform::Image::blank(4, 4, false));
    struct Case {
        PreviewItem item;
        PreviewContent want;
    };
    const vitrine::Item photo = fileAt("/a/photo.JPG", vitrine::Kind::image);
    const vitrine::Item psd = fileAt("/a/label.PSD", vitrine::Kind::design);
    const vitrine::Item pdf = fileAt("/a/menu.Pdf", vitrine::Kind::document);
    const vitrine::Item clip = fileAt("/a/clip.mp4", vitrine::Kind::video);
    // The second row has no file, so its url decides: it ends in .jpg and gives a picture although
    // the title ends in .PSD. An online-only item never gets its own content, even for an image or
    // a video: it shows its thumbnail, or the card when there is none. The mixed-case extensions
    // must not change the result.
    const std::vector<Case> cases{
        {itemOf(photo), PreviewContent::picture},
        {{"/run/renders/00ab.jpg", "label.PSD", std::nullopt, false, nullptr}, PreviewContent::picture},
        {itemOf(psd), PreviewContent::card},
        {itemOf(psd, false, thumb), PreviewContent::thumbnail},
        {itemOf(photo, true), PreviewContent::card},
        {itemOf(photo, true, thumb), PreviewContent::thumbnail},
        {itemOf(pdf), PreviewContent::pdf},
        {itemOf(clip), PreviewContent::video},
        {itemOf(clip, true, thumb), PreviewContent::thumbnail},
    };
    for (const Case& c : cases) EXPECT_EQ(previewContent(c.item), c.want) << c.item.url;
}

class PreviewWindowTest : public ::testing::Test {
protected:
    std::string picture(const std::string& name, int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(40, 120, 200));
        const std::string path = tmp / name;
        img.save(QString::fromStdString(path));
        return path;
    }
    // Each try processes pending events first, since work queued for this thread could not finish
    // otherwise. False means the window did not settle in time.
    bool settle() {
        return eventually([&] {
            QApplication::processEvents();
            return window.settled();
        });
    }

    // The order matters: stack is built from tmp and main, and window from stack. Destruction runs
    // backwards, so the window is gone before the pictures it uses.
    testing_support::TempDir tmp;
    QtMainQueue main;
    testing::ThumbStack stack{tmp.path(), main};
    PreviewWindow window{stack.pictures};
    ListSource source;
};

TEST_F(PreviewWindowTest, ShowsPicturesAndPdfPagesAndHandsKeysToItsSourceFirst) {
    const vitrine::Item photo = fileAt(picture("photo.png", 300, 200), vitrine::Kind::image);
    const std::string pdfPath = tmp / "menu.pdf";
    // Two pages of one size, filled red and then blue, so a single centre pixel tells which page
    // is drawn.
    testing_support::writeBytes(pdfPath, fixtures::pdfDocument({{200, 300, 0, "1 0 0 rg 0 0 200 300 re f"},
                                                             {200, 300, 0, "0 0 1 rg 0 0 200 300 re f"}}));
    source.items = {itemOf(photo), itemOf(fileAt(pdfPath, vitrine::Kind::document))};

    window.openFor(source);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(window.visible());
    EXPECT_EQ(window.count(), 2);
    EXPECT_EQ(window.content(), PreviewContent::picture);
    EXPECT_EQ(window.picture().width(), 300);

    window.setCurrentIndex(1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(window.content(), PreviewContent::pdf);
    EXPECT_EQ(window.pages(), 2);
    const QColor first = window.picture().pixelColor(window.picture().rect().center());
    QTest::keyClick(&window, Qt::Key_PageDown);
    ASSERT_TRUE(settle());
    // Pages count from zero: one PageDown from page 0 gives 1, the second page.
    EXPECT_EQ(window.page(), 1);
    EXPECT_NE(window.picture().pixelColor(window.picture().rect().center()), first);

    // The source sees every key first; what it leaves is the window's.
    QTest::keyClick(&window, Qt::Key_Right);
    EXPECT_EQ(source.keys.back(), Qt::Key_Right);
    EXPECT_TRUE(window.visible());
    // The source declines Escape, so the window closes itself, tells the source once that it ended
    // and lets go of it.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.visible());
    EXPECT_EQ(source.ended, 1);
    EXPECT_FALSE(window.source());
}

TEST_F(PreviewWindowTest, WithoutContentHereTheThumbnailOrTheCardIsShown) {
    platform::Image thumb = platform::Image::blank(64, 48, false);
    std::fill(thumb.pixels.begin(), thumb.pixels.end(), std::uint8_t{200});
    // Only a path is formed here and nothing is written to it, so the picture shown can come from
    // nowhere but the thumbnail. Its width of 64 confirms that.
    const vitrine::Item online = fileAt(tmp / "far.jpg", vitrine::Kind::image);
    const vitrine::Item broken = fileAt(tmp.file("broken.png", 10), vitrine::Kind::image);
    source.items = {itemOf(online, true, std::make_shared<const platform::Image>(thumb)), itemOf(broken)};
    window.openFor(source);
    ASSERT_TRUE(settle());
    EXPECT_EQ(window.content(), PreviewContent::thumbnail);
    EXPECT_EQ(window.picture().width(), 64);

    window.setCurrentIndex(1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(window.content(), PreviewContent::card) << "a picture that cannot be read";

    // Asked again with nothing new, the window keeps what it shows.
    const int asked = source.asked;
    window.refreshCurrent();
    ASSERT_TRUE(settle());
    EXPECT_EQ(source.asked, asked + 1);
    EXPECT_EQ(window.content(), PreviewContent::card);

    // Another source takes the window: the first one's turn ends.
    ListSource other;
    other.items = {itemOf(online)};
    // There is no wait before the checks: the first source must hear of its end within openFor
    // itself, not at some later turn of the event loop.
    window.openFor(other);
    EXPECT_EQ(source.ended, 1);
    EXPECT_EQ(window.source(), &other);
    window.closePreview();
    EXPECT_EQ(other.ended, 1);
}

} // namespace
} // namespace quorvane
