// The right side of the workspace settings: one workspace's name and colour,
// its sources, and its rules. Every control writes the stored workspace at
// once; only the folder-names text waits for Return, leaving the field or
// the editor going away. Controls are updated in place, so the fields keep
// their text, cursor and focus while the model publishes each edit.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Controls.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace quorvane {

class ElidedLabel;
class ModelWatch;
class PlainLabel;
class Switch;
class WorkspaceBadge;

// A titled switch on the fill colour, with an optional file count.
class EditorSwitchRow : public QWidget {
    Q_OBJECT
public:
    EditorSwitchRow(const QString& title, std::function<void(bool)> toggled, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    // None hides the count.
    void setCount(std::optional<std::int64_t> count);
    QString countText() const;
    void setOn(bool on);
    bool isOn() const;
    Switch* toggle() const { return switch_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ElidedLabel* title_;
    QWidget* count_;
    QString countText_;
    Switch* switch_;
};

class WorkspaceEditor : public QWidget {
    Q_OBJECT
public:
    WorkspaceEditor(AppModel& model, std::string id, QWidget* parent = nullptr);
    ~WorkspaceEditor() override;

    const std::string& id() const { return id_; }
    void refresh();
    // Stores the folder-names text when its parsed list differs from the stored one.
    void commitExcluded();

    // Parts, for the dialog's tests and pictures.
    QLineEdit* nameField() const { return name_; }
    QLineEdit* excludedField() const { return excluded_; }
    WorkspaceBadge* badge() const { return badge_; }
    const std::vector<HoverButton*>& swatches() const { return swatches_; }
    EditorSwitchRow* everythingRow() const { return everything_; }
    // The library's sources, then the remembered folders, in order.
    const std::vector<std::pair<std::string, EditorSwitchRow*>>& sourceRows() const { return sourceRows_; }
    const std::vector<std::string>& rememberedFolders() const { return folders_; }
    HoverButton* addSourceButton() const { return addSource_; }
    EditorSwitchRow* personalRow() const { return personal_; }
    EditorSwitchRow* nsfwRow() const { return nsfw_; }
    const std::vector<Chip*>& kindChips() const { return chips_; }
    HoverButton* deleteButton() const { return delete_; }
    HoverButton* doneButton() const { return done_; }

private:
    void change(const std::function<void(vitrine::Workspace&)>& edit);
    void remember();
    std::vector<std::string> roots() const;
    void refreshSources(const vitrine::Workspace& w);
    void refreshRules(const vitrine::Workspace& w);
    QWidget* heading();
    QWidget* sourcesSection();
    QWidget* rulesSection();
    QWidget* footer();

    AppModel& model_;
    std::string id_;
    std::vector<std::string> folders_;
    std::map<std::string, std::int64_t> folderCounts_;
    // When remember() last ran: the workspace's sources and the number of library sources.
    std::optional<std::pair<std::vector<std::string>, std::size_t>> remembered_;

    WorkspaceBadge* badge_ = nullptr;
    QLineEdit* name_ = nullptr;
    QWidget* swatchRow_ = nullptr;
    std::vector<HoverButton*> swatches_;
    EditorSwitchRow* everything_ = nullptr;
    QVBoxLayout* sourceList_ = nullptr;
    std::vector<std::pair<std::string, EditorSwitchRow*>> sourceRows_;
    HoverButton* addSource_ = nullptr;
    EditorSwitchRow* personal_ = nullptr;
    EditorSwitchRow* nsfw_ = nullptr;
    std::vector<Chip*> chips_;
    QLineEdit* excluded_ = nullptr;
    HoverButton* delete_ = nullptr;
    HoverButton* done_ = nullptr;
    ModelWatch* watch_ = nullptr;
};

} // namespace quorvane
