// The focus viewer's commands in the plain form the details column needs
// until the viewer's own model is here: entering and leaving show the file
// in the inspector and set `focusing`; moving is the viewer's and does
// nothing yet.
#include "Vitrine/Model/AppModel.h"

#include "Vitrine/Model/Inspector.h"

namespace quorvane {

void AppModel::enterFocus(const vitrine::Item& item) {
    if (focusing_) return;
    inspector().show(item);
    setFocusing(true);
}

void AppModel::exitFocus() {
    if (!focusing_) return;
    setFocusing(false);
    inspector().show(selection_.empty() ? std::nullopt : std::optional(selection_.front()));
}

void AppModel::moveFocus(int) {}

int AppModel::focusIndex() const { return 0; }

} // namespace quorvane
