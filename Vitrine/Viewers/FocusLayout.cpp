/*
 * Pure arithmetic and choices for the focus viewer: sizes, ranges and texts go in as plain values
 * and results come out, with no state between calls. FocusView and its parts call these functions
 * again at each layout or refresh.
 */
#include "Vitrine/Viewers/FocusLayout.h"

#include "VitrineCore/FullView.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace quorvane::focus {

double detailsWidth(double width, bool shown, double stored) {
    if (!shown || width - stageMinimum < detailsMinimum) return 0;
    // At 700 wide, 240 is left beside the stage, so a stored 300 becomes 240; at 699 the details
    // vanish.
    return std::min(width - stageMinimum, stored);
}

int filmstripCount(double width) {
    // A stage 540 wide gives 8, which drops to 7 to stay odd; from 600 on it is 9.
    const int n = static_cast<int>(std::floor((width - 60) / 60));
    if (n < 1) return 1;
    if (n > 8) return 9;
    return n % 2 == 0 ? n - 1 : n;
}

StripRange filmstripRange(std::int64_t index, int count, std::size_t length) {
    if (length == 0 || count <= 0) return {};
    const auto n = static_cast<std::int64_t>(count);
    const auto size = static_cast<std::int64_t>(length);
    std::int64_t first = index - n / 2;
    first = std::min(first, size - n);
    // Raising to 0 comes last because a list shorter than the strip makes size - n negative. Index
    // 9 of 10 with 5 tiles gives [5, 10).
    first = std::max<std::int64_t>(first, 0);
    const std::int64_t last = std::min(first + n, size);
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

bool barShowsName(double barWidth) { return barWidth >= 900; }
double barNameWidth(double barWidth) { return std::max(80.0, barWidth - 780); }

QSizeF pictureSpace(QSizeF area) { return {std::max(area.width() - 168, 1.0), std::max(area.height() - 64, 1.0)}; }

QSizeF fitted(QSizeF space, double aspect) {
    // An empty space has to leave here, before its height is divided by.
    if (aspect <= 0 || space.isEmpty()) return {};
    if (aspect > space.width() / space.height()) return {space.width(), space.width() / aspect};
    return {aspect * space.height(), space.height()};
}

Card statusCard(const std::optional<std::string>& failure) {
    if (!failure) return Card::loading;
    return *failure == vitrine::FullFetch::offlineMessage ? Card::offline : Card::failed;
}

std::optional<QString> caption(bool unplayable, bool noPreview, bool video) {
    if (unplayable)
        return QCoreApplication::translate("FocusView", "The system can't play this video format here \u00B7 Return opens it");
    if (noPreview && !video)
        return QCoreApplication::translate("FocusView", "Downloaded, but there's no larger preview for this kind of file");
    return std::nullopt;
}

} // namespace quorvane::focus
