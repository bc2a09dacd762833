// What the system knows about files of cloud-synchronised folders, behind one
// interface: the Linux provider below, and fakes in tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <stop_token>

namespace platform {

// The folder that holds the Google Drive account folders: the one the user's
// setting names, else ~/CloudStorage; trailing slashes dropped.
std::string cloudStorageFolder(std::string_view configured = {});

class CloudProvider {
public:
    // The system's sync state of one file; all false when it knows nothing.
    struct Status {
        bool cloudItem = false;       // inside a cloud-synchronised folder
        bool uploaded = false;        // its content is safely on the server
        bool uploading = false;       // an upload is running
        bool conflicts = false;       // the server holds conflicting versions
        bool operator==(const Status&) const = default;
    };

    virtual ~CloudProvider() = default;

    // True when the file's content is not on this computer.
    virtual bool isDataless(const std::string& path) const = 0;
    // Brings the content here; blocks until done. A stop request abandons it
    // and gives std::errc::operation_canceled.
    virtual std::error_code download(const std::string& path, std::stop_token cancel) const = 0;
    virtual Status status(const std::string& path) const = 0;
    // Drops the local copy, leaving the file online-only.
    virtual std::error_code evictLocalCopy(const std::string& path) const = 0;

    // The provider of this system, over the cloud-storage folder named last
    // by useCloudStorage (~/CloudStorage until then).
    static const CloudProvider& system();
    // Names the cloud-storage folder as the user's setting gives it (empty:
    // the default). The caller reads the setting, at start and whenever it
    // changes; everything that asks where online-only files live asks here.
    static void useCloudStorage(std::string configured);
    // The folder the system provider works over now.
    static std::string cloudStorage();
};

// On-demand sync tools (rclone, FUSE mounts) placed in Google Drive account
// folders ("GoogleDrive-<account>") of the cloud-storage folder show a file
// not yet fetched as a size above 0 with no allocated blocks.
class LinuxCloudProvider final : public CloudProvider {
public:
    // Over the system's cloud-storage folder, as it is named at each call.
    LinuxCloudProvider() = default;
    // Over this folder (empty: as the first form).
    explicit LinuxCloudProvider(std::string cloudStorage);

    // A placeholder as such tools leave it: a length, but no blocks.
    static bool isPlaceholder(std::int64_t size, std::int64_t blocks) { return size > 0 && blocks == 0; }

    bool isDataless(const std::string& path) const override;
    // A plain read of the first byte, which makes the sync tool fetch it.
    std::error_code download(const std::string& path, std::stop_token cancel) const override;
    // A file in an account folder counts as uploaded: the sync tool owns it
    // and reports no upload state.
    Status status(const std::string& path) const override;
    // Sync tools offer no way to drop a local copy: always refused.
    std::error_code evictLocalCopy(const std::string& path) const override;

    bool inAccountFolder(const std::string& path) const;

private:
    std::string folder() const;
    std::string cloudStorage_; // empty: the system's
};

} // namespace platform
