// The views above and over the file grid and the first screen: the
// header, the filter chips, the Filters and View drop-downs, the selection
// bar and the first-run screen, put into the window's places.
#pragma once

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Shell/WindowViews.h"

namespace quorvane {

class SystemDesktop;

void addFileViews(WindowViews& parts, AppModel& model, SystemDesktop& desktop);

} // namespace quorvane
