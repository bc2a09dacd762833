// The library page's sidebar: all files, one row per kind with its count,
// and the counted folder tree of the sources with a button that adds a source.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/SidebarRows.h"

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
