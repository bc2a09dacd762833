// The centre column whenever it shows files: the banners, the header, the
// filter chips, the list titles in list mode and the grid, with a block
// over an empty grid and the status pill floating at its foot.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Shell/WindowViews.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace quorvane {

class DeniedBanner;
class SystemDesktop;
class FreeUpBanner;
class ListHeader;
class ModelWatch;
class PlainLabel;
class ProgressPill;

// What stands in place of an empty grid: a symbol, a title, maybe a line of
// detail, and one button.
struct EmptyState {
    enum class Kind { emptyLibrary, emptyWorkspace, emptyCollection, noMatch };
    Kind kind;
    std::string icon;
    QString title;
    std::optional<QString> detail;
    QString button;
    std::function<void()> action;
};

class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyStateView(QWidget* parent = nullptr);
    // Without `withButton` the block has no button.
    void setState(const EmptyState& state, bool withButton);

    const Symbol& symbol() const { return *symbol_; }
    const PlainLabel& title() const { return *title_; }
    const PlainLabel& detail() const { return *detail_; }
    Chip& button() const { return *button_; }

private:
    QStringList shown_;
    Symbol* symbol_;
    PlainLabel* title_;
    PlainLabel* detail_;
    Chip* button_;
};

class FileColumn : public QWidget {
    Q_OBJECT
public:
    FileColumn(AppModel& model, QWidget* grid, SystemDesktop& desktop, const WindowViews& parts,
               QWidget* parent = nullptr);

    // The block for the model's situation now; none while the grid shows files.
    static std::optional<EmptyState> emptyState(AppModel& model);

    void refresh();
    void setFolderColumnShown(bool shown) { folderColumnShown_ = shown; }
    bool folderColumnShown() const { return folderColumnShown_; }

    DeniedBanner& deniedBanner() const { return *denied_; }
    FreeUpBanner& freeUpBanner() const { return *freeUp_; }
    ListHeader& listHeader() const { return *listHeader_; }
    EmptyStateView& emptyView() const { return *empty_; }
    ProgressPill* pill() const { return pill_; }
    // The selection bar, when the program has one.
    QWidget* floatingBar() const { return bar_; }
    QWidget* gridArea() const { return area_; }

private:
    void placeOverlays();
    bool eventFilter(QObject* watched, QEvent* event) override;

    AppModel& model_;
    const WindowViews& parts_;
    bool folderColumnShown_ = false;
    DeniedBanner* denied_;
    FreeUpBanner* freeUp_;
    ListHeader* listHeader_;
    QWidget* area_;
    QWidget* grid_;
    EmptyStateView* empty_;
    ProgressPill* pill_;
    QWidget* bar_ = nullptr; // over the pill while files are selected
};

} // namespace quorvane
