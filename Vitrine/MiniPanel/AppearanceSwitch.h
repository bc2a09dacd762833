// The two-sided light and dark switch: a sun and a moon on a track, the knob
// under the look the program draws in now. Clicking a side makes that look
// the program's (the model's appearance).
#pragma once

#include <QWidget>

namespace quorvane {

class AppModel;

class AppearanceSwitch final : public QWidget {
    Q_OBJECT
public:
    // `scale` shrinks the drawing about the centre of the widget's frame.
    AppearanceSwitch(AppModel& model, double scale, QWidget* parent = nullptr);

    static constexpr QSize frame{49, 26};

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF track() const;

    AppModel& model_;
    double scale_;
};

} // namespace quorvane
