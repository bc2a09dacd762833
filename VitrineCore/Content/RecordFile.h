// The append-only record files of the picture indexes: read whole at start,
// appended in batches, and always left ending on a whole record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vitrine::records {

// Caps what one index file may bring into memory (200,000 pictures' vectors
// are about 100 MiB).
inline constexpr std::uint64_t maxFileBytes = 1ull << 30;

// The whole file; nothing when it can't be read or is above the cap.
std::optional<std::vector<std::uint8_t>> readWhole(const std::string& path);

inline std::int64_t readKey(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<std::int64_t>(v);
}

inline void appendKey(std::vector<std::uint8_t>& out, std::int64_t key) {
    const auto v = static_cast<std::uint64_t>(key);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The end of the last whole text record (key, 16-bit length, bytes) in `bytes`.
std::size_t textRecordsEnd(std::span<const std::uint8_t> bytes);

// Appends whole records to one file. Before writing it cuts off a partial
// record left at the end (so new records never start misaligned), and a
// failed or short write is cut back to where it began; the batch is then
// dropped. Not thread-safe: callers serialise appends to one file.
class Appender {
public:
    // `recordSize` 0 means variable-length text records.
    Appender(std::string path, std::size_t recordSize, bool keepOpen);
    ~Appender();
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    // Where the whole records were found to end at load (text records only;
    // fixed-size records are counted from the size).
    void setKnownEnd(std::uint64_t end) { knownEnd_ = end; }
    // True when every byte was written.
    bool append(std::span<const std::uint8_t> bytes);

private:
    std::optional<std::uint64_t> wholeEnd(int fd, std::uint64_t size);
    void close();

    std::string path_;
    std::size_t recordSize_;
    bool keepOpen_;
    int fd_ = -1;
    std::optional<std::uint64_t> knownEnd_;
};

} // namespace vitrine::records
