// A temporary folder tree for tests, removed with everything in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testing_tree {

// Creates a uniquely named folder on construction and deletes it with its contents on destruction,
// so the object must outlive every use of its paths. The helpers that make files, folders and
// links resolve a relative name through path() and return the full path. They are const because
// they change the disk, while root_ stays fixed after construction.
class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
        // mkdtemp replaces the six X's inside the string's own buffer, so pattern then holds the
        // real folder name.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~TempTree() {
        std::error_code ec;
        // Folders made unreadable by a test must be opened again to be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root_, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
        ::chmod(root_.c_str(), 0755);
        // Symlinks are removed themselves, not followed, so a link's target outside the tree
        // survives.
        std::filesystem::remove_all(root_, ec);
    }
    // A copy would delete the same folder a second time, while the other object still used it.
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    // "a/b.png" gives root_ + "/a/b.png"; an empty name gives the root without a trailing slash.
    std::string path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

    // A file of `size` bytes (parents made as needed); returns its path.
    std::string file(const std::string& rel, std::size_t size = 4096) const {
        const std::string p = path(rel);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        // An existing file of that name is emptied first, so its size ends up as asked.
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
    // The target is stored as given, not resolved under the root, and need not exist.
    std::string link(const std::string& rel, const std::string& target) const {
        const std::string p = path(rel);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::filesystem::create_symlink(target, p);
        return p;
    }

private:
    std::string root_;
};

// Root bypasses permission bits, so a folder made unreadable with chmod stays readable to it.
inline bool runningAsRoot() { return ::geteuid() == 0; }

} // namespace testing_tree
