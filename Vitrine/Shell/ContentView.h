// The main window's content: the top bar over a row of columns whose widths
// follow the window on every layout pass (sidebar, folder column, the file
// column or the collection cards, the inspector), two of them resized
// by dragging their edge, and over everything the panels that exist while
// their model flag holds.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Shell/WindowViews.h"
#include "VitrineCore/ColumnLayout.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

class ColumnDivider;
class SystemDesktop;
class FileColumn;
class FolderColumn;
class Hairline;
class LibrarySidebar;
class ModelWatch;
class TopBar;

class Columns : public QWidget {
    Q_OBJECT
public:
    Columns(AppModel& model, QWidget* grid, SystemDesktop& desktop, const WindowViews& parts, QWidget* parent = nullptr);

    // The collections page without an open collection shows the cards.
    static bool cardsUp(const AppModel& model);
    // Without an inspector there is no inspector.
    static bool showDetails(const AppModel& model, bool inspector);
    static vitrine::ColumnLayout layout(const AppModel& model, bool inspector, double width);

    void refresh();
    // The widths on screen now.
    const vitrine::ColumnLayout& shown() const { return shown_; }

    LibrarySidebar& librarySidebar() const { return *library_; }
    FolderColumn& folderColumn() const { return *folders_; }
    FileColumn& fileColumn() const { return *files_; }
    ColumnDivider& sidebarDivider() const { return *sidebarDivider_; }
    ColumnDivider& detailsDivider() const { return *detailsDivider_; }
    QWidget& details() const { return *details_; }
    QWidget& centre() const;
    QWidget& sidebar() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AppModel& model_;
    bool inspector_;
    LibrarySidebar* library_;
    QWidget* collectionsSidebar_;
    ColumnDivider* sidebarDivider_;
    FolderColumn* folders_;
    Hairline* foldersLine_;
    FileColumn* files_;
    QWidget* cards_;
    ColumnDivider* detailsDivider_;
    QWidget* details_;
    vitrine::ColumnLayout shown_;
    double shownWidth_ = 0;
};

class ContentView : public QWidget {
    Q_OBJECT
public:
    ContentView(AppModel& model, QWidget* grid, SystemDesktop& desktop, WindowViews parts, QWidget* parent = nullptr);
    ~ContentView() override;

    void refresh();
    // Runs a refresh the model asked for and has not had yet.
    void flush();

    const WindowViews& parts() const { return parts_; }
    TopBar& topBar() const { return *topBar_; }
    Columns& columns() const { return *columns_; }
    // The drop-down layer while one is open.
    QWidget* dropLayer() const;
    // The overlay views on screen now, from the bottom up.
    std::vector<QWidget*> overlays() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Overlay {
        std::function<std::optional<int>()> wanted; // a key while it should be there
        std::function<QWidget*(QWidget*)> make;
        std::optional<int> key;
        QPointer<QWidget> view;
        int fadeMs = 0; // comes and goes with a fade
    };
    QWidget* makeDropLayer(AppModel::DropMenu menu, QWidget* parent);
    void placeOverlays();

    AppModel& model_;
    WindowViews parts_;
    TopBar* topBar_;
    Columns* columns_;
    std::vector<Overlay> overlays_;
    std::size_t dropIndex_ = 0;
    ModelWatch* watch_;
};

} // namespace quorvane
