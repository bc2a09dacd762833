/*
 * Turns a plain content value into a button face for a sidebar row, and lays out section headings.
 * Content comes in through setContent, which either just swaps the stored callbacks or goes on to
 * rebuild, where face, colours, height and chevron are derived afresh. The chevron is a child
 * button lying over the row, so a click on it runs the toggle callback instead of the row's
 * action. The spacing constants are shared by rebuild and iconX, which have to agree on where the
 * icon starts.
 */
#include "Vitrine/Widgets/SidebarRows.h"

#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace quorvane {

// ---- SidebarRow -----------------------------------------------------------------

namespace {

constexpr double chevronRoom = 10;
constexpr double gap = 7;
constexpr double leadingPadding = 10;
constexpr double trailingPadding = 8;

double indent(int depth) { return depth * SidebarRow::indentStep; }

} // namespace

// The disclosure chevron over the row's leading part: it opens or closes the
// row without selecting it.
class SidebarRow::Chevron final : public QAbstractButton {
public:
    explicit Chevron(SidebarRow* row) : QAbstractButton(row) {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }
    void setOpen(bool open, const QString& title) {
        open_ = open;
        setAccessibleName((open ? QStringLiteral("Close ") : QStringLiteral("Open ")) + title);
        update();
    }
    bool isOpen() const { return open_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        p.translate(centre);
        // The symbol points right while closed; a quarter turn clockwise about the centre makes it
        // point down.
        if (open_) p.rotate(90);
        const double side = icons::side(9);
        icons::paint(p, QRectF(-side / 2, -side / 2, side, side), "chevron.right", 9, SymbolWeight::semibold,
                     Theme::secondary.color());
    }

private:
    bool open_ = false;
};

SidebarRow::SidebarRow(Content content, QWidget* parent) : HoverButton({}, {}, parent), chevron_(new Chevron(this)) {
    setCheckable(true);
    // As wide as the sidebar, however long the title: it is cut short instead.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The callback is read from content_ at the click, so new content needs no new connection.
    connect(chevron_, &QAbstractButton::clicked, this, [this] {
        if (content_.toggle) content_.toggle();
    });
    setContent(std::move(content));
}

namespace {

// Everything a row shows; its actions aside.
bool sameLook(const SidebarRow::Content& a, const SidebarRow::Content& b) {
    const auto tint = [](const SidebarRow::Content& s) {
        return s.iconTint ? std::optional(s.iconTint->name()) : std::nullopt;
    };
    // std::function has no equality, so the two callbacks are compared by whether they are set.
    return a.title == b.title && a.count == b.count && a.on == b.on && a.depth == b.depth && a.open == b.open &&
           a.chevronSpace == b.chevronSpace && a.height == b.height && a.selection.name() == b.selection.name() &&
           a.icon == b.icon && tint(a) == tint(b) && bool(a.toggle) == bool(b.toggle) &&
           bool(a.drawIcon) == bool(b.drawIcon);
}

} // namespace

void SidebarRow::setContent(Content content) {
    // The model refreshes the rows far more often than they change.
    const bool same = built_ && sameLook(content_, content);
    // The comparison has to come first, because this overwrites the old content it reads.
    content_ = std::move(content);
    if (same) {
        // An equal look can still bring a new closure, so the button gets the action again. The
        // toggle needs no such step: the chevron reads it from content_.
        setAction(content_.action);
        return;
    }
    // Without this flag, a first content equal to the defaults would count as unchanged and the
    // row would never get a face.
    built_ = true;
    rebuild();
}

QAbstractButton* SidebarRow::chevron() const { return content_.open && content_.toggle ? chevron_ : nullptr; }

// Mirrors the leading items rebuild puts into the face. At depth 1 with chevron room it is 10 + 16
// + 10 + 7 = 43, without it 26.
double SidebarRow::iconX() const {
    double x = leadingPadding + indent(content_.depth);
    if (content_.open || content_.chevronSpace) x += chevronRoom + gap;
    return x;
}

void SidebarRow::rebuild() {
    setChecked(content_.on);
    setFixedHeight(static_cast<int>(std::lround(content_.height)));
    setButtonStyle({8, content_.on ? content_.selection : Theme::clear, Theme::hover});
    setAction(content_.action);
    setAccessibleName(content_.title);

    const DynamicColor ink = content_.on ? Theme::text : Theme::text2;
    Face f;
    f.spacing = gap;
    f.padding = leadingPadding + indent(content_.depth);
    f.trailingPadding = trailingPadding;
    f.alignment = Qt::AlignLeft;
    // An item without a painter holds the place; the chevron itself is the child widget laid over
    // it.
    if (content_.open || content_.chevronSpace) f.items.push_back(FaceItem::custom({chevronRoom, 1}, {}));
    if (content_.drawIcon)
        f.items.push_back(FaceItem::custom({18, 16}, content_.drawIcon));
    else
        f.items.push_back(FaceItem::icon(content_.icon, 13, SymbolWeight::regular, content_.iconTint.value_or(ink), 18));
    f.items.push_back(FaceItem::label(content_.title, systemFont(13), ink, Qt::ElideMiddle));
    f.items.push_back(FaceItem::flexibleSpace());
    if (content_.count) {
        const QString text = format::count(*content_.count);
        const QFont font = systemFont(12);
        // The painter keeps its own copies of text and font, since the face is drawn after this
        // call has returned.
        f.items.push_back(FaceItem::custom({tabularWidth(text, font), QFontMetricsF(font).height()},
                                           [text, font](QPainter& p, const QRectF& r) {
                                               p.setPen(Theme::secondary.color());
                                               drawTabular(p, r, Qt::AlignLeft, text, font);
                                           }));
    }
    setFace(std::move(f));

    const bool chevron = content_.open.has_value() && content_.toggle;
    chevron_->setVisible(chevron);
    // The open state is dereferenced only here, where the flag guarantees that it holds a value.
    if (chevron) chevron_->setOpen(*content_.open, content_.title);
    // At depth 1 this starts at x 20 and is 22 wide, so it ends at 42, just short of the icon at
    // 43.
    chevron_->setGeometry(static_cast<int>(indent(content_.depth) + 4), 0, 22, height());
}

// The chevron is in no layout, so its full-height click area is set again whenever the row changes
// size.
void SidebarRow::resizeEvent(QResizeEvent* event) {
    HoverButton::resizeEvent(event);
    chevron_->setGeometry(static_cast<int>(indent(content_.depth) + 4), 0, 22, height());
}

// ---- SidebarHeading -------------------------------------------------------------

SidebarHeading::SidebarHeading(const QString& title, QWidget* trailing, QWidget* parent) : QWidget(parent) {
    setFixedHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new PlainLabel(title, systemFont(12, QFont::Medium), Theme::secondary, this));
    row->addStretch(1);
    // The stretch pushes the control to the right end, and the layout makes the heading its
    // parent.
    if (trailing != nullptr) row->addWidget(trailing);
}

} // namespace quorvane
