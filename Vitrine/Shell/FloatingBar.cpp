/*
 * Offers actions on the selected files from a capsule that adapts to the width it is given. A
 * model change reaches refresh(), which compares a key of what the bar shows and calls rebuild()
 * only when that key differs. rebuild() makes three versions of the row, widest first, and
 * choose() shows the first that fits, again after each resize. Clicks go to act() with the
 * button's index, and the menus and actions read the selection at the moment they are used.
 */
#include "Vitrine/Shell/FloatingBar.h"

#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/SystemDesktop.h"
#include "Vitrine/Shell/Banners.h"
#include "Vitrine/Widgets/ModelWatch.h"
#include "Vitrine/Widgets/Motion.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <array>

namespace quorvane {

namespace {

// Counted on both sides by sizeHint() and choose() alike, so the two must agree: a 400 wide row
// asks for 420, and at 420 choose() again offers it 400.
constexpr int sidePadding = 10;

struct Action {
    const char* title;
    const char* symbol;
    const char* tooltip;
};

// The position in this table is the index that act() switches on and button() takes, so reordering
// the entries means changing act() as well.
constexpr std::array<Action, 6> barActions{{{"Tag", "tag", "Add tags (T)"},
                                         {"Rate", "star", "Rate (0–5)"},
                                         {"Collect", "rectangle.stack.badge.plus", "Add to a collection"},
                                         {"Reveal", "folder", "Show in File Manager"},
                                         {"Open", "arrow.up.forward.app", "Open"},
                                         {"Copy path", "doc.on.doc", "Copy path"}}};

} // namespace

QString FloatingBar::selectionLabel(const Items& selection) {
    if (selection.size() != 1) return QString::number(selection.size()) + QStringLiteral(" selected");
    const std::string_view name = vitrine::fileName(selection.front().path);
    // Counted and cut in code points, so a character that takes two UTF-16 units is never split.
    const QList<uint> chars = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toUcs4();
    if (chars.size() <= 32) return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const auto text = [](const uint* from, qsizetype n) { return QString::fromUcs4(reinterpret_cast<const char32_t*>(from), n); };
    // Keeps the start and the end, where the file extension is. A name of 40 characters becomes
    // 16, the ellipsis and 13, 30 in all, with 11 left out.
    return text(chars.data(), 16) + QStringLiteral("…") + text(chars.data() + chars.size() - 13, 13);
}

bool FloatingBar::wanted(const AppModel& model) {
    const Items& s = model.navigation().selection();
    return !s.empty() && !(s.size() == 1 && model.display().showInspector());
}

FloatingBar::FloatingBar(AppModel& model, SystemDesktop& desktop, QWidget* parent)
    : QWidget(parent), model_(model), desktop_(desktop), rate_(new QMenu(this)), collect_(new QMenu(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    PillStyle::apply(this);
    // The rating menu is filled once, as its six entries do not depend on the model: 3 gives three
    // stars, and 0 needs words because its row of stars would be empty. The collection menu is
    // refilled by rebuild().
    for (int n = 0; n <= 5; ++n)
        rate_->addAction(n == 0 ? QStringLiteral("No rating") : QString(n, QChar(0x2605)),
                         [this, n] { model_.rate(model_.navigation().selection(), n); });
    watch_ = new ModelWatch(model, [this] { refresh(); }, this);
    refresh();
}

// The key lists the selected paths, a separator, the collections and the open collection. One file
// with collection 3 named Icons and no collection open gives the path, a newline, "3:Icons" and
// "-". It stays empty while the bar is not wanted.
void FloatingBar::refresh() {
    std::vector<std::string> key;
    const bool show = wanted(model_);
    if (show) {
        for (const vitrine::Item& item : model_.navigation().selection()) key.push_back(item.path);
        key.push_back("\n");
        for (const vitrine::FileCollection& c : model_.userData().collections())
            key.push_back(std::to_string(c.id) + ":" + c.name);
        key.push_back(model_.filters().collection() ? std::to_string(*model_.filters().collection()) : "-");
    }
    // Asks whether the bar itself is hidden, whatever the state of the window around it;
    // isVisible() would also be false inside a hidden parent.
    const bool wasShown = isVisibleTo(parentWidget());
    // Without this return, unrelated model changes would delete and remake the buttons while they
    // are in use.
    if (show == wasShown && key == shownKey_) return;
    shownKey_ = std::move(key);
    if (show) rebuild();
    setVisible(show);
    // Only a hidden bar eases in; a changed selection swaps the rows of a visible one without a
    // fade.
    if (show && !wasShown) appear();
    updateGeometry();
    // The file column places the foot of the grid again.
    if (parentWidget()) QCoreApplication::postEvent(parentWidget(), new QEvent(QEvent::LayoutRequest));
}

// The setter behind the "reveal" property that appear() animates by name; each step repaints, and
// paintEvent() uses the value as the capsule's opacity.
void FloatingBar::setReveal(double reveal) {
    reveal_ = reveal;
    update();
}

void FloatingBar::appear() {
    // The capsule and its row ease in together; the bar's own effect is its
    // shadow, so the capsule fades as it is painted and the row by an effect of its own.
    setReveal(reducedMotion() ? 1 : 0);
    // With reduced motion the value already stands at 1, so this leaves the capsule fully drawn.
    animate(this, "reveal", 1.0, appearMs);
    choose();
    if (rows_.empty()) return;
    QWidget* row = rows_[static_cast<std::size_t>(variant_)].widget;
    row->hide(); // a fade starts from transparent only for a widget not on screen yet
    fadeIn(row, appearMs);
}

void FloatingBar::rebuild() {
    // Deleting the row's widget also deletes its label and buttons, which are its children.
    for (const Row& r : rows_) delete r.widget;
    rows_.clear();

    // Drops the old entries, since names, the list and the open collection may all have changed.
    // The new actions hold the collection's id by value, not a reference into the model's list.
    collect_->clear();
    const Collections& collections = model_.userData().collections();
    for (const vitrine::FileCollection& c : collections)
        collect_->addAction(menuText(QString::fromStdString(c.name)),
                            [this, id = c.id] { model_.addToCollection(id, model_.navigation().selection()); });
    if (!collections.empty()) collect_->addSeparator();
    collect_->addAction(QStringLiteral("New Collection…"),
                        [this] { model_.newCollection(model_.navigation().selection()); });
    if (const OptionalId open = model_.filters().collection()) {
        const auto found = std::ranges::find(collections, *open, &vitrine::FileCollection::id);
        // The filter can hold an id that is not in the list; then no Remove entry is added.
        if (found != collections.end()) {
            collect_->addSeparator();
            collect_->addAction(
                menuText(QStringLiteral("Remove from “") + QString::fromStdString(found->name) + QStringLiteral("”")),
                [this, id = *open] { model_.removeFromCollection(id, model_.navigation().selection()); });
        }
    }

    // The order is a rule: choose() takes the first row that fits, so they must go from widest to
    // narrowest, and the positions are the numbers variant() returns.
    rows_.push_back(makeRow(true, true));
    rows_.push_back(makeRow(false, true));
    rows_.push_back(makeRow(false, false));
    choose();
}

FloatingBar::Row FloatingBar::makeRow(bool titles, bool withLabel) {
    // The label stays null unless withLabel is set, and shownLabel() tests for that.
    Row row{new QWidget(this), nullptr, {}};
    auto* line = new QHBoxLayout(row.widget);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(14);
    if (withLabel) {
        row.label = new PlainLabel(selectionLabel(model_.navigation().selection()), systemFont(12, QFont::Medium),
                                   Theme::text, row.widget);
        line->addWidget(row.label);
        auto* divider = new Hairline(true, row.widget);
        divider->setFixedSize(1, 14);
        line->addWidget(divider);
    }
    for (std::size_t i = 0; i < barActions.size(); ++i) {
        const Action& a = barActions[i];
        Face face{.items = {}, .spacing = 5};
        face.items.push_back(FaceItem::icon(a.symbol, 12, SymbolWeight::regular, Theme::text));
        if (titles) face.items.push_back(FaceItem::label(QString::fromUtf8(a.title), systemFont(12), Theme::text));
        auto* button = new HoverButton({.radius = 6, .fill = Theme::clear, .hover = Theme::hover}, std::move(face),
                                       row.widget);
        button->setFixedHeight(22);
        // A button without a title gets 6 extra pixels of width so the bare symbol has some room
        // around it.
        button->setFixedWidth(button->sizeHint().width() + (titles ? 0 : 6));
        button->setToolTip(QString::fromUtf8(a.tooltip));
        // Set in every variant, so a button reduced to its symbol still has a name for assistive
        // tools.
        button->setAccessibleName(QString::fromUtf8(a.title));
        button->setAction([this, i, button] { act(static_cast<int>(i), button); });
        line->addWidget(button);
        row.buttons.push_back(button);
    }
    row.widget->adjustSize();
    return row;
}

void FloatingBar::act(int index, HoverButton* button) {
    // Works on a copy, so the list stays the same for the whole call even if an action changes the
    // selection.
    const Items selection = model_.navigation().selection();
    Paths paths;
    for (const vitrine::Item& item : selection) paths.push_back(item.path);
    switch (index) {
    case 0: model_.promptTags(selection); break;
    case 1:
    case 2: {
        QMenu* menu = index == 1 ? rate_ : collect_;
        const QPoint top = button->mapToGlobal(QPoint(0, 0));
        // Opens the menu upward with a gap of 4: a button top at 900 and a menu 120 high put the
        // menu's top at 776.
        menu->popup(top - QPoint(0, menu->sizeHint().height() + 4));
        break;
    }
    case 3: desktop_.reveal(paths); break;
    case 4:
        // Opens no more than openLimit files; with 50 selected, the first 20 open and the rest are
        // left.
        for (std::size_t i = 0; i < std::min(paths.size(), openLimit); ++i) desktop_.open(paths[i]);
        break;
    default: {
        std::string joined;
        // The newline goes between paths, so a single path is copied without one.
        for (const std::string& p : paths) joined += (joined.empty() ? "" : "\n") + p;
        desktop_.copyText(joined);
    }
    }
}

// Asks for the widest row whichever is on screen, so a bar that had to shrink can grow back when
// there is space.
QSize FloatingBar::sizeHint() const {
    if (rows_.empty()) return {0, 0};
    const QSize row = rows_.front().widget->sizeHint();
    return {row.width() + 2 * sidePadding, row.height()};
}

void FloatingBar::choose() {
    if (rows_.empty()) return;
    const int offered = width() - 2 * sidePadding;
    // The symbols-only row is the fallback when nothing fits. With rows 520, 400 and 220 wide and
    // a bar of 450, 430 is offered and the second row is chosen.
    variant_ = static_cast<int>(rows_.size()) - 1;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].widget->sizeHint().width() <= offered) {
            variant_ = static_cast<int>(i);
            break;
        }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        QWidget* w = rows_[i].widget;
        const bool on = static_cast<int>(i) == variant_;
        w->setVisible(on);
        if (on) {
            const QSize s = w->sizeHint();
            w->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
        }
    }
    // The capsule is painted around the chosen row's geometry, so it must be redrawn when that
    // changes.
    update();
}

// Needs rows to exist: before the first rebuild() the at() call throws. The cast holds because
// makeRow() stores only a PlainLabel there.
QString FloatingBar::shownLabel() const {
    const Row& r = rows_.at(static_cast<std::size_t>(variant_));
    return r.label ? static_cast<PlainLabel*>(r.label)->text() : QString();
}

HoverButton& FloatingBar::button(int index) const {
    return *rows_.at(static_cast<std::size_t>(variant_)).buttons.at(static_cast<std::size_t>(index));
}

void FloatingBar::resizeEvent(QResizeEvent*) { choose(); }

void FloatingBar::paintEvent(QPaintEvent*) {
    if (rows_.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(reveal_);
    // Drawn around the visible row, not the whole widget, so the capsule narrows with the variant.
    PillStyle::paint(p, QRectF(rows_[static_cast<std::size_t>(variant_)].widget->geometry()));
}

} // namespace quorvane
