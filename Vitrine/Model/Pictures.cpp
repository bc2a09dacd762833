/*
 * Fetches pictures for views and remembers the backdrop class of each one. Lookups in memory and
 * in the cache's records answer at once, while slower work goes through the asker to one of two
 * pools: ownReads_ for cached thumbnails and backdrops, renders_ for users' files. Reading a
 * stored thumbnail also classifies it, so a view can then ask known() without computing. The
 * backdrop cache is one object shared by all threads and guarded by its own mutex.
 */
#include "Vitrine/Model/Pictures.h"

#include "VitrineCore/CloudFile.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace quorvane {

// ---- Backdrops

namespace Backdrops {

namespace {

// Least recently asked first out. The weak reference tells a picture from
// a later one that happens to live at the same address.
class Cache {
public:
    // known() takes and releases the lock itself, so it must be called before the lock here; the
    // mutex is not recursive.
    vitrine::Backdrop of(const Picture& picture) {
        if (!picture) return vitrine::Backdrop::opaque;
        if (const auto found = known(picture)) return *found;
        // Computed outside the lock: two threads may both compute one picture.
        const vitrine::Backdrop backdrop = vitrine::backdrops::of(*picture);
        std::lock_guard g(lock_);
        const void* address = picture.get();
        // Another thread may have stored this picture while this one was computing. A second list
        // entry would leave the first without a map entry pointing to it.
        if (byAddress_.contains(address)) return backdrop;
        order_.push_front({picture, backdrop, address});
        byAddress_[address] = order_.begin();
        if (order_.size() > capacity) {
            // The map entry goes first, since its key is read from the list entry about to be
            // dropped. One insertion adds one entry, so removing one restores the limit.
            byAddress_.erase(order_.back().address);
            order_.pop_back();
        }
        return backdrop;
    }
    std::optional<vitrine::Backdrop> known(const Picture& picture) {
        if (!picture) return vitrine::Backdrop::opaque;
        std::lock_guard g(lock_);
        const auto found = byAddress_.find(picture.get());
        if (found == byAddress_.end()) return std::nullopt;
        // A weak reference that has expired, or that locks to another picture, means the address
        // was reused or the picture is gone, so the stale entry is removed from both containers.
        if (found->second->picture.lock() != picture) {
            order_.erase(found->second);
            byAddress_.erase(found);
            return std::nullopt;
        }
        // splice moves the node without invalidating its iterator, so the one held in the map
        // stays good.
        order_.splice(order_.begin(), order_, found->second);
        return found->second->backdrop;
    }
    // Entries whose picture has died still count until they are looked up or pushed out.
    std::size_t count() {
        std::lock_guard g(lock_);
        return order_.size();
    }

private:
    struct Entry {
        std::weak_ptr<const platform::Image> picture;
        vitrine::Backdrop backdrop;
        const void* address;
    };

    std::mutex lock_;
    std::list<Entry> order_;
    std::unordered_map<const void*, std::list<Entry>::iterator> byAddress_;
};

Cache& cache() {
    static Cache c;
    return c;
}

} // namespace

vitrine::Backdrop of(const Picture& picture) { return cache().of(picture); }
std::optional<vitrine::Backdrop> known(const Picture& picture) { return cache().known(picture); }
std::size_t count() { return cache().count(); }

} // namespace Backdrops

// ---- The seam

namespace {

// A missing image and an empty one both become null, so callers have one case to test.
Picture shared(std::optional<platform::Image> image) {
    if (!image || image->empty()) return nullptr;
    return std::make_shared<const platform::Image>(std::move(*image));
}

} // namespace

Pictures::Pictures(vitrine::ThumbnailService& thumbs, platform::MainQueue& main, const vitrine::ContentReads* reads)
    : thumbs_(thumbs), main_(main), reads_(reads ? *reads : thumbs.contentReads()),
      ownReads_("view-thumbs", 2, platform::Priority::userInitiated),
      renders_("view-files", 3, platform::Priority::userInitiated) {}

Pictures::~Pictures() = default;

Picture Pictures::memory(std::int64_t key) const { return thumbs_.memoryImage(key); }

bool Pictures::failed(std::int64_t key) const {
    const auto status = thumbs_.cache().status(key);
    // A key without a status is not a failure; it just has not been recorded.
    return status && status->status == vitrine::ThumbCache::none;
}

std::vector<bool> Pictures::failed(const std::vector<std::int64_t>& keys) const {
    const auto statuses = thumbs_.cache().statuses(keys);
    // Starts as false for every key, so a shorter answer from the cache still gives one result per
    // key.
    std::vector<bool> out(keys.size(), false);
    for (std::size_t i = 0; i < statuses.size() && i < out.size(); ++i)
        out[i] = statuses[i] && statuses[i]->status == vitrine::ThumbCache::none;
    return out;
}

std::uint16_t Pictures::colours(std::int64_t key) const { return thumbs_.cache().colors(key); }

void Pictures::stored(Asker& asker, std::int64_t key, std::function<void(Picture)> done) {
    asker.run(
        ownReads_, main_,
        [&cache = thumbs_.cache(), key] {
            Picture picture = shared(cache.read(key));
            // Classified here, once, for every view that shows it.
            if (picture) Backdrops::of(picture);
            return picture;
        },
        std::move(done));
}

// The online-only check runs on the worker just before the read, not when the picture is asked
// for, so it sees the file's state at that time.
void Pictures::picture(Asker& asker, const std::string& path, int longSide, std::function<void(Picture)> done) {
    asker.run(
        renders_, main_,
        [&reads = reads_, path, longSide](std::stop_token stop) -> Picture {
            // Reading an online-only file would download it.
            if (vitrine::CloudFile::isDataless(path)) return nullptr;
            return shared(reads.picture(path, longSide, stop));
        },
        std::move(done));
}

void Pictures::pdfPage(Asker& asker, const std::string& path, int index, int longSide,
                       std::function<void(Page)> done) {
    asker.run(
        renders_, main_,
        [&reads = reads_, path, index, longSide](std::stop_token stop) {
            Page out;
            if (auto drawn = reads.pdfPage(path, index, longSide, stop)) {
                out.picture = shared(std::move(drawn->picture));
                // The page count is set only together with a usable picture; otherwise it stays 0.
                if (out.picture) out.pages = drawn->pages;
            }
            return out;
        },
        std::move(done));
}

void Pictures::video(Asker& asker, const std::string& path,
                     std::function<void(std::optional<vitrine::ContentReads::Video>)> done) {
    asker.run(
        renders_, main_, [&reads = reads_, path](std::stop_token stop) { return reads.video(path, stop); },
        std::move(done));
}

void Pictures::backdrop(Asker& asker, Picture picture, std::function<void(vitrine::Backdrop)> done) {
    // The closure owns a reference, so the picture lives until it is classified. A null picture
    // comes back as opaque.
    asker.run(
        ownReads_, main_, [picture = std::move(picture)] { return Backdrops::of(picture); }, std::move(done));
}

void Pictures::waitIdle() {
    // A read never asks for another, so one wait each is enough.
    ownReads_.waitIdle();
    renders_.waitIdle();
}

} // namespace quorvane
