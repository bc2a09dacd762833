// Index runs and the folder watcher over the sources.
#include "Vitrine/Model/AppModel.h"

namespace quorvane {

// Both begin with the library load at start-up; before it there is no item
// list to bring up to date and no source to watch.
void AppModel::reindex() {}
void AppModel::watchSources() {}

} // namespace quorvane
