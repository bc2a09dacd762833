// What the system knows about files of cloud-synchronised folders, behind one
// interface: the Linux provider below, and fakes in tests.
#pragma once

#include <string>
#include <system_error>
#include <stop_token>

namespace platform {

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

    // The provider of this system, over the default cloud-storage folder.
    static const CloudProvider& system();
};

// On-demand sync tools (rclone, FUSE mounts) placed in Google Drive account
// folders ("GoogleDrive-<account>") of the cloud-storage folder show a file
// not yet fetched as a size above 0 with no allocated blocks.
class LinuxCloudProvider final : public CloudProvider {
public:
    explicit LinuxCloudProvider(std::string cloudStorage);

    // ~/CloudStorage.
    static std::string defaultCloudStorage();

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
    std::string cloudStorage_;
};

} // namespace platform
