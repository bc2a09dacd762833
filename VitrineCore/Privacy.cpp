#include "VitrineCore/Privacy.h"

#include "Platform/Text.h"

namespace vitrine {
namespace {

constexpr std::string_view sharedDrives = "/Shared drives/";

bool below(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool belowAny(std::string_view path, const std::vector<std::string>& folders) {
    for (const auto& f : folders) {
        if (below(path, f)) return true;
    }
    return false;
}

} // namespace

bool Privacy::personalByPath(const Item& item, const Rules& rules) {
    const std::string_view path = item.path;
    // The exact look-up and the prefix tests come before anything that allocates.
    if (!rules.homeFiles.empty() && rules.homeFiles.contains(item.path)) return true;
    if (belowAny(path, rules.workFolders)) return false;
    if (belowAny(path, rules.homeFolders)) return true;
    if (item.kind != Kind::image && item.kind != Kind::video) return false;
    if (rules.sharedDrivesAreWork && path.find(sharedDrives) != std::string_view::npos) return false;
    if (!rules.cameraPhotos && !rules.folderNames) return false;

    const std::string lower = platform::lowerText(path);
    const std::string_view lowered = lower;
    const std::size_t slash = lowered.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? lowered : lowered.substr(slash + 1);
    const std::string_view folder = slash == std::string_view::npos ? lowered : lowered.substr(0, slash);

    if (rules.cameraPhotos) {
        for (std::string_view prefix : cameraPrefixes) {
            if (name.starts_with(prefix)) return true;
        }
        if (name.ends_with(".heic") || name.ends_with(".heif")) return true;
    }
    if (rules.folderNames) {
        for (std::string_view word : folderWords) {
            for (std::size_t at = folder.find(word, 1); at != std::string_view::npos; at = folder.find(word, at + 1)) {
                const char before = folder[at - 1];
                if (before == '/' || before == ' ') return true;
            }
        }
    }
    return false;
}

bool Privacy::isHome(const Item& item, const Rules& rules, bool childFlagged) {
    const bool byPath = personalByPath(item, rules);
    if (byPath || !rules.children || !childFlagged) return byPath;
    if (belowAny(item.path, rules.workFolders)) return false;
    if (!rules.sharedDrivesAreWork) return true;
    return item.path.find(sharedDrives) == std::string::npos;
}

} // namespace vitrine
