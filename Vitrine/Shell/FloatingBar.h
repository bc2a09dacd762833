// What can be done with the selected files, on a capsule floating over the
// foot of the grid: tag, rate, collect, show in the file manager, open,
// copy their paths. It steps aside for the status pill while nothing is
// selected, or one file is and the inspector shows it; a narrow
// column drops the buttons' titles first, then the selection's name.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Controls.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QMenu;

namespace quorvane {

class ModelWatch;
class SystemDesktop;

class FloatingBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double reveal READ reveal WRITE setReveal)
public:
    static constexpr std::size_t openLimit = 20;
    // How long the bar takes to ease in when files become selected.
    static constexpr int appearMs = 150;

    FloatingBar(AppModel& model, SystemDesktop& desktop, QWidget* parent = nullptr);

    // The selection's label: one file's name (a long one shortened in the
    // middle) or the count followed by " selected".
    static QString selectionLabel(const Items& selection);
    // The bar stands in for the status pill.
    static bool wanted(const AppModel& model);

    void refresh();
    QSize sizeHint() const override;

    // 0: titles and symbols with the label; 1: symbols with the label; 2: symbols only.
    int variant() const { return variant_; }
    QString shownLabel() const;
    // The buttons of the variant on screen: Tag, Rate, Collect, Show, Open, Copy path.
    HoverButton& button(int index) const;
    QMenu& rateMenu() const { return *rate_; }
    QMenu& collectMenu() const { return *collect_; }
    // How far the bar has eased in, from 0 to 1.
    double reveal() const { return reveal_; }
    void setReveal(double reveal);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        QWidget* widget;
        QWidget* label; // none in the last variant
        std::vector<HoverButton*> buttons;
    };
    void rebuild();
    void appear();
    Row makeRow(bool titles, bool withLabel);
    void choose();
    void act(int index, HoverButton* button);

    AppModel& model_;
    SystemDesktop& desktop_;
    QMenu* rate_;
    QMenu* collect_;
    std::vector<Row> rows_;
    int variant_ = 0;
    double reveal_ = 1;
    std::vector<std::string> shownKey_;
    ModelWatch* watch_;
};

} // namespace quorvane
