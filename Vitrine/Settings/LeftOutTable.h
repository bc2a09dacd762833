// The Left Out tab: every folder the last index run left out, why, and how
// many files it held back; shown in the file manager or brought back into
// the index from here. The shown reason, the selection and the sort order
// are the tab's own and start afresh with each window.
#pragma once

#include "Vitrine/Model/AppModel.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>

class QComboBox;
class QPushButton;
class QTableView;

namespace quorvane {

class LeftOutTable : public QWidget {
    Q_OBJECT
public:
    using Reason = vitrine::Skipped::Reason;
    using Reveal = std::function<void(const Paths& folders)>;
    enum Column { folderColumn, locationColumn, whyColumn, filesColumn };
    struct SortOrder {
        Column column = filesColumn;
        Qt::SortOrder order = Qt::DescendingOrder;
    };

    // `reveal` shows the folders in the file manager, all selected at once.
    LeftOutTable(AppModel& model, Reveal reveal, QWidget* parent = nullptr);

    static QString label(Reason reason);
    // The entries of one reason (none: every reason), sorted.
    static SkippedList rows(const SkippedList& skipped, std::optional<Reason> reason, SortOrder sort);
    // The entries whose ids are in `ids`, in the list's order.
    static SkippedList picked(const SkippedList& skipped, const std::set<std::string>& ids);
    // The bottom bar's second button.
    static QString actionTitle(const SkippedList& picked);
    // "—" for none, else the count with the locale's grouping.
    static QString filesText(std::int64_t files);

    // View state.
    std::optional<Reason> reason() const { return reason_; }
    void setReason(std::optional<Reason> reason);
    const std::set<std::string>& selection() const { return selection_; }
    void setSelection(std::set<std::string> ids);
    SortOrder sortOrder() const { return sort_; }
    void setSortOrder(SortOrder sort);
    SkippedList rows() const { return rows(model_.indexing().skipped(), reason_, sort_); }
    SkippedList picked() const { return picked(model_.indexing().skipped(), selection_); }

    // The context menu's and the double click's actions on a set of row ids.
    void revealIDs(const std::set<std::string>& ids) const;
    void indexAnywayIDs(const std::set<std::string>& ids);
    // The bottom bar's buttons.
    void revealPicked() const;
    void bringBackPicked();
    // The ids a right click or a double click on a row acts on: the
    // selection when the row is in it, else that row alone.
    std::set<std::string> clickedIDs(int row) const;

    QComboBox* picker() const { return picker_; }
    QTableView* table() const { return table_; }
    QPushButton* revealButton() const { return revealButton_; }
    QPushButton* actionButton() const { return actionButton_; }

private:
    void refresh();
    void fillPicker();
    void showSelection();
    void tableSelectionChanged();
    void contextMenu(const QPoint& at);

    class Rows;
    AppModel& model_;
    Reveal reveal_;
    std::optional<Reason> reason_;
    std::set<std::string> selection_;
    SortOrder sort_;
    Rows* rows_;
    QComboBox* picker_;
    QTableView* table_;
    QPushButton* revealButton_;
    QPushButton* actionButton_;
    bool syncing_ = false;
};

} // namespace quorvane
