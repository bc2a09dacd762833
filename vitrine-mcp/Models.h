// Where the connector looks for the look-search models, and their warm-up.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/Settings.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vitrine {
class ClipModels;
}

namespace vitrine::mcp {

// The folders tried when the usual places (the models folder, the resources
// folder, the program's folder) lack the text model, in order.
std::vector<std::string> extraModelFolders();

// The models folder to look in first: the first extra folder that holds the
// text model, unless the usual places have it; none then.
std::optional<std::string> findClipModels();

// Loads the look models on a utility queue when a client connects, so the
// first look search does not wait for them. Joined when destroyed.
class WarmUp {
public:
    // `models` gives the connector's look models (loading them the first
    // time); with none given a warm-up only counts.
    explicit WarmUp(std::function<ClipModels*()> models) : models_(std::move(models)) {}

    // Starts a warm-up of its own unless "contentSearch" is stored as false.
    void connected(platform::Settings& defaults);
    std::size_t started() const { return started_; }

private:
    std::function<ClipModels*()> models_;
    std::size_t started_ = 0;
    platform::SerialQueue queue_{"mcp.warmup", platform::Priority::utility};
};

} // namespace vitrine::mcp
