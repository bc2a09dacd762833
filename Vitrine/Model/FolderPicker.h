// The folder chooser the model asks the user with. The views show a dialog;
// tests script the answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // Folders only, several at once, in the order the dialog gives them;
    // none when the user cancels. `prompt` names the confirm button.
    virtual std::optional<std::vector<std::string>> chooseFolders(const std::string& prompt,
                                                                  const std::string& message) = 0;
};

} // namespace quorvane
