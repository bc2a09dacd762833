/*
 * Draws the small views that report state and pulls their texts from the model. The pill and the
 * two banners do not watch the model themselves: each reads it once when built and again whenever
 * refresh() is called, so their owner has to call that after a change. The banners hand their text
 * to ClampedText, whose line breaking serves both its height and its painting. The list header
 * keeps no state and works out its columns from its width at each paint.
 */
#include "Vitrine/Shell/Banners.h"

#include "Vitrine/Grid/Tiles.h"
#include "Vitrine/Help/Help.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/SystemDesktop.h"
#include "Vitrine/Widgets/Shadow.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvane {

namespace {

// The system's orange, for the banners' symbols and the access banner's wash.
constexpr DynamicColor orange = Theme::dynamic("orange", 0xFF9500, 0xFF9F0A);

} // namespace

Chip* smallButton(const QString& title, std::function<void()> action, QWidget* parent) {
    return new Chip(title, std::nullopt, false, false, 24, std::move(action), parent);
}

// ---- PillStyle ------------------------------------------------------------------

void PillStyle::paint(QPainter& p, const QRectF& bounds) {
    p.setRenderHint(QPainter::Antialiasing);
    // Half the height as radius turns both ends into half circles: 28 points tall gives a radius
    // of 14.
    const double r = bounds.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, r, r);
    p.fillPath(capsule, Theme::raised.color());
    // Inside the bounds: the line's centre half a point in.
    const QRectF inner = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::border.color(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
}

void PillStyle::apply(QWidget* widget) {
    castShadow(widget, 0.22, 12, 4);
}

// ---- ClampedText ----------------------------------------------------------------

ClampedText::ClampedText(int lines, const QFont& font, QWidget* parent) : QWidget(parent), lines_(lines) {
    // Set on the widget itself, so that measuring and painting both read the same font().
    setFont(font);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString& text) {
    // Refreshes often bring the same text again; stopping here spares a new layout and repaint.
    if (text == text_) return;
    text_ = text;
    // Another text may need another number of lines, so the layout has to ask for the height
    // again; update() alone would repaint in the old height.
    updateGeometry();
    update();
}

// Breaks the whole text into lines first and only then takes the leading ones, because the last
// line shown must know whether more would follow. heightForWidth() and paintEvent() both go
// through here, so the room asked for matches what is drawn.
QStringList ClampedText::shownLines(double width) const {
    QStringList out;
    if (text_.isEmpty() || width <= 0) return out;
    QString wrapped = text_;
    // QTextLayout starts a new line at a line separator, not at a newline. One character replaces
    // one, and the ranges below index into this copy.
    wrapped.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(wrapped, font());
    QTextOption option;
    // A single word wider than the column, such as a long folder name, is broken inside instead of
    // running out of the widget.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<std::pair<int, int>> ranges;
    layout.beginLayout();
    // Each line needs its width before its length is known and before the next line can start
    // after it; an invalid line means the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ranges.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();

    const QFontMetricsF fm(font());
    const std::size_t shown = std::min<std::size_t>(ranges.size(), static_cast<std::size_t>(lines_));
    for (std::size_t i = 0; i < shown; ++i) {
        QString line = wrapped.mid(ranges[i].first, ranges[i].second);
        // The range of a line that ends in a forced break includes the separator, which must not
        // be measured or drawn.
        line.remove(QChar::LineSeparator);
        // With two lines allowed, three ranges cut the second line, while exactly two leave it
        // whole.
        if (i + 1 == shown && ranges.size() > shown) {
            line = line.trimmed();
            // Characters go from the end until the line fits together with the ellipsis. In a very
            // narrow column the line runs empty and the ellipsis alone remains.
            const QString more = QStringLiteral("…");
            while (!line.isEmpty() && fm.horizontalAdvance(line + more) > width) line.chop(1);
            line += more;
        }
        out << line;
    }
    return out;
}

int ClampedText::heightForWidth(int width) const {
    // An empty text still counts as one line, so the widget keeps its height. Two lines at a
    // spacing of 15.2 make 30.4, rounded up to 31.
    const auto n = std::max<qsizetype>(1, shownLines(width).size());
    return static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing() * static_cast<double>(n)));
}

// The natural size is the whole text on one line; narrower widths get their height from
// heightForWidth().
QSize ClampedText::sizeHint() const {
    const QFontMetricsF fm(font());
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(text_))), static_cast<int>(std::ceil(fm.lineSpacing()))};
}

// No minimum width: a layout may squeeze the text and let it wrap or be cut.
QSize ClampedText::minimumSizeHint() const { return {0, static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing()))}; }

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(Theme::text.color());
    const QFontMetricsF fm(font());
    const QStringList lines = shownLines(width());
    const double block = fm.lineSpacing() * static_cast<double>(lines.size());
    // Text is drawn from its baseline, hence the ascent. In a height of 40, two lines spaced 15
    // make a block of 30 that starts 5 down.
    double y = (height() - block) / 2 + fm.ascent();
    for (const QString& line : lines) {
        p.drawText(QPointF(0, y), line);
        y += fm.lineSpacing();
    }
}

// ---- Spinner --------------------------------------------------------------------

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(12, 12);
    // Eight steps of 80 ms make one turn in 640 ms.
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 8;
        update();
    });
}

// The timer runs only between show and hide, so a hidden spinner costs no wake-ups.
void Spinner::showEvent(QShowEvent* event) {
    timer_.start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // With the origin in the centre, each tick is just a direction and two distances.
    p.translate(QRectF(rect()).center());
    QColor ink = Theme::secondary.color();
    const double outer = width() / 2.0;
    for (int i = 0; i < 8; ++i) {
        // The newest tick darkest, the others fading behind it.
        const int age = (step_ - i + 8) % 8;
        // Age 0 is drawn at full strength and age 7 at 0.16, just above the floor.
        ink.setAlphaF(std::max(0.15, 1.0 - age * 0.12));
        p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
        // Angles start at the top and run clockwise, as y grows downwards: tick 2 points to (1,
        // 0), the right.
        const double a = i * std::numbers::pi / 4;
        const QPointF dir(std::sin(a), -std::cos(a));
        // In the 12-point widget a tick runs from 2.7 to 5.25; the round cap adds half the pen,
        // 0.75, and ends exactly at the edge, 6.
        p.drawLine(dir * outer * 0.45, dir * (outer - 0.75));
    }
}

// ---- ProgressPill ---------------------------------------------------------------

namespace {
// Shared by sizeHint(), resizeEvent() and paintEvent(), which must agree on where the spinner ends
// and the text begins.
constexpr double pillSide = 14;
constexpr double pillTop = 7;
constexpr double pillGap = 8;
} // namespace

ProgressPill::ProgressPill(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), spinner_(new Spinner(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    PillStyle::apply(this);
    refresh();
}

QString ProgressPill::text() const { return QString::fromStdString(model_.live().progress()); }

void ProgressPill::refresh() {
    const QString progress = text();
    // Hiding the pill hides its spinner too, which stops the spinner's timer.
    setVisible(!progress.isEmpty());
    setToolTip(plainToolTip(QString::fromStdString(model_.counts().status())));
    // The pill's width follows shown_, so only a new text asks for a new layout; the tooltip above
    // is set each time because the status can change on its own.
    if (progress != shown_) {
        shown_ = progress;
        updateGeometry();
        update();
    }
}

QSize ProgressPill::sizeHint() const {
    const QFontMetricsF fm(systemFont(11));
    // Everything but the text takes 14 + 12 + 8 + 14 = 48 points across; the text itself starts at
    // 34.
    const double w = 2 * pillSide + spinner_->width() + pillGap + fm.horizontalAdvance(shown_);
    const double h = 2 * pillTop + std::max<double>(spinner_->height(), fm.height());
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

// The spinner is in no layout, so it is centred by hand whenever the height may have changed.
void ProgressPill::resizeEvent(QResizeEvent*) {
    spinner_->move(static_cast<int>(pillSide), (height() - spinner_->height()) / 2);
}

void ProgressPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PillStyle::paint(p, rect());
    const QFont font = systemFont(11);
    const QFontMetricsF fm(font);
    const double x = pillSide + spinner_->width() + pillGap;
    const QRectF line(x, 0, std::max(0.0, width() - x - pillSide), height());
    // One line: a text too long for the column is cut short, never wrapped.
    p.setFont(font);
    p.setPen(Theme::secondary.color());
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fm.elidedText(shown_, Qt::ElideRight, line.width()));
}

// ---- FreeUpBanner ---------------------------------------------------------------

FreeUpBanner::FreeUpBanner(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    row->addWidget(new Symbol("icloud.slash", 13, SymbolWeight::regular, orange, this), 0, Qt::AlignVCenter);
    text_ = new ClampedText(2, systemFont(12), this);
    row->addWidget(text_, 1);
    // OK only clears the notice in the model; nothing in this class hides the banner.
    ok_ = smallButton(
        QStringLiteral("OK"), [this] { model_.counts().setFreeUpNotice(std::nullopt); }, this);
    row->addWidget(ok_, 0, Qt::AlignVCenter);
    refresh();
}

// Without a notice the text becomes empty, while the widget keeps its one-line height.
void FreeUpBanner::refresh() { text_->setText(QString::fromStdString(model_.counts().freeUpNotice().value_or(""))); }

// ---- DeniedBanner ---------------------------------------------------------------

DeniedBanner::DeniedBanner(AppModel& model, SystemDesktop& desktop, QWidget* parent) : QWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 7, 12, 8); // the last point is the divider's
    row->setSpacing(10);
    row->addWidget(new Symbol("folder.badge.questionmark", 13, SymbolWeight::regular, orange, this), 0,
                   Qt::AlignVCenter);
    text_ = new ClampedText(2, systemFont(12), this);
    row->addWidget(text_, 1);
    // The refused folders are read at the click, not when the banner is built, so the list is the
    // current one. The desktop is held by reference and must outlive the banner.
    showFolder_ = smallButton(
        QStringLiteral("Show Folder"),
        [this, &desktop] { Help::openFolderSettings(model_.indexing().denied(), desktop); }, this);
    row->addWidget(showFolder_, 0, Qt::AlignVCenter);
    tryAgain_ = smallButton(QStringLiteral("Try Again"), [this] { model_.reindex(); }, this);
    row->addWidget(tryAgain_, 0, Qt::AlignVCenter);
    refresh();
}

void DeniedBanner::refresh() { text_->setText(Help::deniedMessage(model_.indexing().denied())); }

void DeniedBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), orange.opacity(0.08).color());
    // Painted after the wash, on the bottom row that the layout's margin leaves free.
    p.fillRect(QRect(0, height() - 1, width(), 1), Theme::hairline.color());
}

// ---- ListHeader -----------------------------------------------------------------

ListHeader::ListHeader(QWidget* parent) : QWidget(parent) {
    setFixedHeight(24);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

std::vector<ListHeader::Column> ListHeader::columns(double width) {
    // The rows' own choice of columns (a row sits 16 in from each side, its
    // columns 44 into it), so a title leaves exactly when its column does;
    // the titles spread over the header's own room.
    const double rows = std::max(0.0, width - 76), room = std::max(0.0, width - 68);
    // A header 576 wide gives 500 for rows, 508 for room and a scale of 1.016, so a column at 100
    // gets its title at 56 + 101.6 = 157.6. At 76 or less the scale is 0 instead of a division by
    // zero.
    const double scale = rows > 0 ? room / rows : 0;
    std::vector<Column> out;
    for (const ListColumnFrame& c : listColumnFrames(rows)) {
        const std::string_view title = listColumns[c.column].title;
        // The title is a string view, so its length goes along instead of relying on a terminating
        // zero.
        out.push_back({QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size())), leading + c.x * scale,
                       c.width * scale});
    }
    return out;
}

void ListHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFont font = systemFont(11, QFont::Medium);
    p.setFont(font);
    p.setPen(Theme::secondary.color());
    const QFontMetricsF fm(font);
    for (const Column& c : columns(width())) {
        // One point shorter than the header, which leaves the bottom row to the hairline.
        const QRectF frame(c.x, 0, c.width, height() - 1);
        p.drawText(frame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fm.elidedText(c.title, Qt::ElideRight, c.width));
    }
    p.fillRect(QRect(0, height() - 1, width(), 1), Theme::hairline.color());
}

} // namespace quorvane
