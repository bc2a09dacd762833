/*
 * Builds the sidebar's widgets once and afterwards only updates them. The constructor ends with
 * `refresh`, which reads counts and filters from the model and gives each row new content. A click
 * on a row changes the model's filters, not the row itself; the highlight follows at the next
 * `refresh`. Kind rows are matched to kinds by position, so they must stay in the order of
 * `allCases`.
 */
#include "Vitrine/Shell/Sidebar.h"

#include "Vitrine/Platform/Format.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Shell/FolderColumn.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <numeric>

namespace quorvane {

// ---- LibrarySidebar -------------------------------------------------------------


LibrarySidebar::LibrarySidebar(AppModel& model, SystemDesktop& desktop, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 12, 12, 16);
    stack->setSpacing(2);

    stack->addWidget(new SidebarHeading(QStringLiteral("Library"), nullptr, content));
    allFiles_ = new SidebarRow({.title = QStringLiteral("All files"), .icon = "square.grid.2x2"}, content);
    stack->addWidget(allFiles_);
    for (const vitrine::Kind kind : vitrine::kinds::allCases) {
        auto* row = new SidebarRow({.title = QString::fromUtf8(vitrine::kinds::label(kind).data()),
                                    .icon = std::string(vitrine::kinds::icon(kind))},
                                   content);
        kindRows_.push_back(row);
        stack->addWidget(row);
    }

    stack->addSpacing(14);
    add_ = new IconButton("plus", QStringLiteral("Add a folder to the library"), 24, Theme::clear, 8,
                          [this] { model_.addSources(std::nullopt); });
    stack->addWidget(new SidebarHeading(QStringLiteral("Folders"), add_, content));
    noFolders_ = new PlainLabel(QStringLiteral("No folders yet"), systemFont(12), Theme::tertiary, content);
    noFolders_->setContentsMargins(10, 0, 10, 0);
    stack->addWidget(noFolders_);
    // The rows get a function, not a tree, so that each call reads the tree the model holds at
    // that moment.
    folders_ = new FolderRows(
        model, desktop, [&model] { return &model.counts().folderTree(); },
        {.selection = Theme::selection, .height = 32, .tint = std::nullopt, .highlightRoot = true, .spacing = 2},
        content);
    stack->addWidget(folders_);
    stack->addStretch(1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(quietScroll(content, this));
    refresh();
}

QWidget* LibrarySidebar::noFolders() const { return noFolders_; }

void LibrarySidebar::refresh() {
    const KindCounts& counts = model_.counts().kindCounts();
    const KindSet& kinds = model_.filters().kinds();
    // The typed zero makes the running sum 64 bits wide; a plain 0 would make it an int. Counts of
    // 12 and 5 give 17.
    const std::int64_t total = std::accumulate(counts.begin(), counts.end(), std::int64_t{0},
                                               [](std::int64_t sum, const auto& entry) { return sum + entry.second; });

    SidebarRow::Content all = allFiles_->content();
    all.count = total;
    // An empty set of kinds means no limit by kind. The row is lit only when no folder narrows the
    // list either.
    all.on = kinds.empty() && !model_.filters().folder();
    all.action = [this] {
        model_.filters().setFolder(std::nullopt);
        model_.filters().setKinds({});
    };
    allFiles_->setContent(std::move(all));

    for (std::size_t i = 0; i < kindRows_.size(); ++i) {
        const vitrine::Kind kind = vitrine::kinds::allCases[i];
        // Starts from the row's present content so that its title and icon are kept; only the
        // count, highlight and action are replaced.
        SidebarRow::Content content = kindRows_[i]->content();
        const auto found = counts.find(kind);
        // A kind with no entry in the counts shows 0.
        content.count = found == counts.end() ? 0 : found->second;
        // Lit only when this kind is the sole one chosen; with two kinds chosen, no kind row is
        // lit.
        content.on = kinds.size() == 1 && *kinds.begin() == kind;
        content.action = [this, kind] {
            const KindSet& now = model_.filters().kinds();
            // The set is read at the click, not at the refresh. Clicking A turns {A} into the
            // empty set, but turns both the empty set and {A, B} into {A}.
            model_.filters().setKinds(now.size() == 1 && *now.begin() == kind ? KindSet{} : KindSet{kind});
        };
        kindRows_[i]->setContent(std::move(content));
    }

    noFolders_->setVisible(model_.counts().folderTree().empty());
    folders_->refresh();
}

} // namespace quorvane
