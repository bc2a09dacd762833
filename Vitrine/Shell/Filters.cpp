/*
 * Presents the model's filters twice: as a row of chips that each undo one, and as a menu that
 * sets them. Neither view decides on a filter itself: a click writes the new value to the model,
 * and refresh(), which each view hands to a ModelWatch, reads the model back into the widgets.
 * What was last shown is remembered, so that the filter chips and the tag chips are rebuilt only
 * when they differ from it.
 */
#include "Vitrine/Shell/Filters.h"

#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Widgets/ModelWatch.h"
#include "Vitrine/Platform/Shortcuts.h"
#include "Vitrine/Widgets/Blocks.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {

namespace {

// Changes the first letter only; an empty name comes back empty.
QString capitalised(std::string_view name) {
    QString s = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return s;
}

PlainLabel* heading(const QString& text, QWidget* parent) {
    return new PlainLabel(text, systemFont(11, QFont::Medium), Theme::secondary, parent);
}

QHBoxLayout* row(int spacing) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(spacing);
    return r;
}

} // namespace

// ---- FilterChips ----------------------------------------------------------------

std::vector<FilterChip> FilterChips::chips(AppModel& model) {
    std::vector<FilterChip> out;
    const std::string_view query = trimmed(model.filters().query(), spacesAndTabs);
    // A query of nothing but spaces and tabs gets no chip, and neither does one while the search
    // is open.
    if (!query.empty() && !model.navigation().searchOpen())
        out.push_back({QStringLiteral("“") + QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())) +
                           QStringLiteral("”"),
                       [&model] { model.filters().setQuery({}); }});
    if (model.filters().folder() || model.filters().collection())
        for (const vitrine::Kind kind : model.filters().kinds()) // a set: by stored number
            out.push_back({QString::fromUtf8(vitrine::kinds::label(kind).data()), [&model, kind] {
                               // The set is read at the click and not when the chip was made, so
                               // kinds changed in between are kept. The colour and tag chips work
                               // the same way.
                               KindSet kinds = model.filters().kinds();
                               kinds.erase(kind);
                               model.filters().setKinds(std::move(kinds));
                           }});
    if (model.filters().date() != DateRange::any)
        out.push_back({QString::fromUtf8(dateRanges::label(model.filters().date()).data()),
                       [&model] { model.filters().setDate(DateRange::any); }});
    for (const vitrine::ColorName colour : model.filters().colors())
        out.push_back({capitalised(vitrine::colorNames::label(colour)), [&model, colour] {
                           ColorSet colours = model.filters().colors();
                           colours.erase(colour);
                           model.filters().setColors(std::move(colours));
                       }});
    // 0 stands for no least rating; a rating of 3 gives the chip "3+ ★".
    if (model.filters().minRating() > 0)
        out.push_back({QString::number(model.filters().minRating()) + QStringLiteral("+ ★"),
                       [&model] { model.filters().setMinRating(0); }});
    // Each action keeps its own copy of the tag, since the loop's reference is good only as long
    // as the set it came from.
    for (const std::string& tag : model.filters().tags()) // a set of bytes: capitals first
        out.push_back({QString::fromStdString(tag), [&model, tag] {
                           PathSet tags = model.filters().tags();
                           tags.erase(tag);
                           model.filters().setTags(std::move(tags));
                       }});
    return out;
}

FilterChips::FilterChips(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 4, 0, 2);
    row_ = new QWidget;
    auto* chips = new QHBoxLayout(row_);
    chips->setContentsMargins(16, 0, 16, 0);
    chips->setSpacing(6);
    // The trailing stretch packs the chips to the left. It has to stay the last item, because
    // refresh() inserts in front of it.
    chips->addStretch(1);
    scroll_ = quietScroll(row_, this);
    scroll_->setFixedHeight(24);
    stack->addWidget(scroll_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    watch_ = new ModelWatch(model, [this] { refresh(); }, this);
    refresh();
}

// Labels alone decide whether the buttons are rebuilt. Equal labels also mean equally many buttons
// and chips, which lets the short path index both lists together.
void FilterChips::refresh() {
    const std::vector<FilterChip> chips = FilterChips::chips(model_);
    QStringList labels;
    for (const FilterChip& c : chips) labels << c.label;
    setVisible(!chips.empty());
    if (labels == shown_) {
        // Same chips: only the actions follow the model.
        for (std::size_t i = 0; i < chips.size(); ++i) buttons_[i]->setAction(chips[i].remove);
        return;
    }
    shown_ = labels;
    // Deleting a button also takes it out of the layout, which leaves just the stretch.
    for (HoverButton* b : buttons_) delete b;
    buttons_.clear();
    auto* layout = static_cast<QHBoxLayout*>(row_->layout());
    for (const FilterChip& chip : chips) {
        auto* button = new HoverButton(
            {.radius = 12, .fill = Theme::selection, .hover = Theme::hover},
            {.items = {FaceItem::label(chip.label, systemFont(11, QFont::Medium), Theme::text),
                       FaceItem::icon("xmark", 8, SymbolWeight::bold, Theme::secondary)},
             .spacing = 6,
             .padding = 10},
            row_);
        button->setFixedHeight(24);
        // Held at its hinted width, so a crowded row grows wider instead of squeezing its labels.
        button->setFixedWidth(button->sizeHint().width());
        button->setToolTip(QStringLiteral("Remove this filter"));
        button->setAccessibleName(chip.label);
        button->setAction(chip.remove);
        // The last index belongs to the stretch: with two chips in place the count is 3, and the
        // next chip goes in at 2.
        layout->insertWidget(layout->count() - 1, button);
        buttons_.push_back(button);
    }
    // Gives the row the size its new chips need, which may be wider than the scroll area around
    // it.
    row_->adjustSize();
}

// ---- Swatch ---------------------------------------------------------------------

Swatch::Swatch(vitrine::ColorName colour, QWidget* parent) : QAbstractButton(parent), colour_(colour) {
    setFixedSize(22, 22);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QString::fromUtf8(vitrine::colorNames::label(colour).data()));
}

void Swatch::setState(std::int64_t count, bool on) {
    on_ = on;
    // A chosen colour stays enabled even at a count of 0, otherwise it could not be switched off
    // here.
    setEnabled(count > 0 || on);
    setToolTip(capitalised(vitrine::colorNames::label(colour_)) + QStringLiteral(" (") + format::count(count) +
               QStringLiteral(")"));
    // Qt knows nothing of on_, so a change of the ring alone would not cause a repaint.
    update();
}

void Swatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(drawnOpacity());
    const QRectF outer = QRectF(rect()).adjusted(0, 0, 0, 0);
    // Leaves three points all round for the ring: in the 22-point square the disc is 16 across.
    const QRectF disc = outer.adjusted(3, 3, -3, -3);
    const std::uint32_t hex = vitrine::colorNames::hex(colour_);
    p.setPen(Qt::NoPen);
    // The colour is packed with red in the high byte and blue in the low one: 0x3366CC gives 51,
    // 102 and 204.
    p.setBrush(QColor((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF));
    p.drawEllipse(disc);
    QColor edge = Theme::text.color();
    edge.setAlphaF(0.18F);
    p.setPen(QPen(edge, 0.5));
    p.setBrush(Qt::NoBrush);
    // Half the line's width inward, so the faint edge lies on the disc and does not widen it.
    p.drawEllipse(disc.adjusted(0.25, 0.25, -0.25, -0.25));
    if (on_) {
        p.setPen(QPen(Theme::text.color(), 1.5));
        // Again half the pen's width, which puts the ring's outer edge exactly on the widget's
        // border.
        p.drawEllipse(outer.adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

// ---- FiltersMenu ----------------------------------------------------------------

const std::array<std::pair<DateRange, const char*>, 5>& FiltersMenu::dates() {
    // This order is the order of the chips on screen, and refresh() matches chip and entry by
    // index.
    static const std::array<std::pair<DateRange, const char*>, 5> table{{{DateRange::any, "Any"},
                                                                          {DateRange::today, "Today"},
                                                                          {DateRange::week, "Week"},
                                                                          {DateRange::month, "Month"},
                                                                          {DateRange::year, "Year"}}};
    return table;
}

FiltersMenu::FiltersMenu(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    column->addWidget(heading(QStringLiteral("Modified"), this));
    QHBoxLayout* dates = row(6);
    for (const auto& [range, label] : FiltersMenu::dates()) {
        auto* chip = new Chip(
            QString::fromUtf8(label), std::nullopt, false, false, 26,
            [this, range = range] { model_.filters().setDate(range); }, this);
        dates->addWidget(chip);
        dateChips_.push_back(chip);
    }
    dates->addStretch(1);
    column->addLayout(dates);
    // At least its own width, wider only when the date row needs it.
    int datesWidth = 6 * static_cast<int>(dateChips_.size() - 1);
    for (const Chip* chip : dateChips_) datesWidth += chip->sizeHint().width();
    // Five chips have four gaps of 6 points, and 32 is the two side margins. Chips adding up to
    // 270 need 270 + 24 + 32 = 326, so the menu becomes wider than its usual 318.
    setFixedWidth(std::max(width, datesWidth + 32));

    column->addWidget(heading(QStringLiteral("Colour"), this));
    QHBoxLayout* colours = row(8);
    colours->setContentsMargins(-3, 0, 0, 0); // the discs line up with the text; their rings reach out
    for (const vitrine::ColorName colour : vitrine::colorNames::allCases) {
        auto* swatch = new Swatch(colour, this);
        connect(swatch, &QAbstractButton::clicked, this, [this, colour] {
            ColorSet chosen = model_.filters().colors();
            // erase() returns how many entries it removed, so one call both tests and clears: a
            // chosen colour goes, any other is added.
            if (!chosen.erase(colour)) chosen.insert(colour);
            model_.filters().setColors(std::move(chosen));
        });
        colours->addWidget(swatch);
        swatches_.push_back(swatch);
    }
    colours->addStretch(1);
    column->addLayout(colours);

    column->addWidget(heading(QStringLiteral("Rating"), this));
    QHBoxLayout* stars = row(5);
    for (int n = 1; n <= 5; ++n) {
        // Made without a face; refresh() gives it a filled or an empty star.
        auto* star = new HoverButton({.radius = 0, .fill = Theme::clear, .hover = Theme::clear}, {}, this);
        star->setFixedSize(18, 20);
        star->setToolTip(QString::number(n) + QStringLiteral(" stars or more"));
        star->setAccessibleName(star->toolTip());
        // Clicking the star that is already the least rating clears it: at 3, a click on the third
        // star gives 0 and one on the fifth gives 5.
        star->setAction([this, n] { model_.filters().setMinRating(model_.filters().minRating() == n ? 0 : n); });
        stars->addWidget(star);
        stars_.push_back(star);
    }
    stars->addStretch(1);
    column->addLayout(stars);

    column->addWidget(heading(QStringLiteral("Tags"), this));
    // The tags get a container of their own, so rebuildTags() can empty it without touching the
    // rest of the column.
    tagsArea_ = new QWidget(this);
    auto* tags = new QVBoxLayout(tagsArea_);
    tags->setContentsMargins(0, 0, 0, 0);
    column->addWidget(tagsArea_);

    column->addWidget(new Hairline(false, this));
    QHBoxLayout* bottom = row(0);
    clear_ = new HoverButton({}, {}, this);
    // Resets just the four filters this menu offers; the query and the kinds stay as they are.
    clear_->setAction([this] {
        model_.filters().setDate(DateRange::any);
        model_.filters().setColors({});
        model_.filters().setMinRating(0);
        model_.filters().setTags({});
    });
    bottom->addWidget(clear_);
    bottom->addStretch(1);
    bottom->addWidget(new PlainLabel(shortcuts::filters().toString(QKeySequence::NativeText), systemFont(11),
                                     Theme::tertiary, this));
    column->addLayout(bottom);

    // Set up after every widget that refresh() touches has been made.
    watch_ = new ModelWatch(model, [this] { refresh(); }, this);
    refresh();
}

void FiltersMenu::refresh() {
    for (std::size_t i = 0; i < dateChips_.size(); ++i)
        dateChips_[i]->setOn(model_.filters().date() == dates()[i].first);
    for (Swatch* swatch : swatches_) {
        // A colour without an entry in the counts is taken as having no files.
        const auto found = model_.counts().colorCounts().find(swatch->colour());
        swatch->setState(found == model_.counts().colorCounts().end() ? 0 : found->second,
                         model_.filters().colors().contains(swatch->colour()));
    }
    for (std::size_t i = 0; i < stars_.size(); ++i) {
        // Star i stands for a rating of i + 1, so a least rating of 3 fills the stars at 0, 1 and
        // 2.
        const bool filled = model_.filters().minRating() >= static_cast<int>(i) + 1;
        stars_[i]->setFace({.items = {FaceItem::icon(filled ? "star.fill" : "star", 15, SymbolWeight::regular,
                                                     filled ? Theme::star : Theme::secondary, 18)}});
    }
    rebuildTags();
    const bool active = model_.filtersActive();
    clear_->setFace({.items = {FaceItem::label(QStringLiteral("Clear"), systemFont(12),
                                               active ? Theme::text : Theme::secondary)}});
    clear_->setEnabled(active);
}

void FiltersMenu::rebuildTags() {
    // The flag matters on the first call: with no tags at all, the empty members would already
    // equal the model's values and the hint would never be made. Counts are compared as well as
    // names because the tooltips show them.
    if (tagsBuilt_ && shownCounts_ == model_.counts().tagCounts() && shownTags_ == model_.filters().tags()) return;
    tagsBuilt_ = true;
    shownCounts_ = model_.counts().tagCounts();
    shownTags_ = model_.filters().tags();
    auto* layout = static_cast<QVBoxLayout*>(tagsArea_->layout());
    // takeAt() only unhooks an item, so the widget and the item are each deleted here. Chips go
    // with the box that holds them.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The old chips are gone by now, so the pointers to them must not be kept.
    tagChips_.clear();
    tagScroll_ = nullptr;
    tagHint_ = nullptr;
    if (shownCounts_.empty()) {
        tagHint_ = new PlainLabel(QStringLiteral("Select files and press T to tag them."), systemFont(12),
                                  Theme::tertiary, tagsArea_);
        layout->addWidget(tagHint_);
        return;
    }
    auto* flowBox = new QWidget;
    auto* flow = new FlowLayout(6, flowBox);
    // At most 60 tags get a chip, taken in the order the model lists them.
    const std::size_t n = std::min(shownCounts_.size(), maxTags);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& [tag, count] = shownCounts_[i];
        auto* chip = new Chip(
            QString::fromStdString(tag), std::nullopt, shownTags_.contains(tag), false, 26,
            [this, tag = tag] {
                PathSet chosen = model_.filters().tags();
                if (!chosen.erase(tag)) chosen.insert(tag);
                model_.filters().setTags(std::move(chosen));
            },
            flowBox);
        chip->setToolTip(format::count(count) + QStringLiteral(" files"));
        flow->addWidget(chip);
        tagChips_.push_back(chip);
    }
    // The class constant `width` hides the widget's own, which is the one wanted here, as a long
    // date row may have made the menu wider. At 318 the tags get 286 points.
    const int inner = QWidget::width() - 32;
    if (shownCounts_.size() <= tagsWithoutScroll) {
        flowBox->setParent(tagsArea_);
        // The height of wrapped chips depends on the width, so it is worked out for the width the
        // box is about to get.
        flowBox->setFixedSize(inner, flow->heightForWidth(inner));
        layout->addWidget(flowBox);
        return;
    }
    tagScroll_ = new QScrollArea(tagsArea_);
    tagScroll_->setFrameShape(QFrame::NoFrame);
    tagScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is always there, so the room it takes can be subtracted before the chips are laid
    // out.
    tagScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tagScroll_->viewport()->setAutoFillBackground(false);
    tagScroll_->setAutoFillBackground(false);
    // With a bar 14 points wide, an inner width of 286 leaves 268 for the chips, including a gap
    // of 4.
    const int chipsWidth = inner - tagScroll_->verticalScrollBar()->sizeHint().width() - 4;
    flowBox->setFixedSize(chipsWidth, flow->heightForWidth(chipsWidth));
    // The scroll area becomes the box's owner, so deleting it on the next rebuild removes the
    // chips too.
    tagScroll_->setWidget(flowBox);
    // The height is fixed, so the menu does not grow with the number of tags.
    tagScroll_->setFixedSize(inner, 132);
    layout->addWidget(tagScroll_);
}

} // namespace quorvane
