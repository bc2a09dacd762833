/*
 * Lays out and paints the pieces of a settings page. A Form holds a column of FormSections, a
 * section stacks rows in its box, and SwitchRow and FolderRow are widgets made to be such rows,
 * passing user actions to callbacks given at construction. A page is rebuilt by calling clear()
 * and adding the sections again. Pointers to earlier sections and rows must not be kept past that,
 * since clear() schedules the old content for deletion.
 */
#include "Vitrine/Widgets/Form.h"

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Widgets/Controls.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

namespace quorvane {

namespace {

constexpr int boxRadius = 8;
// Shared by rows and hairlines, so the lines start and end level with the rows' content.
constexpr int rowPadding = 12;

} // namespace

// ---- Switch

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab and not by a click, so clicking the switch does not bring up the focus
    // ring.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const { return {34, 20}; }

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.4);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? Theme::primary.color() : Theme::tertiary.opacity(0.55).color());
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob keeps 2 points from the track's edge. At 34 by 20 the track is 32 by 18 starting at
    // 1, so the knob is 14 wide and its x is 3 when off and 33 - 2 - 14 = 17 when on.
    const double d = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(isChecked() ? Theme::onPrimary.color() : Theme::lightCard.color());
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::folder.color(), 1.5));
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    }
}

// ---- ElidedLabel

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, const DynamicColor& colour, Qt::TextElideMode mode,
                         QWidget* parent)
    : QWidget(parent), text_(text), colour_(colour), mode_(mode) {
    setFont(font);
    // Ignored lets the layout give any width whatever the hint says, so a long path is elided
    // instead of widening its row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // The size hint depends on the text, so the layout has to be told as well as the painter.
    updateGeometry();
    update();
}

QSize ElidedLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(text_) + 1, fontMetrics().height()}; }

QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(colour_.color());
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text_, mode_, width()));
}

// ---- FormSection

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent), header_(header), footer_(new PlainLabel(footer, systemFont(11), Theme::secondary, this)),
      box_(new QWidget(this)), rows_(new QVBoxLayout(box_)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!header.isEmpty()) {
        auto* title = new PlainLabel(header, systemFont(12, QFont::DemiBold), Theme::text2, this);
        title->setContentsMargins(4, 0, 0, 0);
        column->addWidget(title);
    }
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    column->addWidget(box_);
    footer_->setWordWrap(true);
    footer_->setContentsMargins(4, 0, 4, 0);
    // A hidden label takes no room in the column, so an empty footer leaves no gap below the box.
    footer_->setVisible(!footer.isEmpty());
    column->addWidget(footer_);
}

QString FormSection::footer() const { return footer_->text(); }

void FormSection::setFooter(const QString& footer) {
    footer_->setText(footer);
    footer_->setVisible(!footer.isEmpty());
}

void FormSection::addRow(QWidget* row) {
    // The count includes the hairlines: three rows make five items. No line goes above the first
    // row.
    if (rows_->count() > 0) {
        auto* line = new Hairline(false, box_);
        line->setContentsMargins(rowPadding, 0, rowPadding, 0);
        rows_->addWidget(line);
    }
    row->setParent(box_);
    // Replaces any margins the row had. Rows with a layout of their own set that layout's margins
    // to 0, or the padding would add up.
    row->setContentsMargins(rowPadding, 8, rowPadding, 8);
    rows_->addWidget(row);
}

PlainLabel* FormSection::addNote(const QString& text) {
    // Made without a parent; addRow() gives it to the box.
    auto* note = new PlainLabel(text, systemFont(13), Theme::secondary);
    note->setWordWrap(true);
    addRow(note);
    return note;
}

QPushButton* FormSection::addButton(const QString& title, std::function<void()> action) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch();
    auto* button = new QPushButton(menuText(title), row);
    // The row is the connection's context, so the action cannot run after the row is gone. It is
    // called unchecked and must not be empty.
    connect(button, &QPushButton::clicked, row, [action = std::move(action)] { action(); });
    line->addWidget(button);
    addRow(row);
    return button;
}

void FormSection::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::border.color(), 1));
    p.setBrush(Theme::raised.color());
    // The section paints the box behind box_, which just holds the rows; as its child, box_ has
    // its geometry in the section's coordinates. box_ spans the full width, so without the
    // half-point inset the outer half of the border would be cut off at the sides.
    p.drawRoundedRect(QRectF(box_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), boxRadius, boxRadius);
}

// ---- Form

Form::Form(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clear();
}

void Form::clear() {
    // Read before the content is swapped, because a new scroll range can clamp the value. If the
    // rebuilt form is shorter, setValue() later stops at its end.
    const int scrolled = verticalScrollBar()->value();
    // takeWidget() hands ownership back. Deleting later lets a row's own click handler call
    // clear(): the sending button lives until control returns to the event loop.
    if (content_) takeWidget()->deleteLater();
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(20, 16, 20, 20);
    column_->setSpacing(18);
    // The stretch stays the last item and keeps the sections at the top when they do not fill the
    // view.
    column_->addStretch();
    setWidget(content_);
    // The new rows lay out first.
    QTimer::singleShot(0, this, [this, scrolled] { verticalScrollBar()->setValue(scrolled); });
}

FormSection* Form::addSection(const QString& header, const QString& footer) {
    auto* section = new FormSection(header, footer, content_);
    // Inserts just before the stretch: with two sections there are three items, and the new
    // section goes in at index 2.
    column_->insertWidget(column_->count() - 1, section);
    return section;
}

QList<FormSection*> Form::sections() const {
    QList<FormSection*> out;
    if (!content_) return out;
    // The stretch has no widget, so the cast gives null and it is skipped.
    for (int i = 0; i < column_->count(); ++i)
        if (auto* s = qobject_cast<FormSection*>(column_->itemAt(i)->widget())) out.push_back(s);
    return out;
}

// ---- SwitchRow

SwitchRow::SwitchRow(const QString& title, const QString& detail, std::function<void(bool)> toggled, QWidget* parent)
    : QWidget(parent), title_(new PlainLabel(title, systemFont(13), Theme::text, this)),
      detail_(new PlainLabel(detail, systemFont(11), Theme::secondary, this)),
      badge_(new PlainLabel({}, systemFont(12), Theme::secondary, this)), switch_(new Switch(this)) {
    detail_->setWordWrap(true);
    detail_->setVisible(!detail.isEmpty());
    badge_->hide();
    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    text->addWidget(title_);
    text->addWidget(detail_);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    // The text takes all spare width, which pushes the badge and the switch to the trailing edge.
    line->addLayout(text, 1);
    line->addWidget(badge_, 0, Qt::AlignVCenter);
    line->addWidget(switch_, 0, Qt::AlignVCenter);
    switch_->setAccessibleName(title);
    // clicked, unlike toggled, is not emitted by setChecked(), so the callback hears of user
    // actions and not of setOn().
    connect(switch_, &QAbstractButton::clicked, this, [toggled = std::move(toggled)](bool on) { toggled(on); });
}

bool SwitchRow::isOn() const { return switch_->isChecked(); }

void SwitchRow::setOn(bool on) {
    // Silences toggled too, for whoever connected to the switch through toggle().
    const QSignalBlocker quiet(switch_);
    switch_->setChecked(on);
}

void SwitchRow::setDetail(const QString& detail) {
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());
}

void SwitchRow::setBadge(const QString& badge) {
    badge_->setText(badge);
    badge_->setVisible(!badge.isEmpty());
}

void SwitchRow::addTrailing(QWidget* widget) {
    widget->setParent(this);
    // The cast relies on the constructor having installed a QHBoxLayout as this row's layout.
    static_cast<QHBoxLayout*>(layout())->addWidget(widget, 0, Qt::AlignVCenter);
}

QString SwitchRow::title() const { return title_->text(); }
QString SwitchRow::detail() const { return detail_->text(); }
QString SwitchRow::badge() const { return badge_->text(); }

// ---- FolderRow

FolderRow::FolderRow(const std::string& path, std::function<void()> remove, QWidget* parent)
    : QWidget(parent), path_(path) {
    const QString full = QString::fromStdString(path);
    // Both labels below can be elided, so the tooltip carries the full path.
    setToolTip(plainToolTip(full));
    auto* iconLabel = new QLabel(this);
    iconLabel->setFixedSize(20, 20);
    iconLabel->setPixmap(icons::pixmap("folder.fill", 16, SymbolWeight::regular, Theme::folder.color(),
                                       devicePixelRatioF()));
    iconLabel->setAlignment(Qt::AlignCenter);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(1);
    text->addWidget(new ElidedLabel(QString::fromStdString(std::string(vitrine::fileName(path))), systemFont(13),
                                    Theme::text, Qt::ElideRight, this));
    // Elided in the middle, so the start of the path and the folder's own name at its end stay
    // readable.
    text->addWidget(new ElidedLabel(QString::fromStdString(AppModel::shortPath(path)), systemFont(11),
                                    Theme::secondary, Qt::ElideMiddle, this));

    removeButton_ = new IconButton("minus.circle.fill", QStringLiteral("Remove from this list"), 22, Theme::clear, 11,
                                   std::move(remove), this);
    // The member has the base type, so the header need not know IconButton; the cast holds because
    // the object was made just above.
    static_cast<IconButton*>(removeButton_)->setFace({{FaceItem::icon("minus.circle.fill", 14, SymbolWeight::regular,
                                                                       Theme::secondary)}});

    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(iconLabel, 0, Qt::AlignVCenter);
    line->addLayout(text, 1);
    line->addWidget(removeButton_, 0, Qt::AlignVCenter);
}

// ---- Coalesced

} // namespace quorvane
