#include "vitrine-mcp/Models.h"

#include "Platform/Paths.h"

#include <filesystem>
#include <system_error>

namespace vitrine::mcp {

namespace {

constexpr const char* textModel = "ClipText.safetensors";

std::string programFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

} // namespace

std::vector<std::string> modelFolders() {
    std::vector<std::string> folders;
    std::string resources = platform::paths::envPath("QUORVANE_RESOURCES");
    std::string program = programFolder();
    if (resources.empty() && !program.empty())
        resources = std::filesystem::path(program).parent_path().string() + "/share/quorvane";
    if (!resources.empty()) folders.push_back(resources);
    if (!program.empty()) folders.push_back(program);
    folders.push_back("/usr/share/quorvane");
    folders.push_back(platform::paths::dataHome() + "/quorvane");
    folders.push_back(platform::paths::home() + "/.vitrine-dev");
    return folders;
}

std::optional<std::string> findClipModels() {
    for (const auto& folder : modelFolders()) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(folder + "/" + textModel, ec)) return folder;
    }
    return std::nullopt;
}

} // namespace vitrine::mcp
