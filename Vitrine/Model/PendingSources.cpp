// Adding source folders needs the folder picker that source management
// brings; until it is there the request changes nothing.
#include "Vitrine/Model/AppModel.h"

namespace quorvane {

void AppModel::addSources(const OptionalPath&) {}

} // namespace quorvane
