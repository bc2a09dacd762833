// The focus viewer's measures and choices, apart from the widgets so they
// can be checked on their own: the inspector's width, the filmstrip's
// tiles, the bar's file name, the room for the picture and the video, the
// status card and the caption under the picture.
#pragma once

#include <QSizeF>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvane::focus {

inline constexpr double barHeight = 56;
inline constexpr double stageMinimum = 460; // the stage keeps this much beside the details
inline constexpr double detailsMinimum = 240;
inline constexpr double stripHeight = 68;
inline constexpr double stripBottom = 18;
inline constexpr double tileSide = 52;
inline constexpr double tileGap = 8;
inline constexpr double arrowSide = 40;
inline constexpr double arrowInset = 22;

// The inspector beside the stage of a row `width` wide: absent (0)
// while off or when the stage would be left too little.
double detailsWidth(double width, bool shown, double stored);

// Tiles of a filmstrip on a stage `width` wide: odd, 1 to 9, so the shown
// file sits in the middle when it can.
int filmstripCount(double width);

// The files [first, last) of a list of `length` that a strip of `count`
// tiles shows around `index`.
struct StripRange {
    std::size_t first = 0;
    std::size_t last = 0;
    bool operator==(const StripRange&) const = default;
};
StripRange filmstripRange(std::int64_t index, int count, std::size_t length);

// The bar shows the file's name from this width on, at most this wide.
bool barShowsName(double barWidth);
double barNameWidth(double barWidth);

// The room for the picture in a picture area of `area`; the rest is for
// the arrows and air.
QSizeF pictureSpace(QSizeF area);
// The largest size of shape `aspect` (width / height) inside `space`.
QSizeF fitted(QSizeF space, double aspect);

// What the status card of an online-only file says.
enum class Card { offline, failed, loading };
Card statusCard(const std::optional<std::string>& failure);

// The line under the picture, when there is one.
std::optional<QString> caption(bool unplayable, bool noPreview, bool video);

} // namespace quorvane::focus
