/*
 * Ties a view's refresh to model parts by passing each one to watch(); Coalesced, the base class,
 * holds the refresh.
 */
#include "Vitrine/Widgets/ModelWatch.h"

namespace quorvane {

// The parts are listed by hand: one left out would change without a refresh.
ModelWatch::ModelWatch(AppModel& model, std::function<void()> refresh, QObject* parent)
    : ModelWatch({&model.filters(), &model.scope(), &model.indexing(), &model.userData(), &model.navigation(),
                  &model.display(), &model.counts(), &model.panelSets(), &model.live()},
                 std::move(refresh), parent) {}

ModelWatch::ModelWatch(std::initializer_list<const QObject*> parts, std::function<void()> refresh, QObject* parent)
    : Coalesced(std::move(refresh), parent) {
    for (const QObject* part : parts) watch(*part);
}

} // namespace quorvane
