/*
 * Keeps a private temporary folder by doing its file work through a descriptor of the checked
 * folder, not through its path. write, erase and empty each call open, which inspects the path,
 * opens it and compares the two results, then create or unlink relative to that descriptor.
 * Nothing is cached between calls but the path, so the folder may vanish or be replaced between
 * them, and the next call checks again. Failures come back as false, -1 or an empty optional, not
 * as exceptions of this class.
 */
#include "Platform/CheckedFolder.h"

#include "Platform/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice, and by then the number might belong to another
    // file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// Accepts exactly one path component, so a name cannot lead out of the folder. The NUL test
// matters because the system calls take C strings: a name of "a", NUL, "b" would act on "a".
bool plainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// write may accept fewer bytes than offered, so the loop goes on from `done`. A signal before any
// byte was taken is retried; a result of 0 counts as failure, since retrying it could loop
// forever. Empty input succeeds without a call.
bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// A trailing slash would make lstat and open resolve a link at the end of the path, which defeats
// the link checks. "/" alone is kept.
CheckedFolder::CheckedFolder(std::string path) : path_(std::move(path)) {
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
}

std::string CheckedFolder::defaultPath(std::string_view name) {
    std::string base = paths::runtimeDir();
    if (base.empty()) base = paths::cacheHome() + "/co.vorlk.vitrine";
    return base + "/" + std::string(name);
}

int CheckedFolder::open(bool create) const {
    if (path_.empty() || path_.front() != '/') return -1;
    if (create) {
        std::error_code ignored;
        // An error here needs no handling of its own: without the parent, the mkdir below fails.
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
        // An existing entry is accepted for now, whatever it is; the checks below decide whether
        // it will do.
        if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    }
    struct stat named {};
    if (::lstat(path_.c_str(), &named) != 0) return -1;
    if (!S_ISDIR(named.st_mode) || named.st_uid != ::geteuid()) return -1;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    // The folder opened is the one checked, not one swapped in since.
    struct stat opened {};
    // The order of the tests matters: fchmod is reached only after identity and owner have
    // matched, so no other folder has its mode changed. With mode 0755, 0755 & 077 is 055, so the
    // folder is closed to 0700.
    if (::fstat(fd, &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino ||
        opened.st_uid != ::geteuid() || ((opened.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool CheckedFolder::ready() const {
    const Fd fd(open(true));
    return static_cast<bool>(fd);
}

std::optional<std::string> CheckedFolder::write(std::string_view name, std::span<const std::uint8_t> bytes) const {
    if (!plainName(name)) return std::nullopt;
    const Fd dir(open(true));
    if (!dir) return std::nullopt;
    const std::string file(name);
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dir.get(), file.c_str(), flags, 0600);
    // O_EXCL refuses a name already present, so the old entry is unlinked and creation tried once
    // more. If the name is taken again in between, the write fails.
    if (fd < 0 && errno == EEXIST && ::unlinkat(dir.get(), file.c_str(), 0) == 0)
        fd = ::openat(dir.get(), file.c_str(), flags, 0600);
    if (fd < 0) return std::nullopt;
    const bool written = writeAll(fd, bytes);
    // close comes first in the test so that the descriptor is released even after a failed write.
    // Its own error counts too, as it can report data that never reached the disk.
    if (::close(fd) != 0 || !written) {
        ::unlinkat(dir.get(), file.c_str(), 0);
        return std::nullopt;
    }
    return path_ + "/" + file;
}

bool CheckedFolder::erase(std::string_view name) const {
    if (!plainName(name)) return false;
    const Fd dir(open(false));
    if (!dir) return false;
    // A file already gone counts as erased.
    return ::unlinkat(dir.get(), std::string(name).c_str(), 0) == 0 || errno == ENOENT;
}

bool CheckedFolder::empty() const {
    const Fd dir(open(false));
    if (!dir) return errno == ENOENT;
    // closedir also closes the descriptor given to fdopendir, so it gets a duplicate and `dir`
    // stays open for the deletions below.
    const int listed = ::dup(dir.get());
    if (listed < 0) return false;
    DIR* d = ::fdopendir(listed);
    if (d == nullptr) {
        ::close(listed);
        return false;
    }
    // The names are gathered before anything is deleted, because changing a folder while readdir
    // walks it can affect what is listed.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(d);
    bool all = true;
    for (const std::string& n : names) {
        if (::unlinkat(dir.get(), n.c_str(), 0) == 0 || errno == ENOENT) continue;
        // Never descended into: only an empty subfolder goes.
        if ((errno == EISDIR || errno == EPERM) && ::unlinkat(dir.get(), n.c_str(), AT_REMOVEDIR) == 0) continue;
        // One entry that cannot be deleted does not stop the others from being tried.
        all = false;
    }
    return all;
}

bool CheckedFolder::remove() const {
    if (!empty()) return false;
    struct stat named {};
    // empty also succeeds for a folder that does not exist, so a missing one is a success here
    // too.
    if (::lstat(path_.c_str(), &named) != 0) return errno == ENOENT;
    if (!S_ISDIR(named.st_mode) || named.st_uid != ::geteuid()) return false;
    return ::rmdir(path_.c_str()) == 0 || errno == ENOENT;
}

} // namespace platform
