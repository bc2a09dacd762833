/*
 * Stacks the banners, header, chips and list titles above a grid area, then places the grid, the
 * empty block and the pill or selection bar in that area by hand, because they overlap. refresh()
 * reads the model, updates each piece and ends in placeOverlays(), which also runs when the area
 * is resized or a child in it asks for a new layout. emptyState() picks the block by the first
 * test that fits, and EmptyStateView only displays what it is given.
 */
#include "Vitrine/Shell/FileColumn.h"

#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Shell/Banners.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvane {

// ---- EmptyStateView -------------------------------------------------------------

EmptyStateView::EmptyStateView(QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(8);
    symbol_ = new Symbol({}, 28, SymbolWeight::light, Theme::tertiary, this);
    stack->addWidget(symbol_, 0, Qt::AlignHCenter);
    stack->addSpacing(4);
    title_ = new PlainLabel({}, systemFont(15, QFont::DemiBold), Theme::text, this);
    title_->setAlignment(Qt::AlignHCenter);
    stack->addWidget(title_, 0, Qt::AlignHCenter);
    detail_ = new PlainLabel({}, systemFont(12), Theme::secondary, this);
    detail_->setAlignment(Qt::AlignHCenter);
    detail_->setWordWrap(true);
    detail_->setMaximumWidth(300);
    stack->addWidget(detail_, 0, Qt::AlignHCenter);
    stack->addSpacing(8);
    button_ = new Chip({}, std::nullopt, false, false, 30, {}, this);
    stack->addWidget(button_, 0, Qt::AlignHCenter);
}

void EmptyStateView::setState(const EmptyState& state, bool withButton) {
    // Set before the comparison below, which cannot see actions: two workspaces may show the same
    // words while their buttons open different settings.
    button_->setAction(state.action);
    // Needed on every call, as the column may have hidden a block whose look has not changed
    // since.
    setVisible(true);
    // The model refreshes far more often than the block changes.
    const QStringList look{QString::fromStdString(state.icon), state.title, state.detail.value_or(QString()),
                           state.detail ? QStringLiteral("detail") : QString(), state.button,
                           withButton ? QStringLiteral("button") : QString()};
    // The marker words in the list tell a missing detail from an empty one and record whether
    // there is a button.
    if (look == shown_) return;
    shown_ = look;
    symbol_->setSymbol(state.icon);
    title_->setText(state.title);
    detail_->setVisible(state.detail.has_value());
    detail_->setText(state.detail.value_or(QString()));
    // Lines break at 300 points; a shorter detail keeps its own width.
    const double natural = QFontMetricsF(detail_->font()).horizontalAdvance(detail_->text());
    // A detail 180.2 points long gets 181, one of 420 gets 300 and wraps. Rounding up keeps a
    // single line from breaking for want of a fraction.
    detail_->setFixedWidth(static_cast<int>(std::ceil(std::min(300.0, natural))));
    button_->setTitle(state.button);
    button_->setVisible(withButton);
    adjustSize();
}

// ---- FileColumn -----------------------------------------------------------------

std::optional<EmptyState> FileColumn::emptyState(AppModel& model) {
    using Kind = EmptyState::Kind;
    // Tested first, so that an empty library offers to add a folder before filters or workspaces
    // are considered. During the first indexing run this block is held back and the later tests
    // decide.
    if (model.counts().libraryEmpty() && !model.indexing().firstRun())
        return EmptyState{Kind::emptyLibrary, "folder.badge.plus", QStringLiteral("No design files yet"),
                          QStringLiteral("Add a folder to start your library."), QStringLiteral("Add Folder…"),
                          [&model] { model.addSources(std::nullopt); }};
    if (!model.counts().empty()) return std::nullopt;

    // Made up front because it has two uses: a filtered collection, and the fallback at the end.
    const EmptyState noMatch{Kind::noMatch, "magnifyingglass", QStringLiteral("No files match"), std::nullopt,
                             QStringLiteral("Clear filters"), [&model] { model.clearFilters(); }};
    if (model.counts().visibleCount() == 0 && !model.anyFilter() && !model.filters().collection()) {
        const vitrine::Workspace& current = model.scope().spaces().current();
        const QString detail =
            current.personal == vitrine::Workspace::Personal::only
                ? QStringLiteral("What counts as personal is set in Settings, on the Personal tab.")
                : QStringLiteral("Choose what ") + QString::fromStdString(current.name) + QStringLiteral(" can see.");
        // The action carries the workspace's id by value, so it still names this one if another
        // becomes current before the click.
        return EmptyState{Kind::emptyWorkspace, "square.stack", QStringLiteral("Nothing in this workspace"), detail,
                          QStringLiteral("Workspace settings…"),
                          [&model, id = current.id] { model.showWorkspaceSettings(id); }};
    }
    // An open id that matches none of the user's collections falls through to the no-match block.
    if (const OptionalId open = model.filters().collection();
        open && std::ranges::find(model.userData().collections(), *open, &vitrine::FileCollection::id) !=
                    model.userData().collections().end()) {
        // With a filter on, the collection may well hold files, so clearing the filters is offered
        // before leaving it.
        if (model.anyFilter()) return noMatch;
        return EmptyState{Kind::emptyCollection, "rectangle.stack", QStringLiteral("Nothing to show here"),
                          QStringLiteral("Right-click files in the Library and choose Add to Collection."),
                          QStringLiteral("Go to Library"), [&model] { model.showLibrary(); }};
    }
    return noMatch;
}

// The grid is made elsewhere and moves into this column's area. The optional parts are factories,
// skipped where absent, and `parts` is kept by reference, so it has to outlive the column.
FileColumn::FileColumn(AppModel& model, QWidget* grid, SystemDesktop& desktop, const WindowViews& parts,
                       QWidget* parent)
    : QWidget(parent), model_(model), parts_(parts), area_(new QWidget(this)), grid_(grid) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    denied_ = new DeniedBanner(model, desktop, this);
    stack->addWidget(denied_);
    freeUp_ = new FreeUpBanner(model, this);
    stack->addWidget(freeUp_);
    // The header gets a callback instead of a value, so it learns the folder column's state at the
    // moment it asks.
    if (parts.header) stack->addWidget(parts.header(this, [this] { return folderColumnShown_; }));
    if (parts.filterChips) stack->addWidget(parts.filterChips(this));
    listHeader_ = new ListHeader(this);
    stack->addWidget(listHeader_);
    stack->addWidget(area_, 1);

    grid_->setParent(area_);
    grid_->show();
    empty_ = new EmptyStateView(area_);
    empty_->hide();
    pill_ = new ProgressPill(model, area_);
    if (parts.floatingBar) bar_ = parts.floatingBar(area_);
    area_->installEventFilter(this);
    refresh();
}

bool FileColumn::eventFilter(QObject* watched, QEvent* event) {
    // The area has no layout of its own, so Qt posts a child's changed size hint to it as a
    // LayoutRequest. The event is only observed here and still reaches the area.
    if (watched == area_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) placeOverlays();
    return QWidget::eventFilter(watched, event);
}

void FileColumn::refresh() {
    denied_->setVisible(!model_.indexing().denied().empty());
    denied_->refresh();
    freeUp_->setVisible(model_.counts().freeUpNotice().has_value());
    freeUp_->refresh();
    listHeader_->setVisible(model_.display().displayMode() == GridLayout::Mode::list);

    // The workspace block's button needs a dialog to open, so it is left out when the program
    // supplies none.
    if (const auto state = emptyState(model_))
        empty_->setState(*state, state->kind != EmptyState::Kind::emptyWorkspace || parts_.workspaceDialog != nullptr);
    else
        empty_->hide();
    pill_->refresh();
    // Comes last, because the steps above can change which overlays show and how large they are.
    placeOverlays();
}

void FileColumn::placeOverlays() {
    const QRect area = area_->rect();
    grid_->setGeometry(area);
    if (empty_->isVisible()) {
        // The block is centred at its hinted size but cut to the area, so it never spills out of a
        // small one.
        const QSize s = empty_->sizeHint().boundedTo(area.size());
        empty_->setGeometry(QRect(area.center() - QPoint(s.width() / 2, s.height() / 2), s));
        empty_->raise();
    }
    // The selection bar, while it shows, in place of the pill.
    QWidget* foot = pill_;
    if (bar_ != nullptr && !bar_->isHidden()) {
        foot = bar_;
        pill_->hide();
    }
    // Floating 14 points above the foot, never wider than the column allows.
    const QSize hint = foot->sizeHint();
    // Leaves 16 points on each side: in an area 400 wide a hint of 500 becomes 368 and starts at x
    // 16. The inner maximum stops the width going negative in a very narrow column.
    const int w = std::min(hint.width(), std::max(0, area.width() - 32));
    foot->setGeometry((area.width() - w) / 2, area.height() - 14 - hint.height(), w, hint.height());
    // Raised after the block, so the foot stays on top where the two overlap.
    foot->raise();
}

} // namespace quorvane
