#include "Vitrine/Viewers/InspectorBlocks.h"

#include "Vitrine/Grid/Tiles.h"
#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/Theme.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include <QTextLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QWidgetItem>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvane {

// ---- CachedThumbs -------------------------------------------------------------

CachedThumbs::CachedThumbs(vitrine::ThumbnailService& thumbs, QObject* parent)
    : QObject(parent), thumbs_(thumbs), pool_("tile-reads", 1, platform::Priority::userInitiated) {}

// The pool's thread is joined first, while this object can still take its
// hand-backs; those not yet delivered go with it.
CachedThumbs::~CachedThumbs() = default;

Picture CachedThumbs::memory(std::int64_t key) const { return thumbs_.memoryImage(key); }

void CachedThumbs::read(std::int64_t key, QObject* receiver, std::function<void(Picture)> done) {
    pool_.post([this, key, receiver = QPointer<QObject>(receiver), done = std::move(done)](std::stop_token) mutable {
        Picture picture;
        if (auto read = thumbs_.cache().read(key)) {
            picture = std::make_shared<const platform::Image>(std::move(*read));
            Backdrops::of(picture); // classified here, once, for every view that shows it
        }
        QMetaObject::invokeMethod(
            this,
            [receiver = std::move(receiver), done = std::move(done), picture = std::move(picture)] {
                if (receiver) done(picture);
            },
            Qt::QueuedConnection);
    });
}

void CachedThumbs::waitIdle() { pool_.waitIdle(); }

// ---- SimilarTile ----------------------------------------------------------------

namespace {

constexpr double tileRadius = 6;

QPainterPath rounded(const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// `size` fitted whole inside `box`, centred.
QRectF fitted(QSizeF size, const QRectF& box) {
    if (size.isEmpty() || box.isEmpty()) return {};
    const double scale = std::min(box.width() / size.width(), box.height() / size.height());
    const QSizeF s(size.width() * scale, size.height() * scale);
    return {box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height()};
}

const DynamicColor& backing(vitrine::Backdrop b, bool picture) {
    if (!picture) return Theme::fill;
    switch (b) {
    case vitrine::Backdrop::dark: return Theme::darkCard;
    case vitrine::Backdrop::paper:
    case vitrine::Backdrop::light: return Theme::lightCard;
    case vitrine::Backdrop::opaque: break;
    }
    return Theme::fill;
}

} // namespace

SimilarTile::SimilarTile(const vitrine::Item& item, CachedThumbs& thumbs, double side, QWidget* parent)
    : QWidget(parent), item_(item), thumbs_(thumbs), side_(side) {
    setSide(side);
}

void SimilarTile::setItem(const vitrine::Item& item) {
    item_ = item;
    update(); // the next paint loads a changed key
}

void SimilarTile::setSide(double side) {
    side_ = side;
    const int s = std::max(1, static_cast<int>(std::lround(side)));
    setFixedSize(s, s);
    updateGeometry();
    update();
}

bool SimilarTile::showsPicture() const { return img_ && shownKey_ == item_.thumbKey(); }

vitrine::Backdrop SimilarTile::backdrop() const { return showsPicture() ? backdrop_ : vitrine::Backdrop::opaque; }

QSize SimilarTile::sizeHint() const { return size(); }

QRectF SimilarTile::pictureRect() const {
    if (!showsPicture()) return {};
    const QRectF square(0, 0, width(), height());
    const double pad = vitrine::backdrops::needsRoom(backdrop_) ? 0.1 * side_ : 0;
    return fitted(QSizeF(img_->width, img_->height), square.adjusted(pad, pad, -pad, -pad));
}

void SimilarTile::load() {
    const std::int64_t key = item_.thumbKey();
    requested_ = key;
    const std::uint64_t number = ++loading_;
    if (Picture memory = thumbs_.memory(key)) {
        img_ = std::move(memory);
        shownKey_ = key;
        backdrop_ = Backdrops::of(img_);
        update();
        return;
    }
    thumbs_.read(key, this, [this, key, number](Picture picture) {
        if (number != loading_) return; // the tile went or shows another file
        img_ = std::move(picture);
        shownKey_ = key;
        backdrop_ = img_ ? Backdrops::of(img_) : vitrine::Backdrop::opaque;
        update();
    });
}

void SimilarTile::hideEvent(QHideEvent* event) {
    ++loading_;
    requested_.reset();
    QWidget::hideEvent(event);
}

void SimilarTile::paintEvent(QPaintEvent*) {
    // Loaded as it first comes on screen, so a long column reads only what is seen.
    if (requested_ != item_.thumbKey()) load();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, width(), height());
    const QPainterPath shape = rounded(square, tileRadius);
    const bool picture = showsPicture();
    p.fillPath(shape, backing(backdrop_, picture).color());
    if (picture) {
        p.save();
        p.setClipPath(shape);
        p.drawImage(pictureRect(), wrap(img_));
        p.restore();
    }
    // Drawn inside the shape: the line's centre half a point in.
    p.setPen(QPen(Theme::hairline.color(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), tileRadius - 0.5, tileRadius - 0.5);
}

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
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        recolour();
        grow();
    });
}

NoteField::~NoteField() { leave(); }

void NoteField::setInitial(const QString& initial, std::int64_t failures) {
    initial_ = initial;
    if (failures == failures_) return;
    failures_ = failures;
    // A rejected edit disappears: the stored note as passed last.
    setPlainText(initial_);
}

void NoteField::leave() {
    if (left_) return;
    left_ = true;
    if (text() != initial_) save();
}

void NoteField::save() {
    if (save_) save_(text());
}

void NoteField::recolour() {
    QPalette pal = palette();
    pal.setColor(QPalette::Text, (text().isEmpty() ? Theme::secondary : Theme::text).color());
    pal.setColor(QPalette::PlaceholderText, Theme::secondary.color());
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
}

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
        count += std::max(1, here);
        if (count >= maxLines) break;
    }
    return std::clamp(count, 1, maxLines);
}

void NoteField::grow() {
    const int wanted = sizeHint().height();
    if (wanted != height()) updateGeometry();
}

void NoteField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    grow();
}

QSize NoteField::sizeHint() const {
    const int line = fontMetrics().lineSpacing();
    return {QPlainTextEdit::sizeHint().width(), line * lines() + 2};
}

QSize NoteField::minimumSizeHint() const { return {0, sizeHint().height()}; }

void NoteField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
        // Saved here and again as the focus goes, like a click elsewhere.
        save();
        clearFocus();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NoteField::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    // A context menu of the field's own is no leaving.
    if (event->reason() != Qt::PopupFocusReason) save();
}

void NoteField::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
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
    for (QLayoutItem* item : items_) delete item;
}

QSizeF FlowLayout::measure(const std::vector<QSizeF>& sizes, std::optional<double> width, double spacing) {
    const double limit = width && std::isfinite(*width) ? *width : unproposedWidth;
    double x = 0, y = 0, row = 0, widest = 0;
    for (const QSizeF& s : sizes) {
        if (x > 0 && x + s.width() > limit) {
            y += row + spacing;
            x = 0;
            row = 0;
        }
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
    const double inner = width - m.left() - m.right();
    return static_cast<int>(std::ceil(measure(sizes(), inner, spacing_).height())) + m.top() + m.bottom();
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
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
    move(target.right() + 1 - side + offset, target.top() - offset);
    raise();
}

void RemoveBadge::paintEvent(QPaintEvent*) {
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
    over_ = false;
    QAbstractButton::showEvent(event);
}

} // namespace quorvane
