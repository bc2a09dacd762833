// The rows every sidebar is made of, and the library page's sidebar: all
// files, one row per kind with its count, and the counted folder tree of the
// sources with a button that adds a source.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Shell/Controls.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace quorvane {

class SystemDesktop;
class FolderRows;
class ModelWatch;
class PlainLabel;

// One selectable row: an optional chevron (its room kept even without one
// when `chevronSpace`), an icon, the title and an optional count.
class SidebarRow : public HoverButton {
    Q_OBJECT
public:
    struct Content {
        QString title = {};
        std::optional<std::int64_t> count = std::nullopt;
        bool on = false;
        int depth = 0;
        std::optional<bool> open = std::nullopt; // none: the row cannot be opened
        bool chevronSpace = false;
        double height = 32;
        DynamicColor selection = Theme::selection;
        std::function<void()> toggle = {}; // the chevron's action; empty: no chevron
        std::function<void()> action = {};
        std::string icon = {};
        std::optional<DynamicColor> iconTint = std::nullopt; // none: the title's colour
        // Draws the icon's 18 × 16 frame in place of the symbol.
        std::function<void(QPainter&, const QRectF&)> drawIcon = {};
    };

    explicit SidebarRow(Content content, QWidget* parent = nullptr);
    void setContent(Content content);
    const Content& content() const { return content_; }
    // None while the row shows no chevron.
    QAbstractButton* chevron() const;
    // Where the icon starts, from the row's left edge.
    double iconX() const;

    static constexpr double indentStep = 16;

protected:
    void nextCheckState() override {}
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    Content content_;
    bool built_ = false;
    class Chevron;
    Chevron* chevron_;
};

// A section title with an optional control at its end.
class SidebarHeading : public QWidget {
    Q_OBJECT
public:
    explicit SidebarHeading(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);
};

class LibrarySidebar : public QWidget {
    Q_OBJECT
public:
    LibrarySidebar(AppModel& model, SystemDesktop& desktop, QWidget* parent = nullptr);

    void refresh();

    SidebarRow* allFiles() const { return allFiles_; }
    const std::vector<SidebarRow*>& kindRows() const { return kindRows_; }
    IconButton* addButton() const { return add_; }
    // Shown exactly while the folder tree is empty.
    QWidget* noFolders() const;
    FolderRows& folders() const { return *folders_; }

private:
    AppModel& model_;
    SidebarRow* allFiles_;
    std::vector<SidebarRow*> kindRows_;
    IconButton* add_;
    PlainLabel* noFolders_;
    FolderRows* folders_;
};

} // namespace quorvane
