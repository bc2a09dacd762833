/*
 * Checks how a tile is laid out and drawn, without a view or events. Most tests fill a Tile by
 * hand, ask tileLook for the frames, colours and texts at a given size and scheme, and compare
 * those; one paints into an image and reads pixels back. Times are passed in as plain seconds, so
 * shimmer and fade are tested without waiting. The rest covers the helpers that feed a tile: short
 * paths, backdrops of pictures, column widths of list rows and display texts.
 */
#include "Vitrine/Grid/TilePainter.h"
#include "Vitrine/Grid/Tiles.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace quorvane;
using Mode = GridLayout::Mode;

namespace {

// Opaque in one colour, or transparent but for a black left half.
Picture picture(int w, int h, bool transparent = false, std::uint8_t grey = 200) {
    auto im = platform::Image::blank(w, h, transparent);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Four bytes per pixel, with the alpha in the last one. Each row is fetched through
            // row(y), so no assumption is made about how rows follow each other.
            std::uint8_t* p = im.row(y) + x * 4;
            if (transparent) {
                // Only alpha is written; the colour bytes stay as blank() left them. The half is
                // rounded down, so an odd width has one more transparent column than opaque ones.
                if (x < w / 2) p[3] = 255; // black, opaque
            } else {
                p[0] = p[1] = p[2] = grey;
                p[3] = 255;
            }
        }
    return std::make_shared<const platform::Image>(std::move(im));
}

vitrine::Item item(const std::string& path, bool cloud = false) {
    vitrine::Item it;
    it.path = path;
    it.size = 2'400'000;
    it.mtime = 1'700'000'000;
    it.kind = vitrine::Kind::image;
    it.cloud = cloud;
    return it;
}

// The tile starts with no picture, no rating and no group formats set; each test adds what it
// needs. The extension is given separately and is not worked out from the path here.
Tile tile(Mode style, TileOptions options = {true, false, true, true}) {
    Tile t;
    t.style = style;
    t.options = options;
    t.file = item("/work/Logo.png");
    t.name = "Logo.png";
    t.ext = "PNG";
    return t;
}

// The grid tile is a 186 square for the picture plus a 22 high name strip. The list row is 44
// high, which leaves a 36 square picture with 4 around it. Expected positions below are worked out
// from these sizes.
const QSizeF gridTile{186, 208}, masonryTile{188, 250}, listRow{776, 44};

} // namespace

TEST(Tiles, BadgesForGroupsAndHover) {
    struct Case {
        Mode style;
        std::vector<std::string> formats;
        bool hovering;
        bool badgeOption;
        const char* text;
    };
    // A group shows its count at rest and its formats when hovered, even with the badge option
    // off; that option matters only for a single file. At most four formats are spelled out, so
    // six end in an ellipsis. List rows have no badge in any state.
    const Case cases[] = {
        {Mode::grid, {"AI", "PDF", "PNG"}, false, false, "3 formats"},
        {Mode::grid, {"AI", "PDF", "PNG"}, true, false, "AI · PDF · PNG"},
        {Mode::masonry, {"AI", "EPS", "PDF", "PNG", "SVG", "TIF"}, true, false, "AI · EPS · PDF · PNG …"},
        {Mode::list, {"AI", "PDF", "PNG"}, true, true, ""},
        {Mode::grid, {}, false, true, ""},    // a single file, not hovered
        {Mode::grid, {}, true, false, ""},    // hovered, badge option off
        {Mode::grid, {}, true, true, "PNG"},  // its extension
    };
    for (const Case& c : cases) {
        Tile t = tile(c.style, {true, c.badgeOption, true, true});
        t.formats = c.formats;
        // The count follows the formats, so the single-file cases carry a count of 0.
        t.fileCount = static_cast<int>(c.formats.size());
        t.hovering = c.hovering;
        // The masonry case is laid out at the grid tile's size too, so the corner checks below can
        // use one width for every visible badge.
        const TileLook look = tileLook(t, c.style == Mode::list ? listRow : gridTile, false, Scheme::light);
        EXPECT_EQ(look.badge.visible, *c.text != 0) << c.text;
        EXPECT_EQ(look.badge.text.toStdString(), c.text);
        if (look.badge.visible) {
            // The top right corner, 14 high, no wider than the tile allows.
            EXPECT_EQ(look.badge.frame.right(), gridTile.width() - 6);
            EXPECT_EQ(look.badge.frame.top(), 6);
            EXPECT_EQ(look.badge.frame.height(), 14);
            EXPECT_LE(look.badge.frame.width(), gridTile.width() - 12);
        }
    }
}

TEST(Tiles, FailedTilesShowTheNameOnlyWithoutANameStrip) {
    Tile t = tile(Mode::grid);
    t.setFailed();
    EXPECT_FALSE(t.shimmering());
    // The grid tile already has its name in the strip, so the extension stands alone in the
    // picture area, centred at (208 - 22) / 2 = 93.
    TileLook grid = tileLook(t, gridTile, false, Scheme::light);
    EXPECT_FALSE(grid.file.visible);
    EXPECT_TRUE(grid.name.visible);
    EXPECT_TRUE(grid.ext.visible);
    EXPECT_EQ(grid.ext.frame.center().y(), (208 - 22) / 2.0); // centred in the picture area
    EXPECT_EQ(grid.imageBackground, TileColors::of(Scheme::light).placeholder);
    EXPECT_FALSE(grid.shimmer);

    t.style = Mode::masonry;
    // Masonry has no name strip, so the file name moves into the picture area under the extension.
    // The whole height of 250 counts here, which puts the centre at 125.
    const TileLook masonry = tileLook(t, masonryTile, false, Scheme::light);
    EXPECT_TRUE(masonry.file.visible);
    EXPECT_FALSE(masonry.name.visible);
    EXPECT_EQ(masonry.file.text, "Logo.png");
    EXPECT_EQ(masonry.file.frame.top(), 125 + 5); // just below the centre
    EXPECT_EQ(masonry.ext.frame.top(), 125 - 16); // 7 higher than centred
    // Too small a picture area for the line.
    EXPECT_FALSE(tileLook(t, {188, 55}, false, Scheme::light).file.visible);

    // A picture that arrives later replaces the failed state; failing never
    // hides a picture.
    t.setImage(picture(64, 64), false, 0);
    EXPECT_FALSE(t.failed);
    // Called again with a picture present, so it must have no effect: a late failure report cannot
    // undo a picture that has arrived.
    t.setFailed();
    EXPECT_FALSE(t.failed);
    EXPECT_FALSE(tileLook(t, masonryTile, false, Scheme::light).ext.visible);
}

TEST(Tiles, CropOnlyOpaquePicturesInGridAndListAndCardTheRest) {
    struct Case {
        Mode style;
        bool transparent;
        bool crop;
        double margin;
    };
    // Margins are rounded to whole units: 186 * 0.13 = 24.18 gives 24, 188 * 0.13 = 24.44 gives
    // 24, and 36 * 0.1 = 3.6 gives 4 in the list.
    const Case cases[] = {
        {Mode::grid, false, true, 0},        {Mode::list, false, true, 0},
        {Mode::masonry, false, false, 0},    {Mode::grid, true, false, std::round(186 * 0.13)},
        {Mode::masonry, true, false, std::round(188 * 0.13)}, {Mode::list, true, false, std::round(36 * 0.1)},
    };
    for (const Case& c : cases) {
        Tile t = tile(c.style);
        // Filling is asked for in every case, so the cases without a crop show that style and
        // transparency overrule the wish.
        t.fill = true;
        // Twice as wide as high, so it matches none of the picture areas and cropping differs from
        // fitting.
        t.setImage(picture(80, 40, c.transparent), false, 0);
        const QSizeF size = c.style == Mode::list ? listRow : c.style == Mode::masonry ? masonryTile : gridTile;
        const TileLook look = tileLook(t, size, false, Scheme::light);
        EXPECT_EQ(look.crop, c.crop) << int(c.style) << c.transparent;
        EXPECT_EQ(look.art.left() - look.image.left(), c.margin) << int(c.style) << c.transparent;
        if (c.transparent) {
            // The visible half of the test picture is black, so it needs the light card to stand
            // out, whatever margin the style uses.
            EXPECT_EQ(look.imageBackground, TileColors::of(Scheme::light).lightCard);
        }
    }
}

TEST(Tiles, SelectionRingInTheGridAndARowBackgroundInTheList) {
    const auto& light = TileColors::of(Scheme::light);
    const auto& dark = TileColors::of(Scheme::dark);
    Tile t = tile(Mode::grid);
    TileLook look = tileLook(t, gridTile, true, Scheme::light);
    EXPECT_EQ(look.border, light.ring);
    EXPECT_EQ(look.borderWidth, 2);
    EXPECT_EQ(look.name.colour, light.text);
    EXPECT_FALSE(look.rowBackground);
    // The ring's colour depends on the scheme: in the dark one it is plain white.
    EXPECT_EQ(tileLook(t, gridTile, true, Scheme::dark).border, QColor(Qt::white));
    look = tileLook(t, gridTile, false, Scheme::dark);
    EXPECT_EQ(look.border, dark.outline);
    EXPECT_EQ(look.name.colour, dark.secondary);

    t.style = Mode::list;
    look = tileLook(t, listRow, true, Scheme::light);
    EXPECT_EQ(look.rowBackground, light.selection);
    // A selected list row keeps the ordinary thin outline around its picture; only the row
    // background marks it. A grid tile does the reverse and has no row background.
    EXPECT_EQ(look.border, light.outline);
    EXPECT_EQ(look.borderWidth, 1);
}

TEST(Tiles, ListRowsShowCloudAndStarsWhateverTheOptions) {
    // Every option is off, so whatever the list row shows below does not depend on them.
    Tile t = tile(Mode::list, {false, false, false, false});
    t.rating = 3;
    t.cloudMark = true; // the grid sets it for an online-only file in list mode
    TileLook list = tileLook(t, listRow, false, Scheme::light);
    EXPECT_TRUE(list.name.visible);
    EXPECT_TRUE(list.rating.visible);
    EXPECT_EQ(list.rating.text, "★★★");
    EXPECT_EQ(list.rating.align, Qt::AlignRight);
    EXPECT_LE(list.name.frame.right(), list.rating.frame.right() - 33); // a long name stops before the stars
    for (const auto& detail : list.details) EXPECT_TRUE(detail.visible);
    // The fourth detail is the folder. Cutting it at the left keeps the end of the path readable,
    // which is the part that tells folders apart.
    EXPECT_EQ(list.details[3].elide, Qt::ElideLeft);
    EXPECT_EQ(list.image, QRectF(4, 4, 36, 36));

    t.style = Mode::grid;
    // The same tile in the grid obeys the options again: stars and name are gone until the rating
    // option is set. With the option on, a rating of 0 still shows nothing.
    TileLook grid = tileLook(t, gridTile, false, Scheme::light);
    EXPECT_FALSE(grid.rating.visible);
    EXPECT_FALSE(grid.name.visible);
    t.options.rating = true;
    grid = tileLook(t, gridTile, false, Scheme::light);
    EXPECT_TRUE(grid.rating.visible);
    EXPECT_EQ(grid.rating.frame, QRectF(6, 4, 186 - 12, 15)); // top left
    EXPECT_EQ(grid.rating.colour, Theme::star.resolve(Scheme::light));
    EXPECT_EQ(tileLook(t, gridTile, false, Scheme::dark).rating.colour, Theme::star.resolve(Scheme::dark));
    t.rating = 0;
    EXPECT_FALSE(tileLook(t, gridTile, false, Scheme::light).rating.visible);
}

TEST(Tiles, SpokenLabelFollowsTheRating) {
    Tile t = tile(Mode::grid);
    t.file = item("/work/Logo.png", true);
    t.rating = 1;
    // Only the ending is compared, since the rest of the label is not what is tested here. One
    // star takes the singular.
    EXPECT_TRUE(t.spokenLabel().endsWith("online only, 1 star")) << t.spokenLabel().toStdString();
    t.rating = 4;
    EXPECT_TRUE(t.spokenLabel().endsWith("4 stars"));
    // A tile without a file has nothing to say, so it gives an empty label and not a fragment such
    // as a bare star count.
    EXPECT_TRUE(Tile{}.spokenLabel().isEmpty());
}

TEST(Tiles, TheSweepRunsTwelveTimesInStepThenRests) {
    Tile t = tile(Mode::grid);
    // Having no picture starts the shimmer. The start is moved back to a shared beat, so tiles
    // that begin at different moments sweep together: 10.0 / 1.3 is 7.69, and 7 * 1.3 = 9.1.
    t.setImage(nullptr, false, 10.0);
    ASSERT_TRUE(t.shimmering());
    EXPECT_NEAR(*t.sweepBegin, 9.1, 1e-9); // the last whole multiple of 1.3 s
    const auto at = [&](double now) { return sweepLocations(t, now); };
    EXPECT_NEAR(at(9.1)[0], -0.6, 1e-6); // each pass starts left of the picture
    EXPECT_NEAR(at(9.1 + 0.65)[1], 0.5, 1e-6); // half way
    // The extra 0.001 s keeps rounding from landing at the end of the fifth pass, where the stops
    // lie on the other side of the picture.
    EXPECT_NEAR(at(9.1 + 1.3 * 5 + 0.001)[2], 0, 1e-3); // the sixth pass starts again
    // Twelve passes of 1.3 s last 15.6 s, so the sweep ends at 24.7. After that the stops stay
    // fixed and the tile needs no more repaints.
    EXPECT_EQ(at(9.1 + 15.6), (std::array<double, 3>{0, 0.5, 1})); // resting in the middle
    EXPECT_TRUE(t.animating(20));
    EXPECT_FALSE(t.animating(9.1 + 15.6));

    // Turned on again while running, it keeps its step; after it ended, it
    // starts anew.
    t.setShimmer(true, 12);
    // At 12 the sweep is still running, so the old start stays; a new one would make the band
    // jump.
    EXPECT_NEAR(*t.sweepBegin, 9.1, 1e-9);
    t.setShimmer(true, 30);
    // At 30 the sweep that ended at 24.7 is over, so a new start is taken on the same beat: 23 *
    // 1.3 = 29.9.
    EXPECT_NEAR(*t.sweepBegin, 29.9, 1e-9);

    // A picture stops it; one that arrives fades in over 0.22 s.
    t.setImage(picture(32, 32), true, 31);
    EXPECT_FALSE(t.shimmering());
    EXPECT_NEAR(fadeOpacity(t, 31), 0, 1e-9);
    // 0.11 s is half the fade, so a linear one would stand at exactly 0.5.
    EXPECT_GT(fadeOpacity(t, 31.11), 0.5); // ease-out: quick at first
    EXPECT_EQ(fadeOpacity(t, 31.22), 1);
    EXPECT_FALSE(t.animating(31.3));
    t.setImage(picture(32, 32), false, 40); // from memory: at once
    EXPECT_EQ(fadeOpacity(t, 40), 1);
}

TEST(Tiles, PaintedPictureAndBadgeLandWhereTheLookSays) {
    Tile t = tile(Mode::grid, {true, true, true, true});
    // A dark grey on a white canvas, so one pixel tells whether the picture was drawn there.
    t.setImage(picture(100, 100, false, 30), false, 0);
    t.hovering = true;
    QImage canvas(186, 208, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        // The braces end the painter before the canvas is read.
        QPainter p(&canvas);
        paintTile(p, QRectF(0, 0, 186, 208), t, false, 1, Scheme::light);
    }
    EXPECT_EQ(canvas.pixelColor(93, 93), QColor(30, 30, 30));   // the picture fills the square
    EXPECT_EQ(canvas.pixelColor(93, 200), QColor(Qt::white)); // the name strip shows the background
    EXPECT_NE(canvas.pixelColor(0, 0), QColor(30, 30, 30));    // rounded corner
    // The drawn picture area is kept and reused while nothing changes.
    const void* first = t.art.pixels.constBits();
    {
        QPainter p(&canvas);
        // Selecting the tile and passing 2 instead of 1 must not cause the picture area to be
        // drawn again, since neither changes the picture, its size or the scheme.
        paintTile(p, QRectF(0, 0, 186, 208), t, true, 2, Scheme::light);
    }
    // Compares addresses, not contents: an equal copy would fail here.
    EXPECT_EQ(t.art.pixels.constBits(), first);
}

TEST(Tiles, ShortPathsAndBackdropsOfPictures) {
    const std::string home = "/home/ana";
    // The cloud folder rule is tried before the home folder is shortened, as the third path shows,
    // which lies under home. The account appears only when no folder follows it. Home has to match
    // a whole folder name, so /home/anastasia is left alone although it begins with the same
    // letters.
    const std::pair<const char*, const char*> paths[] = {
        {"/x/Library/CloudStorage/GoogleDrive-ana@example.com/My Drive/Logos", "Drive › My Drive/Logos"},
        {"/x/Library/CloudStorage/GoogleDrive-ana@example.com", "Drive › ana@example.com"},
        {"/home/ana/CloudStorage/GoogleDrive-ana@example.com/My Drive", "Drive › My Drive"},
        {"/home/ana/Desktop/Work", "~/Desktop/Work"},
        {"/home/ana", "~"},
        {"/home/anastasia/x", "/home/anastasia/x"},
        {"/Volumes/Archive/2021", "/Volumes/Archive/2021"},
    };
    for (const auto& [path, shown] : paths) EXPECT_EQ(shortPath(path, home), shown) << path;

    // One picture for each outcome: opaque grey, black artwork on transparency, and fully opaque
    // white. They are held in variables because the later checks use the same picture objects
    // again.
    const Picture opaque = picture(64, 64), cut = picture(64, 64, true), paper = picture(64, 64, false, 255);
    EXPECT_EQ(Backdrops::of(opaque), vitrine::Backdrop::opaque);
    EXPECT_EQ(Backdrops::of(cut), vitrine::Backdrop::light);
    EXPECT_EQ(Backdrops::of(paper), vitrine::Backdrop::paper);
    EXPECT_EQ(Backdrops::of(cut), vitrine::Backdrop::light); // from the cache
    EXPECT_EQ(Backdrops::of(nullptr), vitrine::Backdrop::opaque);
    // The image wraps the picture's own pixels.
    EXPECT_EQ(wrap(opaque).constBits(), opaque->pixels.data());
}

TEST(Tiles, NarrowListRowsLeaveOutWhatCannotShowAndKeepTheName) {
    // Reduces the frames to their column numbers in the order they are laid out, with 0 for the
    // name.
    const auto shownOf = [](const std::vector<ListColumnFrame>& frames) {
        std::vector<std::size_t> out;
        for (const auto& f : frames) out.push_back(f.column);
        return out;
    };
    // Wide enough: every column at its share.
    const auto wide = listColumnFrames(2000);
    ASSERT_EQ(shownOf(wide), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    for (const auto& f : wide) EXPECT_DOUBLE_EQ(f.width, listColumns[f.column].share * 2000);
    EXPECT_EQ(shownOf(listColumnFrames(120)), std::vector<std::size_t>{0});
    // A row narrower than its fixed parts can leave negative room; the name column must still be
    // there, since callers rely on a first frame.
    EXPECT_EQ(shownOf(listColumnFrames(-5)), std::vector<std::size_t>{0});

    // At every width: the name keeps at least its share, each column shown
    // has the room its value needs, the columns tile the row, and columns go
    // in one order (kind, size, folder, modified), never to come back narrower.
    const std::vector<std::size_t> goingOrder{1, 2, 4, 3};
    std::size_t gone = 0;
    for (double room = 1400; room >= 60; room -= 7) {
        const auto frames = listColumnFrames(room);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front().column, 0u);
        EXPECT_GE(frames.front().width, listColumns[0].share * room - 1e-9);
        double x = 0;
        for (const auto& f : frames) {
            // Each column starts exactly where the previous one ended, so there are no gaps or
            // overlaps. After the loop x has to equal the whole room, which means the space of
            // dropped columns is handed to the remaining ones.
            EXPECT_DOUBLE_EQ(f.x, x) << room;
            x += f.width;
            if (f.column > 0) {
                EXPECT_GE(f.width, listColumnNeed(f.column)) << room << " column " << f.column;
            }
        }
        EXPECT_NEAR(x, room, 1e-6);
        std::vector<std::size_t> expected{0};
        // Skips as many entries of goingOrder as there are missing columns. With three frames k
        // starts at 2, which adds 4 and 3 and gives 0, 3, 4 after sorting. The min keeps the
        // unsigned subtraction from wrapping if there were ever more than five frames.
        for (std::size_t k = 5 - std::min<std::size_t>(frames.size(), 5); k < goingOrder.size(); ++k)
            expected.push_back(goingOrder[k]);
        std::ranges::sort(expected);
        EXPECT_EQ(shownOf(frames), expected) << room;
        EXPECT_GE(5 - frames.size(), gone) << room; // nothing comes back as the row narrows
        gone = 5 - frames.size();
    }
    // Makes sure the loop really reached widths where only the name is left; otherwise the checks
    // above would prove less than they seem to.
    EXPECT_EQ(gone, 4u);

    // A narrow row draws only the details that fit, each within its column.
    Tile t = tile(Mode::list, {true, false, true, true});
    t.details = {QStringLiteral("Image · JPEG"), QStringLiteral("2.4 MB"), QStringLiteral("Dec 27, 2026, 2:20 PM"),
                 QStringLiteral("~/Work/Brand")};
    // The square picture takes 44 of the row, which leaves 400 for the columns, the same room as
    // given to listColumnFrames(400) below.
    const QSizeF narrow{44 + 400, 44};
    const TileLook look = tileLook(t, narrow, false, Scheme::light);
    std::vector<std::size_t> drawn;
    for (std::size_t i = 0; i < look.details.size(); ++i) {
        if (!look.details[i].visible) continue;
        // Detail i belongs to column i + 1, because column 0 is the name.
        drawn.push_back(i + 1);
        // The drawn text may be up to 8 narrower than its column, so the 8 is added back before
        // comparing with the need.
        EXPECT_GE(look.details[i].frame.width() + 8, listColumnNeed(i + 1));
        EXPECT_LE(look.details[i].frame.right(), narrow.width());
    }
    std::vector<std::size_t> fitting = shownOf(listColumnFrames(400));
    fitting.erase(fitting.begin());
    EXPECT_EQ(drawn, fitting);
    // Guards the test itself: if all four details fitted, the row would not be narrow enough to
    // show anything.
    EXPECT_LT(drawn.size(), 4u);
    EXPECT_GE(look.name.frame.width(), listColumns[0].share * 400 - 34);
}

TEST(Tiles, ANameWithALineBreakDrawsOnOneLine) {
    vitrine::Item it;
    it.path = "/w/brand\nnew/two\nlines.png";
    it.kind = vitrine::Kind::image;
    // Both the folder and the file name contain a line break. Each is replaced by the visible
    // symbol for a line feed, so the text stays on one line and the odd name can still be
    // recognised.
    const TileTexts texts = tileTexts(it, true);
    EXPECT_EQ(texts.name, QStringLiteral("two\u240Alines.png"));
    EXPECT_EQ(texts.details[3], QStringLiteral("/w/brand\u240Anew"));
}
