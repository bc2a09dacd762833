// The workspace settings, laid over the whole main window while the model
// names a workspace to edit: the list of workspaces on the left, the editor
// of the selected one on the right, on one rounded panel over a dimmed
// backdrop. A click on the backdrop, Esc and "Done" close it.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Controls.h"

#include <QWidget>

#include <string>
#include <vector>

class QVBoxLayout;

namespace quorvane {

class ModelWatch;
class WorkspaceEditor;

class WorkspaceSettingsDialog : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceSettingsDialog(AppModel& model, QWidget* parent = nullptr);

    void refresh();
    QWidget* panel() const { return panel_; }
    QWidget* listColumn() const { return listColumn_; }
    // None while the edited id names no workspace.
    WorkspaceEditor* editor() const { return editor_; }
    const std::vector<HoverButton*>& rows() const { return rows_; }
    HoverButton* addButton() const { return add_; }

    static int listWidth(int width) { return width < 900 ? 200 : 220; }
    static QSize panelSize(QSize area) { return {std::min(area.width() - 40, 820), std::min(area.height() - 88, 700)}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<std::string> listed() const;
    void rebuildRows();
    void place();

    AppModel& model_;
    std::string id_;
    QWidget* panel_;
    QWidget* listColumn_;
    QVBoxLayout* rowsStack_;
    QWidget* rightSide_;
    WorkspaceEditor* editor_ = nullptr;
    std::vector<HoverButton*> rows_;
    std::vector<std::string> shownRows_;
    HoverButton* add_;
    ModelWatch* watch_;
};

} // namespace quorvane
