// Where the connector looks for the look-search models, and their warm-up.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vitrine::mcp {

// The folders tried when the usual places (the models folder, the resources
// folder, the program's folder) lack the text model, in order.
std::vector<std::string> extraModelFolders();

// Sets the models folder to the first extra folder that holds the text
// model, unless the usual places have it; returns the folder set, if any.
std::optional<std::string> findClipModels();

} // namespace vitrine::mcp
