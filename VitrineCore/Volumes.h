// Which folders are indexed (the roots of an index run), and the questions
// asked about folders: may the program read it, do two folders overlap,
// which volumes may be indexed, is it part of a Time Machine backup.
#pragma once

#include "VitrineCore/Model.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Settings;
}

namespace vitrine {

class Library;

class Sources {
public:
    Sources() = delete;

    enum class Access { ok, denied, missing };

    // Where the sources live; the caller supplies them, so tests use
    // temporary folders.
    struct Places {
        std::string desktop, documents, downloads; // the home folders
        std::string home;                          // the user's home folder
        std::string cloudStorage;                  // holds the GoogleDrive-<account> folders
        std::vector<std::string> volumesDirs;      // folders under which volumes are mounted
        bool operator==(const Places&) const = default;

        // The home folders under `home` by their plain names, `home`/CloudStorage, no volumes.
        static Places inHome(const std::string& home);
        // This user's: the XDG user folders, the cloud-storage folder the
        // system's cloud provider works over, /media/$USER, /run/media/$USER
        // and /mnt.
        static Places forUser();
    };

    static constexpr std::string_view drivePrefix = "GoogleDrive-";
    static constexpr std::string_view driveLabelPrefix = "Drive · ";
    static constexpr std::string_view timeMachineSource = "com.apple.TimeMachine.";
    static constexpr std::string_view backupManifest = "backup_manifest.plist";
    static constexpr std::string_view backupDB = "Backups.backupdb";

    // The roots in order: home folders, Google Drive accounts, custom
    // folders, allowed volumes; overlapping, missing and backup folders are
    // left out. Never fails.
    static std::vector<Root> discover(const Places& places, const std::vector<std::string>& volumes,
                                      const std::vector<std::string>& custom);
    // The roots on this computer's own disks: custom folders under a volumes
    // folder are dropped and no volume is taken.
    static std::vector<Root> discoverLocal(const Places& places, const std::vector<std::string>& custom);

    static Access access(const std::string& path);
    static bool overlaps(std::string_view a, std::string_view b);

    // Volumes that could still be allowed, in ascending path order.
    static std::vector<std::string> availableVolumes(const std::vector<std::string>& volumesDirs,
                                                     const std::vector<std::string>& allowed);

    static bool isTimeMachine(const std::string& path);
    static bool isInTimeMachine(const std::string& path, const std::vector<std::string>& volumesDirs);

    // The volumes the user allowed ("allowedVolumes"); a missing key or a
    // value that is not a list of texts reads as none.
    static std::vector<std::string> allowedVolumes(const platform::Settings& defaults);
    static void setAllowedVolumes(const std::vector<std::string>& paths, platform::Settings& defaults);
    static constexpr std::string_view allowedVolumesKey = "allowedVolumes";

    // Once at start: when "allowedVolumes" was never stored, the volume
    // sources already in the library become the allowed ones.
    static void seedVolumes(Library& library, platform::Settings& defaults);
    // Forgets the allowed volumes that are backup disks, each in its own
    // transaction, then drops them from "allowedVolumes". Throws the
    // library's error at the first failure, leaving the defaults untouched.
    static void dropBackupVolumes(Library& library, platform::Settings& defaults);

    // Name tests, public for the settings view and tests.
    static bool isBackupFolderName(std::string_view name);
    static bool isDuplicateAccountName(std::string_view name);
};

} // namespace vitrine
