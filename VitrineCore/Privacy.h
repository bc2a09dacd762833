// Which files count as personal ("Home" files), and the privacy flag bits the
// thumbnail pipeline records for every picture. Pure functions, no state.
#pragma once

#include "VitrineCore/Model.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vitrine::Privacy {

// Flag bits of one thumbnail; 0 means never classified. Bits 4, 8 and 16
// are retired and cleared by a library migration.
inline constexpr std::uint8_t checked = 1;
inline constexpr std::uint8_t child = 2;
inline constexpr std::uint8_t nsfwChecked = 32;
inline constexpr std::uint8_t nsfw = 64;
inline constexpr std::uint8_t suggestive = 128;
// The kinds whose thumbnails are classified into those bits: pictures and videos.
inline constexpr bool classified(Kind kind) { return kind == Kind::image || kind == Kind::video; }

struct Rules {
    bool cameraPhotos = true;
    bool folderNames = true;
    bool children = true;
    bool sharedDrivesAreWork = true;
    // Folder paths without a trailing "/".
    std::vector<std::string> homeFolders;
    std::vector<std::string> workFolders;
    std::unordered_set<std::string> homeFiles;

    bool operator==(const Rules&) const = default;
};

// Lower-case file-name prefixes of camera and messaging-app pictures.
inline constexpr std::array<std::string_view, 14> cameraPrefixes{
    "img_", "img-", "dsc", "pxl_", "mvimg_", "vid_", "vid-", "pano_",
    "whatsapp image", "whatsapp video", "photo 20", "signal-20", "snapchat-", "screenshot_20",
};

// Lower-case words that make a folder (and the pictures below it) personal.
inline constexpr std::array<std::string_view, 18> folderWords{
    "personal", "family", "keepsake", "baby", "babies", "kids", "wedding", "honeymoon", "holiday",
    "vacation", "camera roll", "camera uploads", "google photos", "takeout", "whatsapp", "photos from",
    "photo backup", "iphone backup",
};

// Personal by path, kind and name alone.
bool personalByPath(const Item& item, const Rules& rules);
// Adds the child rule; childFlagged says the item's thumbnail carries `child`.
bool isHome(const Item& item, const Rules& rules, bool childFlagged);

// A lower-cased file name that starts like a camera or messaging app's picture.
bool cameraName(std::string_view lowerName);
// A lower-cased folder path holding one of the folder words after "/" or " ".
bool personalFolder(std::string_view lowerFolder);

// The rules over facts about one file, each fact asked only once the rules
// reach it, so a caller may work them out from the path on demand or read
// them from what it prepared per folder: `f.listed()` (a home file),
// `f.inWorkFolder()`, `f.inHomeFolder()`, `f.onSharedDrive()`,
// `f.cameraName()` and `f.personalFolder()`.
template <class Facts> bool personalByFacts(Kind kind, const Rules& rules, const Facts& f) {
    if (!rules.homeFiles.empty() && f.listed()) return true;
    if (f.inWorkFolder()) return false;
    if (f.inHomeFolder()) return true;
    if (kind != Kind::image && kind != Kind::video) return false;
    if (rules.sharedDrivesAreWork && f.onSharedDrive()) return false;
    if (rules.cameraPhotos && f.cameraName()) return true;
    return rules.folderNames && f.personalFolder();
}

template <class Facts> bool isHomeByFacts(Kind kind, const Rules& rules, const Facts& f, bool childFlagged) {
    const bool byPath = personalByFacts(kind, rules, f);
    if (byPath || !rules.children || !childFlagged) return byPath;
    if (f.inWorkFolder()) return false;
    return !rules.sharedDrivesAreWork || !f.onSharedDrive();
}

} // namespace vitrine::Privacy
