// The two-sided light and dark appearance switch, in the top bar, the focus
// viewer's bar and (scaled down) the mini panel's header. The side that is on
// is the appearance on screen, whatever the stored choice; pressing a side
// stores that appearance explicitly.
#pragma once

#include "Vitrine/Platform/Theme.h"

#include <QWidget>

#include <optional>

namespace quorvane {

class AppModel;
class HoverButton;

class ThemeSwitch final : public QWidget {
    Q_OBJECT
public:
    // `scale` shrinks the whole switch (the mini panel's is 0.82).
    explicit ThemeSwitch(AppModel& model, double scale = 1, QWidget* parent = nullptr);

    // The switch's size at `scale`: 62 x 32 at full size.
    static QSize frameAt(double scale);

    void refresh();
    HoverButton* light() const { return light_; }
    HoverButton* dark() const { return dark_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    AppModel& model_;
    double scale_;
    HoverButton* light_;
    HoverButton* dark_;
    std::optional<Scheme> shown_;
};

} // namespace quorvane
