// A tile: what the grid shows for one file. Its thumbnail (or a placeholder
// with the extension and a loading sweep, or the failed look), its name, a
// cloud mark, rating stars, a badge for format groups and, in list mode, a
// row of details. The grid decides what a tile holds (Tile); tileLook()
// decides where each part goes and in which colour; the painter draws it.
#pragma once

#include "Vitrine/Model/Grid.h"
#include "Vitrine/Platform/Theme.h"
#include "VitrineCore/Backdrop.h"
#include "VitrineCore/Model.h"
#include "Vitrine/Widgets/Pictures.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

namespace TileColors {

struct Set {
    QColor text;
    QColor secondary;
    QColor ring;
    QColor placeholder;
    QColor selection;
    QColor lightCard;
    QColor darkCard;
    QColor outline;
};

// Resolved once per scheme for the rest of the run.
const Set& of(Scheme scheme);

} // namespace TileColors

// The list-mode columns: titles for the list header, shares of the row for the tiles.
struct ListColumn {
    std::string_view title;
    double share;
};
inline constexpr std::array<ListColumn, 5> listColumns{
    {{"Name", 0.34}, {"Kind", 0.12}, {"Size", 0.09}, {"Modified", 0.17}, {"Folder", 0.28}}};

// Where the list columns go in `room` points of row, offsets from the name
// column's left edge. A detail column too narrow for its value is left out
// rather than cut mid-word, the least needed first (kind, size, folder,
// modified), and its room goes to the rest by their shares; the name never
// goes.
struct ListColumnFrame {
    std::size_t column; // index into listColumns
    double x;
    double width;
    bool operator==(const ListColumnFrame&) const = default;
};
std::vector<ListColumnFrame> listColumnFrames(double room);
// The least width detail column `column` (1-4) needs to show its value.
double listColumnNeed(std::size_t column);

// The path of a folder as the views show it: "Drive › ..." inside a Google
// Drive account folder, "~/..." under the home folder, else as it is.
std::string shortPath(std::string_view path, std::string_view home);

namespace TileTiming {
inline constexpr double fade = 0.22;         // a thumbnail that arrives fades in
inline constexpr double sweep = 1.3;         // one pass of the loading band
inline constexpr double sweepRepeat = 15.6;  // twelve passes, then it rests in the middle
} // namespace TileTiming

// One tile on screen.
struct Tile {
    std::int64_t key = 0;
    std::optional<vitrine::Item> file;
    GridLayout::Mode style = GridLayout::Mode::grid;
    TileOptions options{true, false, true, true};
    bool fill = false;
    int fileCount = 0;                // files in the file's format group; 0 without one
    std::vector<std::string> formats; // the group's upper-case extensions
    bool failed = false;
    bool hovering = false;
    int rating = 0;
    QString name;
    QString ext; // upper case
    bool cloudMark = false;
    std::array<QString, 4> details; // list mode: kind · ext, size, modified, folder

    Picture picture;
    QImage image; // wraps `picture`
    vitrine::Backdrop backdrop = vitrine::Backdrop::opaque;
    // On the grid's animation clock (seconds); none while not running.
    std::optional<double> fadeStart;
    std::optional<double> sweepBegin;

    // The picture area as last drawn, and what it was drawn for.
    struct Art {
        QImage pixels;
        QSize size;
        Scheme scheme = Scheme::light;
        bool crop = false;
        const void* picture = nullptr;
    } art;

    // Shows a picture or none; `animated` fades an arriving one in.
    void setImage(Picture picture, bool animated, double now);
    // Marks the tile failed unless it shows a picture.
    void setFailed();
    // The loading band runs exactly while there is no picture and no failure.
    void setShimmer(bool on, double now);
    bool shimmering() const { return sweepBegin.has_value(); }
    // Whether the fade or the sweep still moves at `now`.
    bool animating(double now) const;
    // The spoken label of the file at its rating.
    QString spokenLabel() const;
};

// The file's texts: its name, upper-case extension and, when asked, the
// list-mode details.
struct TileTexts {
    QString name;
    QString ext;
    std::array<QString, 4> details;
};
TileTexts tileTexts(const vitrine::Item& item, bool details);

// The badge text of a tile; empty when no badge shows.
QString badgeText(const Tile& tile);

// Where a tile's parts go in a tile of `size` points, origin top left, and
// how they look.
struct TileLook {
    struct Text {
        QRectF frame;
        QString text;
        bool visible = false;
        QColor colour;
        double points = 11;
        QFont::Weight weight = QFont::Normal;
        Qt::Alignment align = Qt::AlignLeft;
        Qt::TextElideMode elide = Qt::ElideMiddle;
    };

    QRectF image; // the picture area
    double radius = 10;
    QRectF art; // where the picture sits inside it
    bool crop = false;
    QColor imageBackground;
    QColor border;
    double borderWidth = 1;
    std::optional<QColor> rowBackground;
    double rowRadius = 8;
    bool shimmer = false;
    Text name, file, ext, cloud, rating, badge;
    std::array<Text, 4> details;
};
TileLook tileLook(const Tile& tile, QSizeF size, bool selected, Scheme scheme);

// The loading band's three gradient stops across the picture area (0 = left
// edge, 1 = right edge) at `now`.
std::array<double, 3> sweepLocations(const Tile& tile, double now);
// How far an arriving picture has faded in at `now`, 0 to 1.
double fadeOpacity(const Tile& tile, double now);

} // namespace quorvane
