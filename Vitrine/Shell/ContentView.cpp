/*
 * Puts the window together: a top bar, a line and the columns below, with overlays such as the
 * palette stacked over all of it. The model holds the state; clicks and drags here write to it,
 * and the model watch then has ContentView::refresh() bring the views in line. That passes the
 * refresh on to the top bar and the columns, then builds or deletes each overlay by comparing the
 * key it wants with the key it was built for. The static Columns::layout() decides the widths both
 * for the columns and for placing the drop-down menus.
 */
#include "Vitrine/Shell/ContentView.h"

#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Widgets/EscapeCloses.h"
#include "Vitrine/Shell/FileColumn.h"
#include "Vitrine/Shell/FolderColumn.h"
#include "Vitrine/Widgets/ModelWatch.h"
#include "Vitrine/Widgets/Motion.h"
#include "Vitrine/Shell/Sidebar.h"
#include "Vitrine/Shell/TopBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvane {

using vitrine::ColumnLayout;

namespace {

// The focus viewer comes with the model's 0.18 s ease-out; the first-run
// screen goes with the default, a little slower.
constexpr int focusFadeMs = 180;
constexpr int firstRunFadeMs = 300;

QWidget* made(const WindowViews::Maker& maker, QWidget* parent) {
    // A column whose view another part of the program brings; until then the window's background.
    return maker ? maker(parent) : new BackgroundFill(parent);
}

int round(double points) { return static_cast<int>(std::lround(points)); }

} // namespace

// ---- Columns --------------------------------------------------------------------

Columns::Columns(AppModel& model, QWidget* grid, SystemDesktop& desktop, const WindowViews& parts, QWidget* parent)
    : QWidget(parent), model_(model), inspector_(parts.inspector != nullptr) {
    library_ = new LibrarySidebar(model, desktop, this);
    collectionsSidebar_ = made(parts.collectionsSidebar, this);
    folders_ = new FolderColumn(model, desktop, this);
    foldersLine_ = new Hairline(true, this);
    files_ = new FileColumn(model, grid, desktop, parts, this);
    cards_ = made(parts.collectionCards, this);
    details_ = made(parts.inspector, this);
    // Dividers last: their strips lie over both neighbours.
    sidebarDivider_ = new ColumnDivider(
        0, 1,
        [this](double width) {
            // The drag only stores a bounded width in the model; the column itself moves when
            // refresh() lays out from that value.
            model_.display().setSidebarWidth(std::clamp(width, ColumnLayout::sidebarMin, ColumnLayout::sidebarMax));
        },
        this);
    detailsDivider_ = new ColumnDivider(0, -1, [this](double width) {
        // Bounded by the widths as they were laid out: the grid keeps its
        // minimum, and the bound itself never drops below the details' own.
        const double most = std::max(shownWidth_ - ColumnLayout::gridMin - shown_.sidebar - shown_.folders,
                                     ColumnLayout::detailsMin);
        // If the grid's minimum and the left columns take 700 of 1200 points, most is 500 and a
        // drag to 600 stores 500. As most is at least the details' minimum, the result never falls
        // below it either.
        model_.display().setDetailsWidth(std::min(most, std::max(ColumnLayout::detailsMin, width)));
    }, this);
    refresh();
}

// The cards fill the centre of the collections tab until a collection is chosen; then the files
// take their place.
bool Columns::cardsUp(const AppModel& model) {
    return model.navigation().tab() == AppModel::Tab::collections && !model.filters().collection();
}

// In the library tab the details stay up with nothing selected; in other tabs an empty selection
// hides them. Without an inspector part they never show.
bool Columns::showDetails(const AppModel& model, bool inspector) {
    return inspector && model.display().showInspector() && !cardsUp(model) &&
           (model.navigation().tab() == AppModel::Tab::library || !model.navigation().selection().empty());
}

// A closed column goes in as no width at all, and refresh() treats a width of 0 in the answer as
// hidden. Being static, it also lets ContentView ask for the widths by the same rules.
ColumnLayout Columns::layout(const AppModel& model, bool inspector, double width) {
    return ColumnLayout::fit(
        width, model.display().showSidebar() ? std::optional(model.display().sidebarWidth()) : std::nullopt,
        model.hasFolderColumn() && !model.display().folderColumnClosed(),
        showDetails(model, inspector) ? std::optional(model.display().detailsWidth()) : std::nullopt);
}

QWidget& Columns::centre() const { return cardsUp(model_) ? *cards_ : *files_; }

QWidget& Columns::sidebar() const {
    return model_.navigation().tab() == AppModel::Tab::library ? static_cast<QWidget&>(*library_)
                                                               : *collectionsSidebar_;
}

// Lays the columns out by hand: x moves right past each left column shown, the details are
// measured from the right edge, and the centre takes what lies between.
void Columns::refresh() {
    const double w = width();
    const ColumnLayout l = layout(model_, inspector_, w);
    // Kept for the details divider, whose drag is bounded by the widths last laid out.
    shown_ = l;
    shownWidth_ = w;
    const int h = height();

    QWidget& side = sidebar();
    library_->setVisible(&side == library_ && l.sidebar > 0);
    collectionsSidebar_->setVisible(&side == collectionsSidebar_ && l.sidebar > 0);
    sidebarDivider_->setVisible(l.sidebar > 0);
    int x = 0;
    if (l.sidebar > 0) {
        // The last pixel of a column belongs to its divider: a sidebar of 220 fills 0 to 218, the
        // line stands at 219 and the next column starts at 220.
        side.setGeometry(0, 0, round(l.sidebar) - 1, h);
        sidebarDivider_->setGeometry(round(l.sidebar) - 1, 0, 1, h);
        sidebarDivider_->setColumnWidth(l.sidebar);
        x = round(l.sidebar);
    }
    folders_->setVisible(l.folders > 0);
    foldersLine_->setVisible(l.folders > 0);
    if (l.folders > 0) {
        folders_->setGeometry(x, 0, round(l.folders) - 1, h);
        foldersLine_->setGeometry(x + round(l.folders) - 1, 0, 1, h);
        x += round(l.folders);
    }
    // Rounding differences end up in the centre, which spans exactly from x to here. Its width is
    // held at 0 or more in case the columns meet.
    const int detailsX = round(w - l.details);
    QWidget& middle = centre();
    files_->setVisible(&middle == files_);
    cards_->setVisible(&middle == cards_);
    middle.setGeometry(x, 0, std::max(0, detailsX - x), h);
    files_->setFolderColumnShown(l.folders > 0);
    details_->setVisible(l.details > 0);
    detailsDivider_->setVisible(l.details > 0);
    if (l.details > 0) {
        detailsDivider_->setGeometry(detailsX, 0, 1, h);
        detailsDivider_->setColumnWidth(l.details);
        details_->setGeometry(detailsX + 1, 0, round(l.details) - 1, h);
    }

    // Runs after the visibility is set, so a column that has just appeared is brought up to date
    // in the same pass. isVisible() also depends on the parents, so nothing is refreshed here
    // while the window is hidden.
    if (library_->isVisible()) library_->refresh();
    if (folders_->isVisible()) folders_->refresh();
    if (files_->isVisible()) files_->refresh();
}

void Columns::resizeEvent(QResizeEvent*) { refresh(); }

// ---- ContentView ----------------------------------------------------------------

namespace {

// Catches every click outside the open drop-down, which closes it.
class DropLayer final : public QWidget {
public:
    DropLayer(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}
    // The right inset is a function of the layer's width, not a number, so that it can be worked
    // out again at each resize.
    void setMenu(QWidget* menu, double top, std::function<double(double)> right) {
        menu_ = menu;
        top_ = top;
        right_ = std::move(right);
        place();
    }
    QWidget* menu() const { return menu_; }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Accepting keeps the press from going on to the view behind. A press that the menu itself
        // leaves unhandled also arrives here and closes it.
        event->accept();
        model_.navigation().setMenu(std::nullopt);
    }
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() {
        // A resize can come before setMenu() has given the layer its menu and its inset function.
        if (menu_ == nullptr) return;
        const QSize s = menu_->sizeHint().expandedTo(menu_->minimumSize());
        // The menu hangs from the right: in a layer 1000 wide, an inset of 140 and a menu of 260
        // put its left edge at 600.
        menu_->setGeometry(round(width() - right_(width()) - s.width()), round(top_), s.width(), s.height());
    }

    AppModel& model_;
    QWidget* menu_ = nullptr;
    double top_ = 0;
    std::function<double(double)> right_;
};

} // namespace

ContentView::ContentView(AppModel& model, QWidget* grid, SystemDesktop& desktop, WindowViews parts, QWidget* parent)
    : QWidget(parent), model_(model), parts_(std::move(parts)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // From here on parts_ has to be used, as the parameter has been moved from.
    topBar_ = new TopBar(model, parts_, this);
    stack->addWidget(topBar_);
    stack->addWidget(new Hairline(false, this));
    columns_ = new Columns(model, grid, desktop, parts_, this);
    stack->addWidget(columns_, 1);
    setMinimumSize(800, 500);

    // An overlay that is simply on or off needs a single key: 0 when wanted, none otherwise.
    const auto when = [](bool on) { return on ? std::optional<int>(0) : std::nullopt; };
    // The order of these entries is the stacking order, lowest first, so the palette lies above
    // everything else.
    overlays_.push_back(
        {[this, when] { return when(model_.indexing().firstRun()); }, parts_.firstRun, {}, {}, firstRunFadeMs});
    overlays_.push_back(
        {[this, when] { return when(model_.navigation().focusing()); }, parts_.focus, {}, {}, focusFadeMs});
    // Taken just before the drop-down's entry is added, so it is that entry's index; refresh()
    // uses it to build the layer with makeDropLayer() instead of a maker.
    dropIndex_ = overlays_.size();
    overlays_.push_back({[this]() -> std::optional<int> {
                             const auto menu = model_.navigation().menu();
                             // Over the focus viewer only the workspace menu is drawn; the
                             // others wait, still open, until it closes.
                             if (!menu || !parts_.dropMenus.contains(*menu)) return std::nullopt;
                             if (*menu != AppModel::DropMenu::workspace && model_.navigation().focusing())
                                 return std::nullopt;
                             // The menu's own number is the key, so going straight from one menu
                             // to another changes it and rebuilds the layer.
                             return static_cast<int>(*menu);
                         },
                         {},
                         {},
                         {}});
    overlays_.push_back({[this, when] { return when(model_.navigation().editingWorkspace().has_value()); },
                         parts_.workspaceDialog,
                         {},
                         {}});
    overlays_.push_back({[this, when] { return when(model_.navigation().paletteOpen()); }, parts_.palette, {}, {}});

    watch_ = new ModelWatch(model, [this] { refresh(); }, this);
    refresh();
}

ContentView::~ContentView() = default;

QWidget* ContentView::makeDropLayer(AppModel::DropMenu menu, QWidget* parent) {
    auto* layer = new DropLayer(model_, parent);
    // Escape ends like a click outside: it clears the menu in the model, and the next refresh
    // removes the layer.
    new EscapeCloses(layer, [this] { model_.navigation().setMenu(std::nullopt); });
    // at() throws for a menu without a maker, but the entry's check in the constructor has already
    // ruled that out. The layer is passed as the parent, so the menu lies inside it.
    QWidget* content = parts_.dropMenus.at(menu)(layer);
    if (menu == AppModel::DropMenu::workspace) {
        layer->setMenu(content, 48, [](double) { return 140.0; });
    } else {
        // Fixed insets: banners that push the header down do not move them.
        layer->setMenu(content, 108, [this](double width) {
            // Keeps the menu 16 points left of the details: 316 from the right edge when they are
            // 300 wide, 16 when they are hidden.
            return Columns::layout(model_, parts_.inspector != nullptr, width).details + 16;
        });
    }
    return layer;
}

QWidget* ContentView::dropLayer() const { return overlays_[dropIndex_].view; }

// Lowest first, leaving out the overlays that are not up.
std::vector<QWidget*> ContentView::overlays() const {
    std::vector<QWidget*> out;
    for (const Overlay& o : overlays_)
        if (o.view) out.push_back(o.view);
    return out;
}

void ContentView::flush() { watch_->flush(); }

void ContentView::refresh() {
    topBar_->refresh();
    columns_->refresh();
    for (std::size_t i = 0; i < overlays_.size(); ++i) {
        Overlay& o = overlays_[i];
        const std::optional<int> key = o.wanted();
        // Nothing to do while the key is unchanged and the view is still there, or none is wanted.
        // A wanted view that has gone is built again even under the same key.
        if (key == o.key && (o.view || !key)) continue;
        // Has to come before the delete, while there is still a view to fade.
        if (o.fadeMs > 0) fadeAway(o.view, o.fadeMs);
        delete o.view.data();
        // Stored before the early exit, so a closed overlay remembers that it has no key and
        // opening it again counts as a change.
        o.key = key;
        if (!key) continue;
        if (i == dropIndex_) o.view = makeDropLayer(static_cast<AppModel::DropMenu>(*key), this);
        else if (o.make) o.view = o.make(this);
        if (!o.view) continue;
        // Sized before it is shown, so it never appears at a default size. A child added to a
        // visible window stays hidden until it is shown explicitly.
        o.view->setGeometry(rect());
        if (o.fadeMs > 0) fadeIn(o.view, o.fadeMs);
        else o.view->show();
    }
    // A view just made lies above its siblings; without this, a menu built while the palette is
    // open would cover it.
    placeOverlays();
    window()->setWindowTitle(QString::fromStdString(model_.placeName()));
}

void ContentView::placeOverlays() {
    // Overlays are in no layout, so they are stretched over the whole view by hand. Raising them
    // in order restores the stacking, as the last one raised ends on top.
    for (const Overlay& o : overlays_) {
        if (!o.view) continue;
        o.view->setGeometry(rect());
        o.view->raise();
    }
}

void ContentView::resizeEvent(QResizeEvent*) { placeOverlays(); }

void ContentView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::background.color());
}

} // namespace quorvane
