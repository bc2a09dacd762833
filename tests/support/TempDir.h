// A fresh folder under the system's temporary folder, removed with everything
// in it when the test ends (also folders a test made unreadable, and paths
// longer than the system allows), plus small file helpers.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        ::chmod(path_.c_str(), 0755);
        const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) removeBelow(fd);
        ::rmdir(path_.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string path(const std::string& rel) const { return rel.empty() ? path_ : path_ + "/" + rel; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // A file of `size` bytes (parents made as needed); returns its path.
    std::string file(const std::string& rel, std::size_t size = 4096) const {
        const std::string p = path(rel);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        const std::string bytes(size, 'x');
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::string dir(const std::string& rel) const {
        const std::string p = path(rel);
        std::filesystem::create_directories(p);
        return p;
    }
    std::string link(const std::string& rel, const std::string& target) const {
        const std::string p = path(rel);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::filesystem::create_symlink(target, p);
        return p;
    }

private:
    // Relative to open folders, so paths longer than the system allows and
    // folders a test made unreadable go too. Closes `fd`.
    static void removeBelow(int fd) {
        DIR* d = ::fdopendir(fd);
        if (d == nullptr) {
            ::close(fd);
            return;
        }
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        for (const std::string& n : names) {
            if (::unlinkat(fd, n.c_str(), 0) == 0) continue;
            ::fchmodat(fd, n.c_str(), 0755, 0);
            const int sub = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) removeBelow(sub);
            ::unlinkat(fd, n.c_str(), AT_REMOVEDIR);
        }
        ::closedir(d);
    }

    std::string path_;
};

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool runningAsRoot() { return ::geteuid() == 0; }

// Below `base`, a folder whose absolute path is longer than the system
// allows, so opening it by path fails even for root; made with paths
// relative to open folders. Returns its absolute path.
inline std::string tooLongFolder(const std::string& base) {
    const std::string part(200, 'n');
    std::string path = base;
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < 22 && fd >= 0; ++i) {
        ::mkdirat(fd, part.c_str(), 0755);
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += "/" + part;
    }
    if (fd >= 0) ::close(fd);
    return path;
}

} // namespace testing_support
