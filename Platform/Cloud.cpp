#include "Platform/Cloud.h"

#include "Platform/BoundedFile.h"
#include "Platform/Paths.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

const CloudProvider& CloudProvider::system() {
    static const LinuxCloudProvider provider(LinuxCloudProvider::defaultCloudStorage());
    return provider;
}

LinuxCloudProvider::LinuxCloudProvider(std::string cloudStorage) : cloudStorage_(std::move(cloudStorage)) {
    while (cloudStorage_.size() > 1 && cloudStorage_.back() == '/') cloudStorage_.pop_back();
}

std::string LinuxCloudProvider::defaultCloudStorage() { return paths::home() + "/CloudStorage"; }

bool LinuxCloudProvider::inAccountFolder(const std::string& path) const {
    static constexpr std::string_view prefix = "/GoogleDrive-";
    if (cloudStorage_.empty() || path.compare(0, cloudStorage_.size(), cloudStorage_) != 0) return false;
    const std::string_view rest = std::string_view(path).substr(cloudStorage_.size());
    if (rest.substr(0, prefix.size()) != prefix) return false;
    // Something inside the account folder, not the folder itself.
    const auto slash = rest.find('/', prefix.size());
    return slash != std::string_view::npos && slash > prefix.size() && slash + 1 < rest.size() &&
           rest.find("/../") == std::string_view::npos && !rest.ends_with("/..");
}

bool LinuxCloudProvider::isDataless(const std::string& path) const {
    if (!inAccountFolder(path)) return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_blocks == 0;
}

std::error_code LinuxCloudProvider::download(const std::string& path, std::stop_token cancel) const {
    if (cancel.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
    // Reading the first byte makes the provider fetch the file.
    const auto file = BoundedFile::open(path);
    if (!file) return {errno, std::generic_category()};
    std::uint8_t byte = 0;
    if (!file->readUpTo(0, {&byte, 1})) return {errno, std::generic_category()};
    if (cancel.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
    return {};
}

CloudProvider::Status LinuxCloudProvider::status(const std::string& path) const {
    Status s;
    struct stat st {};
    if (!inAccountFolder(path) || ::lstat(path.c_str(), &st) != 0) return s;
    s.cloudItem = true;
    s.uploaded = true;
    return s;
}

std::error_code LinuxCloudProvider::evictLocalCopy(const std::string&) const {
    return std::make_error_code(std::errc::operation_not_supported);
}

} // namespace platform
