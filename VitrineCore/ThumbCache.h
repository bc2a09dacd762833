// The thumbnail disk cache: one picture file per key under 256 shard folders
// and one row per key in the library's table `thumb`, all rows held in
// memory, changed rows written back in batches, pictures kept under a byte
// cap by evicting the least recently used.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/Image.h"
#include "VitrineCore/Library/LibraryReader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform::sql {
class Pool;
}

namespace vitrine {

class Library;

class ThumbCache {
public:
    // One row of `thumb`.
    using Entry = ThumbRow;
    struct Status {
        std::uint8_t status = 0;
        std::int32_t at = 0;
        bool operator==(const Status&) const = default;
    };

    static constexpr std::uint8_t ok = ThumbRow::ok;
    static constexpr std::uint8_t none = ThumbRow::none;
    static constexpr std::uint8_t evicted = ThumbRow::evicted;

    static constexpr std::int64_t defaultCapBytes = 2147483648;

    struct Options {
        std::chrono::milliseconds flushInterval{2000};
        platform::Clock* clock = nullptr; // the system clock when null
    };

    // $XDG_CACHE_HOME/co.vorlk.vitrine/thumbs.
    static std::string defaultDirectory();

    // Creates the shard folders and loads every row; `library` must outlive
    // the cache. Throws a LibraryFileError
    // for a folder that cannot be made, a DatabaseError for the read.
    ThumbCache(Library& library, std::string dir, std::int64_t capBytes, Options options);
    ThumbCache(Library& library, std::string dir, std::int64_t capBytes);
    // Stops the flush timer and writes what is still pending.
    ~ThumbCache();
    ThumbCache(const ThumbCache&) = delete;
    ThumbCache& operator=(const ThumbCache&) = delete;

    // Decodes the stored picture and records the use; a missing or broken
    // file turns a present entry into an evicted one.
    std::optional<platform::Image> read(std::int64_t key);
    // Decodes the stored picture, touching no bookkeeping.
    std::optional<platform::Image> peek(std::int64_t key) const;
    // Writes the picture (PNG content when it has transparency) and its row.
    void store(std::int64_t key, const platform::Image& image, double quality, std::uint16_t colors, std::uint8_t flags);
    // Records a failed render; a picture that was present is deleted.
    void markNone(std::int64_t key);

    std::optional<Status> status(std::int64_t key) const;
    std::optional<Entry> entry(std::int64_t key) const;
    // Status and last use of many keys under one lock.
    std::vector<std::optional<Status>> statuses(const std::vector<std::int64_t>& keys) const;
    std::uint16_t colors(std::int64_t key) const;
    std::uint8_t flags(std::int64_t key) const;
    // Change an existing entry only; `used` stays.
    void setColors(std::int64_t key, std::uint16_t mask);
    void setFlags(std::int64_t key, std::uint8_t bits);
    std::unordered_set<std::int64_t> flagged(std::uint8_t mask) const;
    std::unordered_map<std::int64_t, std::uint16_t> colorSnapshot() const;
    std::unordered_map<std::int64_t, std::uint16_t> aspectSnapshot() const;
    // The same, made once and kept up to date while no one else holds it:
    // every caller between changes gets the same map.
    std::shared_ptr<const std::unordered_map<std::int64_t, std::uint16_t>> sharedAspects() const;
    // Fills missing aspects of present pictures from their files; returns how many.
    int backfillAspects();
    // A one-time pass: drops present pictures of files with these lower-case
    // extensions (and, given `only`, whose picture it accepts) so they are
    // rendered again; marked done by ".refreshed-" + tag. Returns how many.
    int refreshOnce(const std::string& tag, const std::set<std::string>& extensions, Library& library,
                    const std::function<bool(const platform::Image&)>& only = {});

    std::size_t count() const;
    std::string url(std::int64_t key) const;
    std::int64_t totalBytes() const;
    std::int64_t evictions() const;
    const std::string& dir() const { return dir_; }
    std::int64_t capBytes() const { return capBytes_; }

    // Writes the changed rows now; a batch that fails is kept for the next
    // flush. Returns false when the write failed.
    bool flush();

    static std::uint16_t aspectCode(std::int64_t width, std::int64_t height);
    // 4096 x ceil(length / 4096).
    static std::int32_t chargedBytes(std::size_t length);
    // "%02x/%016llx.jpg" of (key & 0xff, key).
    static std::string fileName(std::int64_t key);

private:
    std::int32_t now() const;
    void evict();
    // With the lock held.
    void dropPicture(std::int64_t key, Entry& e);
    void flushLoop(std::stop_token stop);
    // With the lock held: the kept shapes follow one entry's new code. One
    // someone still holds is handed back to be freed outside the lock.
    std::shared_ptr<std::unordered_map<std::int64_t, std::uint16_t>> noteAspect(std::int64_t key, std::uint16_t code);

    platform::sql::Pool& db_;
    const std::string dir_;
    const std::int64_t capBytes_;
    const Options options_;
    platform::Clock& clock_;

    mutable std::mutex lock_;
    std::unordered_map<std::int64_t, Entry> entries_;
    // The shapes handed out by sharedAspects(); none until asked.
    mutable std::shared_ptr<std::unordered_map<std::int64_t, std::uint16_t>> aspects_;
    std::unordered_set<std::int64_t> dirty_;
    std::int64_t totalBytes_ = 0;
    std::int64_t evictions_ = 0;

    // Serialises flushes so a batch put back never overtakes a newer one.
    std::mutex flushing_;
    std::jthread flushTimer_;
};

// False for a picture without alpha; otherwise true when a 32 x 32 sample of
// its alpha has a value below 250 (or cannot be made).
bool hasTransparency(const platform::Image& image);

} // namespace vitrine
