// The folder tree as rows that open and close like an outline, in the
// library sidebar (every source) and in the folder column (the subfolders of
// the source the user is browsing). A click on a row makes its folder the
// grid's scope.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Controls.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QVBoxLayout;

namespace quorvane {

class SystemDesktop;
class PlainLabel;
class SidebarRow;

// One visible row of the flattened tree; `node` lives in the tree it was
// flattened from.
struct FolderLine {
    const vitrine::FolderNode* node = nullptr;
    int depth = 0;

    // Appends the visible rows of `nodes` at `depth`: each node, then the
    // open part of its subtree before its next sibling.
    static void lines(const std::vector<vitrine::FolderNode>& nodes, const PathSet& open, int depth,
                      std::vector<FolderLine>& into);
};

class FolderRows : public QWidget {
    Q_OBJECT
public:
    struct Look {
        DynamicColor selection = Theme::selection;
        double height = 32;
        std::optional<DynamicColor> tint = std::nullopt; // of the folder icons; none: the rows' text colour
        // Also select the source's own row while the folder column shows its subfolders.
        bool highlightRoot = false;
        double spacing = 2;
    };
    using Nodes = std::function<const std::vector<vitrine::FolderNode>*()>;

    FolderRows(AppModel& model, SystemDesktop& desktop, Nodes nodes, Look look, QWidget* parent = nullptr);

    void refresh();
    const std::vector<SidebarRow*>& rows() const { return rows_; }
    SidebarRow* row(const std::string& path) const;
    // The menu a right-click on a row opens.
    std::unique_ptr<QMenu> menuFor(const std::string& path);

private:
    AppModel& model_;
    SystemDesktop& desktop_;
    Nodes nodes_;
    Look look_;
    QVBoxLayout* stack_;
    std::vector<SidebarRow*> rows_;
    std::vector<std::string> shown_; // the rows' paths, in order
};

class FolderColumn : public QWidget {
    Q_OBJECT
public:
    FolderColumn(AppModel& model, SystemDesktop& desktop, QWidget* parent = nullptr);

    void refresh();
    HoverButton* rootButton() const { return root_; }
    IconButton* closeButton() const { return close_; }
    FolderRows& rows() const { return *rows_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    QWidget* header_;
    HoverButton* root_;
    IconButton* close_;
    FolderRows* rows_;
    QWidget* scroll_;
};

} // namespace quorvane
