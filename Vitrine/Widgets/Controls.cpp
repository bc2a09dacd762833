/*
 * Draws and drives a set of small widgets: buttons with a row of items as their face, chips,
 * symbols, hairlines, scroll areas, capsules and a draggable column edge. A button's size hint and
 * its painting both measure items through naturalSize, so the room asked for matches the row that
 * paintFace lays out. IconButton and Chip add no painting of their own beyond an overlay; they
 * build a style and a face and hand them to HoverButton. The column divider keeps a separate strip
 * that takes the mouse and passes presses, moves and releases back to it.
 */
#include "Vitrine/Widgets/Controls.h"

#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"

#include <QChildEvent>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvane {

// ---- face -------------------------------------------------------------------

FaceItem FaceItem::icon(std::string symbol, double points, SymbolWeight weight, const DynamicColor& colour,
                        double frameWidth) {
    FaceItem item;
    item.kind = Kind::symbol;
    item.symbol = std::move(symbol);
    item.points = points;
    item.weight = weight;
    item.colour = colour;
    item.width = frameWidth;
    return item;
}

FaceItem FaceItem::label(QString text, const QFont& font, const DynamicColor& colour, Qt::TextElideMode elide) {
    FaceItem item;
    item.kind = Kind::text;
    item.text = std::move(text);
    item.font = font;
    item.colour = colour;
    item.elide = elide;
    return item;
}

// A default item already is a space of no size; paintFace decides its width.
FaceItem FaceItem::flexibleSpace() { return {}; }

FaceItem FaceItem::custom(QSizeF size, std::function<void(QPainter&, const QRectF&)> draw) {
    FaceItem item;
    item.kind = Kind::custom;
    item.width = size.width();
    item.height = size.height();
    item.draw = std::move(draw);
    return item;
}

namespace {

QSizeF naturalSize(const FaceItem& item) {
    switch (item.kind) {
    case FaceItem::Kind::symbol: {
        const double side = icons::side(item.points);
        // A frame width replaces only the width; the height stays the symbol's own side.
        return {item.width > 0 ? item.width : side, side};
    }
    case FaceItem::Kind::text: {
        const QFontMetricsF fm(item.font);
        // Rounded up so that a text 40.2 wide gets 41 and is not elided for want of a fraction.
        return {std::ceil(fm.horizontalAdvance(item.text)), std::ceil(fm.height())};
    }
    case FaceItem::Kind::custom: return {item.width, item.height};
    case FaceItem::Kind::space: break;
    }
    return {0, 0};
}

// Widths add up, while the height is the tallest item's. Items 13 and 40 wide with spacing 5 and
// padding 11 on both sides give 13 + 40 + 5 + 22 = 80.
QSizeF faceSize(const Face& face) {
    double w = 0, h = 0;
    for (const FaceItem& item : face.items) {
        const QSizeF s = naturalSize(item);
        w += s.width();
        h = std::max(h, s.height());
    }
    // Spacing lies only between items; the check also keeps size() - 1 from wrapping around on an
    // empty face.
    if (face.items.size() > 1) w += face.spacing * static_cast<double>(face.items.size() - 1);
    return {w + face.padding + face.trailing(), h};
}

// Lays the row out in `bounds` and draws it.
void paintFace(QPainter& p, const Face& face, const QRectF& bounds) {
    const QRectF inner = bounds.adjusted(face.padding, 0, -face.trailing(), 0);
    std::vector<double> widths;
    widths.reserve(face.items.size());
    double total = 0;
    int spaces = 0;
    for (const FaceItem& item : face.items) {
        widths.push_back(naturalSize(item).width());
        total += widths.back();
        if (item.kind == FaceItem::Kind::space) ++spaces;
    }
    if (face.items.size() > 1) total += face.spacing * static_cast<double>(face.items.size() - 1);

    // Positive is room to hand out, negative is a shortage the texts must absorb.
    double extra = inner.width() - total;
    // Too narrow: the texts give way, first one first.
    for (std::size_t i = 0; extra < 0 && i < face.items.size(); ++i) {
        // Symbols, custom items and texts with ElideNone keep their width, so a shortage can
        // remain and the row then runs past the inner edge.
        if (face.items[i].kind != FaceItem::Kind::text || face.items[i].elide == Qt::ElideNone) continue;
        // With texts 50 and 80 wide and a shortage of 60, the first shrinks to 0 and the second to
        // 70.
        const double give = std::min(widths[i], -extra);
        widths[i] -= give;
        extra += give;
    }
    double x = inner.left();
    // Spaces share the leftover evenly: 30 left over and two spaces make 15 each. The clamp keeps
    // a shortage from giving them negative widths.
    const double spaceWidth = spaces > 0 ? std::max(0.0, extra) / spaces : 0;
    // Alignment counts only without spaces, which would have taken the leftover already. Anything
    // but centred or right starts at the left.
    if (spaces == 0 && extra > 0) {
        if (face.alignment & Qt::AlignHCenter) x += extra / 2;
        else if (face.alignment & Qt::AlignRight) x += extra;
    }

    for (std::size_t i = 0; i < face.items.size(); ++i) {
        const FaceItem& item = face.items[i];
        const double w = item.kind == FaceItem::Kind::space ? spaceWidth : widths[i];
        const QRectF cell(x, bounds.top(), w, bounds.height());
        switch (item.kind) {
        case FaceItem::Kind::symbol:
            icons::paint(p, cell, item.symbol, item.points, item.weight, item.colour.color());
            break;
        case FaceItem::Kind::text: {
            const QFontMetricsF fm(item.font);
            p.setFont(item.font);
            p.setPen(item.colour.color());
            const QString shown = fm.horizontalAdvance(item.text) <= w ? item.text : fm.elidedText(item.text, item.elide, w);
            p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            break;
        }
        case FaceItem::Kind::custom: {
            // The box keeps the height the item asked for, centred in the bounds; nothing clips
            // the drawing to it.
            const QRectF box(x, bounds.center().y() - item.height / 2, w, item.height);
            if (item.draw) item.draw(p, box);
            break;
        }
        case FaceItem::Kind::space: break;
        }
        x += w + face.spacing;
    }
}

} // namespace

// ---- HoverButton --------------------------------------------------------------

HoverButton::HoverButton(HoverButtonStyle style, Face face, QWidget* parent)
    : QAbstractButton(parent), style_(std::move(style)), face_(std::move(face)) {
    // Neither a click nor Tab moves the keyboard focus here, so it stays with the widget that had
    // it.
    setFocusPolicy(Qt::NoFocus);
    // Connected once and reading action_ at click time, so setAction can swap the action without
    // reconnecting, and an empty action does nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

void HoverButton::setButtonStyle(HoverButtonStyle style) {
    style_ = std::move(style);
    // The style has no part in the size hint, so a repaint is enough; setFace must also tell the
    // layout.
    update();
}

void HoverButton::setFace(Face face) {
    face_ = std::move(face);
    updateGeometry();
    update();
}

void HoverButton::setAction(std::function<void()> action) { action_ = std::move(action); }

void HoverButton::setOver(bool over) {
    if (over_ == over) return;
    over_ = over;
    update();
}

double HoverButton::opacity() const {
    if (!isEnabled()) return 0.4;
    return isDown() ? 0.7 : 1.0;
}

QSize HoverButton::sizeHint() const {
    const QSizeF s = faceSize(face_);
    return {static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height()))};
}

// The width may shrink to nothing because paintFace elides texts, but the height has no such way
// to give.
QSize HoverButton::minimumSizeHint() const { return {0, sizeHint().height()}; }

QPainterPath HoverButton::shape() const {
    const QRectF r = rect();
    // Limited to half the shorter side, so a large radius gives a pill: 20 on a 60 by 24 button
    // becomes 12.
    const double radius = std::min({style_.radius, r.width() / 2, r.height() / 2});
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// Tests the centre of the pixel, not its top-left corner, so the rounded corners accept clicks
// alike on all sides.
bool HoverButton::hitButton(const QPoint& pos) const { return shape().contains(QPointF(pos) + QPointF(0.5, 0.5)); }

void HoverButton::paintButton(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = shape();
    p.fillPath(path, style_.fill.color());
    // Goes on before the face, so the highlight tints the background and not the symbol or text.
    if (showsHover()) p.fillPath(path, style_.hover.color());
    paintFace(p, face_, rect());
    paintOverlay(p, rect());
}

void HoverButton::paintOverlay(QPainter&, const QRectF&) {}

void HoverButton::paintEvent(QPaintEvent*) {
    const double o = opacity();
    if (o >= 1) {
        QPainter p(this);
        paintButton(p);
        return;
    }
    // Dimmed as one layer, so the face over its background keeps its look.
    const qreal dpr = devicePixelRatioF();
    // Allocated in device pixels and then given the ratio, so painting stays in widget units yet
    // sharp: 24 points at ratio 2 take 48 pixels.
    QPixmap layer(size() * dpr);
    layer.setDevicePixelRatio(dpr);
    // A new pixmap's content is undefined, and the area outside the rounded shape must stay clear.
    layer.fill(Qt::transparent);
    {
        // The scope ends this painter before the layer is used as a source below.
        QPainter lp(&layer);
        paintButton(lp);
    }
    QPainter p(this);
    p.setOpacity(o);
    p.drawPixmap(0, 0, layer);
}

void HoverButton::enterEvent(QEnterEvent* event) {
    setOver(true);
    QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event) {
    setOver(false);
    QAbstractButton::leaveEvent(event);
}

void HoverButton::changeEvent(QEvent* event) {
    // Leaving while disabled may have gone unseen.
    if (event->type() == QEvent::EnabledChange) setOver(underMouse());
    QAbstractButton::changeEvent(event);
}

// ---- IconButton ---------------------------------------------------------------

IconButton::IconButton(std::string icon, const QString& help, double side, const DynamicColor& fill, double radius,
                       std::function<void()> action, QWidget* parent)
    : HoverButton({radius, fill, Theme::hover}, {}, parent) {
    const int s = static_cast<int>(std::lround(side));
    // The fixed size overrides the face's hint, so another symbol never shifts the layout.
    setFixedSize(s, s);
    setSymbol(std::move(icon));
    setHelp(help);
    setAction(std::move(action));
}

void IconButton::setSymbol(std::string icon) {
    Face f;
    f.items.push_back(FaceItem::icon(std::move(icon), 13, SymbolWeight::medium, Theme::text2));
    setFace(std::move(f));
}

void IconButton::setHelp(const QString& help) {
    // The button shows no text, so the help also serves as its accessible name; only the tooltip
    // goes through plainToolTip.
    setToolTip(plainToolTip(help));
    setAccessibleName(help);
}

void IconButton::setFill(const DynamicColor& fill) {
    // Starts from a copy of the current style, so the radius and the highlight survive a new fill.
    HoverButtonStyle s = buttonStyle();
    s.fill = fill;
    setButtonStyle(s);
}

// ---- Chip ---------------------------------------------------------------------

Chip::Chip(const QString& title, std::optional<std::string> icon, bool on, bool dashed, double height,
           std::function<void()> action, QWidget* parent)
    : HoverButton({height / 2, Theme::clear, Theme::hover}, {}, parent), title_(title), icon_(std::move(icon)),
      dashed_(dashed), height_(height) {
    // Must precede setChecked, which has no effect on a button that is not checkable.
    setCheckable(true);
    setChecked(on);
    setFixedHeight(static_cast<int>(std::lround(height)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
    setAction(std::move(action));
    // Comes last because it picks the fill by the checked state.
    rebuild();
}

void Chip::setOn(bool on) {
    setChecked(on);
    // The fill is stored in the style, so setChecked alone would leave the old one showing.
    rebuild();
}

void Chip::setDashed(bool dashed) {
    dashed_ = dashed;
    // Dashes are read only while painting the outline, so neither style nor face needs rebuilding.
    update();
}

void Chip::setTitle(const QString& title) {
    title_ = title;
    setAccessibleName(title);
    rebuild();
}

// Turns the chip's state into a style and a face, and must run after a change of title or checked
// state. A symbol 12 wide and a title 40 wide ask for 11 + 12 + 5 + 40 + 11 = 79.
void Chip::rebuild() {
    setButtonStyle({height_ / 2, isChecked() ? Theme::fillStrong : Theme::clear, Theme::hover});
    Face f;
    f.spacing = 5;
    f.padding = 11;
    if (icon_) f.items.push_back(FaceItem::icon(*icon_, 10, SymbolWeight::semibold, Theme::text));
    f.items.push_back(FaceItem::label(title_, systemFont(12), Theme::text));
    setFace(std::move(f));
}

std::optional<QColor> Chip::outline() const {
    if (isChecked()) return std::nullopt;
    return Theme::border.color();
}

void Chip::paintOverlay(QPainter& p, const QRectF& bounds) {
    const std::optional<QColor> colour = outline();
    if (!colour) return;
    // Stroked inside the bounds: the line's centre half a point in.
    const QRectF r = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(height_ / 2, r.height() / 2) - 0.5;
    QPen pen(*colour, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // The pattern counts in pen widths, so a width of 1 gives dashes and gaps of 3; the flat cap
    // keeps dashes from growing into the gaps.
    if (dashed_) pen.setDashPattern({3, 3});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, radius, radius);
}

// ---- Symbol -------------------------------------------------------------------

Symbol::Symbol(std::string symbol, double points, SymbolWeight weight, const DynamicColor& colour, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), points_(points), weight_(weight), colour_(colour) {
    // Clicks and hovering pass to whatever lies beneath, so a symbol placed on a control does not
    // block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Symbol::setSymbol(std::string symbol) {
    symbol_ = std::move(symbol);
    // The size hint depends on the points alone, which stay as constructed, so no new layout is
    // needed.
    update();
}

QSize Symbol::sizeHint() const {
    const int side = static_cast<int>(std::ceil(icons::side(points_)));
    return {side, side};
}

void Symbol::paintEvent(QPaintEvent*) {
    QPainter p(this);
    icons::paint(p, rect(), symbol_, points_, weight_, colour_.color());
}

// ---- Hairline -----------------------------------------------------------------

Hairline::Hairline(bool vertical, QWidget* parent) : QWidget(parent), vertical_(vertical) {
    if (vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

// Only a lower starting size; the expanding policy stretches the line along its length.
QSize Hairline::sizeHint() const { return {1, 1}; }

void BackgroundFill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::background.color());
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::hairline.color());
}

// ---- quietScroll ----------------------------------------------------------------

QScrollArea* clearScroll(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the viewport's width, which matters because no horizontal bar would
    // reveal an overflow.
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    // The area, its viewport and the content can each fill a background, and any one of them would
    // hide the parent's.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false); // setWidget turned it on
    return scroll;
}

QScrollArea* quietScroll(QWidget* content, QWidget* parent) {
    QScrollArea* scroll = clearScroll(content, parent);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

// ---- ColumnDivider ------------------------------------------------------------

// The strip that takes the pointer, a sibling of the divider laid over the
// neighbouring columns.
class ColumnDividerStrip : public QWidget {
public:
    explicit ColumnDividerStrip(ColumnDivider* divider, QWidget* parent) : QWidget(parent), divider_(divider) {
        setCursor(Qt::SplitHCursor);
        // The strip paints nothing, so the hairline and the columns under it stay visible.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // Screen coordinates, because the strip itself moves with the column edge during a drag
        // and local ones would shift under the pointer.
        if (e->button() == Qt::LeftButton && divider_) divider_->pressed(e->globalPosition());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if ((e->buttons() & Qt::LeftButton) && divider_) divider_->moved(e->globalPosition());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && divider_) divider_->released();
    }

private:
    // The strip does not own the divider; once it is gone this turns null and the handlers do
    // nothing.
    QPointer<ColumnDivider> divider_;
};

ColumnDivider::ColumnDivider(double width, double sign, std::function<void(double)> set, QWidget* parent)
    : Hairline(true, parent), width_(width), sign_(sign), set_(std::move(set)) {
    // A child would be clipped to the divider's single point of width, hence a sibling. Without a
    // parent the strip waits as a child until ParentChange moves it.
    strip_ = new ColumnDividerStrip(this, parent != nullptr ? parent : this);
    watchParent();
    placeStrip();
}

// The parent owns the strip, so it would outlive the divider. If the parent deleted it first, the
// guarded pointer is null and the delete does nothing.
ColumnDivider::~ColumnDivider() { delete strip_.data(); }

QWidget* ColumnDivider::strip() const { return strip_.data(); }

bool ColumnDivider::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::ParentChange:
        if (strip_) {
            // The strip moves first, since placeStrip chooses its coordinates by the strip's
            // parent. setParent also hides it, and placeStrip shows it again.
            strip_->setParent(parentWidget() != nullptr ? parentWidget() : this);
            watchParent();
            placeStrip();
        }
        break;
    // A sibling does not follow the divider's moves, size, visibility or stacking by itself, so
    // each change is carried over here.
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::ZOrderChange: placeStrip(); break;
    case QEvent::Hide:
        if (strip_) strip_->hide();
        break;
    default: break;
    }
    return Hairline::event(e);
}

void ColumnDivider::watchParent() {
    // Detaches from the former parent first, so only the current one reports its new children.
    if (watched_) watched_->removeEventFilter(this);
    watched_ = parentWidget();
    if (watched_) watched_->installEventFilter(this);
}

bool ColumnDivider::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_ && event->type() == QEvent::ChildAdded && strip_ &&
        static_cast<QChildEvent*>(event)->child() != strip_)
        strip_->raise();
    // The strip only gets raised; the event itself still goes on to the parent.
    return Hairline::eventFilter(watched, event);
}

void ColumnDivider::placeStrip() {
    if (!strip_) return;
    const int w = static_cast<int>(stripWidth);
    // As a child the strip uses the divider's own coordinates, as a sibling those of the shared
    // parent.
    const QRect line = strip_->parentWidget() == this ? rect() : geometry();
    // Centred on the line: at x 200 with width 1 the strip starts at 200 + 0 - 4 = 196 and is 8
    // wide.
    strip_->setGeometry(line.x() + line.width() / 2 - w / 2, line.y(), w, line.height());
    if (strip_->parentWidget() != this) {
        // Asks whether the divider would show once its parent does, so the answer holds even
        // before the window appears.
        strip_->setVisible(isVisibleTo(parentWidget()));
        strip_->raise();
    } else {
        strip_->show();
    }
}

// Only notes the point, so a plain click never calls set_.
void ColumnDivider::pressed(QPointF global) {
    pressedAt_ = global;
    dragging_ = false;
}

void ColumnDivider::moved(QPointF global) {
    if (!pressedAt_) return;
    const QPointF travel = global - *pressedAt_;
    // A drag counts once the pointer has moved a point.
    if (!dragging_ && std::hypot(travel.x(), travel.y()) < 1) return;
    // Stays set until release, so dragging back to the starting point still proposes the starting
    // width.
    dragging_ = true;
    // Frozen for the whole drag, because the owner updates width_ as the column resizes; adding
    // the full travel to the live width would count it again on each move.
    if (!start_) start_ = width_;
    // From 240 with a travel of 30, sign 1 proposes 270 and sign -1 proposes 210.
    if (set_) set_(*start_ + travel.x() * sign_);
}

void ColumnDivider::released() {
    pressedAt_.reset();
    dragging_ = false;
    // The next drag then starts from the width the owner has set by that time.
    start_.reset();
}

// ---- capsule ----------------------------------------------------------------

Capsule::Capsule(int spacing, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(spacing);
}

// The cast relies on the constructor's QHBoxLayout; installing another kind of layout would break
// it.
void Capsule::add(QWidget* control) { static_cast<QHBoxLayout*>(layout())->addWidget(control); }

// Opens its own painter on the widget, so call it from that widget's paint event while no other
// painter is active on it.
void paintCapsule(QWidget& widget) {
    QPainter p(&widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::fill.color());
    const double r = widget.height() / 2.0;
    p.drawRoundedRect(QRectF(widget.rect()), r, r);
}

void Capsule::paintEvent(QPaintEvent*) { paintCapsule(*this); }

} // namespace quorvane
