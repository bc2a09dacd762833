/*
 * Judges from an item's path and kind whether it is personal. Both entry points build a
 * short-lived facts object over the item and the rules and hand it to the header's templates,
 * which hold the order of the rules. Folder lists are matched against the path as it stands,
 * camera names and folder words against a lowered copy.
 */
#include "VitrineCore/Privacy.h"

#include "Platform/Text.h"

namespace vitrine {
namespace {

constexpr std::string_view sharedDrives = "/Shared drives/";

bool below(std::string_view path, std::string_view folder) {
    // The size test comes first so that path[folder.size()] exists. The slash keeps "/a/bc" from
    // counting as below "/a/b", and a folder is not below itself.
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool belowAny(std::string_view path, const std::vector<std::string>& folders) {
    for (const auto& f : folders) {
        if (below(path, f)) return true;
    }
    return false;
}

// The facts of one item, worked out from its path when the rules ask.
class PathFacts {
public:
    PathFacts(const Item& item, const Privacy::Rules& rules) : item_(item), rules_(rules) {}
    bool listed() const { return rules_.homeFiles.contains(item_.path); }
    bool inWorkFolder() const { return belowAny(item_.path, rules_.workFolders); }
    bool inHomeFolder() const { return belowAny(item_.path, rules_.homeFolders); }
    bool onSharedDrive() const { return item_.path.find(sharedDrives) != std::string::npos; }
    bool cameraName() const { return Privacy::cameraName(split().first); }
    bool personalFolder() const { return Privacy::personalFolder(split().second); }

private:
    // The lowered name and folder; a path without "/" is both.
    std::pair<std::string_view, std::string_view> split() const {
        // Lowered on the first call and kept for the second. The returned views point into lower_,
        // so they last no longer than this object.
        if (lower_.empty()) lower_ = platform::lowerText(item_.path);
        const std::string_view lowered = lower_;
        const std::size_t slash = lowered.rfind('/');
        if (slash == std::string_view::npos) return {lowered, lowered};
        return {lowered.substr(slash + 1), lowered.substr(0, slash)};
    }
    const Item& item_;
    const Privacy::Rules& rules_;
    mutable std::string lower_;
};

} // namespace

bool Privacy::cameraName(std::string_view name) {
    for (std::string_view prefix : cameraPrefixes) {
        if (name.starts_with(prefix)) return true;
    }
    return name.ends_with(".heic") || name.ends_with(".heif");
}

bool Privacy::personalFolder(std::string_view folder) {
    for (std::string_view word : folderWords) {
        // The search starts at 1 because the character before the word is read, so a word at the
        // very start never matches. "/my family" matches through its space, "/nonfamily" does not.
        for (std::size_t at = folder.find(word, 1); at != std::string_view::npos; at = folder.find(word, at + 1)) {
            const char before = folder[at - 1];
            if (before == '/' || before == ' ') return true;
        }
    }
    return false;
}

bool Privacy::personalByPath(const Item& item, const Rules& rules) {
    return personalByFacts(item.kind, rules, PathFacts(item, rules));
}

bool Privacy::isHome(const Item& item, const Rules& rules, bool childFlagged) {
    return isHomeByFacts(item.kind, rules, PathFacts(item, rules), childFlagged);
}

} // namespace vitrine
