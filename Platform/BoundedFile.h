// The one way user files are read: opened without blocking (a FIFO or device
// named like a picture never stalls a worker), refused unless it is a
// regular file no larger than the caller's cap, and read by offset, retried
// through interruptions and short reads.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Sees every open attempt and the bytes each read brought in, by path (reads
// a library makes on fd() itself are not seen; its open is). Off (nullptr)
// unless a test installs one; it must be thread-safe and outlive every file
// opened while it was installed.
class FileReadObserver {
public:
    virtual ~FileReadObserver() = default;
    virtual void opened(const std::string& path) = 0;
    virtual void read(const std::string& path, std::uint64_t bytes) = 0;
};
void observeFileReads(FileReadObserver* observer);

class BoundedFile {
public:
    struct Options {
        std::int64_t maxBytes = std::numeric_limits<std::int64_t>::max();
        bool followLinks = true; // false: a link as the last component is refused
    };

    // Nothing when the path cannot be opened read-only, is no regular file
    // (errno EISDIR for a folder, EINVAL for anything else) or is larger than
    // the cap (EFBIG); errno otherwise is the open's.
    static std::optional<BoundedFile> open(const std::string& path, const Options& options);
    static std::optional<BoundedFile> open(const std::string& path) { return open(path, Options{}); }

    BoundedFile(BoundedFile&& other) noexcept;
    BoundedFile& operator=(BoundedFile&& other) noexcept;
    BoundedFile(const BoundedFile&) = delete;
    BoundedFile& operator=(const BoundedFile&) = delete;
    ~BoundedFile();

    // For libraries that read a descriptor themselves; its offset is never used here.
    int fd() const { return fd_; }
    // For libraries that take only a path: one that names this open file.
    std::string descriptorPath() const;
    // Length and status at opening; reads never go past that length.
    std::int64_t size() const { return status_.st_size; }
    const struct stat& status() const { return status_; }

    // Exactly out.size() bytes at `offset`, or false: a range past the size,
    // a file that ended early (errno EIO) or a failed read.
    bool read(std::int64_t offset, std::span<std::uint8_t> out) const;
    // Exactly `count` bytes at `offset`; nothing for negative arguments too.
    std::optional<std::vector<std::uint8_t>> read(std::int64_t offset, std::int64_t count) const;
    // Up to out.size() bytes at `offset`, fewer where the file ends (or ended
    // early because it shrank); nothing when a read fails.
    std::optional<std::size_t> readUpTo(std::int64_t offset, std::span<std::uint8_t> out) const;

    // The whole file as it was at opening; one that shrank meanwhile gives
    // what it still held.
    template <typename Bytes = std::string> std::optional<Bytes> readAll() const {
        Bytes bytes(static_cast<std::size_t>(size()), typename Bytes::value_type{});
        const auto got = readUpTo(0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
        if (!got) return std::nullopt;
        bytes.resize(*got);
        return bytes;
    }

private:
    BoundedFile(int fd, const struct stat& status, std::string observedPath)
        : fd_(fd), status_(status), observedPath_(std::move(observedPath)) {}
    void close();

    int fd_ = -1;
    struct stat status_ {};
    std::string observedPath_; // kept only while an observer is installed
};

// pread until `out` is full or the file ends, through interruptions and short
// reads: the bytes read, or nothing when a read fails. For descriptors that
// are not a BoundedFile's (one a writer holds open); not observed.
std::optional<std::size_t> preadAll(int fd, std::int64_t offset, std::span<std::uint8_t> out);

// The whole content of a regular file of at most `maxBytes`; nothing when
// BoundedFile::open refuses it or a read fails.
template <typename Bytes = std::string>
std::optional<Bytes> readWholeFile(const std::string& path, std::int64_t maxBytes, bool followLinks = true) {
    const auto file = BoundedFile::open(path, {.maxBytes = maxBytes, .followLinks = followLinks});
    if (!file) return std::nullopt;
    return file->readAll<Bytes>();
}

} // namespace platform
