/*
 * Shows the folders left out of the index in a sortable table, filtered by reason, and lets the
 * user reveal them or index them anyway. Changes of reason or sort order, and the model's
 * skippedChanged, end in refresh, which refills the picker, resets the Rows model and then puts
 * the selection back. The selection lives in selection_ as a set of ids, not in the table, so it
 * survives those resets and may hold entries the chosen reason hides. Two guards stop feedback:
 * blocked header signals while sorting, and syncing_ while the selection is written to the table.
 */
#include "Vitrine/Settings/LeftOutTable.h"

#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>

namespace quorvane {

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// "/a/b" gives "/a", "/a" gives "/", and a path without a slash gives an empty string.
std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The parent folder's short path loses its head when it does not fit.
class HeadEliding final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideLeft;
    }
};

} // namespace

// The rows the table shows, as the tab computed them.
class LeftOutTable::Rows final : public QAbstractTableModel {
public:
    // The table widget is also the QObject parent, so it deletes this model and owner_ stays valid
    // for the model's working life.
    explicit Rows(LeftOutTable& owner) : QAbstractTableModel(&owner), owner_(owner) {}

    void reset(SkippedList rows) {
        // A reset makes the view drop its selection, which is why refresh calls showSelection
        // afterwards.
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    const SkippedList& rows() const { return rows_; }

    // A flat table: a valid parent is a cell, and cells have no children.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal) return {};
        if (role == Qt::DisplayRole) {
            // Indexed by section, so the titles must stand in the order of the column constants,
            // one for each of the four columns.
            static const char* titles[] = {"Folder", "Location", "Why", "Files"};
            return QString::fromUtf8(titles[section]);
        }
        if (role == Qt::TextAlignmentRole && section == filesColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // The row counts within the rows of the last reset; an index kept from before it may name
        // another folder.
        const vitrine::Skipped& entry = rows_.at(std::size_t(index.row()));
        switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
            case folderColumn: return text(vitrine::fileName(entry.path));
            case locationColumn: return QString::fromStdString(AppModel::shortPath(parentOf(entry.path)));
            case whyColumn: return label(entry.reason);
            default: return filesText(entry.files);
            }
        case Qt::ToolTipRole:
            // The cell shows only the last part of the path, so the tooltip gives all of it.
            if (index.column() == folderColumn) return plainToolTip(QString::fromStdString(entry.path));
            return {};
        case Qt::DecorationRole:
            if (index.column() != folderColumn) return {};
            // Drawn anew at each request, so a repaint after a change of scheme or screen scale
            // gets the right colour and sharpness.
            return icons::pixmap("folder", 13, SymbolWeight::regular, Theme::secondary.color(),
                                 owner_.devicePixelRatioF());
        case Qt::ForegroundRole:
            if (index.column() == locationColumn) return Theme::secondary.color();
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() == filesColumn) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        default: return {};
        }
    }

    // Header clicks; the location column does not sort.
    void sort(int column, Qt::SortOrder order) override {
        if (column == locationColumn) {
            // The header has already moved its arrow to this column when sort is called; setting
            // the unchanged order again moves it back.
            owner_.setSortOrder(owner_.sort_); // puts the indicator back
            return;
        }
        // The model does not sort its own rows. The owner stores the order and, through refresh,
        // hands back a newly sorted list.
        owner_.setSortOrder({Column(column), order});
    }

private:
    LeftOutTable& owner_;
    SkippedList rows_;
};

LeftOutTable::LeftOutTable(AppModel& model, Reveal reveal, QWidget* parent)
    : QWidget(parent), model_(model), reveal_(std::move(reveal)), rows_(new Rows(*this)), picker_(new QComboBox(this)),
      table_(new QTableView(this)), revealButton_(new QPushButton(QStringLiteral("Show in File Manager"), this)),
      actionButton_(new QPushButton(QStringLiteral("Index Anyway"), this)) {
    auto* top = new QHBoxLayout;
    top->setContentsMargins(12, 12, 12, 12);
    top->addWidget(new PlainLabel(QStringLiteral("Show"), systemFont(13), Theme::text, this));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    top->addWidget(picker_);
    top->addStretch();
    top->addWidget(new PlainLabel(QStringLiteral("Nothing here is deleted; these folders just aren't in the vitrine."),
                                  systemFont(11), Theme::secondary, this));

    // This also creates the selection model that showSelection and the connection below rely on,
    // so it has to come before both.
    table_->setModel(rows_);
    // Before sorting is switched on, which sorts by the indicator at once.
    table_->horizontalHeader()->setSortIndicator(sort_.column, sort_.order);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Calls Rows::sort at once and with it a whole refresh, so the picker, the table's model and
    // both buttons must exist by this point.
    table_->setSortingEnabled(true);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(24);
    table_->setItemDelegateForColumn(locationColumn, new HeadEliding(table_));
    QHeaderView* header = table_->horizontalHeader();
    header->setMinimumSectionSize(50);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    // Location takes the width the other columns leave over, so the table fills its space without
    // stretching the last column.
    header->setSectionResizeMode(locationColumn, QHeaderView::Stretch);
    for (const auto& [column, width] : {std::pair{folderColumn, 180}, {locationColumn, 330}, {whyColumn, 110},
                                        {filesColumn, 60}})
        table_->setColumnWidth(column, width);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 12, 12, 12);
    bottom->addWidget(revealButton_);
    bottom->addStretch();
    bottom->addWidget(actionButton_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(top);
    column->addWidget(table_, 1);
    column->addLayout(bottom);

    // activated reports only the user's choices, so fillPicker can set the index without coming
    // back here. The item's data is the reason's number, or -1 for everything.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QVariant raw = picker_->itemData(index);
        setReason(raw.toInt() < 0 ? std::nullopt : std::optional(Reason(raw.toInt())));
    });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableSelectionChanged(); });
    connect(table_, &QTableView::customContextMenuRequested, this, &LeftOutTable::contextMenu);
    // Follows the same rule as the context menu: a row inside the selection brings the other
    // selected rows on show with it.
    connect(table_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { revealIDs(clickedIDs(index.row())); });
    connect(revealButton_, &QPushButton::clicked, this, [this] { revealPicked(); });
    connect(actionButton_, &QPushButton::clicked, this, [this] { bringBackPicked(); });
    connect(&model_.indexing(), &Indexing::skippedChanged, this, [this] { refresh(); });
    refresh();
}

// never leaves the switch for the last return, which also covers a value outside the enum.
QString LeftOutTable::label(Reason reason) {
    switch (reason) {
    case Reason::codeProject: return QStringLiteral("Code or website");
    case Reason::appParts: return QStringLiteral("App parts");
    case Reason::tinyImages: return QStringLiteral("Tiny images");
    case Reason::never: break;
    }
    return QStringLiteral("Never index");
}

SkippedList LeftOutTable::rows(const SkippedList& skipped, std::optional<Reason> reason, SortOrder sort) {
    SkippedList out;
    for (const vitrine::Skipped& entry : skipped)
        if (!reason || entry.reason == *reason) out.push_back(entry);
    // Location has no order of its own: the comparison is false for any pair, so the stable sort
    // leaves the list as it came.
    const auto less = [column = sort.column](const vitrine::Skipped& a, const vitrine::Skipped& b) {
        switch (column) {
        case folderColumn:
            // Compares whole paths, not the names on show, so /a/z comes before /b/c.
            return QString::localeAwareCompare(QString::fromStdString(a.path), QString::fromStdString(b.path)) < 0;
        case whyColumn:
            return vitrine::skippedReasons::rawValue(a.reason) < vitrine::skippedReasons::rawValue(b.reason);
        case filesColumn: return a.files < b.files;
        case locationColumn: break;
        }
        return false;
    };
    // Descending swaps the arguments instead of reversing the result, so ties keep the list's
    // order both ways. With A 5, B 9 and C 5 files, ascending gives A, C, B and descending gives
    // B, A, C.
    if (sort.order == Qt::AscendingOrder) std::ranges::stable_sort(out, less);
    else std::ranges::stable_sort(out, [&](const auto& a, const auto& b) { return less(b, a); });
    return out;
}

// Goes through the list it is given and not the rows on show, so hidden entries count, and ids
// that have left the list drop out.
SkippedList LeftOutTable::picked(const SkippedList& skipped, const std::set<std::string>& ids) {
    SkippedList out;
    for (const vitrine::Skipped& entry : skipped)
        if (ids.contains(AppModel::skippedID(entry))) out.push_back(entry);
    return out;
}

QString LeftOutTable::actionTitle(const SkippedList& picked) {
    // One entry with the reason never is enough to change the title for the whole choice; an empty
    // choice gets the ordinary one.
    return std::ranges::any_of(picked, [](const auto& e) { return e.reason == Reason::never; })
               ? QStringLiteral("Remove from Never Index")
               : QStringLiteral("Index Anyway");
}

QString LeftOutTable::filesText(std::int64_t files) {
    // Zero and negative counts show a dash.
    return files >= 1 ? format::count(files) : QStringLiteral("—");
}

void LeftOutTable::setReason(std::optional<Reason> reason) {
    // selection_ is left alone, so rows hidden by this reason are selected again when they return.
    reason_ = reason;
    refresh();
}

void LeftOutTable::setSelection(std::set<std::string> ids) {
    selection_ = std::move(ids);
    showSelection();
}

void LeftOutTable::setSortOrder(SortOrder sort) {
    sort_ = sort;
    {
        // Moving the indicator would otherwise signal the table to sort, which calls Rows::sort
        // and leads back here. The block ends before refresh.
        const QSignalBlocker quiet(table_->horizontalHeader());
        table_->horizontalHeader()->setSortIndicator(sort_.column, sort_.order);
    }
    refresh();
}

void LeftOutTable::revealIDs(const std::set<std::string>& ids) const {
    Paths folders;
    for (const vitrine::Skipped& entry : picked(model_.indexing().skipped(), ids)) folders.push_back(entry.path);
    // The callback may be unset, and it is not called with an empty list, as when the ids have all
    // left the model.
    if (reveal_ && !folders.empty()) reveal_(folders);
}

void LeftOutTable::indexAnywayIDs(const std::set<std::string>& ids) {
    // The list is copied: each call may publish a new one.
    for (const vitrine::Skipped& entry : picked(model_.indexing().skipped(), ids)) model_.indexAnyway(entry);
}

void LeftOutTable::revealPicked() const { revealIDs(selection_); }

void LeftOutTable::bringBackPicked() {
    // Acts on hidden selected entries too. The selection is cleared only afterwards, since it says
    // which entries to bring back.
    indexAnywayIDs(selection_);
    setSelection({});
}

// With A, B and a hidden C selected, a click on A gives A and B, while a click on an unselected D
// gives D alone. The buttons, which use selection_ itself, would take C as well.
std::set<std::string> LeftOutTable::clickedIDs(int row) const {
    if (row < 0 || row >= int(rows_->rows().size())) return {};
    const std::string id = AppModel::skippedID(rows_->rows()[std::size_t(row)]);
    if (!selection_.contains(id)) return {id};
    std::set<std::string> shown;
    for (const vitrine::Skipped& entry : rows_->rows())
        if (selection_.contains(AppModel::skippedID(entry))) shown.insert(AppModel::skippedID(entry));
    return shown;
}

void LeftOutTable::refresh() {
    // The order of the last two steps matters: the selection is matched against the new rows, and
    // the reset would wipe one set earlier.
    fillPicker();
    rows_->reset(rows());
    showSelection();
}

void LeftOutTable::fillPicker() {
    const SkippedList& all = model_.indexing().skipped();
    const QSignalBlocker quiet(picker_);
    picker_->clear();
    // Plain digits: these counts are never grouped.
    picker_->addItem(QStringLiteral("Everything (%1)").arg(all.size()), -1);
    // The separator takes index 1, so the reasons start at 2, and the item just added is found
    // below as count() - 1.
    picker_->insertSeparator(1);
    for (const auto& [reason, raw] : vitrine::skippedReasons::texts) {
        // Counted over the whole list, not the rows on show, so the numbers do not depend on the
        // chosen reason; a reason without entries shows 0.
        const auto n = std::ranges::count(all, reason, &vitrine::Skipped::reason);
        picker_->addItem(QStringLiteral("%1 (%2)").arg(label(reason)).arg(n), int(reason));
        if (reason_ == reason) picker_->setCurrentIndex(picker_->count() - 1);
    }
    if (!reason_) picker_->setCurrentIndex(0);
}

void LeftOutTable::showSelection() {
    // The select call below signals selectionChanged before it returns; the flag makes
    // tableSelectionChanged ignore it, so only the user's changes are written to selection_.
    syncing_ = true;
    QItemSelection shown;
    for (int row = 0; row < int(rows_->rows().size()); ++row)
        if (selection_.contains(AppModel::skippedID(rows_->rows()[std::size_t(row)])))
            shown.select(rows_->index(row, 0), rows_->index(row, 3));
    // Replaces the old selection in one step; ids without a row on show are passed over but stay
    // in selection_.
    table_->selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
    const SkippedList now = picked();
    revealButton_->setEnabled(!now.empty());
    actionButton_->setEnabled(!now.empty());
    actionButton_->setText(actionTitle(now));
}

void LeftOutTable::tableSelectionChanged() {
    if (syncing_) return;
    // Rows hidden by the shown reason keep their place in the selection.
    const QItemSelectionModel* chosen = table_->selectionModel();
    // Only rows on show are added or removed. With a hidden C selected, a click on A leaves A and
    // C, not A alone.
    for (int row = 0; row < int(rows_->rows().size()); ++row) {
        const std::string id = AppModel::skippedID(rows_->rows()[std::size_t(row)]);
        if (chosen->isRowSelected(row, {})) selection_.insert(id);
        else selection_.erase(id);
    }
    const SkippedList now = picked();
    revealButton_->setEnabled(!now.empty());
    actionButton_->setEnabled(!now.empty());
    actionButton_->setText(actionTitle(now));
}

void LeftOutTable::contextMenu(const QPoint& at) {
    const QModelIndex index = table_->indexAt(at);
    // Empty space below the rows has no index and gets no menu.
    if (!index.isValid()) return;
    // The ids are worked out before the menu opens and copied into its actions. exec runs an event
    // loop, so a refresh may replace the rows meanwhile, and a row number could then point at
    // another folder.
    const std::set<std::string> ids = clickedIDs(index.row());
    QMenu menu(this);
    menu.addAction(QStringLiteral("Show in File Manager"), this, [this, ids] { revealIDs(ids); });
    menu.addAction(QStringLiteral("Index Anyway"), this, [this, ids] { indexAnywayIDs(ids); });
    menu.exec(table_->viewport()->mapToGlobal(at));
}

} // namespace quorvane
