// Views redraw from the model: any change of a published value (the
// progress text included) asks for one refresh, run once per event-loop turn
// however many values changed.
#pragma once

#include "Vitrine/Model/AppModel.h"

#include <QObject>

#include <functional>

namespace quorvane {

class ModelWatch final : public QObject {
    Q_OBJECT
public:
    ModelWatch(AppModel& model, std::function<void()> refresh, QObject* parent);

    // Runs the refresh now when one is waiting.
    void flush();

private Q_SLOTS:
    void changed();

private:
    std::function<void()> refresh_;
    bool pending_ = false;
};

} // namespace quorvane
