/*
 * Draws text with tabular digits and animates a growing count. CountUpLabel gives animate a target
 * for its counted property; each value written there passes through setCounted, which floors it
 * and asks the caller's words for the text. Since setText ignores an unchanged text, steps that
 * show the same number cost no layout or repaint.
 */
#include "Vitrine/Widgets/Counts.h"

#include "Vitrine/Platform/Look.h"
#include "Vitrine/Widgets/Motion.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quorvane {

// ---- TabularLabel ---------------------------------------------------------------

TabularLabel::TabularLabel(const QFont& font, const DynamicColor& colour, QWidget* parent)
    : QWidget(parent), colour_(colour) {
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TabularLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TabularLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QSize TabularLabel::sizeHint() const {
    return {static_cast<int>(std::ceil(tabularWidth(text_, font()))),
            static_cast<int>(std::ceil(QFontMetricsF(font()).height()))};
}

void TabularLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(colour_.color());
    drawTabular(p, QRectF(rect()), alignment_, text_, font());
}

// ---- CountUpLabel ---------------------------------------------------------------

CountUpLabel::CountUpLabel(const QFont& font, const DynamicColor& colour, QWidget* parent)
    : TabularLabel(font, colour, parent) {}

void CountUpLabel::setCount(std::int64_t count, Words words) {
    // Stored before the comparison, since an unchanged count may still bring new words.
    words_ = std::move(words);
    if (started_ && count == count_) {
        // The same number redrawn: a count-up on its way goes on.
        setCounted(counted_);
        return;
    }
    // The first count lands at once instead of climbing from zero.
    const bool grows = started_ && count > count_;
    count_ = count;
    started_ = true;
    if (!grows) {
        // Lands at once; a count-up still running would overwrite it.
        animate(this, "counted", static_cast<double>(count), 0);
        return;
    }
    animate(this, "counted", static_cast<double>(count), countMs, QEasingCurve::OutCubic);
}

void CountUpLabel::setCounted(double value) {
    counted_ = value;
    // The small addition keeps rounding error from losing a unit: 41.9999999999 shows as 42, not
    // 41.
    if (words_) setText(words_(static_cast<std::int64_t>(std::floor(value + 1e-9))));
}

} // namespace quorvane
