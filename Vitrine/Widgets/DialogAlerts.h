// The model's alerts as modal dialogs over the active window.
#pragma once

#include "Vitrine/Model/Alerts.h"

namespace quorvane {

class DialogAlerts final : public Alerts {
public:
    void message(const std::string& text, const std::string& informative) override;
    bool confirm(const Confirm& question) override;
    std::optional<std::string> prompt(const TextPrompt& question) override;
};

} // namespace quorvane
