/*
 * Fits the side columns beside the grid's minimum width, measuring the overflow afresh after each
 * step.
 */
#include "VitrineCore/ColumnLayout.h"

#include <algorithm>

namespace vitrine {

ColumnLayout ColumnLayout::fit(double width, std::optional<double> sidebar, bool folders, std::optional<double> details) {
    double s = sidebar ? std::clamp(*sidebar, sidebarMin, sidebarMax) : 0;
    double f = folders ? foldersWidth : 0;
    double d = details ? std::max(*details, detailsMin) : 0;
    auto overflow = [&] { return s + f + d + gridMin - width; };

    // Width 900 with 220, 252 and 300 wanted overflows by 232: the columns shrink to 200, 200 and
    // 240, then folders goes.
    if (d > 0 && overflow() > 0) d = std::max(d - overflow(), detailsMin);
    if (f > 0 && overflow() > 0) f = std::max(f - overflow(), foldersMin);
    if (s > 0 && overflow() > 0) s = std::max(s - overflow(), sidebarMin);
    if (overflow() > 0) f = 0;
    if (overflow() > 0) d = 0;
    return {s, f, d};
}

} // namespace vitrine
