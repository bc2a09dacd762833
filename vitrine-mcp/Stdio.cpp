/*
 * Moves newline-terminated text over raw descriptors. An outgoing line is put together in one
 * buffer and handed to a write loop that runs until the last byte is accepted. Incoming bytes
 * arrive in chunks of up to 64 KiB, collect in the reader's buffer and are cut into lines there.
 * The two reader methods share that buffer and a start offset: bytes before the offset are already
 * handed out, and a refill erases them, so positions taken before a refill no longer hold after
 * it.
 */
#include "vitrine-mcp/Stdio.h"

#include "Platform/Log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace vitrine::mcp {

ProtocolOutput ProtocolOutput::takeOver() {
    // The minimum of 3 keeps the copy off the standard descriptors even if one of them is closed,
    // and close-on-exec keeps it out of programs started later.
    int copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) throw std::system_error(errno, std::generic_category(), "cannot copy standard output");
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        // close() may overwrite errno, so the dup2 error is saved first.
        int err = errno;
        ::close(copy);
        throw std::system_error(err, std::generic_category(), "cannot redirect standard output");
    }
    return ProtocolOutput(copy);
}

ProtocolOutput::~ProtocolOutput() {
    // A moved-from object holds -1 and must not close the descriptor its successor owns.
    if (fd_ >= 0) ::close(fd_);
}

bool ProtocolOutput::writeLine(std::string_view text) {
    // One buffer so the line goes out in as few writes as the pipe allows.
    std::string bytes;
    bytes.reserve(text.size() + 1);
    bytes.append(text);
    bytes.push_back('\n');
    return writeAll(fd_, bytes);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write just shortens the view: 4 of 10 bytes accepted leaves 6 for the next
        // round.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void log(std::string_view message) { platform::log::connector(message); }

bool LineReader::fill() {
    if (eof_) return false;
    // Drop what has been handed out before growing the buffer.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A read error other than EINTR counts as end of input, and the flag stops later calls
            // from reading again.
            eof_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

std::optional<LineReader::Line> LineReader::next() {
    bool skipping = false;
    std::size_t scanned = start_;
    for (;;) {
        std::size_t lf = buffer_.find('\n', scanned);
        if (lf != std::string::npos) {
            Line line;
            // The limit is measured before a CR is dropped: with a limit of 5, "abcde" plus CR LF
            // measures 6 and is too long.
            if (skipping || lf - start_ > limit_) {
                line.tooLong = true;
            } else {
                std::size_t end = lf;
                if (end > start_ && buffer_[end - 1] == '\r') --end;
                line.text.assign(buffer_, start_, end - start_);
            }
            start_ = lf + 1;
            return line;
        }
        if (buffer_.size() - start_ > limit_) {
            // Too long already: forget what was read and skip to its end.
            skipping = true;
            buffer_.clear();
            start_ = 0;
        }
        // With 10 unread bytes at offset 7, the refill moves them to 0 to 9, so the search resumes
        // at 10 and never rescans them.
        std::size_t before = buffer_.size() - start_;
        if (!fill()) {
            if (skipping) {
                buffer_.clear();
                start_ = 0;
                return Line{{}, true};
            }
            if (buffer_.size() == start_) return std::nullopt;
            Line line;
            std::size_t end = buffer_.size();
            if (end > start_ && buffer_[end - 1] == '\r') --end;
            line.text.assign(buffer_, start_, end - start_);
            buffer_.clear();
            start_ = 0;
            return line;
        }
        // fill() moved the unread part to the front.
        scanned = before;
    }
}

} // namespace vitrine::mcp
