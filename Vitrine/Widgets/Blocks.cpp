/*
 * Implements a note editor that decides when to save and how tall to be, a layout that flows
 * children into rows, and a remove button drawn only under the pointer. The editor keeps the
 * stored note beside the typed text and hands the text to its callback on Return, on losing the
 * focus, and once when it is hidden or destroyed with an edit. The layout computes its size and
 * its positions in two separate functions that share one wrap rule, so the height it asks for fits
 * the rows it later places.
 */
#include "Vitrine/Widgets/Blocks.h"

#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/Theme.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <QWidgetItem>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvane {

// ---- NoteField ------------------------------------------------------------------

NoteField::NoteField(const QString& initial, std::int64_t failures, std::function<void(const QString&)> save,
                     QWidget* parent)
    : QPlainTextEdit(parent), initial_(initial), failures_(failures), save_(std::move(save)) {
    setPlaceholderText(QStringLiteral("Add a note"));
    setFont(systemFont(12));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    document()->setDocumentMargin(0);
    setViewportMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setPlainText(initial_);
    recolour();
    // Connected after the first text is set, so filling the field during construction does not
    // call grow().
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        recolour();
        grow();
    });
}

// Does nothing when a hide has already left the field. Otherwise the callback can run from here,
// so what it uses must still exist at that time.
NoteField::~NoteField() { leave(); }

void NoteField::setInitial(const QString& initial, std::int64_t failures) {
    // Updated on every call, while the typed text stays unless the count changed. A refresh during
    // typing thus only changes what leave() compares with.
    initial_ = initial;
    if (failures == failures_) return;
    failures_ = failures;
    // A rejected edit disappears: the stored note as passed last.
    setPlainText(initial_);
}

void NoteField::leave() {
    if (left_) return;
    // Set before saving, so that a hide or destruction following from the save does not save
    // again. showEvent clears it.
    left_ = true;
    if (text() != initial_) save();
}

void NoteField::save() {
    // Passes the text on without comparing; only leave() checks for an edit first. The callback
    // can therefore receive an unchanged note, or the same one twice.
    if (save_) save_(text());
}

void NoteField::recolour() {
    QPalette pal = palette();
    pal.setColor(QPalette::Text, (text().isEmpty() ? Theme::secondary : Theme::text).color());
    pal.setColor(QPalette::PlaceholderText, Theme::secondary.color());
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
}

// Lays out each paragraph separately and adds up the wrapped lines, giving 1 to maxLines. The
// width is kept at 1 or more for a viewport that has no room yet.
int NoteField::lines() const {
    // Wrapped as the field wraps, at the width it has now.
    const qreal width = std::max(1, viewport()->width() - 2 * static_cast<int>(document()->documentMargin()) - 4);
    int count = 0;
    for (const QString& paragraph : text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int here = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++here;
        }
        layout.endLayout();
        // An empty paragraph still takes a line: "a", an empty line and "b" make 3.
        count += std::max(1, here);
        if (count >= maxLines) break;
    }
    return std::clamp(count, 1, maxLines);
}

void NoteField::grow() {
    const int wanted = sizeHint().height();
    // Asks the parent layout to read sizeHint() again. Doing nothing once the height fits is what
    // ends the circle of resizeEvent calling grow() and grow() causing a resize.
    if (wanted != height()) updateGeometry();
}

void NoteField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // A new width can wrap the text differently and so change the height wanted.
    grow();
}

QSize NoteField::sizeHint() const {
    const int line = fontMetrics().lineSpacing();
    // With a line spacing of 15, three lines give 47.
    return {QPlainTextEdit::sizeHint().width(), line * lines() + 2};
}

// The height may not shrink below the wanted one, while the width may shrink to nothing.
QSize NoteField::minimumSizeHint() const { return {0, sizeHint().height()}; }

void NoteField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // With Shift or Alt held the key goes on to the editor. Without them it ends the edit and adds
    // no line break.
    if (enter && !(event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
        // Saved here and again as the focus goes, like a click elsewhere.
        save();
        clearFocus();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Only a popup is exempt, so switching to another window saves as well.
void NoteField::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    // A context menu of the field's own is no leaving.
    if (event->reason() != Qt::PopupFocusReason) save();
}

void NoteField::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    // Shown again after leaving, the field starts from the note the owner passed last. Without
    // clearing the flag, a later edit would not be saved on hiding. The first show changes
    // nothing.
    if (!event->spontaneous() && left_) {
        left_ = false;
        setPlainText(initial_);
    }
}

void NoteField::hideEvent(QHideEvent* event) {
    // The panel closed; a minimised window is no leaving.
    if (!event->spontaneous()) leave();
    QPlainTextEdit::hideEvent(event);
}

// ---- FlowLayout -----------------------------------------------------------------

FlowLayout::FlowLayout(double spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // Deletes the layout items still held, not the widgets in them; an item handed out by takeAt
    // belongs to its caller.
    for (QLayoutItem* item : items_) delete item;
}

QSizeF FlowLayout::measure(const std::vector<QSizeF>& sizes, std::optional<double> width, double spacing) {
    const double limit = width && std::isfinite(*width) ? *width : unproposedWidth;
    double x = 0, y = 0, row = 0, widest = 0;
    for (const QSizeF& s : sizes) {
        // The first child of a row stays even when it is too wide; otherwise an empty row would
        // come before it. Three children of 100 x 20 with spacing 10 and limit 260: the third
        // would reach 320, so it wraps, and the result is 210 x 50.
        if (x > 0 && x + s.width() > limit) {
            y += row + spacing;
            x = 0;
            row = 0;
        }
        // Taken before the spacing is added, so the gap after a row's last child does not count.
        widest = std::max(widest, x + s.width());
        x += s.width() + spacing;
        row = std::max(row, s.height());
    }
    if (sizes.empty()) return {0, 0};
    return {std::min(limit, widest), y + row};
}

std::vector<QPointF> FlowLayout::place(const std::vector<QSizeF>& sizes, const QRectF& bounds, double spacing) {
    std::vector<QPointF> at;
    at.reserve(sizes.size());
    double x = bounds.left(), y = bounds.top(), row = 0;
    for (const QSizeF& s : sizes) {
        // The same test as in measure(), and the two must change together, or the rows would no
        // longer fit the height from heightForWidth.
        if (x > bounds.left() && x + s.width() > bounds.right()) {
            x = bounds.left();
            y += row + spacing;
            row = 0;
        }
        at.emplace_back(x, y);
        x += s.width() + spacing;
        row = std::max(row, s.height());
    }
    return at;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.push_back(item);
    invalidate();
}

// Qt walks a layout by index until it gets null, so an index past the end is a normal call.
QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

// Leaves out empty items, such as those of hidden widgets, so they take up neither room nor
// spacing.
std::vector<QSizeF> FlowLayout::sizes() const {
    std::vector<QSizeF> out;
    out.reserve(items_.size());
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) out.emplace_back(item->sizeHint());
    return out;
}

QSize FlowLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    const QSizeF s = measure(sizes(), std::nullopt, spacing_);
    return QSize(static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height()))).grownBy(m);
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest child; rows grow downward through heightForWidth.
    int widest = 0;
    for (const QSizeF& s : sizes()) widest = std::max(widest, static_cast<int>(std::ceil(s.width())));
    const QMargins m = contentsMargins();
    return {widest + m.left() + m.right(), 0};
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    // Children wrap inside the margins, so these come off the width first and go onto the height
    // afterwards.
    const double inner = width - m.left() - m.right();
    return static_cast<int>(std::ceil(measure(sizes(), inner, spacing_).height())) + m.top() + m.bottom();
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // Filtered by the same test and in the same order as sizes(), so that index i means one child
    // in all three lists.
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) shown.push_back(item);
    const std::vector<QSizeF> s = sizes();
    const std::vector<QPointF> at = place(s, QRectF(rect.marginsRemoved(contentsMargins())), spacing_);
    for (std::size_t i = 0; i < shown.size(); ++i)
        shown[i]->setGeometry(QRect(at[i].toPoint(), s[i].toSize()));
}

// ---- RemoveBadge ----------------------------------------------------------------

RemoveBadge::RemoveBadge(std::function<void()> remove, QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(side, side);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setToolTip(QStringLiteral("Remove tag"));
    setAccessibleName(QStringLiteral("Remove tag"));
    connect(this, &QAbstractButton::clicked, this, [remove = std::move(remove)] {
        if (remove) remove();
    });
}

void RemoveBadge::pin(const QRect& target) {
    // QRect::right() is the last column inside, hence the + 1. A target at (10, 20) of width 80
    // puts the badge at (78, 14), reaching 6 past the right edge and 6 above the top.
    move(target.right() + 1 - side + offset, target.top() - offset);
    raise();
}

void RemoveBadge::paintEvent(QPaintEvent*) {
    // Only the drawing is left out: the widget stays in place and still gets the pointer and
    // clicks.
    if (!over_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double symbol = icons::side(12);
    const QRectF glyph(width() / 2.0 - symbol / 2, height() / 2.0 - symbol / 2, symbol, symbol);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::background.color());
    p.drawEllipse(glyph.adjusted(2, 2, -2, -2));
    icons::paint(p, glyph, "xmark.circle.fill", 12, SymbolWeight::regular, Theme::secondary.color());
}

void RemoveBadge::enterEvent(QEnterEvent* event) {
    over_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RemoveBadge::leaveEvent(QEvent* event) {
    over_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void RemoveBadge::showEvent(QShowEvent* event) {
    // A badge hidden under the pointer may miss its leave event and would otherwise come back
    // already drawn.
    over_ = false;
    QAbstractButton::showEvent(event);
}

} // namespace quorvane
