// Where the connector looks for the look-search model files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vitrine::mcp {

// The folders tried, in order: the resources folder ($QUORVANE_RESOURCES, or
// share/quorvane beside the program's bin folder), the program's own folder,
// /usr/share/quorvane, $XDG_DATA_HOME/quorvane and ~/.vitrine-dev.
std::vector<std::string> modelFolders();

// The first of those folders that holds the text model, none when no folder
// does (the look search then stays off).
std::optional<std::string> findClipModels();

} // namespace vitrine::mcp
