/*
 * Keeps encoded pictures on disk under a byte budget, with an in-memory entry per key that tells
 * whether its file is there, what it is charged and when it was last used. The constructor loads
 * the entries from the database; later changes mark their key in `dirty_`, and a background thread
 * writes those entries back at intervals through `flush()`. `lock_` guards the entries, the byte
 * total, the dirty keys and the shared aspect map, while encoding, decoding and database work run
 * outside it. When the total passes the cap, `evict()` deletes the least recently used files but
 * keeps their entries, so colours, flags and aspect outlive the picture.
 */
#include "VitrineCore/ThumbCache.h"

#include "Platform/AtomicWrite.h"
#include "Platform/Files.h"
#include "Platform/ImageIO.h"
#include "Platform/Sql.h"
#include "VitrineCore/Brand.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/Model.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace vitrine {

namespace {

// Written under a temporary name and renamed, so the connector (which reads
// these files itself) never sees half a picture. Not synced: a cache.
bool writePicture(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    try {
        platform::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                      0600, platform::Durability::cached);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Lowers ASCII letters only, independent of the locale; other bytes, such as those of UTF-8
// sequences, pass unchanged. "a/B.PnG" and "a/b.png" so give the same extension to look up in a
// set.
std::string lowerExtension(std::string_view path) {
    std::string ext(fileExtension(fileName(path)));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

} // namespace

// ---- names and codes -------------------------------------------------------------

std::string ThumbCache::defaultDirectory() { return AppPaths::caches() + "/thumbs"; }

// The low byte of the key picks the sub-folder, which spreads the files over 256 of them: key
// 0x1234 gives "34/0000000000001234.jpg". The name ends in .jpg even when `store()` wrote a PNG,
// so a reader must go by the content. The longest name takes 24 bytes with its terminator.
std::string ThumbCache::fileName(std::int64_t key) {
    char name[32];
    std::snprintf(name, sizeof name, "%02x/%016llx.jpg", static_cast<unsigned>(key & 0xff),
                  static_cast<unsigned long long>(key));
    return name;
}

std::string ThumbCache::url(std::int64_t key) const { return dir_ + "/" + fileName(key); }

// Width over height in thousandths, cut to a whole number and held between 1:8 and 8:1: 1920 x
// 1080 gives 1777, 10000 x 100 gives 8000. As a real size never gives less than 125, 0 is free to
// mean "unknown".
std::uint16_t ThumbCache::aspectCode(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1) return 0;
    const double c = static_cast<double>(width) / static_cast<double>(height) * 1000.0;
    return static_cast<std::uint16_t>(std::clamp(c, 125.0, 8000.0));
}

// Charges whole 4096-byte blocks: 1 byte costs 4096, 4097 bytes cost 8192, 0 cost nothing. The
// ceiling 0x7FFFF000 is the largest multiple of 4096 that fits the signed 32-bit result.
std::int32_t ThumbCache::chargedBytes(std::size_t length) {
    const std::uint64_t rounded = (static_cast<std::uint64_t>(length) + 4095) / 4096 * 4096;
    return static_cast<std::int32_t>(std::min<std::uint64_t>(rounded, 0x7FFFF000));
}

bool hasTransparency(const platform::Image& image) {
    if (!image.hasAlpha) return false;
    const auto alpha = platform::sampleAlpha(image, 32, 32);
    // When the alpha can't be sampled the picture counts as transparent, so `store()` picks PNG
    // and no transparency is lost.
    if (!alpha) return true;
    // Values of 250 to 255 pass as opaque, so a nearly solid picture still becomes a JPEG. The
    // test sees the 32 x 32 sample, not each pixel of the picture.
    return std::any_of(alpha->begin(), alpha->end(), [](std::uint8_t a) { return a < 250; });
}

// ---- creation and flushing ---------------------------------------------------------

ThumbCache::ThumbCache(Library& library, std::string dir, std::int64_t capBytes)
    : ThumbCache(library, std::move(dir), capBytes, Options{}) {}

ThumbCache::ThumbCache(Library& library, std::string dir, std::int64_t capBytes, Options options)
    : db_(library.db()), dir_(std::move(dir)), capBytes_(capBytes), options_(options),
      clock_(options.clock ? *options.clock : platform::systemClock()) {
    // Pictures of the user's files: kept from the other users of the machine.
    if (const int error = platform::files::makePrivateFolder(dir_))
        throw LibraryFileError("create the folder", dir_, std::error_code(error, std::generic_category()));
    // All sub-folders are made up front, with the same "%02x" form as in `fileName()`, so later
    // writes need not create one. A change to one format needs the same change to the other.
    for (int i = 0; i < 256; ++i) {
        char shard[4];
        std::snprintf(shard, sizeof shard, "%02x", i);
        const std::string path = dir_ + "/" + shard;
        if (const int error = platform::files::makePrivateFolder(path))
            throw LibraryFileError("create the folder", path, std::error_code(error, std::generic_category()));
    }
    try {
        db_.read([&](platform::sql::Connection& c) {
            LibraryReader(c).eachThumb([&](std::int64_t key, const Entry& e) {
                entries_[key] = e;
                totalBytes_ += e.bytes;
            });
        });
    } catch (const platform::sql::Error& e) {
        throw DatabaseError(e);
    }
    // Started last: the thread calls `flush()`, which uses the entries filled above without a
    // lock.
    flushTimer_ = std::jthread([this](std::stop_token stop) { flushLoop(std::move(stop)); });
}

// The thread is joined before the last `flush()`, which writes what changed since its latest
// round; the loop itself doesn't flush once a stop is requested. A failure of this last write goes
// unreported.
ThumbCache::~ThumbCache() {
    flushTimer_.request_stop();
    if (flushTimer_.joinable()) flushTimer_.join();
    flush();
}

void ThumbCache::flushLoop(std::stop_token stop) {
    platform::setCurrentThreadName("thumb.flush");
    platform::setCurrentThreadPriority(platform::Priority::utility);
    // This mutex is local and guards no data; the condition variable just needs one to wait on.
    std::mutex m;
    std::condition_variable_any wake;
    std::unique_lock guard(m);
    while (!stop.stop_requested()) {
        // The predicate is always false, so the wait ends either when the interval has passed or
        // at once on a stop request, which keeps shutdown from waiting out the interval.
        wake.wait_for(guard, stop, options_.flushInterval, [] { return false; });
        if (!stop.stop_requested()) flush();
    }
}

bool ThumbCache::flush() {
    // Held for the whole flush, so two batches can't overlap and an older copy of an entry can't
    // overwrite a newer one in the database. It is taken before `lock_`, and that order must stay.
    std::lock_guard serial(flushing_);
    std::vector<std::pair<std::int64_t, Entry>> batch;
    {
        std::lock_guard guard(lock_);
        batch.reserve(dirty_.size());
        for (const std::int64_t key : dirty_)
            if (const auto it = entries_.find(key); it != entries_.end()) batch.emplace_back(key, it->second);
        // Cleared under the same lock as the copy above: a key changed while the database write
        // runs is marked anew and goes into the next batch.
        dirty_.clear();
    }
    if (batch.empty()) return true;
    try {
        db_.write([&](platform::sql::Connection& c) {
            auto st = c.prepare("INSERT INTO thumb(key, bytes, used, status, colors, flags, aspect) VALUES (?,?,?,?,?,?,?) "
                                "ON CONFLICT(key) DO UPDATE SET bytes=excluded.bytes, used=excluded.used, "
                                "status=excluded.status, colors=excluded.colors, flags=excluded.flags, "
                                "aspect=excluded.aspect");
            for (const auto& [key, e] : batch) st.run(key, e.bytes, e.used, e.status, e.colors, e.flags, e.aspect);
        });
        return true;
    } catch (const std::exception&) {
        // Nothing of the batch was written: its keys wait for the next flush,
        // which writes their entries as they are by then.
        std::lock_guard guard(lock_);
        for (const auto& item : batch) dirty_.insert(item.first);
        return false;
    }
}

std::int32_t ThumbCache::now() const {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_.wallNow().time_since_epoch()).count();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
}

// ---- pictures ------------------------------------------------------------------------

void ThumbCache::store(std::int64_t key, const platform::Image& image, double quality, std::uint16_t colors,
                       std::uint8_t flags) {
    // A failed encoding or file write returns before the entry is touched, so the key keeps its
    // former state.
    const auto encoded = hasTransparency(image) ? platform::encodePng(image) : platform::encodeJpeg(image, quality);
    if (!encoded || encoded->empty()) return;
    if (!writePicture(url(key), *encoded)) return;
    const std::int32_t bytes = chargedBytes(encoded->size());
    bool over = false;
    // Declared outside the locked block so that, if this turns out to be the last reference to the
    // replaced aspect map, the map is freed after `lock_` is released.
    std::shared_ptr<std::unordered_map<std::int64_t, std::uint16_t>> stale;
    {
        std::lock_guard guard(lock_);
        Entry& e = entries_[key];
        // Takes off the old charge before the new one is added below: replacing an 8192-byte
        // picture with a 4096-byte one lowers the total by 4096.
        totalBytes_ -= e.bytes;
        // An evicted entry keeps its old flags except the bits 0x1C, and the new ones are added:
        // old 0x15 with new 0x08 gives 0x01 | 0x08 = 0x09. For an entry of another status the new
        // flags replace the old ones entirely.
        const std::uint8_t merged = e.status == evicted ? static_cast<std::uint8_t>((e.flags & 0xE3) | flags) : flags;
        const std::uint16_t aspect = aspectCode(image.width, image.height);
        // Must come before the entry is overwritten, as it compares with the old aspect.
        if (aspect != e.aspect) stale = noteAspect(key, aspect);
        e = Entry{bytes, now(), ok, colors, merged, aspect};
        totalBytes_ += bytes;
        dirty_.insert(key);
        over = totalBytes_ > capBytes_;
    }
    // Called after the block because `evict()` takes `lock_` itself.
    if (over) evict();
}

// Turns an entry into an evicted one, leaving its colours, flags, aspect and time of use. The
// caller must hold `lock_`, and deletes the file itself where one may remain.
void ThumbCache::dropPicture(std::int64_t key, Entry& e) {
    totalBytes_ -= e.bytes;
    e.bytes = 0;
    e.status = evicted;
    dirty_.insert(key);
}

void ThumbCache::evict() {
    std::vector<std::int64_t> victims;
    {
        std::lock_guard guard(lock_);
        // Checked again because `lock_` was free since `store()` saw the excess; another thread
        // may have evicted already.
        if (totalBytes_ <= capBytes_) return;
        // Goes down to nine tenths of the cap, not just below it, so that the next few stores
        // don't each start another eviction. With a cap of 1000 the loop stops once the total is
        // 900 or less.
        const std::int64_t target = capBytes_ * 9 / 10;
        std::vector<std::pair<std::int32_t, std::int64_t>> candidates; // (used, key)
        for (const auto& [key, e] : entries_)
            if (e.status == ok) candidates.emplace_back(e.used, key);
        // Oldest use first; among equal times the smaller key goes first, which makes the order
        // definite.
        std::sort(candidates.begin(), candidates.end());
        std::int64_t sum = totalBytes_;
        for (const auto& [used, key] : candidates) {
            if (sum <= target) break;
            Entry& e = entries_[key];
            sum -= e.bytes;
            dropPicture(key, e);
            victims.push_back(key);
        }
        evictions_ += static_cast<std::int64_t>(victims.size());
    }
    for (const std::int64_t key : victims) ::unlink(url(key).c_str());
}

// Decodes without the lock, then records the use that `evict()` orders by. A file without an entry
// is still returned, but no entry is made for it.
std::optional<platform::Image> ThumbCache::read(std::int64_t key) {
    auto picture = platform::decodeStoredPicture(url(key));
    std::lock_guard guard(lock_);
    const auto it = entries_.find(key);
    if (picture) {
        if (it != entries_.end()) {
            it->second.used = now();
            dirty_.insert(key);
        }
        return picture;
    }
    // The entry claimed a picture that couldn't be decoded: its charge is taken off and it becomes
    // evicted. Entries of another status stay as they are.
    if (it != entries_.end() && it->second.status == ok) dropPicture(key, it->second);
    return std::nullopt;
}

// Unlike `read()`, leaves the time of use and the status alone, so looking at a picture this way
// doesn't protect it from eviction.
std::optional<platform::Image> ThumbCache::peek(std::int64_t key) const {
    return platform::decodeStoredPicture(url(key));
}

void ThumbCache::markNone(std::int64_t key) {
    bool hadPicture = false;
    {
        std::lock_guard guard(lock_);
        Entry& e = entries_[key];
        hadPicture = e.status == ok;
        totalBytes_ -= e.bytes;
        e.bytes = 0;
        e.used = now();
        // An evicted entry stays evicted, so that a later `store()` still merges its old flags
        // rather than replacing them.
        e.status = e.status == evicted ? evicted : none;
        dirty_.insert(key);
    }
    // Its bytes are no longer counted, so the file must not stay behind.
    if (hadPicture) ::unlink(url(key).c_str());
}

// ---- lookups -------------------------------------------------------------------------

std::optional<ThumbCache::Status> ThumbCache::status(std::int64_t key) const {
    std::lock_guard guard(lock_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return Status{it->second.status, it->second.used};
}

std::optional<ThumbCache::Entry> ThumbCache::entry(std::int64_t key) const {
    std::lock_guard guard(lock_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

// Gives one result per key in the order asked, repeats included, all from the same state as the
// lock is taken once.
std::vector<std::optional<ThumbCache::Status>> ThumbCache::statuses(const std::vector<std::int64_t>& keys) const {
    std::vector<std::optional<Status>> out;
    out.reserve(keys.size());
    std::lock_guard guard(lock_);
    for (const std::int64_t key : keys) {
        const auto it = entries_.find(key);
        out.push_back(it == entries_.end() ? std::nullopt : std::optional(Status{it->second.status, it->second.used}));
    }
    return out;
}

std::uint16_t ThumbCache::colors(std::int64_t key) const {
    std::lock_guard guard(lock_);
    const auto it = entries_.find(key);
    // 0 stands both for an unknown key and for an entry without colours.
    return it == entries_.end() ? 0 : it->second.colors;
}

std::uint8_t ThumbCache::flags(std::int64_t key) const {
    std::lock_guard guard(lock_);
    const auto it = entries_.find(key);
    return it == entries_.end() ? 0 : it->second.flags;
}

// An unknown key is ignored rather than given an entry. The new mask replaces the old one and
// reaches the database with a later flush.
void ThumbCache::setColors(std::int64_t key, std::uint16_t mask) {
    std::lock_guard guard(lock_);
    if (const auto it = entries_.find(key); it != entries_.end()) {
        it->second.colors = mask;
        dirty_.insert(key);
    }
}

void ThumbCache::setFlags(std::int64_t key, std::uint8_t bits) {
    std::lock_guard guard(lock_);
    if (const auto it = entries_.find(key); it != entries_.end()) {
        // Replaces all the bits; a caller that wants to add one must pass the old bits along.
        it->second.flags = bits;
        dirty_.insert(key);
    }
}

// One shared bit is enough: mask 0x06 matches flags 0x04, and mask 0 matches nothing. The status
// isn't looked at, so evicted pictures are included.
std::unordered_set<std::int64_t> ThumbCache::flagged(std::uint8_t mask) const {
    std::unordered_set<std::int64_t> out;
    std::lock_guard guard(lock_);
    for (const auto& [key, e] : entries_)
        if (e.flags & mask) out.insert(key);
    return out;
}

std::unordered_map<std::int64_t, std::uint16_t> ThumbCache::colorSnapshot() const {
    std::unordered_map<std::int64_t, std::uint16_t> out;
    std::lock_guard guard(lock_);
    for (const auto& [key, e] : entries_)
        if (e.colors != 0) out.emplace(key, e.colors);
    return out;
}

std::unordered_map<std::int64_t, std::uint16_t> ThumbCache::aspectSnapshot() const {
    std::unordered_map<std::int64_t, std::uint16_t> out;
    std::lock_guard guard(lock_);
    for (const auto& [key, e] : entries_)
        if (e.aspect != 0) out.emplace(key, e.aspect);
    return out;
}

// Builds the map on the first call and hands out the same one afterwards, which spares the copy
// `aspectSnapshot()` makes each time. `noteAspect()` keeps it current or lets go of it.
std::shared_ptr<const std::unordered_map<std::int64_t, std::uint16_t>> ThumbCache::sharedAspects() const {
    std::lock_guard guard(lock_);
    if (!aspects_) {
        auto made = std::make_shared<std::unordered_map<std::int64_t, std::uint16_t>>();
        made->reserve(entries_.size());
        for (const auto& [key, e] : entries_)
            if (e.aspect != 0) made->emplace(key, e.aspect);
        aspects_ = std::move(made);
    }
    return aspects_;
}

// Brings the shared map in line with a changed aspect; the caller must hold `lock_`. With a use
// count of 1 just the cache holds the map, and since new references are given out under the lock,
// it can be edited in place. Otherwise the old map is returned, for the caller to release after
// unlocking.
std::shared_ptr<std::unordered_map<std::int64_t, std::uint16_t>> ThumbCache::noteAspect(std::int64_t key,
                                                                                        std::uint16_t code) {
    if (!aspects_) return nullptr;
    // Held elsewhere, the map stays as it was handed out; the next caller gets a new one.
    if (aspects_.use_count() > 1) return std::exchange(aspects_, nullptr);
    // Unknown aspects are left out of the map, as they are when `sharedAspects()` builds it.
    if (code == 0) aspects_->erase(key);
    else (*aspects_)[key] = code;
    return nullptr;
}

std::size_t ThumbCache::count() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}

std::int64_t ThumbCache::totalBytes() const {
    std::lock_guard guard(lock_);
    return totalBytes_;
}

std::int64_t ThumbCache::evictions() const {
    std::lock_guard guard(lock_);
    return evictions_;
}

// ---- passes ----------------------------------------------------------------------------

int ThumbCache::backfillAspects() {
    // The keys are collected first so that the files can be read without holding `lock_`.
    std::vector<std::int64_t> missing;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, e] : entries_)
            if (e.status == ok && e.aspect == 0) missing.push_back(key);
    }
    int filled = 0;
    for (const std::int64_t key : missing) {
        const auto info = platform::readStoredPictureInfo(url(key));
        // An unreadable picture keeps aspect 0, so the next call tries it again.
        if (!info || info->width < 1 || info->height < 1) continue;
        // Declared before the guard: locals are destroyed in reverse order, so the lock is
        // released before an old map is freed.
        std::shared_ptr<std::unordered_map<std::int64_t, std::uint16_t>> stale;
        std::lock_guard guard(lock_);
        if (const auto it = entries_.find(key); it != entries_.end()) {
            it->second.aspect = aspectCode(info->width, info->height);
            stale = noteAspect(key, it->second.aspect);
            dirty_.insert(key);
            ++filled;
        }
    }
    return filled;
}

int ThumbCache::refreshOnce(const std::string& tag, const std::set<std::string>& extensions, Library& library,
                            const std::function<bool(const platform::Image&)>& only) {
    const std::string marker = dir_ + "/.refreshed-" + tag;
    // The marker file makes the pass run once per tag and cache folder; a new tag starts a new
    // pass. A result of 0 can mean "done before" or "nothing to drop".
    if (::access(marker.c_str(), F_OK) == 0) return 0;

    // A cache with no finished picture (a first start) has nothing to drop:
    // the read of every file's path is skipped.
    bool anyPicture = false;
    {
        std::lock_guard guard(lock_);
        anyPicture = std::ranges::any_of(entries_, [](const auto& entry) { return entry.second.status == ok; });
    }
    std::vector<std::int64_t> keys;
    if (anyPicture) {
        try {
            keys = library.db().read([&](platform::sql::Connection& c) {
                return LibraryReader(c).thumbKeys(
                    [&](std::string_view path) { return extensions.contains(lowerExtension(path)); });
            });
        } catch (const std::exception&) {
            keys.clear(); // an unreadable file list counts as empty; the pass is still marked done
        }
    }
    {
        std::lock_guard guard(lock_);
        // Narrows the list to finished pictures before the filter below, which has to decode each
        // one.
        std::erase_if(keys, [&](std::int64_t key) {
            const auto it = entries_.find(key);
            return it == entries_.end() || it->second.status != ok;
        });
    }
    // Runs without the lock, since decoding is slow and `only` is the caller's code. A picture
    // that can't be decoded is not dropped here.
    if (only)
        std::erase_if(keys, [&](std::int64_t key) {
            const auto picture = peek(key);
            return !picture || !only(*picture);
        });
    std::vector<std::int64_t> dropped;
    {
        std::lock_guard guard(lock_);
        // The status is tested again because it may have changed while the lock was free. It also
        // makes a repeated key count once, as the first round leaves it evicted.
        for (const std::int64_t key : keys)
            if (const auto it = entries_.find(key); it != entries_.end() && it->second.status == ok) {
                dropPicture(key, it->second);
                dropped.push_back(key);
            }
    }
    for (const std::int64_t key : dropped) ::unlink(url(key).c_str());
    // Made last, so a pass cut short before this point runs again. If the marker can't be created,
    // the next call repeats the pass too.
    if (const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    return static_cast<int>(dropped.size());
}

} // namespace vitrine
