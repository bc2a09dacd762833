/*
 * Decides from a file's path and its lstat data whether it is an online-only file of a Google
 * Drive account folder, and fetches such a file by reading from it. The path test in
 * inAccountFolder comes before isDataless and status look at the disk. The folder it tests against
 * is either fixed in the provider or read at each call from a process-wide setting, which a mutex
 * guards.
 */
#include "Platform/Cloud.h"

#include "Platform/BoundedFile.h"
#include "Platform/Paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>

namespace platform {
namespace {

// Held for every access to `configured`, which may be set on one thread while another asks for the
// folder.
std::mutex configuredLock;
std::string configured; // as the setting names it; empty for the default

} // namespace

std::string cloudStorageFolder(std::string_view named) {
    std::string folder = named.empty() ? paths::home() + "/CloudStorage" : std::string(named);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

const CloudProvider& CloudProvider::system() {
    static const LinuxCloudProvider provider;
    return provider;
}

void CloudProvider::useCloudStorage(std::string named) {
    std::lock_guard guard(configuredLock);
    configured = std::move(named);
}

std::string CloudProvider::cloudStorage() {
    std::string named;
    {
        // Only the copy is made under the lock; the folder is worked out after it is released.
        std::lock_guard guard(configuredLock);
        named = configured;
    }
    return cloudStorageFolder(named);
}

// Empty must stay empty and not become the default folder, since folder() takes it as the sign to
// ask for the current setting at each call.
LinuxCloudProvider::LinuxCloudProvider(std::string cloudStorage)
    : cloudStorage_(cloudStorage.empty() ? std::string() : cloudStorageFolder(cloudStorage)) {}

std::string LinuxCloudProvider::folder() const {
    return cloudStorage_.empty() ? CloudProvider::cloudStorage() : cloudStorage_;
}

bool LinuxCloudProvider::inAccountFolder(const std::string& path) const {
    static constexpr std::string_view prefix = "/GoogleDrive-";
    const std::string cloudStorage = folder();
    // The folder has no trailing slash here, but `prefix` begins with one, so a sibling such as
    // "CloudStorageOld" passes this comparison and fails the next.
    if (cloudStorage.empty() || path.compare(0, cloudStorage.size(), cloudStorage) != 0) return false;
    const std::string_view rest = std::string_view(path).substr(cloudStorage.size());
    if (rest.substr(0, prefix.size()) != prefix) return false;
    // Something inside the account folder, not the folder itself.
    const auto slash = rest.find('/', prefix.size());
    // For "/GoogleDrive-x/a" the prefix is 13 characters and the slash is at 14, so the account
    // name is not empty and something follows it. "/GoogleDrive-/a" fails, with its slash at 13,
    // and so does "/GoogleDrive-x/", with nothing after it. Paths with a ".." component are
    // refused because they could lead out again; the test is on the text alone.
    return slash != std::string_view::npos && slash > prefix.size() && slash + 1 < rest.size() &&
           rest.find("/../") == std::string_view::npos && !rest.ends_with("/..");
}

bool LinuxCloudProvider::isDataless(const std::string& path) const {
    if (!inAccountFolder(path)) return false;
    struct stat st {};
    // lstat does not follow a link, so a link is never reported as dataless, whatever it points
    // to. A file of 5000 bytes with 0 blocks is; an empty file is not.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && isPlaceholder(st.st_size, st.st_blocks);
}

std::error_code LinuxCloudProvider::download(const std::string& path, std::stop_token cancel) const {
    if (cancel.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
    // Reading the first byte makes the provider fetch the file.
    const auto file = BoundedFile::open(path);
    if (!file) return {errno, std::generic_category()};
    std::uint8_t byte = 0;
    if (!file->readUpTo(0, {&byte, 1})) return {errno, std::generic_category()};
    // A stop that arrived during the read is reported as cancelled even though the read succeeded.
    if (cancel.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
    return {};
}

CloudProvider::Status LinuxCloudProvider::status(const std::string& path) const {
    Status s;
    struct stat st {};
    // A path outside the account folders, or one that lstat cannot find, keeps the all-false
    // status.
    if (!inAccountFolder(path) || ::lstat(path.c_str(), &st) != 0) return s;
    s.cloudItem = true;
    s.uploaded = true;
    return s;
}

std::error_code LinuxCloudProvider::evictLocalCopy(const std::string&) const {
    return std::make_error_code(std::errc::operation_not_supported);
}

} // namespace platform
