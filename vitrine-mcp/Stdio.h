// The connector's two streams: protocol answers on a private copy of the
// real standard output, diagnostics on standard error, and the line reader
// over standard input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vitrine::mcp {

// Owns the descriptor answers are written to. `takeOver()` keeps a copy of
// the real standard output and points descriptor 1 at standard error, so
// nothing else in the process (a library, a child) can write into the
// protocol.
class ProtocolOutput {
public:
    static ProtocolOutput takeOver();
    explicit ProtocolOutput(int fd) : fd_(fd) {}
    ~ProtocolOutput();
    ProtocolOutput(ProtocolOutput&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ProtocolOutput& operator=(ProtocolOutput&&) = delete;
    ProtocolOutput(const ProtocolOutput&) = delete;
    ProtocolOutput& operator=(const ProtocolOutput&) = delete;

    // Writes the text and one line feed, all of it, retrying short writes.
    // False when the reader has gone (a closed pipe) or the write failed.
    bool writeLine(std::string_view text);
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Writes every byte to a descriptor; false on any error but EINTR.
bool writeAll(int fd, std::string_view bytes);

// "vitrine-mcp: " + message + LF on standard error, in one write and on one
// line whatever the message holds (platform::log::connector).
void log(std::string_view message);

// Reads lines from a descriptor without their LF (and a CR before it). A
// line longer than the limit is reported as `tooLong` and skipped whole.
class LineReader {
public:
    static constexpr std::size_t defaultLimit = 16u << 20;

    explicit LineReader(int fd, std::size_t limit = defaultLimit) : fd_(fd), limit_(limit) {}

    struct Line {
        std::string text;
        bool tooLong = false;
    };
    // None at the end of input (a last line without LF is still returned).
    std::optional<Line> next();

private:
    bool fill();

    int fd_;
    std::size_t limit_;
    std::string buffer_;
    std::size_t start_ = 0;
    bool eof_ = false;
};

} // namespace vitrine::mcp
