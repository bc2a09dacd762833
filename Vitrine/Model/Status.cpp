// The counts derived from the library and the status line.
#include "Vitrine/Model/AppModel.h"

namespace quorvane {

// The counts, the sources and the folder tree come with the sidebar's data;
// until then there is nothing to recompute.
void AppModel::refreshDerived() {}
void AppModel::refreshStatus() {}
void AppModel::refreshColorCounts() {}

} // namespace quorvane
