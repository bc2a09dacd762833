// The header line of the file column: the place's name or the folder's
// crumbs, the number of files shown, the search field while search is open,
// and the two buttons that open the Filters and View drop-downs.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Controls.h"
#include "Vitrine/Widgets/Counts.h"
#include "Vitrine/Shell/WindowViews.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;

namespace quorvane {

class ElidedLabel;
class ModelWatch;
class PlainLabel;

// The crumbs a breadcrumb shows: all of three or fewer; of more, the first,
// "…" standing for the folder third from the end, and the last two.
std::vector<AppModel::Crumb> shownCrumbs(const std::vector<AppModel::Crumb>& crumbs);

// The query's field: every keystroke is the model's query. It takes the
// keyboard when shown and on every Find; Return closes it and hands the
// keyboard to the grid, Esc and its clear button empty the query and close it.
class SearchField : public QWidget {
    Q_OBJECT
public:
    explicit SearchField(AppModel& model, QWidget* parent = nullptr);
    void refresh();

    QLineEdit& edit() const { return *edit_; }
    HoverButton& clearButton() const { return *clear_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void close(bool clearing);

    AppModel& model_;
    QLineEdit* edit_;
    HoverButton* clear_;
    std::int64_t requests_;
};

// The Filters chip and the View options button: each opens its drop-down,
// or closes it when it is the one open.
class HeaderButtons : public QWidget {
    Q_OBJECT
public:
    explicit HeaderButtons(AppModel& model, QWidget* parent = nullptr);
    void refresh();

    Chip& filters() const { return *filters_; }
    HoverButton& viewOptions() const { return *view_; }

private:
    AppModel& model_;
    Chip* filters_;
    HoverButton* view_;
};

class LibraryHeader : public QWidget {
    Q_OBJECT
public:
    LibraryHeader(AppModel& model, std::function<bool()> folderColumnShown, QWidget* parent = nullptr);
    void refresh();

    IconButton& folderButton() const { return *folderButton_; }
    // The crumb buttons on screen, in order (none while the title is the place's name).
    const std::vector<HoverButton*>& crumbs() const { return crumbButtons_; }
    const ElidedLabel& placeTitle() const { return *place_; }
    const TabularLabel& count() const { return *count_; }
    SearchField& search() const { return *search_; }
    HeaderButtons& buttons() const { return *buttons_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildCrumbs();
    void fitCount();

    AppModel& model_;
    std::function<bool()> folderColumnShown_;
    IconButton* folderButton_;
    QWidget* title_;
    ElidedLabel* place_;
    std::vector<AppModel::Crumb> shown_;
    std::vector<HoverButton*> crumbButtons_;
    std::vector<QWidget*> chevrons_;
    TabularLabel* count_;
    SearchField* search_;
    HeaderButtons* buttons_;
    ModelWatch* watch_;
};

} // namespace quorvane
