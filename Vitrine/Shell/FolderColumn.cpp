/*
 * Shows the folder tree as indented rows and, in the column, under a header for the root folder.
 * FolderLine::lines() flattens the open part of the tree, FolderRows keeps one SidebarRow for each
 * resulting line, and FolderColumn supplies the root's children through a function that is asked
 * again at each refresh(). Clicks do not change the rows directly: they set the folder filter, the
 * expanded folders or the column's closed state in the model, and refresh() then reads these back.
 */
#include "Vitrine/Shell/FolderColumn.h"

#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/SystemDesktop.h"
#include "Vitrine/Widgets/SidebarRows.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvane {

// ---- FolderLine -----------------------------------------------------------------

void FolderLine::lines(const std::vector<vitrine::FolderNode>& nodes, const PathSet& open, int depth,
                       std::vector<FolderLine>& into) {
    // Visits parents before their children. If /a is open with a child /a/x and /b follows, the
    // result is /a at depth 0, /a/x at 1 and /b at 0. A folder marked open under a closed parent
    // is not reached.
    for (const vitrine::FolderNode& node : nodes) {
        // Stores a pointer into the tree, so the lines are good only while the tree stays
        // unchanged; refresh() uses them and lets them go.
        into.push_back({&node, depth});
        if (!open.empty() && node.kids && open.contains(node.path)) lines(*node.kids, open, depth + 1, into);
    }
}

// ---- FolderRows -----------------------------------------------------------------

FolderRows::FolderRows(AppModel& model, SystemDesktop& desktop, Nodes nodes, Look look, QWidget* parent)
    : QWidget(parent), model_(model), desktop_(desktop), nodes_(std::move(nodes)), look_(std::move(look)),
      stack_(new QVBoxLayout(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(static_cast<int>(look_.spacing));
    // Fills the rows at once, which needs the layout above to be in place.
    refresh();
}

// Relies on shown_ and rows_ running in parallel, one path for each row. Returns null for a folder
// that is not listed, for instance inside a closed parent.
SidebarRow* FolderRows::row(const std::string& path) const {
    for (std::size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i] == path) return rows_[i];
    return nullptr;
}

// Works in two steps: first it makes the set of rows match the visible paths, then it gives every
// row its current content.
void FolderRows::refresh() {
    std::vector<FolderLine> lines;
    // A null result from nodes_() leaves the list empty, so any rows from before are removed
    // below.
    if (const auto* nodes = nodes_()) FolderLine::lines(*nodes, model_.navigation().expandedFolders(), 0, lines);

    std::vector<std::string> paths;
    paths.reserve(lines.size());
    for (const FolderLine& line : lines) paths.push_back(line.node->path);
    // New rows only when the rows themselves change, not their counts or state.
    if (paths != shown_) {
        for (SidebarRow* old : rows_) delete old;
        rows_.clear();
        for (const std::string& path : paths) {
            auto* row = new SidebarRow({}, this);
            row->setToolTip(plainToolTip(QString::fromStdString(path)));
            row->setAccessibleDescription(QString::fromStdString(path));
            row->setContextMenuPolicy(Qt::CustomContextMenu);
            // The path is captured by value because the row outlives this loop and the tree it was
            // read from.
            connect(row, &QWidget::customContextMenuRequested, this, [this, row, path](QPoint at) {
                // exec() blocks until the menu closes, and the menu is freed right after it.
                if (auto menu = menuFor(path)) menu->exec(row->mapToGlobal(at));
            });
            stack_->addWidget(row);
            rows_.push_back(row);
        }
        // From here on rows_[i] belongs to lines[i], which the loop below depends on.
        shown_ = std::move(paths);
    }

    const OptionalPath& folder = model_.filters().folder();
    const vitrine::FolderNode* root = model_.folderRoot();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const vitrine::FolderNode& node = *lines[i].node;
        // Copied so that the handlers below keep a path of their own when the tree is replaced.
        const std::string path = node.path;
        // Marks the top row of the root while the folder column is open and lists its children,
        // even if the filter points at another folder. It applies only where the look asks for it.
        const bool showsKids = look_.highlightRoot && lines[i].depth == 0 && root != nullptr && root->path == path &&
                               !model_.display().folderColumnClosed() && node.kids.has_value();
        // A folder without kids gets no open state and an empty toggle, which sets it apart from a
        // closed folder, whose open state is false.
        SidebarRow::Content content{
            .title = QString::fromStdString(node.label),
            .count = node.count,
            .on = folder == path || showsKids,
            .depth = lines[i].depth,
            .open =
                node.kids ? std::optional<bool>(model_.navigation().expandedFolders().contains(path)) : std::nullopt,
            .chevronSpace = true,
            .height = look_.height,
            .selection = look_.selection,
            .toggle = node.kids ? std::function<void()>([this, path] { model_.toggleFolder(path); })
                                : std::function<void()>(),
            .action =
                [this, path] {
                    // Choosing a folder also reopens the folder column if it was closed.
                    model_.filters().setFolder(path);
                    model_.display().setFolderColumnClosed(false);
                },
            .icon = look_.tint ? "folder.fill" : "folder",
            .iconTint = look_.tint ? look_.tint : std::optional<DynamicColor>(Theme::text2),
        };
        // Done for kept rows too; this is how new counts, the highlight and the open state reach
        // them without making new widgets.
        rows_[i]->setContent(std::move(content));
    }
}

// Makes a new menu for each request, and the caller owns it.
std::unique_ptr<QMenu> FolderRows::menuFor(const std::string& path) {
    auto menu = std::make_unique<QMenu>();
    menu->addAction(QStringLiteral("Show in File Manager"), [this, path] { desktop_.reveal(path); });
    return menu;
}

// ---- FolderColumn ---------------------------------------------------------------

FolderColumn::FolderColumn(AppModel& model, SystemDesktop& desktop, QWidget* parent)
    : QWidget(parent), model_(model), header_(new QWidget(this)) {
    header_->setFixedHeight(52);
    auto* line = new QHBoxLayout(header_);
    line->setContentsMargins(18, 0, 14, 0);
    line->setSpacing(6);
    root_ = new HoverButton({0, Theme::clear, Theme::clear}, {}, header_);
    root_->setAction([this] {
        // The root is looked up at the click, not captured, as the tree may have changed since the
        // button was made; without a root the click does nothing.
        if (const vitrine::FolderNode* root = model_.folderRoot()) {
            model_.filters().setFolder(root->path);
            model_.display().setFolderColumnClosed(false);
        }
    });
    line->addWidget(root_, 0);
    line->addSpacing(4);
    line->addStretch(1);
    close_ = new IconButton(
        "chevron.left.2", QStringLiteral("Close the folder column"), 24, Theme::clear, 8,
        [this] { model_.display().setFolderColumnClosed(true); }, header_);
    line->addWidget(close_);

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(10, 0, 10, 16);
    stack->setSpacing(0);
    // Lists the root's children and not the root, which the header already stands for, so
    // highlightRoot is off. A root without kids gives null and therefore no rows.
    rows_ = new FolderRows(
        model, desktop,
        [&model]() -> const std::vector<vitrine::FolderNode>* {
            const vitrine::FolderNode* root = model.folderRoot();
            return root != nullptr && root->kids ? &*root->kids : nullptr;
        },
        {.selection = Theme::columnSelection, .height = 30, .tint = Theme::folder, .highlightRoot = false,
         .spacing = 1},
        content);
    stack->addWidget(rows_);
    // Takes up the spare height so that a short list stays at the top.
    stack->addStretch(1);
    auto* scroll = quietScroll(content, this);
    scroll_ = scroll;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(scroll, 1);
    refresh();
}

// Without a root the header and the list are hidden, but the rows are still refreshed so that
// those of an earlier tree go away.
void FolderColumn::refresh() {
    const vitrine::FolderNode* root = model_.folderRoot();
    header_->setVisible(root != nullptr);
    scroll_->setVisible(root != nullptr);
    if (root != nullptr) {
        const QString label = QString::fromStdString(root->label);
        // The face is built anew each time because the label follows the current root; the
        // constructor leaves it empty.
        Face f;
        f.items.push_back(FaceItem::label(label, systemFont(14, QFont::DemiBold), Theme::text));
        f.alignment = Qt::AlignLeft;
        root_->setFace(std::move(f));
        root_->setToolTip(plainToolTip(QStringLiteral("Everything in ") + label));
        root_->setFixedHeight(30);
    }
    rows_->refresh();
}

void FolderColumn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::column.color());
}

} // namespace quorvane
