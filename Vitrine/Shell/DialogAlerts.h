// The model's alerts as modal message boxes over the active window.
#pragma once

#include "Vitrine/Model/Alerts.h"

namespace quorvane {

class DialogAlerts final : public Alerts {
public:
    void message(const std::string& text, const std::string& informative) override;
};

} // namespace quorvane
