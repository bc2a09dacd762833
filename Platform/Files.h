// Fast folder listing and file status: getdents64 into a caller's buffer,
// statx relative to the open folder without following links, the file
// identifier (device and inode), statfs and the mount table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::files {

enum class Type : std::uint8_t { unknown, file, directory, symlink, other };

// A file's identity on this machine: the device it lives on and its inode.
struct FileID {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileID&) const = default;

    // One 64-bit number for storage. Within one device distinct inodes give
    // distinct numbers (the device only flips bits); across devices two
    // files may meet, which is why callers never trust the number alone.
    // Never 0, so 0 can mean "unknown".
    std::uint64_t packed() const;
};

struct Status {
    Type type = Type::unknown;
    std::int64_t size = 0;   // bytes
    std::int64_t mtime = 0;  // whole seconds since 1970
    std::int64_t blocks = 0; // 512-byte blocks allocated
    FileID id;
    bool operator==(const Status&) const = default;
};

// statx of a path; links are followed only when asked. No value on failure
// (errno tells why).
std::optional<Status> status(const std::string& path, bool followLinks);

// When the file was made, in seconds since 1970, from statx's birth time
// without following a link; none where the file system keeps no birth time
// or the path cannot be read.
std::optional<double> birthTime(const std::string& path);

// One entry of a folder as the listing reports it; `name` points into the
// listing buffer and is valid only during the callback.
struct DirEntry {
    std::string_view name;
    Type type = Type::unknown; // unknown when the file system gives no type
    std::uint64_t inode = 0;
};

// An open folder (O_RDONLY | O_DIRECTORY | O_CLOEXEC), closed on destruction.
class Directory {
public:
    static constexpr std::size_t bufferSize = 256 * 1024;

    explicit Directory(const std::string& path);
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    Directory(Directory&& other) noexcept;
    Directory& operator=(Directory&& other) noexcept;

    bool isOpen() const { return fd_ >= 0; }
    int openError() const { return error_; } // errno of a failed open, else 0

    // Reads every entry ("." and ".." left out) through `buffer`, which is
    // grown to bufferSize when smaller and reused as is otherwise. Returns
    // false when reading stopped on an error; the entries read before it
    // were already handed to `fn`.
    template <typename Fn> bool forEach(std::vector<std::byte>& buffer, Fn&& fn);

    // statx of an entry of this folder, never following a link. No value
    // on failure; errno tells why (ENOENT: the entry vanished meanwhile).
    std::optional<Status> statEntry(std::string_view name) const;

private:
    // One getdents64 call: bytes read, 0 at the end, -1 on error.
    long readChunk(std::vector<std::byte>& buffer);
    static Type typeOf(unsigned char dtype);

    int fd_ = -1;
    int error_ = 0;
};

template <typename Fn> bool Directory::forEach(std::vector<std::byte>& buffer, Fn&& fn) {
    if (fd_ < 0) return false;
    if (buffer.size() < bufferSize) buffer.resize(bufferSize);
    for (;;) {
        const long n = readChunk(buffer);
        if (n == 0) return true;
        if (n < 0) return false;
        // Records: u64 inode, s64 offset, u16 length, u8 type, NUL-terminated name.
        constexpr std::size_t header = 19;
        std::size_t at = 0;
        while (at + header <= static_cast<std::size_t>(n)) {
            const std::byte* rec = buffer.data() + at;
            std::uint64_t inode;
            std::uint16_t length;
            std::memcpy(&inode, rec, 8);
            std::memcpy(&length, rec + 16, 2);
            if (length < header || at + length > static_cast<std::size_t>(n)) return false;
            const auto dtype = static_cast<unsigned char>(rec[18]);
            const char* name = reinterpret_cast<const char*>(rec + header);
            const std::string_view nameView(name, strnlen(name, length - header));
            at += length;
            if (nameView == "." || nameView == ".." || nameView.empty()) continue;
            fn(DirEntry{nameView, typeOf(dtype), inode});
        }
    }
}

// rename() that never replaces: 0, or the errno of the failure (EEXIST when
// `to` exists). Works for files and folders alike.
int renameNoReplace(const std::string& from, const std::string& to);

// Makes the folder and whatever parents are missing, each 0700 whatever the
// umask, for the data of the one user running the program; an existing folder
// of that user loses any access for others. 0, or the errno of the failure
// (ENOTDIR when the path is something else).
int makePrivateFolder(const std::string& path);

// Opens the path as a folder and closes it again: 0 when that works, else
// the errno of the open.
int openFolderError(const std::string& path);

// The mounted file systems, one per line of /proc/self/mountinfo.
struct Mount {
    std::uint64_t device = 0; // from the major:minor field
    std::string root;         // the path inside the file system that is mounted
    std::string mountPoint;
    std::string fsType;
    std::string source; // the mount-from name ("/dev/sdb1", "//server/share", ...)
    bool operator==(const Mount&) const = default;
};

// Parses the mountinfo format; malformed lines are left out, octal escapes
// (\040 and friends) are decoded.
std::vector<Mount> parseMountInfo(std::string_view text);
// The mounts of this process, read from /proc/self/mountinfo (at most
// 4 MiB); empty when it cannot be read.
std::vector<Mount> mounts();
// The mount that holds the path: the mount point that is the longest
// whole-component prefix of the path with links resolved, the last one
// listed winning among equals (it is mounted over the others).
std::optional<Mount> mountOf(const std::string& path, const std::vector<Mount>& table);
// The mount-from name of the file system holding the path, through statfs
// and the mount table; at most 1024 bytes.
std::optional<std::string> mountFrom(const std::string& path);
// Whether the file system holding the path is a network share (statfs type
// NFS, SMB, CIFS, AFS, Ceph, 9p or a network FUSE mount).
bool isNetworkShare(const std::string& path);

} // namespace platform::files
