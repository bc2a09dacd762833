/*
 * Works out what a tile shows and where, short of drawing it. tileTexts() turns an item into
 * strings, the Tile methods keep picture, failure, fade and sweep consistent with one another, and
 * tileLook() combines all of that with a size and scheme into frames and colours, leaving the tile
 * unchanged. Times are seconds passed in by the caller; nothing here reads a clock. List rows
 * share their column widths through listColumnFrames(), which keeps its text measurements per
 * thread.
 */
#include "Vitrine/Grid/Tiles.h"

#include "Platform/Paths.h"
#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quorvane {

// ---- Colours

namespace TileColors {

const Set& of(Scheme scheme) {
    static const auto make = [](Scheme s) {
        // These values fill Set by position, so their order must follow its members. Only the ring
        // differs in rule between schemes: white on dark, the text colour otherwise.
        return Set{Theme::text.resolve(s),
                   Theme::secondary.resolve(s),
                   s == Scheme::dark ? QColor(Qt::white) : Theme::text.resolve(s),
                   Theme::tilePlaceholder.resolve(s),
                   Theme::selection.resolve(s),
                   Theme::lightCard.resolve(s),
                   Theme::darkCard.resolve(s),
                   Theme::hairline.resolve(s)};
    };
    static const Set light = make(Scheme::light);
    static const Set dark = make(Scheme::dark);
    return scheme == Scheme::dark ? dark : light;
}

} // namespace TileColors

std::string shortPath(std::string_view path, std::string_view home) {
    // Account folders under ~/CloudStorage here, under ~/Library/CloudStorage
    // where the folders were carried over from.
    static constexpr std::string_view drive = "/CloudStorage/GoogleDrive-";
    if (const auto at = path.find(drive); at != std::string_view::npos) {
        std::string_view rest = path.substr(at + drive.size());
        // Drops the account part: "GoogleDrive-a/Shared/Art" leaves "a/Shared/Art" and shows as
        // "Drive › Shared/Art". The account folder itself has no slash left and shows as "Drive ›
        // a".
        if (const auto slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(slash + 1);
        return "Drive \u203A " + std::string(rest);
    }
    // An empty home is a prefix of any path and would turn "/data" into "~/data".
    if (!home.empty()) {
        if (path == home) return "~";
        // The slash test keeps "/home/ab" from counting as inside "/home/a"; the size test comes
        // first so that the index is valid.
        if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
            return "~" + std::string(path.substr(home.size()));
    }
    return std::string(path);
}

// ---- List columns

double listColumnNeed(std::size_t column) {
    // Measured on the widest values a row commonly holds, in the locale of
    // the moment (dates and sizes follow it); a detail frame keeps 8 spare.
    static constexpr double spare = 8;
    // Must be the font tileLook() gives the details, or columns would be kept or dropped on wrong
    // widths.
    const QFontMetricsF metrics(systemFont(11));
    const auto width = [&](const QString& text) { return std::ceil(metrics.horizontalAdvance(text)) + spare; };
    switch (column) {
    case 1: {
        double widest = 0;
        // Kinds are counted by number up to model3d, so one numbered after it would not be
        // measured.
        for (int k = 0; k <= static_cast<int>(vitrine::Kind::model3d); ++k) {
            const auto label = vitrine::kinds::label(static_cast<vitrine::Kind>(k));
            // The label whole and the mark that the extension after it gave way.
            widest = std::max(widest, width(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())) +
                                            QStringLiteral("…")));
        }
        return widest;
    }
    case 2: return width(format::fileSize(888'800'000));
    // A two-digit day and hour: 28 December 2026, 22:58 local time.
    case 3: return width(format::dateTime(QDateTime(QDate(2026, 12, 28), QTime(22, 58)).toSecsSinceEpoch()));
    // The folder gives way from its start ("…/Brand/Old"): a short stretch still says where.
    case 4: return 72;
    default: return 0;
    }
}

std::vector<ListColumnFrame> listColumnFrames(double room) {
    static constexpr std::array<std::size_t, 4> leastNeededFirst{1, 2, 4, 3};
    // Negative room counts as none. The name column is never dropped, so the result has at least
    // one frame, which tileLook() relies on when it takes the first.
    room = std::max(0.0, room);
    std::array<bool, listColumns.size()> shown{};
    shown.fill(true);
    // Measured once a locale: every row of every paint asks.
    thread_local QString measuredFor;
    thread_local std::array<double, listColumns.size()> need{};
    // need[1] is 0 only until this thread's first measurement, since a measured width includes the
    // spare points.
    if (const QString locale = QLocale().name(); measuredFor != locale || need[1] == 0) {
        for (std::size_t i = 1; i < need.size(); ++i) need[i] = listColumnNeed(i);
        measuredFor = locale;
    }
    for (std::size_t dropped = 0;; ++dropped) {
        double shares = 0;
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i]) shares += listColumns[i].share;
        bool fits = true;
        // Widths are shares of what is still shown. In 600 points with all five columns the size
        // gets 0.09 of 1.00, or 54; once the kind is gone it gets 0.09 of 0.88, about 61, and may
        // fit after all.
        for (std::size_t i = 1; i < shown.size(); ++i)
            if (shown[i] && listColumns[i].share / shares * room < need[i]) fits = false;
        // The second test also ends the loop before the index below could run past the drop order.
        if (fits || dropped == leastNeededFirst.size()) {
            std::vector<ListColumnFrame> out;
            double x = 0;
            for (std::size_t i = 0; i < shown.size(); ++i) {
                if (!shown[i]) continue;
                out.push_back({i, x, listColumns[i].share / shares * room});
                x += out.back().width;
            }
            return out;
        }
        // Columns go in the fixed order, whichever one was too narrow: if just the folder lacks
        // room, kind and size still go before it.
        shown[leastNeededFirst[dropped]] = false;
    }
}

// ---- Timing

namespace {

// The cubic timing curve through (0,0), (x1,y1), (x2,y2), (1,1) at x.
double bezier(double x1, double y1, double x2, double y2, double x) {
    x = std::clamp(x, 0.0, 1.0);
    const auto at = [](double a, double b, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    // Halves the interval for the curve parameter until its x matches, then reads y there. This
    // needs x to rise with the parameter, which holds for x1 and x2 within 0 to 1. Forty halvings
    // narrow it to about 1e-12.
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 40; ++i) {
        t = (lo + hi) / 2;
        if (at(x1, x2, t) < x) lo = t;
        else hi = t;
    }
    return at(y1, y2, t);
}

double easeOut(double x) { return bezier(0, 0, 0.58, 1, x); }
double easeInOut(double x) { return bezier(0.42, 0, 0.58, 1, x); }

} // namespace

std::array<double, 3> sweepLocations(const Tile& tile, double now) {
    static constexpr std::array<double, 3> resting{0, 0.5, 1}, from{-0.6, -0.3, 0}, to{1, 1.3, 1.6};
    if (!tile.sweepBegin) return resting;
    const double t = now - *tile.sweepBegin;
    // After the last pass the band stands still in the middle. sweepBegin stays set, so
    // shimmering() is still true and the band is still painted.
    if (t < 0 || t >= TileTiming::sweepRepeat) return resting;
    // With a start of 0 and now at 1.95, the second pass is 0.65 in, which is half of 1.3; easing
    // leaves 0.5 and the stops become 0.2, 0.5 and 0.8. A pass starts and ends with the band just
    // outside the picture area, so the jump back does not show.
    const double p = easeInOut(std::fmod(t, TileTiming::sweep) / TileTiming::sweep);
    std::array<double, 3> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = from[i] + (to[i] - from[i]) * p;
    return out;
}

double fadeOpacity(const Tile& tile, double now) {
    if (!tile.fadeStart) return 1;
    // Values before the start or past the end are clamped by bezier(), so a finished fade may keep
    // its start time.
    return easeOut((now - *tile.fadeStart) / TileTiming::fade);
}

// ---- Tile

void Tile::setImage(Picture shown, bool animated, double now) {
    // An empty picture is treated as none, so later code need test only the pointer.
    if (shown && shown->empty()) shown.reset();
    // Must precede the move below, which leaves `shown` without its picture.
    fadeStart = shown && animated ? std::optional(now) : std::nullopt;
    picture = std::move(shown);
    image = wrap(picture);
    // Forces the painter to redraw its cache even if the new picture lies at the old one's
    // address.
    art.picture = nullptr;
    if (picture) {
        backdrop = Backdrops::of(picture);
        failed = false;
    } else {
        backdrop = vitrine::Backdrop::opaque;
    }
    // An arriving picture clears the failure, but taking a picture away does not: a tile already
    // marked failed stays so and gets no loading band.
    setShimmer(!picture && !failed, now);
}

void Tile::setFailed() {
    // A late failure must not spoil a tile that already shows something.
    if (picture) return;
    failed = true;
    setShimmer(false, 0);
}

void Tile::setShimmer(bool on, double now) {
    if (!on) {
        sweepBegin.reset();
        return;
    }
    // A running sweep goes on; a finished one starts again, in step with
    // every other tile.
    if (sweepBegin && now < *sweepBegin + TileTiming::sweepRepeat) return;
    // Rounds down to a whole pass: at 3.0 seconds the start becomes 2.6, so the tile joins 0.4
    // into the pass and rests at 18.2.
    sweepBegin = std::floor(now / TileTiming::sweep) * TileTiming::sweep;
}

bool Tile::animating(double now) const {
    // Start times that have run out stay set, so they are compared with their durations here
    // rather than just tested for presence.
    return (fadeStart && now < *fadeStart + TileTiming::fade) ||
           (sweepBegin && now < *sweepBegin + TileTiming::sweepRepeat);
}

QString Tile::spokenLabel() const { return file ? QString::fromStdString(file->spokenLabel(rating)) : QString(); }

TileTexts tileTexts(const vitrine::Item& item, bool details) {
    TileTexts t;
    t.name = oneLine(item.name());
    t.ext = QString::fromStdString(std::string(item.ext())).toUpper();
    if (!details) return t;
    // The four details sit one below their index in listColumns: kind, size, modified, folder.
    // tileLook() relies on that offset.
    t.details[0] = QString::fromStdString(std::string(vitrine::kinds::label(item.kind))) + QStringLiteral(" · ") + t.ext;
    t.details[1] = format::fileSize(item.size);
    t.details[2] = format::dateTime(item.mtime);
    const auto slash = item.path.rfind('/');
    // "/x/y/a.png" gives "/x/y", "/a.png" gives "/" rather than an empty folder, and a bare
    // "a.png" gives none.
    const std::string folder = slash == std::string::npos ? std::string() : slash == 0 ? "/" : item.path.substr(0, slash);
    t.details[3] = oneLine(shortPath(folder, platform::paths::home()));
    return t;
}

QString badgeText(const Tile& tile) {
    if (tile.style == GridLayout::Mode::list) return {};
    // A format group shows its badge whatever the badge option says. Five formats read "5 formats"
    // at rest; under the pointer the first four are listed, followed by an ellipsis.
    if (tile.fileCount > 1) {
        if (!tile.hovering) return QString::number(tile.formats.size()) + QStringLiteral(" formats");
        QStringList shown;
        for (std::size_t i = 0; i < tile.formats.size() && i < 4; ++i) shown << QString::fromStdString(tile.formats[i]);
        return shown.join(QStringLiteral(" · ")) + (tile.formats.size() >= 5 ? QStringLiteral(" …") : QString());
    }
    if (tile.hovering && tile.options.badge && tile.file) return tile.ext;
    return {};
}

// ---- Look

TileLook tileLook(const Tile& tile, QSizeF size, bool selected, Scheme scheme) {
    const TileColors::Set& colours = TileColors::of(scheme);
    const double W = size.width(), H = size.height();
    const bool list = tile.style == GridLayout::Mode::list;
    const bool masonry = tile.style == GridLayout::Mode::masonry;
    TileLook look;

    // The order matters: without a picture the backdrop is left at opaque and says nothing about
    // the tile.
    if (!tile.picture) look.imageBackground = colours.placeholder;
    else if (tile.backdrop == vitrine::Backdrop::dark) look.imageBackground = colours.darkCard;
    else if (tile.backdrop == vitrine::Backdrop::opaque) look.imageBackground = colours.placeholder;
    else look.imageBackground = colours.lightCard;
    if (selected && !list) {
        look.border = colours.ring;
        look.borderWidth = 2;
    } else {
        look.border = colours.outline;
        look.borderWidth = 1;
    }
    if (selected && list) look.rowBackground = colours.selection;
    // Artwork that needs a card behind it is never cropped, even when the tile is set to fill.
    look.crop = tile.fill && !masonry && tile.backdrop == vitrine::Backdrop::opaque;
    look.shimmer = tile.shimmering();

    const auto text = [](QRectF frame, QString s, bool visible, QColor colour, double points, QFont::Weight weight,
                         Qt::Alignment align) {
        TileLook::Text t;
        t.frame = frame;
        t.text = std::move(s);
        t.visible = visible;
        t.colour = colour;
        t.points = points;
        t.weight = weight;
        t.align = align;
        return t;
    };
    const QString stars = tile.rating > 0 ? QString(tile.rating, QChar(0x2605)) : QString();
    const bool ratingShown = tile.rating > 0 && (tile.options.rating || list);
    const QColor nameColour = selected ? colours.text : colours.secondary;
    const QColor star = Theme::star.resolve(scheme);

    if (list) {
        look.image = {4, (H - 36) / 2, 36, 36};
        look.radius = 5;
        // Such a picture gets a margin of 4 in the 36-point square, leaving 28 x 28 for it.
        const double m = vitrine::backdrops::needsRoom(tile.backdrop) ? std::round(36 * 0.1) : 0;
        look.art = look.image.adjusted(m, m, -m, -m);
        look.ext = text({4, H / 2 - 7, 36, 14}, tile.ext, !tile.picture, colours.secondary, 9, QFont::DemiBold,
                        Qt::AlignHCenter);
        // Columns start at 44, past the thumbnail and its gaps. In a row of 1044 points they share
        // 1000 and the name gets 340 if none is dropped, so its text runs from 44 to 350, short of
        // the cloud mark at 352.
        const std::vector<ListColumnFrame> columns = listColumnFrames(W - 44);
        const double w0 = columns.front().width;
        const double mid = H / 2;
        const QRectF ratingFrame{44 + w0 - 80, mid - 8, 58, 15};
        look.rating = text(ratingFrame, stars, ratingShown, star, 11, QFont::Bold, Qt::AlignRight);
        QRectF nameFrame{44, mid - 8, w0 - 34, 15};
        if (ratingShown) {
            // The stars sit at the end of the name column: a long name stops short of them.
            const double starsLeft =
                ratingFrame.right() - std::ceil(QFontMetricsF(systemFont(11, QFont::Bold)).horizontalAdvance(stars));
            // The stars are measured in the font they are drawn in. If they leave the name no
            // width, paintText() skips it.
            nameFrame.setRight(std::min(nameFrame.right(), starsLeft - 6));
        }
        look.name = text(nameFrame, tile.name, true, nameColour, 11, QFont::Normal, Qt::AlignLeft);
        look.cloud = text({44 + w0 - 32, mid - 8, 12, 15}, {}, tile.cloudMark, colours.secondary, 10, QFont::Medium,
                          Qt::AlignRight);
        // All details start hidden, so a column that listColumnFrames() dropped stays out of
        // sight.
        for (std::size_t i = 0; i < look.details.size(); ++i)
            look.details[i] = text({}, tile.details[i], false, colours.secondary, 11, QFont::Normal, Qt::AlignLeft);
        for (const ListColumnFrame& c : columns) {
            if (c.column == 0) continue;
            TileLook::Text& detail = look.details[c.column - 1];
            // The 8 points taken off are the spare that listColumnNeed() added.
            detail.frame = {44 + c.x, mid - 8, c.width - 8, 15};
            detail.visible = true;
        }
        // A detail gives way at its end ("Image · JP…"), the folder at its start.
        for (auto& detail : look.details) detail.elide = Qt::ElideRight;
        look.details[3].elide = Qt::ElideLeft;
        return look;
    }

    // The strip for the name exists in grid mode alone. A tile 222 high with its name on has a
    // picture area of 200; otherwise the picture takes the full height.
    const double L = tile.style == GridLayout::Mode::grid && tile.options.name ? 22 : 0;
    const double area = H - L;
    look.image = {0, 0, W, area};
    const double m = vitrine::backdrops::needsRoom(tile.backdrop) ? std::round(std::min(W, area) * 0.13) : 0;
    look.art = look.image.adjusted(m, m, -m, -m);
    const bool nameShown = !masonry && tile.options.name;
    look.name = text({2, H - 18, W - 18, 14}, tile.name, nameShown, nameColour, 11, QFont::Normal, Qt::AlignLeft);

    look.badge = text({}, badgeText(tile), false, Qt::white, 9, QFont::Bold, Qt::AlignHCenter);
    if (!look.badge.text.isEmpty()) {
        const double advance = QFontMetricsF(systemFont(9, QFont::Bold)).horizontalAdvance(look.badge.text);
        // Text 31.2 wide gives 32 + 10 = 42. The cap leaves 6 points at either side of a narrow
        // tile, and paintText() then shortens the text.
        const double bw = std::min(std::ceil(advance) + 10, W - 12);
        look.badge.frame = {W - bw - 6, 6, bw, 14};
        look.badge.visible = true;
    }

    const double centre = area / 2;
    // A failed tile shows its file name in the picture area unless the name option already puts it
    // below, and only with enough height for it under the extension.
    const bool fileShown = tile.failed && area >= 56 && (masonry || !tile.options.name);
    look.file = text({8, centre + 5, W - 16, 15}, tile.name, fileShown, colours.secondary, 11, QFont::Normal,
                     Qt::AlignHCenter);
    // The mark sits beside the name when there is a strip for it, else in the picture area's lower
    // right corner.
    look.cloud = text(L > 0 ? QRectF{W - 16, H - 18, 14, 14} : QRectF{W - 18, area - 18, 14, 14}, {}, tile.cloudMark,
                      colours.secondary, 10, QFont::Medium, Qt::AlignRight);
    // The extension is centred on its own, but moves up 7 points when the file name needs the
    // space below it.
    look.ext = text({0, fileShown ? centre - 16 : centre - 9, W, 18}, tile.ext, !tile.picture, colours.secondary, 13,
                    QFont::DemiBold, Qt::AlignHCenter);
    look.rating = text({6, 4, W - 12, 15}, stars, ratingShown, star, 11, QFont::Bold, Qt::AlignLeft);
    return look;
}

} // namespace quorvane
