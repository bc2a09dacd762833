/*
 * Opens a file once, checks it through its descriptor, and serves reads at explicit offsets
 * against the length recorded at that moment. Both read() overloads go through readUpTo, which
 * clamps the range, and on to preadAll, which loops over the system call. A process-wide observer,
 * when installed, is told of opens and of bytes read.
 */
#include "Platform/BoundedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// observer fully set up.
std::atomic<FileReadObserver*> observer{nullptr};

} // namespace

void observeFileReads(FileReadObserver* next) { observer.store(next, std::memory_order_release); }

std::optional<BoundedFile> BoundedFile::open(const std::string& path, const Options& options) {
    FileReadObserver* watching = observer.load(std::memory_order_acquire);
    if (watching) watching->opened(path);
    // O_NOCTTY keeps a terminal device from becoming the controlling one; O_NONBLOCK lets the open
    // return so that the type check can refuse the file.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (options.followLinks ? 0 : O_NOFOLLOW);
    int fd;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    int error = 0;
    // Checking the descriptor and not the path means that the file tested is the file later read.
    if (::fstat(fd, &st) != 0) error = errno;
    else if (S_ISDIR(st.st_mode)) error = EISDIR;
    else if (!S_ISREG(st.st_mode)) error = EINVAL;
    else if (st.st_size > options.maxBytes) error = EFBIG;
    if (error != 0) {
        ::close(fd);
        // Set after the close, which may change errno itself.
        errno = error;
        return std::nullopt;
    }
    // An empty path doubles as the mark that reads of this file are not reported.
    return BoundedFile(fd, st, watching ? path : std::string());
}

BoundedFile::BoundedFile(BoundedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(other.status_), observedPath_(std::move(other.observedPath_)) {}

BoundedFile& BoundedFile::operator=(BoundedFile&& other) noexcept {
    // Without this test, self-assignment would close the descriptor it is about to keep.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        status_ = other.status_;
        observedPath_ = std::move(other.observedPath_);
    }
    return *this;
}

BoundedFile::~BoundedFile() { close(); }

void BoundedFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Valid only while this object holds the descriptor open, since the number can be reused
// afterwards.
std::string BoundedFile::descriptorPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

std::optional<std::size_t> preadAll(int fd, std::int64_t offset, std::span<std::uint8_t> out) {
    if (fd < 0 || offset < 0) return std::nullopt;
    std::size_t done = 0;
    while (done < out.size()) {
        // pread takes its own position, so the descriptor's shared offset never moves and
        // concurrent reads do not disturb each other.
        const off_t at = static_cast<off_t>(offset) + static_cast<off_t>(done);
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::optional<std::size_t> BoundedFile::readUpTo(std::int64_t offset, std::span<std::uint8_t> out) const {
    if (offset < 0) return std::nullopt;
    if (offset >= size()) return std::size_t{0};
    const auto left = static_cast<std::uint64_t>(size() - offset);
    // Size 10, offset 8 and a span of 5 ask for just 2 bytes.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left));
    const auto got = preadAll(fd_, offset, out.first(wanted));
    if (got && !observedPath_.empty())
        if (FileReadObserver* watching = observer.load(std::memory_order_acquire)) watching->read(observedPath_, *got);
    return got;
}

bool BoundedFile::read(std::int64_t offset, std::span<std::uint8_t> out) const {
    if (offset < 0 || offset > size() || out.size() > static_cast<std::uint64_t>(size() - offset)) return false;
    const auto got = readUpTo(offset, out);
    if (!got) return false;
    // The range was inside the recorded size, so a short count means that the file has shrunk
    // since opening.
    if (*got != out.size()) {
        errno = EIO;
        return false;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> BoundedFile::read(std::int64_t offset, std::int64_t count) const {
    // Checked before allocating, so a hostile length never costs memory.
    if (offset < 0 || count < 0 || offset > size() || count > size() - offset) return std::nullopt;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
    if (!read(offset, out)) return std::nullopt;
    return out;
}

} // namespace platform
