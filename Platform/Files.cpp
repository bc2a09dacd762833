/*
 * Wraps Linux file calls in plain values, with failures given as an empty result or an errno. A
 * Directory keeps its descriptor open, so listing and entry status refer to the same folder even
 * if its path is renamed meanwhile. Questions about mounts resolve the path, parse
 * /proc/self/mountinfo and pick the deepest mount point containing it; mountFrom() and
 * isNetworkShare() both build on that. The calls that create or rename return 0 or the errno
 * directly.
 */
#include "Platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace platform::files {

namespace {

// Has to cover what fromStatx() copies: a field added there must be requested here as well.
constexpr unsigned statxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO | STATX_BLOCKS;

Type typeOfMode(unsigned mode) {
    switch (mode & S_IFMT) {
    case S_IFREG: return Type::file;
    case S_IFDIR: return Type::directory;
    case S_IFLNK: return Type::symlink;
    default: return Type::other;
    }
}

Status fromStatx(const struct statx& s) {
    Status st;
    st.type = typeOfMode(s.stx_mode);
    st.size = static_cast<std::int64_t>(s.stx_size);
    st.mtime = s.stx_mtime.tv_sec;
    st.blocks = static_cast<std::int64_t>(s.stx_blocks);
    // Built with makedev as in parseMountInfo(), so a file's device can be compared with a
    // mount's.
    st.id.device = makedev(s.stx_dev_major, s.stx_dev_minor);
    st.id.inode = s.stx_ino;
    return st;
}

// AT_NO_AUTOMOUNT keeps a mere status query from triggering an automount.
std::optional<Status> statxAt(int dirfd, const char* name, int flags) {
    struct statx s {};
    if (::statx(dirfd, name, flags | AT_NO_AUTOMOUNT, statxMask, &s) != 0) return std::nullopt;
    return fromStatx(s);
}

// Each step can be undone, so distinct inputs give distinct outputs, while neighbouring device
// numbers end up with unrelated bits.
std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

} // namespace

// With a mask of 12, inode 5 packs to 5 ^ 12 = 9, and inode 12 would give 0 and so takes 12, the
// value inode 0 would have had.
std::uint64_t FileID::packed() const {
    const std::uint64_t mask = splitmix64(device);
    const std::uint64_t v = inode ^ mask;
    // Inode 0 is never a real file, so its slot (mask itself) is free for
    // the one inode that would land on 0.
    return v != 0 ? v : mask != 0 ? mask : 1;
}

std::optional<Status> status(const std::string& path, bool followLinks) {
    return statxAt(AT_FDCWD, path.c_str(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
}

std::optional<double> birthTime(const std::string& path) {
    struct statx s {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BTIME, &s) != 0) return std::nullopt;
    // statx succeeds even where no birth time is kept; without this test such files would seem to
    // date from 1970.
    if ((s.stx_mask & STATX_BTIME) == 0) return std::nullopt;
    return static_cast<double>(s.stx_btime.tv_sec) + s.stx_btime.tv_nsec / 1e9;
}

Directory::Directory(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Saved at once, before another call can change errno.
    if (fd_ < 0) error_ = errno;
}

Directory::~Directory() {
    if (fd_ >= 0) ::close(fd_);
}

// The source gives up its descriptor, or both destructors would close it.
Directory::Directory(Directory&& other) noexcept : fd_(other.fd_), error_(other.error_) { other.fd_ = -1; }

Directory& Directory::operator=(Directory&& other) noexcept {
    // Without this test, assigning an object to itself would close its own descriptor.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        error_ = other.error_;
        other.fd_ = -1;
    }
    return *this;
}

long Directory::readChunk(std::vector<std::byte>& buffer) {
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

Type Directory::typeOf(unsigned char dtype) {
    switch (dtype) {
    case DT_REG: return Type::file;
    case DT_DIR: return Type::directory;
    case DT_LNK: return Type::symlink;
    // Kept apart from `other` so that a caller knows to ask statEntry(); a folder reported as
    // `other` would be missed by a tree walk.
    case DT_UNKNOWN: return Type::unknown;
    default: return Type::other;
    }
}

std::optional<Status> Directory::statEntry(std::string_view name) const {
    if (fd_ < 0) {
        errno = EBADF;
        return std::nullopt;
    }
    char buf[NAME_MAX + 1];
    // Only a single component is accepted: an absolute name would make statx ignore the folder
    // descriptor. The length test also guards the buffer, which has room for NAME_MAX bytes and
    // the NUL that a string_view need not have.
    if (name.empty() || name.size() > NAME_MAX || name.find('/') != std::string_view::npos) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::memcpy(buf, name.data(), name.size());
    buf[name.size()] = '\0';
    return statxAt(fd_, buf, AT_SYMLINK_NOFOLLOW);
}

// Tries the deepest folder first and climbs only when a parent is missing. For "/a/b/c" with only
// "/a" present, the first mkdir fails, the recursion makes "/a/b", and the second mkdir makes "c";
// "/a" keeps its mode.
int makePrivateFolder(const std::string& path) {
    if (path.empty()) return ENOENT;
    if (::mkdir(path.c_str(), 0700) != 0) {
        if (errno == ENOENT) {
            std::string parent = path;
            while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
            const auto slash = parent.rfind('/');
            // A bare relative name or an entry directly under "/" has no parent left to create.
            if (slash == std::string::npos || slash == 0) return ENOENT;
            if (const int error = makePrivateFolder(parent.substr(0, slash))) return error;
            // EEXIST is fine here: another process may have made the folder in the meantime.
            if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        } else if (errno != EEXIST) {
            return errno;
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    // mkdir reports EEXIST for a plain file as well. stat follows links, so a link to a folder is
    // accepted.
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    // mkdir honours the umask; a lax one, or a folder an earlier version made
    // 0755, is tightened.
    const bool lax = (st.st_mode & 0777) != 0700 && st.st_uid == ::geteuid();
    if (lax && ::chmod(path.c_str(), 0700) != 0) return errno;
    return 0;
}

// Really opening the folder also tests read permission, which a stat would not.
int openFolderError(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

namespace {

std::string unescape(std::string_view field) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            // "\040" becomes 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without three octal
            // digits after it is copied as it is.
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

// Runs of spaces give no empty parts. The parts point into `line` and are valid only as long as
// its text.
std::vector<std::string_view> splitSpaces(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ') ++at;
        if (at > start) parts.push_back(line.substr(start, at - start));
    }
    return parts;
}

bool isPrefixFolder(std::string_view folder, std::string_view path) {
    // The general test below would look for a "/" at index 1 and so reject "/home" for the root
    // folder. For other folders that test keeps "/mnt" from claiming "/mnt2".
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path.size() >= folder.size() && path.substr(0, folder.size()) == folder &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

} // namespace

std::vector<Mount> parseMountInfo(std::string_view text) {
    std::vector<Mount> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const auto f = splitSpaces(line);
        if (f.size() < 7) continue;
        // Six fixed fields come first, then zero or more optional ones, so "-" can stand at index
        // 6 at the earliest. With one optional field it is at 7, the type at 8 and the source at
        // 9. If it is missing, `dash` ends at the field count and the next test drops the line.
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-") ++dash;
        if (dash + 2 >= f.size()) continue;
        const auto colon = f[2].find(':');
        if (colon == std::string_view::npos) continue;
        char* end = nullptr;
        const std::string majorText(f[2].substr(0, colon)), minorText(f[2].substr(colon + 1));
        const unsigned long major = std::strtoul(majorText.c_str(), &end, 10);
        // strtoul stops at the first character it can't use, so "8x" is rejected here; empty text
        // ends at its NUL too and needs its own test.
        if (*end != '\0' || majorText.empty()) continue;
        const unsigned long minor = std::strtoul(minorText.c_str(), &end, 10);
        if (*end != '\0' || minorText.empty()) continue;
        Mount m;
        m.device = makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
        m.root = unescape(f[3]);
        m.mountPoint = unescape(f[4]);
        m.fsType = unescape(f[dash + 1]);
        m.source = unescape(f[dash + 2]);
        if (m.mountPoint.empty() || m.mountPoint[0] != '/') continue;
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<Mount> mounts() {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    if (!in) return {};
    std::string text;
    constexpr std::size_t limit = 4 << 20;
    char chunk[16384];
    while (in && text.size() < limit) {
        in.read(chunk, sizeof chunk);
        // The last read usually comes up short and sets the fail state, yet its bytes count;
        // gcount() tells how many there are.
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    if (text.size() > limit) text.resize(limit);
    return parseMountInfo(text);
}

std::optional<Mount> mountOf(const std::string& path, const std::vector<Mount>& table) {
    std::string resolved = path;
    // When the path can't be resolved, it is matched as given.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    }
    const Mount* best = nullptr;
    for (const Mount& m : table) {
        if (!isPrefixFolder(m.mountPoint, resolved)) continue;
        // `>=` lets a later mount on the same point win. For "/mnt/usb/a", "/mnt/usb" beats
        // "/mnt", which beats "/".
        if (best == nullptr || m.mountPoint.size() >= best->mountPoint.size()) best = &m;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

std::optional<std::string> mountFrom(const std::string& path) {
    struct statfs fs {};
    // Makes a missing path give nothing; mountOf() alone would still match it by its prefix.
    if (::statfs(path.c_str(), &fs) != 0) return std::nullopt;
    auto m = mountOf(path, mounts());
    if (!m) return std::nullopt;
    std::string source = m->source.substr(0, std::min<std::size_t>(m->source.size(), 1024));
    if (const auto nul = source.find('\0'); nul != std::string::npos) source.resize(nul);
    return source;
}

bool isNetworkShare(const std::string& path) {
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) return false;
    // The cast drops any sign extension of f_type, without which values with the top bit set, such
    // as the CIFS one, might not match.
    switch (static_cast<std::uint32_t>(fs.f_type)) {
    case 0x6969u:     // NFS
    case 0x517Bu:     // SMB
    case 0xFF534D42u: // CIFS
    case 0xFE534D42u: // SMB2
    case 0x5346414Fu: // AFS
    case 0x00C36400u: // Ceph
    case 0x01021997u: // 9p
        return true;
    // FUSE file systems share one type number, so the name in the mount table decides; a kind not
    // listed counts as local.
    case 0x65735546u: { // FUSE: only the network kinds
        const auto m = mountOf(path, mounts());
        if (!m) return false;
        for (std::string_view t : {"fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.gcsfuse", "fuse.davfs"})
            if (m->fsType == t) return true;
        return false;
    }
    default: return false;
    }
}

int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two errors mean the flag is not supported; any other is the real answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without RENAME_NOREPLACE: a hard link also refuses to replace.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return 0;
        // Kept before the new name is taken back, since that unlink may change errno.
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    // link() gives EPERM for a folder, and also where the file system has no hard links. Other
    // errors end here, EEXIST for a taken name among them.
    if (errno != EPERM) return errno;
    // A folder cannot be linked: look first, then rename.
    struct stat st {};
    // lstat, so that a dangling link at `to` also counts as existing.
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace platform::files
