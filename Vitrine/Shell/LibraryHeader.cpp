/*
 * Builds the header line from the model and sends clicks and typing back to it. LibraryHeader
 * holds a ModelWatch whose callback is its refresh(), which passes the refresh on to the search
 * field and the two buttons. The handlers change the model rather than the widgets, and the
 * widgets follow at the next refresh. Widths are judged last, in fitCount(), because it measures
 * the title, the search field and the buttons as that refresh has left them.
 */
#include "Vitrine/Shell/LibraryHeader.h"

#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Widgets/Form.h"
#include "Vitrine/Widgets/ModelWatch.h"
#include "Vitrine/Platform/Shortcuts.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// Serves both as the row's spacing and as the gap in fitCount()'s sum, so the two cannot drift
// apart.
constexpr int headerSpacing = 10;

} // namespace

std::vector<AppModel::Crumb> shownCrumbs(const std::vector<AppModel::Crumb>& crumbs) {
    if (crumbs.size() <= 3) return crumbs;
    const std::size_t n = crumbs.size();
    // With crumbs A, B, C, D, E this gives A, "…", D, E, and "…" carries the path of C (index 5 -
    // 3 = 2). Four crumbs are the shortest case here: "…" then stands for index 1, so it never
    // repeats the first crumb.
    return {crumbs.front(), {"…", crumbs[n - 3].path}, crumbs[n - 2], crumbs[n - 1]};
}

// ---- SearchField ----------------------------------------------------------------

SearchField::SearchField(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), requests_(model.navigation().searchRequests()) {
    setFixedHeight(30);
    setMinimumWidth(130);
    setMaximumWidth(260);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 0, 11, 0);
    row->setSpacing(6);
    row->addWidget(new Symbol("magnifyingglass", 11, SymbolWeight::medium, Theme::secondary, this));
    edit_ = new QLineEdit(this);
    edit_->setFrame(false);
    edit_->setFont(systemFont(12));
    edit_->setPlaceholderText(QStringLiteral("Name, folder or what's in it"));
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Only the base is the field's own: the text follows the program's
    // palette as the appearance changes (a style sheet would pin it).
    QPalette clear = edit_->palette();
    // QPalette keeps separate colours for each group, so all three are set. A group left out would
    // paint an opaque base over the rounded background when the window or field is in that state.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        clear.setColor(group, QPalette::Base, Qt::transparent);
    edit_->setPalette(clear);
    edit_->setTextMargins(0, 0, 0, 0);
    // The filter sees keys before the line edit does, which is how Esc is caught.
    edit_->installEventFilter(this);
    row->addWidget(edit_, 1);
    clear_ = new HoverButton({.radius = 8, .fill = Theme::clear, .hover = Theme::clear},
                             {.items = {FaceItem::icon("xmark.circle.fill", 12, SymbolWeight::regular, Theme::tertiary)}},
                             this);
    clear_->setToolTip(QStringLiteral("Clear the search"));
    clear_->setAccessibleName(QStringLiteral("Clear the search"));
    clear_->setAction([this] { close(true); });
    row->addWidget(clear_);

    // textEdited fires only for the user's own edits, so the setText() in refresh() does not write
    // the query back to the model.
    connect(edit_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.filters().setQuery(text.toStdString()); });
    connect(edit_, &QLineEdit::returnPressed, this, [this] { close(false); });
    refresh();
}

void SearchField::refresh() {
    const QString query = QString::fromStdString(model_.filters().query());
    // setText() moves the cursor to the end and drops the undo history, so it runs only when the
    // text differs. Typing in the middle of a word keeps its caret as long as the model holds the
    // query as typed.
    if (edit_->text() != query) edit_->setText(query);
    // A changed number means a new Find, even if the field was open already. While the field is
    // hidden the number is still taken over, and showEvent() does the focusing.
    if (model_.navigation().searchRequests() != requests_) {
        requests_ = model_.navigation().searchRequests();
        if (isVisible()) edit_->setFocus(Qt::ShortcutFocusReason);
    }
}

void SearchField::close(bool clearing) {
    // Without clearing, the query stays in force and the grid gets the keyboard. With it, the
    // query is emptied and the keyboard is not handed on here.
    if (clearing) model_.filters().setQuery({});
    model_.navigation().setSearchOpen(false);
    if (!clearing) model_.grid().takeKeyboard();
}

void SearchField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Marks the requests so far as answered, so the next refresh() does not take the focus a
    // second time for the Find that opened the field.
    requests_ = model_.navigation().searchRequests();
    edit_->setFocus(Qt::OtherFocusReason);
}

bool SearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close(true);
        // Returning true ends the event here, so the line edit never handles this Esc.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SearchField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::fill.color());
    // A radius of half the height, 15 for the fixed 30, makes both ends full half circles.
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
}

// ---- HeaderButtons --------------------------------------------------------------

HeaderButtons::HeaderButtons(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    filters_ = new Chip(
        QStringLiteral("Filters"), "line.3.horizontal.decrease", false, false, 30,
        [this] {
            // The model holds at most one open drop-down, so setting this one replaces the other.
            // The state is read at the click, not remembered from the last refresh.
            const bool open = model_.navigation().menu() == AppModel::DropMenu::filters;
            model_.navigation().setMenu(open ? std::nullopt : AppModel::OptionalMenu(AppModel::DropMenu::filters));
        },
        this);
    filters_->setToolTip(QStringLiteral("Filter by date, colour, rating and tags ") +
                         shortcuts::inParentheses(shortcuts::filters()));
    row->addWidget(filters_);
    view_ = new HoverButton({}, {}, this);
    view_->setFixedSize(30, 30);
    view_->setToolTip(QStringLiteral("View options"));
    view_->setAccessibleName(QStringLiteral("View options"));
    view_->setAction([this] {
        const bool open = model_.navigation().menu() == AppModel::DropMenu::view;
        model_.navigation().setMenu(open ? std::nullopt : AppModel::OptionalMenu(AppModel::DropMenu::view));
    });
    row->addWidget(view_);
    refresh();
}

void HeaderButtons::refresh() {
    filters_->setOn(model_.navigation().menu() == AppModel::DropMenu::filters);
    const bool viewOpen = model_.navigation().menu() == AppModel::DropMenu::view;
    view_->setButtonStyle({.radius = 15, .fill = viewOpen ? Theme::fillStrong : Theme::clear, .hover = Theme::hover});
    // The open state is captured by value and the face is made anew at each refresh. The theme
    // colours are read inside the drawing function, so they are those in force when it paints.
    FaceItem ring = FaceItem::custom({30, 30}, [viewOpen](QPainter& p, const QRectF& r) {
        if (viewOpen) return;
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::border.color(), 1));
        p.setBrush(Qt::NoBrush);
        // A pen of width 1 is centred on its path, so the inset of 0.5 keeps the whole ring inside
        // the 30 by 30 face.
        p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        icons::paint(p, r, "ellipsis", 13, SymbolWeight::semibold, Theme::text.color());
    });
    // While the menu is open the button's strong fill marks it, so the ring is left out and only
    // the symbol is drawn.
    if (viewOpen)
        ring.draw = [](QPainter& p, const QRectF& r) {
            icons::paint(p, r, "ellipsis", 13, SymbolWeight::semibold, Theme::text.color());
        };
    view_->setFace({.items = {std::move(ring)}});
}

// ---- LibraryHeader --------------------------------------------------------------

LibraryHeader::LibraryHeader(AppModel& model, std::function<bool()> folderColumnShown, QWidget* parent)
    : QWidget(parent), model_(model), folderColumnShown_(std::move(folderColumnShown)) {
    setFixedHeight(52);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 0);
    row->setSpacing(headerSpacing);
    folderButton_ = new IconButton(
        "chevron.right.2", QStringLiteral("Show this folder's folders"), 24, Theme::clear, 8,
        [this] { model_.display().setFolderColumnClosed(false); }, this);
    row->addWidget(folderButton_);
    title_ = new QWidget(this);
    auto* titleRow = new QHBoxLayout(title_);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(7);
    place_ = new ElidedLabel({}, systemFont(16, QFont::DemiBold), Theme::text, Qt::ElideMiddle, title_);
    place_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    titleRow->addWidget(place_);
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(title_);
    count_ = new TabularLabel(systemFont(12), Theme::secondary, this);
    row->addWidget(count_);
    // Takes the spare width, which pushes the search field and the buttons to the right. Its
    // minimum of 4 is the 4 in fitCount()'s sum.
    row->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    search_ = new SearchField(model, this);
    search_->setVisible(false);
    row->addWidget(search_);
    buttons_ = new HeaderButtons(model, this);
    row->addWidget(buttons_);
    watch_ = new ModelWatch(model, [this] { refresh(); }, this);
    refresh();
}

void LibraryHeader::refresh() {
    folderButton_->setVisible(model_.hasFolderColumn() && !folderColumnShown_());
    rebuildCrumbs();
    count_->setText(format::count(model_.counts().shownCount()) + QStringLiteral(" files"));
    // Shown before its refresh: if that makes the field visible, showEvent() has already focused
    // it and recorded the request count.
    search_->setVisible(model_.navigation().searchOpen());
    search_->refresh();
    buttons_->refresh();
    fitCount();
}

void LibraryHeader::rebuildCrumbs() {
    const std::vector<AppModel::Crumb> crumbs = shownCrumbs(model_.breadcrumb());
    place_->setText(QString::fromStdString(model_.placeName()));
    place_->setVisible(crumbs.empty());
    // Refreshes that leave the path alone stop here and keep the existing buttons. The place's
    // name is set above this check because it can change while the crumbs stay empty.
    if (crumbs == shown_) return;
    shown_ = crumbs;
    // Deleting a widget also removes it from its layout, so the title row is left with only the
    // place label before the new crumbs are appended.
    for (QWidget* w : chevrons_) delete w;
    for (QWidget* w : crumbButtons_) delete w;
    chevrons_.clear();
    crumbButtons_.clear();
    auto* row = static_cast<QHBoxLayout*>(title_->layout());
    for (const AppModel::Crumb& crumb : crumbs) {
        // Chevrons go between crumbs only: four crumbs get three.
        if (!crumbButtons_.empty()) {
            auto* chevron = new Symbol("chevron.right", 9, SymbolWeight::bold, Theme::secondary, title_);
            row->addWidget(chevron);
            chevrons_.push_back(chevron);
        }
        auto* button = new HoverButton(
            {.radius = 0, .fill = Theme::clear, .hover = Theme::clear},
            {.items = {FaceItem::label(QString::fromStdString(crumb.label), systemFont(16, QFont::DemiBold), Theme::text,
                                       Qt::ElideMiddle)}},
            title_);
        button->setAccessibleName(QString::fromStdString(crumb.label));
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The path is copied into the action because `crumb` refers to a local vector. The "…"
        // button therefore opens the folder it stands for.
        button->setAction([this, path = crumb.path] { model_.filters().setFolder(path); });
        row->addWidget(button);
        crumbButtons_.push_back(button);
    }
}

// The count goes first when the line is too narrow: it shows only when the
// title at its own width still fits beside everything else.
void LibraryHeader::fitCount() {
    const auto* row = static_cast<QHBoxLayout*>(layout());
    const QMargins m = row->contentsMargins();
    // With a title of 200, a count of 60 and buttons of 100, this is 32 + 200 + 10 + 60 + 10 + 4 +
    // 10 + 100 = 426. An open search field adds its minimum of 130 and a gap, making 566.
    int needed = m.left() + m.right() + title_->sizeHint().width() + headerSpacing + count_->sizeHint().width() +
                 headerSpacing + 4 + headerSpacing + buttons_->sizeHint().width();
    // isVisibleTo() tells whether the widget would show once the header does. isVisible() would be
    // false during the constructor's refresh, before the window is on screen.
    if (folderButton_->isVisibleTo(this)) needed += folderButton_->sizeHint().width() + headerSpacing;
    if (search_->isVisibleTo(this)) needed += search_->minimumWidth() + headerSpacing;
    // The count's width is in the sum whether or not it shows now, so the result does not depend
    // on the previous one and cannot flip back and forth at one width.
    count_->setVisible(needed <= width());
}

void LibraryHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitCount();
}

// ---- FileHeader -----------------------------------------------------------------

} // namespace quorvane
