/*
 * Builds the collection screens (sidebar list, page of cards, banner header), all drawn from the
 * one AppModel. Clicks, menus and drops call the model. ModelWatch then leads back into a refresh,
 * which looks the collection up again by id and repaints. The sidebar and the card page rebuild
 * their child widgets when the sequence of ids differs, and otherwise refresh the ones they have.
 * File drops go through one shared event filter, CollectionDrop, and the file column's header
 * switches between the library's header and a collection's.
 */
#include "Vitrine/Collections/CollectionViews.h"

#include "Vitrine/Model/Cards.h"
#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Widgets/ModelWatch.h"
#include "Vitrine/Widgets/Motion.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// Below this width a column is dropped, unless it is the last one; see cardColumns for how the
// limits and gaps combine.
constexpr double cardMin = 230;
constexpr double cardMax = 460;
constexpr double cardSpacing = 16;
constexpr double rowSpacing = 20;
constexpr double pageMargin = 24;
// Width over height: a cover 340 wide is 200 high. The height sum, the painting and the drop
// card's cell all divide by this, so they stay in step.
constexpr double coverAspect = 1.7;

// The result points into the model's own map, or is null when the id has no card. Use it at once
// and don't keep it across a model change.
const CollectionCard* cardOf(const AppModel& model, std::int64_t id) {
    const auto found = model.userData().cards().find(id);
    return found == model.userData().cards().end() ? nullptr : &found->second;
}
std::int64_t countOf(const AppModel& model, std::int64_t id) {
    const CollectionCard* card = cardOf(model, id);
    return card ? card->count : 0;
}
// An id without a card and a card without a cover give the same empty result.
std::optional<vitrine::Item> coverOf(const AppModel& model, std::int64_t id) {
    const CollectionCard* card = cardOf(model, id);
    return card ? card->cover : std::nullopt;
}

// The length is passed along, so the text needs no terminating zero and isn't cut at an embedded
// one.
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The collection menu on a secondary click of `widget`.
void offerActions(QWidget* widget, AppModel& model, std::function<const vitrine::FileCollection&()> collection) {
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    // The collection is asked for through a function at the moment the menu opens, so a widget
    // that has since taken over a renamed collection offers the current one. With the widget as
    // context, the connection ends when the widget does.
    QObject::connect(widget, &QWidget::customContextMenuRequested, widget,
                     [widget, &model, collection = std::move(collection)](const QPoint& at) {
                         QMenu menu(widget);
                         addCollectionActions(menu, model, collection());
                         // Blocks in its own event loop until the menu closes, which is why the
                         // menu can live on the stack.
                         menu.exec(widget->mapToGlobal(at));
                     });
}

QPainterPath rounded(const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// A rounded outline stroked inside `r`.
void strokeInside(QPainter& p, const QRectF& r, double radius, const QColor& colour, double width,
                  Qt::PenStyle style = Qt::SolidLine) {
    if (width <= 0) return;
    // A pen is centred on its path, so half its width would fall outside the rectangle and be cut
    // off at a widget's edge. The path moves in by half the width, and the radius shrinks by the
    // same amount to keep the corners parallel to the outer edge.
    const double half = width / 2;
    QPen pen(colour, width);
    // Qt counts dashes in pen widths, so dividing gives 5 pixel dashes and 4 pixel gaps at any
    // width: for a width of 2 the pattern is 2.5 and 2.
    if (style == Qt::DashLine) pen.setDashPattern({5 / width, 4 / width});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(half, half, -half, -half), radius - half, radius - half);
}

} // namespace

QString fileCountText(std::int64_t count, const QLocale& locale) {
    // One is the single singular case; zero takes the plural like the larger counts.
    if (count == 1) return QStringLiteral("1 file");
    return format::count(count, locale) + QStringLiteral(" files");
}

CardColumns cardColumns(double width) {
    const double inside = std::max(0.0, width - 2 * pageMargin);
    // The last column has no gap after it, so one gap is added to the space before dividing by
    // card plus gap. At width 1000 the inside is 952, and 968 / 246 = 3.9 gives 3 columns. The
    // floor of 1 keeps callers from dividing by zero.
    const int count = std::max(1, static_cast<int>(std::floor((inside + cardSpacing) / (cardMin + cardSpacing))));
    const double each = (inside - (count - 1) * cardSpacing) / count;
    // At width 1000 the three columns get (952 - 32) / 3 = 306.7 each. The lower limit gives way
    // when the page itself is narrower than a card: at width 200 the inside is 152, and the single
    // card is 152 wide rather than overflowing at 230. The upper limit matters for a single column
    // alone, since a second one fits from an inside width of 476.
    return {count, std::clamp(each, std::min(cardMin, inside), cardMax)};
}

// A window 800 high gives 744 * 0.27 = 200.9. Below about 463 the banner stays at 110, and above
// about 908 it stays at 230.
double bannerHeight(double windowHeight) { return std::clamp((windowHeight - 56) * 0.27, 110.0, 230.0); }

void openInPanel(AppModel& model, std::int64_t id) {
    // Without a panel the call does nothing.
    if (Panel* panel = model.panel()) panel->show(PanelSet::collection(id));
}

// The actions hold copies of the collection or its id, not references, so they don't depend on the
// caller's object staying unchanged while the menu is open. The model is held by reference and
// must outlive the menu.
void addCollectionActions(QMenu& menu, AppModel& model, const vitrine::FileCollection& collection) {
    if (model.hasPanel())
        menu.addAction(QStringLiteral("Open in Mini Panel"), &menu,
                       [&model, id = collection.id] { openInPanel(model, id); });
    menu.addAction(QStringLiteral("Rename\u2026"), &menu, [&model, collection] { model.renameCollection(collection); });
    menu.addAction(QStringLiteral("Delete Collection\u2026"), &menu,
                   [&model, collection] { model.deleteCollection(collection); });
}

// ---- CollectionDrop

CollectionDrop::CollectionDrop(QWidget* target, std::function<void(Paths)> dropped)
    : QObject(target), dropped_(std::move(dropped)) {
    // Qt sends drag events just to widgets that accept drops, so the filter would see nothing
    // without this. The filter is a child of its target and goes away with it.
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

void CollectionDrop::setTargeted(bool on) {
    // Listeners repaint on the signal, so it is sent on a real change and not on repeated calls
    // with the same value.
    if (targeted_ == on) return;
    targeted_ = on;
    emit targetedChanged(on);
}

// Returning true ends the event here. Drags without URLs return false and go on to the target's
// own handlers, unaccepted by this filter.
bool CollectionDrop::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        if (!drag->mimeData()->hasUrls()) return false;
        drag->acceptProposedAction();
        setTargeted(true);
        return true;
    }
    // Accepted again on each move, with no change of state: the highlight was already set when the
    // drag entered.
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData()->hasUrls()) return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::DragLeave:
        setTargeted(false);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // A drop ends the drag without a leave event, so the highlight has to be cleared here,
        // before the callback and even when the drop is then refused.
        setTargeted(false);
        if (!drop->mimeData()->hasUrls()) return false;
        drop->acceptProposedAction();
        // Runs while the drop event is still being handled. A callback that opens a prompt has to
        // put it off, as the new-collection targets do with a zero timer.
        dropped_(droppedFilePaths(drop->mimeData()->urls()));
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

// ---- Sidebar

CollectionSidebarRow::CollectionSidebarRow(AppModel& model, vitrine::FileCollection collection, QWidget* parent)
    : SidebarRow({}, parent), model_(model), collection_(std::move(collection)), cover_(model.pictures(), 64) {
    setToolTip(QStringLiteral("Drop files here to add them"));
    drop_ = new CollectionDrop(this, [this](Paths paths) { model_.addToCollection(collection_.id, paths); });
    // QWidget::update has several overloads; qOverload<> picks the one without arguments, and the
    // signal's bool is dropped.
    connect(drop_, &CollectionDrop::targetedChanged, this, qOverload<>(&QWidget::update));
    connect(&cover_, &CoverLoader::changed, this, qOverload<>(&QWidget::update));
    offerActions(this, model, [this]() -> const vitrine::FileCollection& { return collection_; });
    refresh();
}

void CollectionSidebarRow::refresh() {
    const auto found = std::ranges::find(model_.userData().collections(), collection_.id, &vitrine::FileCollection::id);
    // When the id is gone the old copy stays; the sidebar removes the row itself once it compares
    // the ids.
    if (found != model_.userData().collections().end()) collection_ = *found;
    cover_.setItem(coverOf(model_, collection_.id));
    // The content is replaced whole, including the two callbacks. They capture the row and read
    // its members when called, so a later rename or cover is seen without making them anew. The
    // row counts as on when the filter holds exactly this id; an empty filter matches none.
    setContent({.title = fromUtf8(collection_.name),
                .count = countOf(model_, collection_.id),
                .on = model_.filters().collection() == collection_.id,
                .height = 34,
                .selection = Theme::selection,
                .action = [this] { model_.filters().setCollection(collection_.id); },
                .drawIcon =
                    [this](QPainter& p, const QRectF& r) {
                        const QRectF frame(r.center().x() - 8, r.center().y() - 8, 16, 16);
                        // The clip would otherwise stay on the painter and cut off whatever the
                        // row draws after the icon.
                        p.save();
                        p.setRenderHint(QPainter::Antialiasing);
                        p.setClipPath(rounded(frame, 4));
                        paintCover(p, frame, cover_);
                        p.restore();
                    }});
}

// Draws the drop outline over the row, and nothing while no files hover above it.
void CollectionSidebarRow::paintOverlay(QPainter& p, const QRectF& bounds) {
    if (!drop_->targeted()) return;
    p.setRenderHint(QPainter::Antialiasing);
    strokeInside(p, bounds, 8, Theme::text.color(), 1.5);
}

CollectionsSidebar::CollectionsSidebar(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* content = new QWidget;
    stack_ = new QVBoxLayout(content);
    stack_->setContentsMargins(12, 12, 12, 16);
    stack_->setSpacing(4);
    stack_->addWidget(new SidebarHeading(QStringLiteral("Collections"), nullptr, content));
    new_ = new SidebarRow({.title = QStringLiteral("New collection"),
                           .height = 32,
                           .selection = Theme::selection,
                           .action = [this] { model_.newCollection(Items{}); },
                           .icon = "plus"},
                          content);
    auto* dim = new QGraphicsOpacityEffect(new_);
    dim->setOpacity(0.65);
    new_->setGraphicsEffect(dim);
    // The new collection's drop target, as the page's dashed card has it.
    new CollectionDrop(new_, [this](Paths paths) {
        // The naming prompt waits until the drop event has returned. With the sidebar as context,
        // the call is dropped if the sidebar is destroyed first.
        QTimer::singleShot(0, this, [this, paths = std::move(paths)] { model_.newCollection(paths); });
    });
    stack_->addWidget(new_);
    stack_->addStretch(1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(quietScroll(content, this));
    new ModelWatch(model, [this] { refresh(); }, this);
    // Fills the list for the first time, without waiting for a change in the model.
    refresh();
}

void CollectionsSidebar::refresh() {
    const Collections& collections = model_.userData().collections();
    // Compares ids in order, so adding, removing and reordering all count as a difference, while a
    // new name, count or cover does not and leaves the widgets in place.
    const bool sameIds = std::ranges::equal(rows_, collections, {}, [](const CollectionSidebarRow* row) {
        return row->collection().id;
    }, &vitrine::FileCollection::id);
    if (!sameIds) {
        // Deletion waits for the event loop because the change may come from a row's own menu or
        // drop, whose handler is still on the stack.
        for (CollectionSidebarRow* row : rows_) row->deleteLater();
        rows_.clear();
        for (std::size_t i = 0; i < collections.size(); ++i) {
            auto* row = new CollectionSidebarRow(model_, collections[i], stack_->parentWidget());
            // The heading holds index 0, so the first collection goes to 1, the second to 2, and
            // the "New collection" row and the stretch are pushed down behind them.
            stack_->insertWidget(static_cast<int>(i) + 1, row);
            rows_.push_back(row);
        }
    }
    // Also carries changed names, counts, covers and the selection into rows that were kept.
    for (CollectionSidebarRow* row : rows_) row->refresh();
}

// ---- Page

CardView::CardView(AppModel& model, vitrine::FileCollection collection, QWidget* parent)
    : QAbstractButton(parent), model_(model), collection_(std::move(collection)), cover_(model.pictures(), 900) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(fromUtf8(collection_.name));
    drop_ = new CollectionDrop(this, [this](Paths paths) { model_.addToCollection(collection_.id, paths); });
    connect(drop_, &CollectionDrop::targetedChanged, this, qOverload<>(&QWidget::update));
    connect(&cover_, &CoverLoader::changed, this, qOverload<>(&QWidget::update));
    // Opening a collection is just setting the filter; the header and the sidebar selection read
    // it back from the model.
    connect(this, &QAbstractButton::clicked, this, [this] { model_.filters().setCollection(collection_.id); });
    offerActions(this, model, [this]() -> const vitrine::FileCollection& { return collection_; });
    refresh();
}

// Takes over the model's current copy if the id still exists. The accessible name is set again
// because a rename keeps the id, and with it this widget.
void CardView::refresh() {
    const auto found = std::ranges::find(model_.userData().collections(), collection_.id, &vitrine::FileCollection::id);
    if (found != model_.userData().collections().end()) collection_ = *found;
    cover_.setItem(coverOf(model_, collection_.id));
    setAccessibleName(fromUtf8(collection_.name));
    update();
}

QString CardView::countText() const { return fileCountText(countOf(model_, collection_.id)); }

// Must add up the same parts as paintEvent: the cover, a gap of 10, the name line, a gap of 2 and
// the count line. If the two differ, the count is cut off or the rows drift apart.
double CardView::heightFor(double width) {
    return width / coverAspect + 10 + QFontMetricsF(systemFont(15, QFont::DemiBold)).height() + 2 +
           QFontMetricsF(systemFont(12)).height();
}

void CardView::setCoverScale(double scale) {
    scale_ = scale;
    update();
}

void CardView::setBorderOpacity(double opacity) {
    border_ = opacity;
    update();
}

void CardView::setOver(bool over) {
    over_ = over;
    // The cover grows and the border firms up together.
    animate(this, "coverScale", over ? 1.025 : 1.0, 180);
    // The border's resting value is faint rather than zero, so a card keeps a visible edge without
    // the pointer on it.
    animate(this, "borderOpacity", over ? 0.28 : 0.06, 180);
}

void CardView::enterEvent(QEnterEvent* event) {
    setOver(true);
    QAbstractButton::enterEvent(event);
}

void CardView::leaveEvent(QEvent* event) {
    setOver(false);
    QAbstractButton::leaveEvent(event);
}

void CardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, width(), width() / coverAspect);
    p.save();
    // The clip is set before the scaling, so it keeps its unscaled size. The cover grows inside a
    // fixed rounded frame instead of over the text and the neighbouring cards.
    p.setClipPath(rounded(frame, 12));
    const QPointF centre = frame.center();
    // Moving the centre to the origin, scaling and moving back makes the cover grow evenly on all
    // sides. At 1.025 a cover 300 wide gains 7.5, or 3.75 per side, which the clip hides.
    p.translate(centre);
    p.scale(scale_, scale_);
    p.translate(-centre);
    paintCover(p, frame, cover_);
    p.restore();
    // Drawn after the restore, so the outline is neither scaled nor clipped. A drop target's
    // outline takes the place of the hover border.
    if (drop_->targeted())
        strokeInside(p, frame, 12, Theme::text.color(), 2);
    else
        strokeInside(p, frame, 12, Theme::text.opacity(border_).color(), 1);

    const QFont nameFont = systemFont(15, QFont::DemiBold);
    const QFont countFont = systemFont(12);
    const QFontMetricsF nameMetrics(nameFont);
    const double nameTop = frame.bottom() + 10;
    p.setFont(nameFont);
    p.setPen(Theme::text.color());
    p.drawText(QRectF(0, nameTop, width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(fromUtf8(collection_.name), Qt::ElideRight, width()));
    p.setFont(countFont);
    p.setPen(Theme::secondary.color());
    p.drawText(QRectF(0, nameTop + nameMetrics.height() + 2, width(), QFontMetricsF(countFont).height()),
               Qt::AlignLeft | Qt::AlignVCenter, countText());
}

DropCard::DropCard(AppModel& model, QWidget* parent) : QAbstractButton(parent), model_(model) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Drop files here, or click to start an empty collection"));
    setAccessibleName(QStringLiteral("Drop files here"));
    // A click starts with no files; a drop below starts with the dropped ones.
    connect(this, &QAbstractButton::clicked, this, [this] { model_.newCollection(Items{}); });
    // After the drop has been accepted: the naming prompt must not run inside it.
    drop_ = new CollectionDrop(this, [this](Paths paths) {
        QTimer::singleShot(0, this, [this, paths = std::move(paths)] { model_.newCollection(paths); });
    });
    connect(drop_, &CollectionDrop::targetedChanged, this, qOverload<>(&QWidget::update));
}

void DropCard::enterEvent(QEnterEvent* event) {
    over_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DropCard::leaveEvent(QEvent* event) {
    over_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DropCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // Pointer and drag are tracked apart, since a drag may arrive without the enter event that
    // sets over_; either one fills the card.
    if (over_ || drop_->targeted()) p.fillPath(rounded(r, 12), Theme::hover.color());
    if (drop_->targeted())
        strokeInside(p, r, 12, Theme::text.color(), 2, Qt::DashLine);
    else
        strokeInside(p, r, 12, Theme::border.color(), 1, Qt::DashLine);

    const QFont title = systemFont(14, QFont::Medium);
    const QFont detail = systemFont(12);
    const double h1 = QFontMetricsF(title).height();
    const double h2 = QFontMetricsF(detail).height();
    // The two lines and the gap of 6 are centred as one block. With line heights of 18 and 15 in a
    // card 230 high, the text starts at (230 - 39) / 2 = 95.5.
    const double top = (r.height() - h1 - 6 - h2) / 2;
    p.setFont(title);
    p.setPen(Theme::text.color());
    p.drawText(QRectF(0, top, r.width(), h1), Qt::AlignCenter, QStringLiteral("Drop files here"));
    p.setFont(detail);
    p.setPen(Theme::secondary.color());
    p.drawText(QRectF(0, top + h1 + 6, r.width(), h2), Qt::AlignCenter, QStringLiteral("to start a new collection"));
}

namespace {


QWidget* pageHeader(AppModel& model, QWidget* parent) {
    auto* header = new QWidget(parent);
    // The 8 is the top margin set below, which leaves 46 for the row itself.
    header->setFixedHeight(46 + 8);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 8, 24, 0);
    row->setSpacing(12);
    auto* title = new PlainLabel(QStringLiteral("Collections"), systemFont(16, QFont::DemiBold), Theme::text, header);
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(title);
    auto* line = new PlainLabel(QStringLiteral("Your files stay where they are"), systemFont(12), Theme::secondary,
                                header);
    // Ignoring the text's own width lets this line take the leftover space and shrink first in a
    // narrow window, while the title and the button keep their sizes.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(line, 1);
    row->addSpacing(8);
    auto* add = new HoverButton({14, Theme::primary, Theme::hover},
                                {{FaceItem::icon("plus", 12, SymbolWeight::medium, Theme::onPrimary),
                                  FaceItem::label(QStringLiteral("New collection"), systemFont(12, QFont::Medium),
                                                  Theme::onPrimary)},
                                 5,
                                 13},
                                header);
    add->setFixedHeight(28);
    add->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    add->setAction([&model] { model.newCollection(Items{}); });
    row->addWidget(add);
    return header;
}

} // namespace

CollectionCards::CollectionCards(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // Sits in the page's layout and is the parent of the other parts, so the header, the empty
    // state and the grid are laid out on top of it.
    auto* background = new BackgroundFill(this); // behind everything on the page
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(background);
    auto* stack = new QVBoxLayout(background);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(pageHeader(model, background));

    // The empty state and the scroll area share the space below the header; refresh shows one and
    // hides the other. Each has its own drop card.
    empty_ = new QWidget(background);
    auto* emptyStack = new QVBoxLayout(empty_);
    emptyStack->setSpacing(18);
    emptyStack->addStretch(1);
    emptyDrop_ = new DropCard(model, empty_);
    emptyDrop_->setFixedSize(360, 230);
    emptyStack->addWidget(emptyDrop_, 0, Qt::AlignHCenter);
    auto* invite = new PlainLabel(
        QStringLiteral("A collection is a hand-picked set of files: a pitch, a campaign, a mood."), systemFont(12),
        Theme::secondary, empty_);
    emptyStack->addWidget(invite, 0, Qt::AlignHCenter);
    emptyStack->addStretch(1);
    stack->addWidget(empty_, 1);

    scroll_ = new QScrollArea(background);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid's size is set by place(), so the scroll area must not stretch it to the viewport.
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    grid_ = new QWidget;
    grid_->setAutoFillBackground(false);
    scroll_->setWidget(grid_);
    gridDrop_ = new DropCard(model, grid_);
    // The viewport can change width without the page doing so, for instance when the vertical
    // scroll bar appears, and the columns depend on that width.
    scroll_->viewport()->installEventFilter(this);
    stack->addWidget(scroll_, 1);

    new ModelWatch(model, [this] { refresh(); }, this);
    refresh();
}

// The card the user can currently see, chosen by the same test that refresh uses for visibility.
DropCard& CollectionCards::dropCard() const { return showsEmptyState() ? *emptyDrop_ : *gridDrop_; }
bool CollectionCards::showsEmptyState() const { return model_.userData().collections().empty(); }

void CollectionCards::refresh() {
    const Collections& collections = model_.userData().collections();
    empty_->setVisible(collections.empty());
    scroll_->setVisible(!collections.empty());
    // Order counts as well as membership, because a card's place in the grid follows from its
    // index.
    const bool sameIds = std::ranges::equal(cards_, collections, {}, [](const CardView* card) {
        return card->collection().id;
    }, &vitrine::FileCollection::id);
    if (!sameIds) {
        // Deferred for the same reason as in the sidebar: a card's own menu may have caused this
        // refresh.
        for (CardView* card : cards_) card->deleteLater();
        cards_.clear();
        for (const vitrine::FileCollection& collection : collections) {
            auto* card = new CardView(model_, collection, grid_);
            // The grid has no layout to show new children, and a child added to a parent already
            // on screen stays hidden until told otherwise.
            card->show();
            cards_.push_back(card);
        }
        // Positions depend on the number of cards and the width, not on names or covers, so a
        // plain refresh needs no new placement.
        place();
    }
    for (CardView* card : cards_) card->refresh();
}

bool CollectionCards::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) place();
    // The resize is only observed; it still reaches the viewport.
    return QWidget::eventFilter(watched, event);
}

void CollectionCards::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void CollectionCards::place() {
    // Falls back to the page's own width while the viewport has none.
    const double width = scroll_->viewport()->width() > 0 ? scroll_->viewport()->width() : this->width();
    const CardColumns columns = cardColumns(width);
    const double cardHeight = CardView::heightFor(columns.width);
    const double dropHeight = columns.width / coverAspect;
    double bottom = 8;
    // One extra cell for the drop card, which follows the last collection.
    const std::size_t total = cards_.size() + 1;
    for (std::size_t i = 0; i < total; ++i) {
        // Column is the remainder and row the quotient: with 3 columns, index 4 is column 1 of row
        // 1. At width 1000 its x is 24 + 306.7 + 16 = 346.7, rounded to 347.
        const double x = pageMargin + static_cast<double>(i % columns.count) * (columns.width + cardSpacing);
        const double y = 8 + static_cast<double>(i / columns.count) * (cardHeight + rowSpacing);
        QWidget* cell = i < cards_.size() ? static_cast<QWidget*>(cards_[i]) : gridDrop_;
        // The drop card is as high as a cover alone, so its lower edge lines up with the covers
        // beside it and not with their text.
        const double h = i < cards_.size() ? cardHeight : dropHeight;
        cell->setGeometry(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                          static_cast<int>(std::lround(columns.width)), static_cast<int>(std::lround(h)));
        // Counts a full card height even for the shorter drop card, so the page's length does not
        // depend on which cell ends the last row.
        bottom = std::max(bottom, y + cardHeight);
    }
    grid_->resize(static_cast<int>(width), static_cast<int>(std::ceil(bottom + pageMargin)));
}

// ---- Header

CollectionBanner::CollectionBanner(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), cover_(model.pictures(), 1800) {
    connect(&cover_, &CoverLoader::changed, this, qOverload<>(&QWidget::update));
    // Drops add to the open collection; the banner draws no highlight for them.
    new CollectionDrop(this, [this](Paths paths) { model_.addToCollection(collection_.id, paths); });
    offerActions(this, model, [this]() -> const vitrine::FileCollection& { return collection_; });
}

// The banner looks nothing up itself: until the first call it has no collection, and later changes
// reach it through the header's refresh.
void CollectionBanner::present(const vitrine::FileCollection& collection, std::int64_t count,
                               const std::optional<vitrine::Item>& cover, double height) {
    collection_ = collection;
    title_ = fromUtf8(collection.name);
    count_ = fileCountText(count);
    cover_.setItem(cover);
    // The title size and the padding are worked out from the widget's height, so this choice also
    // decides between the small and the large lettering.
    setFixedHeight(static_cast<int>(std::lround(height)));
    update();
}

double CollectionBanner::titlePoints() const { return smallBanner(height()) ? 26 : 38; }
double CollectionBanner::bottomPadding() const { return smallBanner(height()) ? 16 : 26; }

void CollectionBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    paintCover(p, r, cover_);
    // Darkens the cover from 15 percent black at the top to 78 percent at the bottom, where the
    // white text has to stay readable on a bright picture.
    QLinearGradient shade(r.topLeft(), r.bottomLeft());
    shade.setColorAt(0, QColor(0, 0, 0, static_cast<int>(0.15 * 255)));
    shade.setColorAt(1, QColor(0, 0, 0, static_cast<int>(0.78 * 255)));
    p.fillRect(r, shade);

    const QFont titleFont = systemFont(titlePoints(), QFont::Bold);
    const QFont countFont = systemFont(13);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF countMetrics(countFont);
    // The 64 is the left and right margin of 32; the lower limit keeps the width from going
    // negative in a very narrow banner.
    const double textWidth = std::max(0.0, r.width() - 64);
    // Laid out from the bottom up: the padding, the count, a gap of 8, then the title. A taller
    // banner therefore shows more picture above the text.
    const double countTop = r.height() - bottomPadding() - countMetrics.height();
    const double titleTop = countTop - 8 - titleMetrics.height();
    p.setFont(titleFont);
    p.setPen(Qt::white);
    p.drawText(QRectF(32, titleTop, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(title_, Qt::ElideMiddle, textWidth));
    // The title is elided in the middle, which keeps both its start and its end; the count is
    // drawn as it is.
    p.setFont(countFont);
    p.setPen(QColor(255, 255, 255, static_cast<int>(0.9 * 255)));
    p.drawText(QRectF(32, countTop, textWidth, countMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, count_);
}

CollectionHeader::CollectionHeader(AppModel& model, vitrine::FileCollection collection, Setup setup, QWidget* parent)
    : QWidget(parent), model_(model), collection_(std::move(collection)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    banner_ = new CollectionBanner(model, this);
    stack->addWidget(banner_);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(46 + 6);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 6, 16, 0);
    row->setSpacing(8);
    // The chip starts without a title; refresh writes the current sorting into it.
    sort_ = new Chip({}, std::nullopt, false, false, 30, {}, bar);
    // The menu is built anew on each click, so the check mark follows the sorting at that moment,
    // even if it was changed elsewhere.
    sort_->setAction([this] {
        QMenu menu(sort_);
        for (const vitrine::Sorting sorting : vitrine::sortings::allCases) {
            // Passing just a pointer makes Qt read up to a terminating zero, so the labels have to
            // end in one, as string literals do.
            QAction* action = menu.addAction(QString::fromUtf8(vitrine::sortings::label(sorting).data()));
            action->setCheckable(true);
            action->setChecked(model_.filters().sort() == sorting);
            connect(action, &QAction::triggered, this, [this, sorting] { model_.filters().setSort(sorting); });
        }
        menu.exec(sort_->mapToGlobal(QPoint(0, sort_->height() + 4)));
    });
    row->addWidget(sort_);
    // Decided once, when the header is made; the chip isn't added or removed later.
    if (model.hasPanel()) {
        panel_ = new Chip(QStringLiteral("Open in mini panel"), std::nullopt, false, false, 30,
                          [this] { openInPanel(model_, collection_.id); }, bar);
        row->addWidget(panel_);
    }
    row->addStretch(1);
    row->addSpacing(4);
    // Both factories may be empty. Without a search field search_ stays null, which refresh checks
    // before using it.
    if (setup.searchField) {
        search_ = setup.searchField(bar);
        row->addWidget(search_);
    }
    if (setup.headerButtons) row->addWidget(setup.headerButtons(bar));
    stack->addWidget(bar);

    new ModelWatch(model, [this] { refresh(); }, this);
    refresh();
}

void CollectionHeader::setCollection(vitrine::FileCollection collection) {
    collection_ = std::move(collection);
    refresh();
}

void CollectionHeader::refresh() {
    const auto found = std::ranges::find(model_.userData().collections(), collection_.id, &vitrine::FileCollection::id);
    if (found != model_.userData().collections().end()) collection_ = *found;
    // Count and cover are kept apart from the collection in the model's cards, so they are looked
    // up by id and handed over together. The height follows the window's, not this widget's.
    banner_->present(collection_, countOf(model_, collection_.id), coverOf(model_, collection_.id),
                     bannerHeight(model_.navigation().windowHeight()));
    sort_->setTitle(QStringLiteral("Sorted by ") +
                    QString::fromUtf8(vitrine::sortings::label(model_.filters().sort()).data()));
    if (search_) search_->setVisible(model_.navigation().searchOpen());
}

// ---- The file column's header

namespace {

// Shows the collection's header while one is open on the collections page,
// the library's otherwise.
class HeaderSwitch final : public QWidget {
public:
    HeaderSwitch(AppModel& model, const std::function<QWidget*(QWidget*)>& library, CollectionHeader::Setup setup,
                 QWidget* parent)
        : QWidget(parent), model_(model), library_(library ? library(this) : nullptr), setup_(std::move(setup)) {
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        if (library_) stack->addWidget(library_);
        new ModelWatch(model, [this] { refresh(); }, this);
        refresh();
    }

private:
    void refresh() {
        // A collection that is still set as the filter doesn't count on another tab; the library's
        // header is shown there.
        const OptionalId open =
            model_.navigation().tab() == AppModel::Tab::collections ? model_.filters().collection() : std::nullopt;
        const auto found = open
                               ? std::ranges::find(model_.userData().collections(), *open, &vitrine::FileCollection::id)
                               : model_.userData().collections().end();
        // Covers two cases at once: no collection is open, or the open id is no longer in the
        // list. Both lead back to the library's header.
        const bool collection = found != model_.userData().collections().end();
        if (collection && !header_) {
            // Made when a collection is first opened, then kept: closing hides it, and opening
            // another hands it the new collection, so its search field and buttons aren't rebuilt.
            header_ = new CollectionHeader(model_, *found, setup_, this);
            layout()->addWidget(header_);
        } else if (collection && header_) {
            header_->setCollection(*found);
        }
        if (header_) header_->setVisible(collection);
        if (library_) library_->setVisible(!collection);
        // With no library header and no open collection there is nothing to show, and hiding the
        // whole widget gives its space back to the surrounding layout.
        setVisible(collection || library_ != nullptr);
    }

    AppModel& model_;
    QWidget* library_;
    CollectionHeader::Setup setup_;
    CollectionHeader* header_ = nullptr;
};

} // namespace

QWidget* fileColumnHeader(AppModel& model, QWidget* parent, std::function<QWidget*(QWidget*)> library,
                          CollectionHeader::Setup setup) {
    return new HeaderSwitch(model, std::move(library), std::move(setup), parent);
}

} // namespace quorvane
