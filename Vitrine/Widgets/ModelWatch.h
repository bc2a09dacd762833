// Views redraw from the model: any change of a part's value (the progress
// text included) asks for one refresh, run once per event-loop turn however
// many values changed.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Coalesced.h"

#include <functional>
#include <initializer_list>

namespace quorvane {

class ModelWatch final : public Coalesced {
    Q_OBJECT
public:
    // Every part of the model.
    ModelWatch(AppModel& model, std::function<void()> refresh, QObject* parent);
    // Only the parts a view shows.
    ModelWatch(std::initializer_list<const QObject*> parts, std::function<void()> refresh, QObject* parent);
};

} // namespace quorvane
