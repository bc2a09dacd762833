#include "VitrineCore/Content/RecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vitrine::records {

namespace {

bool readFully(int fd, std::uint8_t* out, std::size_t n, std::uint64_t at) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        n -= static_cast<std::size_t>(got);
        at += static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace

std::optional<std::vector<std::uint8_t>> readWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= maxFileBytes) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
        // A file that shrank meanwhile gives what could still be read.
        std::size_t have = 0;
        while (have < bytes.size()) {
            const ssize_t got = ::pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            have += static_cast<std::size_t>(got);
        }
        bytes.resize(have);
        out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

std::size_t textRecordsEnd(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (bytes.size() - at >= 10) {
        const std::size_t n = bytes[at + 8] | (bytes[at + 9] << 8);
        if (bytes.size() - at - 10 < n) break;
        at += 10 + n;
    }
    return at;
}

Appender::Appender(std::string path, std::size_t recordSize, bool keepOpen)
    : path_(std::move(path)), recordSize_(recordSize), keepOpen_(keepOpen) {}

Appender::~Appender() { close(); }

void Appender::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<std::uint64_t> Appender::wholeEnd(int fd, std::uint64_t size) {
    if (recordSize_ > 0) return size - size % recordSize_;
    if (knownEnd_ && *knownEnd_ == size) return size;
    // The file is not as this process left it: walk its record headers.
    std::uint64_t at = 0;
    std::uint8_t header[10];
    while (size - at >= 10) {
        if (!readFully(fd, header, 10, at)) return std::nullopt;
        const std::uint64_t n = header[8] | (header[9] << 8);
        if (size - at - 10 < n) break;
        at += 10 + n;
    }
    return at;
}

bool Appender::append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return true;
    if (fd_ < 0) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) return false;
    }
    bool ok = false;
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (const auto start = wholeEnd(fd_, size)) {
            if (*start == size || ::ftruncate(fd_, static_cast<off_t>(*start)) == 0) {
                std::size_t written = 0;
                while (written < bytes.size()) {
                    const ssize_t n = ::pwrite(fd_, bytes.data() + written, bytes.size() - written,
                                               static_cast<off_t>(*start + written));
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) break;
                    written += static_cast<std::size_t>(n);
                }
                ok = written == bytes.size();
                if (ok) {
                    knownEnd_ = *start + written;
                } else {
                    // Half a batch would shift every later record.
                    if (::ftruncate(fd_, static_cast<off_t>(*start)) == 0) knownEnd_ = *start;
                    else knownEnd_.reset();
                }
            }
        }
    }
    if (!keepOpen_ || !ok) close();
    return ok;
}

} // namespace vitrine::records
