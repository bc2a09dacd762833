// Where the connector looks for the look-search models, and their warm-up.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/Settings.h"

#include <cstddef>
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

// Loads the look models on a utility queue when a client connects, so the
// first look search does not wait for them. Joined when destroyed.
class WarmUp {
public:
    // Starts a warm-up of its own unless "contentSearch" is stored as false.
    void connected(platform::Settings& defaults);
    std::size_t started() const { return started_; }

private:
    std::size_t started_ = 0;
    platform::SerialQueue queue_{"mcp.warmup", platform::Priority::utility};
};

} // namespace vitrine::mcp
