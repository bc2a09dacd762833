/*
 * Loads record files whole and appends batches to them. Each append finds where the last whole
 * record ends, cuts off anything after it and writes from there. The end it reaches is remembered
 * in knownEnd_, which spares the next append of text records a walk through the file.
 */
#include "VitrineCore/Content/RecordFile.h"

#include "Platform/BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vitrine::records {

std::optional<std::vector<std::uint8_t>> readWhole(const std::string& path) {
    return platform::readWholeFile<std::vector<std::uint8_t>>(path, static_cast<std::int64_t>(maxFileBytes));
}

std::size_t textRecordsEnd(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    // The position never passes the size, so these subtractions can't wrap. In 25 bytes, a first
    // record of length 5 ends at 15; if the header after it announces 3 more bytes, none are left
    // and the result is 15.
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
    // With 32-byte records, a 100-byte file has its whole records end at 96.
    if (recordSize_ > 0) return size - size % recordSize_;
    if (knownEnd_ && *knownEnd_ == size) return size;
    // The file is not as this process left it: walk its record headers.
    std::uint64_t at = 0;
    std::uint8_t header[10];
    while (size - at >= 10) {
        // A failed read gives no end at all, so append gives up without truncating at a wrong
        // place and losing good records.
        if (platform::preadAll(fd, static_cast<std::int64_t>(at), header) != sizeof header) return std::nullopt;
        const std::uint64_t n = header[8] | (header[9] << 8);
        if (size - at - 10 < n) break;
        at += 10 + n;
    }
    return at;
}

bool Appender::append(std::span<const std::uint8_t> bytes) {
    // An empty batch succeeds without creating the file.
    if (bytes.empty()) return true;
    if (fd_ < 0) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return false;
    }
    bool ok = false;
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (const auto start = wholeEnd(fd_, size)) {
            // If the partial tail can't be cut off, nothing is written.
            if (*start == size || ::ftruncate(fd_, static_cast<off_t>(*start)) == 0) {
                std::size_t written = 0;
                // One pwrite may take only part of the batch, so the loop resumes after what was
                // written and retries when a signal interrupts it.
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
    // After a failure the descriptor is dropped even with keepOpen_, so the next append opens the
    // path afresh.
    if (!keepOpen_ || !ok) close();
    return ok;
}

} // namespace vitrine::records
