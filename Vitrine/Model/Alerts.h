// Alerts the model shows. The views show them as modal dialogs; tests
// record them and script the answers.
#pragma once

#include <optional>
#include <string>

namespace quorvane {

class Alerts {
public:
    // A question with a default button and "Cancel".
    struct Confirm {
        std::string text;
        std::string informative;
        std::string accept; // the default button's title
        bool operator==(const Confirm&) const = default;
    };
    // A question with a text field of 280 by 24 points that has the
    // keyboard focus first, a default button and "Cancel".
    struct TextPrompt {
        std::string text;
        std::string informative;
        std::string placeholder;
        std::string initial; // the field's text when it opens
        std::string accept;
        bool operator==(const TextPrompt&) const = default;
    };

    virtual ~Alerts() = default;
    // A message with the single default button; returns once it is closed.
    virtual void message(const std::string& text, const std::string& informative) = 0;
    // True when the default button was chosen. Where nobody can answer, the
    // question counts as cancelled.
    virtual bool confirm(const Confirm&) { return false; }
    // The field's text when the default button was chosen; none for "Cancel".
    virtual std::optional<std::string> prompt(const TextPrompt&) { return std::nullopt; }
};

} // namespace quorvane
