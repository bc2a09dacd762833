/*
 * Shows a grid's tiles and turns mouse, keyboard and menu input into calls on the controller that
 * owns the grid. Files, tile positions and tiles come from the controller; the view itself keeps
 * the selection, the scroll position, the hovered tile and the rubber band. The layout works in
 * content coordinates, and subtracting verticalOffset() gives viewport coordinates. The built-in
 * scroll bar is hidden but holds the scroll position, and the overlay bar mirrors it. Painting
 * starts the animation clock when a tile is moving, and tick stops it once all have come to rest.
 */
#include "Vitrine/Grid/GridView.h"

#include "Vitrine/Grid/GridSource.h"
#include "Vitrine/Grid/TilePainter.h"
#include "Vitrine/Platform/DragOut.h"
#include "Vitrine/Platform/Keys.h"
#include "Vitrine/Platform/Theme.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace quorvane {

// A thin scroll bar over the right edge of the tiles, shown while the grid
// scrolls or the pointer is on it, so the tiles keep their width whether
// the content scrolls or not.
class OverlayScrollBar final : public QScrollBar {
public:
    // Hides QWidget::width() inside this class, so sync and restyle read this constant and not the
    // current size.
    static constexpr int width = 10;

    explicit OverlayScrollBar(GridView& view) : QScrollBar(Qt::Vertical, &view), view_(view) {
        idle_.setSingleShot(true);
        idle_.setInterval(1200);
        // Scrolling with the pointer on the bar starts the timer again after enterEvent stopped
        // it, so the timeout still has to ask over_.
        connect(&idle_, &QTimer::timeout, this, [this] {
            if (!over_ && !isSliderDown()) hide();
        });
        // The two bars drive each other: a drag here sets the built-in bar, which scrolls the view
        // and reports back below. The blocker there keeps that report from being sent round again.
        connect(this, &QScrollBar::valueChanged, &view_, [this](int v) { view_.verticalScrollBar()->setValue(v); });
        connect(view_.verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
            const QSignalBlocker quiet(this);
            setValue(v);
            flash();
        });
        restyle();
        hide();
    }

    void sync() {
        const QScrollBar* own = view_.verticalScrollBar();
        // setRange can clamp the old value, and unblocked that passing value would scroll the view
        // before setValue copies the real one.
        const QSignalBlocker quiet(this);
        setRange(own->minimum(), own->maximum());
        setPageStep(own->pageStep());
        setSingleStep(own->singleStep());
        setValue(own->value());
        const QRect area = view_.viewport()->geometry();
        // QRect::right() is the last column inside, hence the + 1: a viewport 800 wide at x = 0
        // ends at 799, and the bar starts at 790.
        setGeometry(area.right() + 1 - width, area.top(), width, area.height());
        if (maximum() <= minimum()) hide();
    }
    void flash() {
        if (maximum() <= minimum()) return;
        show();
        // The bar and the viewport are siblings, so the bar has to be on top to be seen over the
        // tiles.
        raise();
        // Starting a running timer begins its interval anew, so the bar hides 1.2 seconds after
        // the last scroll, not the first.
        idle_.start();
    }
    void restyle() {
        // The colour is written into the style sheet as fixed text, so it doesn't follow the
        // palette; changeEvent calls this again for a new scheme.
        const QColor thumb = Theme::secondary.opacity(0.55).color();
        setStyleSheet(QStringLiteral("QScrollBar:vertical { background: transparent; width: %1px; margin: 2px 2px 2px 0; }"
                                     "QScrollBar::handle:vertical { background: %2; border-radius: 3px; min-height: 32px; }"
                                     "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                                     "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                          .arg(width)
                          .arg(thumb.name(QColor::HexArgb)));
    }

protected:
    void enterEvent(QEnterEvent* event) override {
        over_ = true;
        idle_.stop();
        QScrollBar::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        over_ = false;
        idle_.start();
        QScrollBar::leaveEvent(event);
    }

private:
    GridView& view_;
    QTimer idle_;
    bool over_ = false;
};

// Runs a change with selection reports to the controller switched off. The earlier value is put
// back instead of false, so a nested call doesn't end the quiet of the outer one.
template <typename F> void GridView::quietly(F&& change) {
    const bool wasQuiet = std::exchange(quiet_, true);
    change();
    quiet_ = wasQuiet;
}

GridView::GridView(GridSource& controller) : controller_(controller) {
    // First: setting the view up lays it out already.
    scroller_ = new OverlayScrollBar(*this);
    setModel(controller_.model());
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectItems);
    setEditTriggers(NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Being off only hides the bar: its range and value still carry the scrolling.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    viewport()->setMouseTracking(true); // hover
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // setModel installs a new selection model, so this connection has to come after it.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!quiet_) controller_.followSelection();
    });
    // About 60 frames a second; the clock stays stopped until noteAnimation finds a reason to
    // start it.
    clock_.setInterval(16);
    clock_.setTimerType(Qt::PreciseTimer);
    connect(&clock_, &QTimer::timeout, this, &GridView::tick);
}

GridView::~GridView() = default;

// ---- Selection

std::vector<std::size_t> GridView::selectedRows() const {
    std::vector<std::size_t> rows;
    const std::size_t count = controller_.count();
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        for (int r = range.top(); r <= range.bottom(); ++r)
            if (r >= 0 && static_cast<std::size_t>(r) < count) rows.push_back(static_cast<std::size_t>(r));
    }
    // Ranges come in no promised order: 7 selected before 2 and 3 may arrive as 7, 2, 3 and leaves
    // as 2, 3, 7. itemsAt needs ascending indexes, and callers that take front() get the first
    // file in grid order, not the last one clicked.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

Items GridView::selectedItems() const { return controller_.itemsAt(selectedRows()); }

Items GridView::localSelection() const {
    Items local = selectedItems();
    std::erase_if(local, [&](const vitrine::Item& item) { return controller_.onlineOnly(item); });
    return local;
}

void GridView::selectOnly(std::size_t index, bool centre) {
    const QModelIndex at = model()->index(static_cast<int>(index), 0);
    if (!at.isValid()) return;
    // Quiet, so the controller isn't told of the selection. It doesn't scroll either, which leaves
    // the one movement to scrollTo.
    selectAloneQuietly(at);
    scrollTo(at, centre ? PositionAtCenter : EnsureVisible);
}

void GridView::selectAlone(const QModelIndex& at) {
    // Selecting makes the tile current, which would scroll to it.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->select(at, QItemSelectionModel::ClearAndSelect);
    // moveCursor steps from the current tile, so that has to move along; NoUpdate leaves the
    // selection just made as it is.
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    setAutoScroll(scrolls);
}

void GridView::selectAloneQuietly(const QModelIndex& at) {
    quietly([&] { selectAlone(at); });
}

void GridView::clearSelectionQuietly() {
    quietly([&] { selectionModel()->clearSelection(); });
}

std::vector<std::size_t> GridView::rowsIn(const QRect& rect) const {
    const QRect r = rect.normalized();
    // From viewport to content: y = 20 with the view scrolled by 300 becomes 320. The size is at
    // least 1, so a click without movement still covers something to intersect.
    const GridRect content{static_cast<double>(r.x()), static_cast<double>(r.y() + verticalOffset()),
                           static_cast<double>(std::max(1, r.width())), static_cast<double>(std::max(1, r.height()))};
    const GridGeometry& layout = controller_.layout();
    std::vector<std::size_t> rows = layout.indexes(content);
    // The layout's answer is narrowed to existing items whose frame really meets the rectangle, so
    // a band lying in a gap between tiles selects nothing.
    std::erase_if(rows,
                  [&](std::size_t i) { return i >= controller_.count() || !layout.frame(i).intersects(content); });
    return rows;
}

void GridView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    QItemSelection selection;
    // A rubber band can carry the Current flag too, so the state is what tells it from a Shift
    // range.
    const bool extending = command.testFlag(QItemSelectionModel::Current) && state() != DragSelectingState;
    if (extending) {
        // Shift with a click or an arrow key: the files from the anchor to
        // the target in grid order, as a range, not the rectangle between them.
        const QModelIndex from = indexAt(rect.topLeft()), to = indexAt(rect.bottomRight());
        if (from.isValid() && to.isValid()) {
            // The target may lie before the anchor: from 9 to 4 selects 4 to 9. If either corner
            // misses a tile, the selection stays empty.
            selection.select(model()->index(std::min(from.row(), to.row()), 0),
                             model()->index(std::max(from.row(), to.row()), 0));
        }
    } else {
        const std::vector<std::size_t> rows = rowsIn(rect);
        // Neighbouring rows are joined into one range: 3, 4, 5, 9 gives 3–5 and 9–9, which keeps
        // the selection model's list of ranges short.
        for (std::size_t i = 0; i < rows.size();) {
            std::size_t j = i;
            while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
            selection.select(model()->index(static_cast<int>(rows[i]), 0), model()->index(static_cast<int>(rows[j]), 0));
            i = j + 1;
        }
    }
    // Runs for an empty selection as well, so a click or band on bare ground can still clear the
    // old one when the command says so.
    selectionModel()->select(selection, command);
}

QRegion GridView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    // Tiles outside the viewport need no repainting, so a selection of thousands costs no more
    // than what is on screen.
    for (std::size_t i : controller_.layout().indexes(visibleBounds())) {
        // Stopping here counts on the layout giving indexes in ascending order; paintEvent does
        // the same.
        if (i >= controller_.count()) break;
        if (selection.contains(model()->index(static_cast<int>(i), 0)))
            region += frameOnScreen(i).toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    return region;
}

// ---- Geometry

GridRect GridView::visibleBounds() const {
    return {0, static_cast<double>(verticalOffset()), static_cast<double>(viewport()->width()),
            static_cast<double>(viewport()->height())};
}

QRectF GridView::frameOnScreen(std::size_t index) const {
    const GridRect f = controller_.layout().frame(index);
    // A frame at y = 1000 in a view scrolled by 900 lands at y = 100.
    return {f.x, f.y - verticalOffset(), f.width, f.height};
}

QRect GridView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= controller_.count()) return {};
    return frameOnScreen(static_cast<std::size_t>(index.row())).toAlignedRect();
}

QModelIndex GridView::indexAt(const QPoint& point) const {
    // The half pixel aims at the pixel's centre: pixel 10 covers 10 to 11 and is tested at 10.5.
    const auto row = controller_.layout().indexAt({point.x() + 0.5, point.y() + 0.5 + verticalOffset()});
    // The base class reads an invalid index as bare ground, which is where a rubber band may
    // start.
    if (!row || *row >= controller_.count()) return {};
    return model()->index(static_cast<int>(*row), 0);
}

int GridView::verticalOffset() const { return verticalScrollBar()->value(); }

void GridView::scrollToY(double y) {
    QScrollBar* bar = verticalScrollBar();
    // Bounded by the bar's present range, so after a layout change updateGeometries must run first
    // or a far target stops at the old end.
    bar->setValue(std::clamp(static_cast<int>(std::lround(y)), bar->minimum(), bar->maximum()));
}

void GridView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= controller_.count()) return;
    const GridRect f = controller_.layout().frame(static_cast<std::size_t>(index.row()));
    const double top = verticalOffset(), height = viewport()->height();
    double y = top;
    switch (hint) {
    case EnsureVisible:
        // Scrolls by the least that shows the tile: with a height of 600 at 1000, a tile from 1550
        // to 1700 moves the view to 1100. A tile fully in view leaves y at top.
        if (f.minY() < top) y = f.minY();
        else if (f.maxY() > top + height) y = f.maxY() - height;
        break;
    case PositionAtTop: y = f.minY(); break;
    case PositionAtBottom: y = f.maxY() - height; break;
    case PositionAtCenter: y = f.midY() - height / 2; break;
    }
    scrollToY(y);
}

QModelIndex GridView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const std::size_t count = controller_.count();
    if (count == 0) return {};
    const QModelIndex current = currentIndex();
    // Without a current tile the first key press goes to the first one, whichever direction it
    // asked for.
    if (!current.isValid()) return model()->index(0, 0);
    GridStep step = GridStep::right;
    switch (action) {
    case MoveLeft:
    case MovePrevious: step = GridStep::left; break;
    case MoveRight:
    case MoveNext: step = GridStep::right; break;
    case MoveUp: step = GridStep::up; break;
    case MoveDown: step = GridStep::down; break;
    case MovePageUp: step = GridStep::pageUp; break;
    case MovePageDown: step = GridStep::pageDown; break;
    case MoveHome: step = GridStep::first; break;
    case MoveEnd: step = GridStep::last; break;
    }
    const auto to = controller_.layout().step(static_cast<std::size_t>(current.row()), step, viewport()->height());
    // With no tile to step to, the current one is returned, so the key changes nothing instead of
    // losing the place.
    return to ? model()->index(static_cast<int>(*to), 0) : current;
}

void GridView::updateGeometries() {
    const int height = viewport()->height();
    const double content = controller_.layout().contentSize().height;
    QScrollBar* bar = verticalScrollBar();
    // Rounded up so that the last fraction of a pixel can be reached: content of 1500.2 in a
    // height of 600 gives a maximum of 901. Content shorter than the viewport gives 0, not a
    // negative range.
    bar->setRange(0, std::max(0, static_cast<int>(std::ceil(content)) - height));
    bar->setPageStep(std::max(1, height));
    bar->setSingleStep(24);
    horizontalScrollBar()->setRange(0, 0);
    // Copies the range and steps set above, so it has to follow them.
    scroller_->sync();
    QAbstractItemView::updateGeometries();
}

// For a changed layout: the range is brought up to date before the repaint, which reads the scroll
// position.
void GridView::layoutChanged() {
    updateGeometries();
    viewport()->update();
}

void GridView::scrollContentsBy(int dx, int dy) {
    // Shifting the painted pixels leaves just the uncovered strip to draw. While a band is shown
    // its far end follows the pointer, so the whole viewport is drawn again.
    if (bandStart_) viewport()->update();
    else viewport()->scroll(dx, dy);
    controller_.scrolled();
}

void GridView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    // A changed width can need a new layout; otherwise, as when only the height changes, new
    // scroll ranges are enough.
    if (controller_.layout().needsPass(viewport()->width())) controller_.relayout();
    else updateGeometries();
    // A larger viewport uncovers tiles without any scrolling, so the controller has to hear of it
    // here too.
    controller_.scrolled();
}

// ---- Painting

void GridView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    const double offset = verticalOffset();
    const GridRect content{static_cast<double>(exposed.x()), exposed.y() + offset, static_cast<double>(exposed.width()),
                           static_cast<double>(exposed.height())};
    const Scheme scheme = currentScheme();
    const double now = controller_.now();
    const std::size_t count = controller_.count();
    bool moving = false;
    lastPainted_.clear();
    for (std::size_t i : controller_.layout().indexes(content)) {
        if (i >= count) break;
        const QRectF frame = frameOnScreen(i);
        // The event's rectangle encloses its whole region: two exposed tiles in opposite corners
        // make it span the viewport, and this test skips the tiles between them.
        if (!event->region().intersects(frame.toAlignedRect())) continue;
        // Asked for after the exposure test, because this call configures the tile when it comes
        // on screen.
        Tile& tile = controller_.tile(i);
        const bool selected = selectionModel()->isSelected(model()->index(static_cast<int>(i), 0));
        paintTile(painter, frame, tile, selected, now, scheme);
        lastPainted_.push_back(i);
        moving = moving || tile.animating(now);
    }
    if (bandStart_) {
        // Both ends of the band are kept in content coordinates and may lie either way round, so
        // it is normalized and moved back by the scroll position.
        const QRectF band = QRectF(*bandStart_, bandEnd_).normalized().translated(0, -offset);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Theme::primary.opacity(0.45).color(), 1));
        painter.setBrush(Theme::primary.opacity(0.08).color());
        // A pen one pixel wide straddles its line, so half a pixel inwards keeps the outline
        // within the band.
        painter.drawRect(band.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    // Checked after painting, so a tile that scrolls into view in mid-animation also gets the
    // clock running.
    if (moving) noteAnimation();
}

void GridView::tileChanged(std::size_t index) {
    if (index >= controller_.count()) return;
    viewport()->update(frameOnScreen(index).toAlignedRect().adjusted(-1, -1, 1, 1));
    // The map is searched instead of calling tile(), as an item with no tile yet has nothing to
    // animate.
    if (const auto t = controller_.tiles().find(index); t != controller_.tiles().end() && t->second.animating(controller_.now()))
        noteAnimation();
}

void GridView::noteAnimation() {
    // Restarting a running timer would put its next tick off, and frequent calls could keep it
    // from ever firing.
    if (!clock_.isActive()) clock_.start();
}

void GridView::tick() {
    const double now = controller_.now();
    // One more frame after a tile stops moving, so it rests where it ends.
    const double settle = 3 * clock_.interval() / 1000.0;
    bool any = false;
    for (const auto& [index, tile] : controller_.tiles()) {
        // Asking about a moment 3 × 16 ms = 0.048 seconds ago as well keeps a tile in the repaint
        // for that long after it stops, so a late tick still draws its final state.
        if (!tile.animating(now) && !tile.animating(now - settle)) continue;
        any = true;
        if (index < controller_.count())
            viewport()->update(frameOnScreen(index).toAlignedRect().adjusted(-1, -1, 1, 1));
    }
    // No polling while the grid is at rest; paintEvent and tileChanged start the clock again
    // through noteAnimation.
    if (!any) clock_.stop();
}

void GridView::changeEvent(QEvent* event) {
    // A new scheme arrives as a palette change: every tile is drawn again
    // in its colours.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        scroller_->restyle();
        viewport()->update();
    }
    QAbstractItemView::changeEvent(event);
}

// ---- Hover

void GridView::setHovered(std::optional<std::size_t> index) {
    if (index && *index >= controller_.count()) index.reset();
    const auto& tiles = controller_.tiles();
    // The same index alone isn't enough to return: its tile may have been replaced since and lost
    // the hovering flag, which is then set again.
    if (index == hovered_ && (!index || (tiles.contains(*index) && tiles.at(*index).hovering))) return;
    // The old tile may be gone from the map by now, and then there is no flag to take back.
    if (hovered_ && tiles.contains(*hovered_)) {
        controller_.tile(*hovered_).hovering = false;
        tileChanged(*hovered_);
    }
    hovered_ = index;
    if (hovered_) {
        controller_.tile(*hovered_).hovering = true;
        tileChanged(*hovered_);
    }
}

void GridView::leaveEvent(QEvent* event) {
    setHovered(std::nullopt);
    QAbstractItemView::leaveEvent(event);
}

// ---- Mouse

void GridView::mousePressEvent(QMouseEvent* event) {
    // A right-click selects through the context menu alone.
    if (event->button() == Qt::RightButton) return;
    const QPoint pos = event->position().toPoint();
    bandStart_.reset();
    // Kept in content coordinates, so the band's start stays on the same tile when the view
    // scrolls during the drag.
    pressedAt_ = QPointF(pos.x(), pos.y() + verticalOffset());
    QAbstractItemView::mousePressEvent(event);
}

void GridView::mouseMoveEvent(QMouseEvent* event) {
    // The base class goes first, since it decides whether this movement turns the press into a
    // band selection, and state() is read right after.
    QAbstractItemView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    if (state() == DragSelectingState && pressedAt_) {
        // Setting bandStart_ is what makes paintEvent draw the band; a press without a drag never
        // gets this far.
        bandStart_ = *pressedAt_;
        bandEnd_ = QPointF(pos.x(), pos.y() + verticalOffset());
        viewport()->update();
    }
    // Hover rests while a button is held, so tiles don't light up under a band.
    if (event->buttons() == Qt::NoButton) {
        const QModelIndex at = indexAt(pos);
        setHovered(at.isValid() ? std::optional<std::size_t>(static_cast<std::size_t>(at.row())) : std::nullopt);
    }
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) return;
    QAbstractItemView::mouseReleaseEvent(event);
    pressedAt_.reset();
    if (bandStart_) {
        // Cleared before the repaint is asked for, so the next paint wipes the band off.
        bandStart_.reset();
        viewport()->update();
    }
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
    QAbstractItemView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    // Read after the base class has handled the click; with several files selected, the first in
    // grid order is the one passed on.
    const Items selection = selectedItems();
    if (!selection.empty() && controller_.ownerCallbacks().onFocus) controller_.ownerCallbacks().onFocus(selection.front());
}

// ---- Keys

void GridView::keyPressEvent(QKeyEvent* event) {
    // Return, Enter and Space are settled before the modifiers are looked at, so they work the
    // same with any of them held.
    const std::optional<int> code = keys::code(*event);
    if (code == keys::returnKey || code == keys::enter) {
        openSelected();
        return;
    }
    if (code == keys::space) {
        togglePreview();
        return;
    }
    const QString characters = event->text();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // The names follow the Mac, where Qt reports the Command key as ControlModifier and the
    // Control key as MetaModifier; elsewhere command is the Ctrl key.
    const bool command = mods.testFlag(Qt::ControlModifier), option = mods.testFlag(Qt::AltModifier),
               control = mods.testFlag(Qt::MetaModifier);
    if (command || option || control) {
        if (command && !option && !control && (code == keys::o || code == keys::down)) openSelected();
        else QAbstractItemView::keyPressEvent(event);
        return;
    }
    // The letter and digit keys below act on files, so without a selection they go to the base
    // class like other keys.
    const Items selection = selectedItems();
    if (selection.empty()) {
        QAbstractItemView::keyPressEvent(event);
        return;
    }
    const auto& c = controller_.ownerCallbacks();
    bool isNumber = false;
    const int number = characters.toInt(&isNumber);
    // A single digit from 0 to 5 is a rating, with 0 for none; 6 to 9 fall through to the base
    // class.
    if (isNumber && characters.size() == 1 && number >= 0 && number <= 5) {
        if (c.onRate) c.onRate(selection, number);
        return;
    }
    const QString lower = characters.toLower();
    if (lower == QLatin1String("t")) {
        if (c.onAddTags) c.onAddTags(selection);
        return;
    }
    if (lower == QLatin1String("f")) {
        if (c.onFocus) c.onFocus(selection.front());
        return;
    }
    // Arrow, Home, End and page keys end up here, and the base class calls moveCursor and
    // setSelection for them.
    QAbstractItemView::keyPressEvent(event);
}

// ---- Actions

void GridView::openSelected() {
    Items local = localSelection();
    if (local.empty()) {
        // Online-only files are never opened, only shown in the file manager.
        if (!selectedItems().empty()) revealSelected();
        return;
    }
    // Beyond the limit the rest is dropped without a word: the files opened are the first local
    // ones in grid order.
    if (local.size() > openLimit) local.resize(openLimit);
    std::vector<std::string> paths;
    for (const auto& item : local) paths.push_back(item.path);
    // The work runs on another thread, possibly after the selection has changed, so it takes its
    // own list of paths and touches nothing of the view.
    controller_.runDesktop([paths = std::move(paths)](platform::Desktop& desktop) {
        for (const auto& path : paths) desktop.open(path);
    });
}

void GridView::revealSelected() {
    Items selection = selectedItems();
    if (selection.empty()) return;
    if (selection.size() > revealLimit) selection.resize(revealLimit);
    std::vector<std::string> paths;
    for (const auto& item : selection) paths.push_back(item.path);
    // All paths go in one call, unlike opening, which is done file by file.
    controller_.runDesktop([paths = std::move(paths)](platform::Desktop& desktop) { desktop.reveal(paths); });
}

void GridView::copyPaths() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    QStringList paths;
    for (const auto& item : selectedItems()) paths << QString::fromStdString(item.path);
    if (!paths.isEmpty()) clipboard->setText(paths.join(QLatin1Char('\n')));
}

void GridView::togglePreview() { emit previewToggled(); }

// ---- Context menu

std::unique_ptr<QMenu> GridView::contextMenuAt(QPoint pos) {
    const QModelIndex at = indexAt(pos);
    // A right-click inside the selection keeps it, so the menu acts on all its files. On bare
    // ground the selection stays too, and the menu is still offered for it.
    if (at.isValid() && !selectionModel()->isSelected(at)) {
        // A right-click on another tile selects it alone, without scrolling,
        // and the owner is told, so the inspector shows what the menu acts on.
        selectAlone(at);
    }
    const Items selection = selectedItems();
    if (selection.empty()) return nullptr;
    const auto& c = controller_.ownerCallbacks();
    MenuFacts facts;
    facts.count = selection.size();
    facts.anyLocal = std::ranges::any_of(selection, [&](const vitrine::Item& i) { return !controller_.onlineOnly(i); });
    // Without the callback no file counts as a Home file, so the menu offers to send them there.
    facts.allHome = c.isHomeFile && std::ranges::all_of(selection, [&](const vitrine::Item& i) { return c.isHomeFile(i); });
    if (c.collectionsMenu) facts.collections = c.collectionsMenu();
    if (c.currentCollection) facts.current = c.currentCollection();
    if (c.metaFor) {
        for (const auto& item : selection)
            if (const auto meta = c.metaFor(item.path)) facts.tags.insert(facts.tags.end(), meta->tags.begin(), meta->tags.end());
    }
    // The facts are a snapshot for titles and entries; run reads the selection afresh when an
    // entry is chosen.
    return makeMenu(gridMenu(facts), [this](const MenuEntry& e) { run(e); }, this);
}

void GridView::contextMenuEvent(QContextMenuEvent* event) {
    QPoint pos = event->pos();
    // From the keyboard: at the current tile.
    if (event->reason() == QContextMenuEvent::Keyboard && currentIndex().isValid())
        pos = visualRect(currentIndex()).center();
    // exec returns once the menu has closed and any chosen entry has run, and only then is the
    // menu destroyed.
    if (auto menu = contextMenuAt(pos)) menu->exec(viewport()->mapToGlobal(pos));
}

void GridView::run(const MenuEntry& e) {
    const Items selection = selectedItems();
    const auto& c = controller_.ownerCallbacks();
    // Guards the actions that take front() of the selection; the others hand on the whole list.
    const bool any = !selection.empty();
    switch (e.action) {
    case GridAction::none: break;
    case GridAction::open: openSelected(); break;
    case GridAction::quickLook: togglePreview(); break;
    case GridAction::reveal: revealSelected(); break;
    case GridAction::copyPaths: copyPaths(); break;
    case GridAction::findSimilar:
        if (any && c.onFindSimilar) c.onFindSimilar(selection.front());
        break;
    case GridAction::rate:
        if (c.onRate) c.onRate(selection, static_cast<int>(e.tag));
        break;
    case GridAction::addToCollection:
        // A negative tag is the "New Collection…" entry and becomes an empty optional, so the
        // owner never sees -1 as an id.
        if (c.onAddToCollection) c.onAddToCollection(selection, e.tag < 0 ? std::nullopt : std::optional(e.tag));
        break;
    case GridAction::removeFromCollection:
        if (c.onRemoveFromCollection) c.onRemoveFromCollection(selection, e.tag);
        break;
    case GridAction::addTags:
        if (c.onAddTags) c.onAddTags(selection);
        break;
    case GridAction::removeTag:
        if (c.onRemoveTag) c.onRemoveTag(selection, e.tagText);
        break;
    case GridAction::markFiles:
        if (c.onHomeFiles) c.onHomeFiles(selection, true);
        break;
    case GridAction::unmarkFiles:
        if (c.onHomeFiles) c.onHomeFiles(selection, false);
        break;
    case GridAction::showFolder:
        if (any && c.onShowFolder) c.onShowFolder(selection.front());
        break;
    case GridAction::markPrivate:
        if (any && c.onMarkPrivate) c.onMarkPrivate(selection.front());
        break;
    case GridAction::neverIndex:
        if (any && c.onNeverIndex) c.onNeverIndex(selection.front());
        break;
    }
}

// ---- Drag out

void GridView::startDrag(Qt::DropActions) {
    const std::vector<std::size_t> rows = selectedRows();
    // One file that may not be dragged stops the whole drag; it isn't cut down to the others.
    if (rows.empty() || !controller_.mayDrag(rows)) return;
    std::vector<std::string> paths;
    for (const auto& item : controller_.itemsAt(rows)) paths.push_back(item.path);
    auto* drag = new QDrag(this);
    // The drag object takes over the mime data, hence the release().
    drag->setMimeData(fileDragData(paths).release());
    // The picture is that of the first selected file, if its tile has an image; 400 by 200 is
    // scaled to 96 by 48. The drag works without one.
    if (const auto t = controller_.tiles().find(rows.front()); t != controller_.tiles().end() && !t->second.image.isNull())
        drag->setPixmap(QPixmap::fromImage(t->second.image.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // Copying is the only action offered, so a drop target isn't invited to move the files away.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

} // namespace quorvane
