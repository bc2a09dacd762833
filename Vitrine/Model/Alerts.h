// Alerts the model shows. The views show them as modal dialogs; tests
// record them and script the answers.
#pragma once

#include <string>

namespace quorvane {

class Alerts {
public:
    virtual ~Alerts() = default;
    // A message with the single default button; returns once it is closed.
    virtual void message(const std::string& text, const std::string& informative) = 0;
};

} // namespace quorvane
