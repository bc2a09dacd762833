// The workspace picker: the badge that stands for a workspace, the top bar's
// button that shows the current one, and the drop-down that lists them all.
// They read the model and change it only through its operations.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Controls.h"

#include <QWidget>

#include <string>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace quorvane {

class ModelWatch;

// A rounded square: the workspace's symbol on the neutral fill, or the
// upper-cased first letter of its stored name on its colour.
class WorkspaceBadge : public QWidget {
    Q_OBJECT
public:
    WorkspaceBadge(const vitrine::Workspace& workspace, double side, QWidget* parent = nullptr);
    void setWorkspace(const vitrine::Workspace& workspace);
    // What it draws: the symbol, else the letter (empty for an empty name).
    const std::optional<std::string>& icon() const { return icon_; }
    const QString& letter() const { return letter_; }
    vitrine::Workspace::Colour colour() const { return colour_; }
    QSize sizeHint() const override { return {int(side_), int(side_)}; }

    // The same drawing, for faces of buttons.
    static void paint(QPainter& painter, const QRectF& square, const vitrine::Workspace& workspace);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double side_;
    std::optional<std::string> icon_;
    QString letter_;
    vitrine::Workspace::Colour colour_ = vitrine::Workspace::Colour::blue;
};

// The current workspace, in a capsule that opens and closes the workspace menu.
class WorkspaceButton : public HoverButton {
    Q_OBJECT
public:
    WorkspaceButton(AppModel& model, double maxWidth, QWidget* parent = nullptr);
    void refresh();
    QSize sizeHint() const override;

private:
    AppModel& model_;
    double maxWidth_;
    ModelWatch* watch_;
};

// The drop-down's content: a row per workspace, then adding and settings.
class WorkspaceMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 298;
    static constexpr int rowsScrollHeight = 276;

    explicit WorkspaceMenu(AppModel& model, QWidget* parent = nullptr);
    void refresh();

    const std::vector<HoverButton*>& rows() const { return rows_; }
    HoverButton* addButton() const { return add_; }
    HoverButton* settingsButton() const { return settings_; }
    // Present while the rows scroll.
    QScrollArea* scroll() const { return scroll_; }

private:
    // What the rows show, one text per row, then the current id.
    std::vector<std::string> shown() const;
    void rebuild();

    AppModel& model_;
    QVBoxLayout* column_;
    QWidget* rowsBox_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    std::vector<HoverButton*> rows_;
    std::vector<std::string> listed_;
    HoverButton* add_;
    HoverButton* settings_;
    ModelWatch* watch_;
};

// The drop-down panel for the main window.
QWidget* workspaceDropDown(AppModel& model, QWidget* parent);

} // namespace quorvane
