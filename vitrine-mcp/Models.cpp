/*
 * Finds an extra folder that holds the text model, and loads the look models in the background
 * ahead of the first search.
 */
#include "vitrine-mcp/Models.h"

#include "Platform/Paths.h"
#include "VitrineCore/Content/ClipModels.h"

#include <filesystem>
#include <system_error>

namespace vitrine::mcp {

std::vector<std::string> extraModelFolders() {
    return {"/usr/share/quorvane", platform::paths::dataHome() + "/quorvane", platform::paths::home() + "/.vitrine-dev"};
}

std::optional<std::string> findClipModels() {
    if (ClipModels::resourceURL("ClipText", "safetensors")) return std::nullopt;
    for (const auto& folder : extraModelFolders()) {
        // With an error code, a folder that can't be read counts as lacking the model instead of
        // throwing.
        std::error_code ec;
        if (std::filesystem::exists(folder + "/ClipText.safetensors", ec)) return folder;
    }
    return std::nullopt;
}

void WarmUp::connected(platform::Settings& defaults) {
    defaults.reloadIfChanged();
    if (defaults.boolValue("contentSearch") == false) return;
    ++started_;
    // The job holds its own copy of the function; a null result skips the embedding.
    queue_.post([models = models_] {
        if (ClipModels* loaded = models ? models() : nullptr) loaded->embed("a photo");
    });
}

} // namespace vitrine::mcp
