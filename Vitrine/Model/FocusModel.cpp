/*
 * Shows one file at a time: the grid thumbnail comes first, then a large preview that a worker
 * renders, reads from the cache or makes from a download. Workers get copies of the item and the
 * functions they need and post closures back, and current() drops a picture whose file is no
 * longer shown. Playback also carries a number, playRequest_, because the same path can be started
 * more than once. A finished download enters at arrived(), which caches it, and the copy is given
 * back once it is neither being read nor shown.
 */
#include "Vitrine/Model/FocusModel.h"

#include "Platform/Memory.h"
#include "Vitrine/Model/PreviewModel.h"
#include "VitrineCore/CloudFile.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvane {

namespace {

// Wrapped as const, one picture can be held by a worker and the main thread at once without
// copying its pixels.
Picture shared(platform::Image image) { return std::make_shared<const platform::Image>(std::move(image)); }

vitrine::FullViewCache::Options cacheOptions(const FocusModel::Setup& s) {
    vitrine::FullViewCache::Options o;
    o.clock = s.clock;
    o.sweepEvery = s.sweepEvery;
    return o;
}

} // namespace

FocusModel::FocusModel(vitrine::ThumbnailService& thumbs, Setup setup)
    : thumbs_(thumbs), main_(setup.main), defaults_(setup.defaults), makePlayer_(std::move(setup.makePlayer)),
      cloud_(setup.cloud ? *setup.cloud : platform::CloudProvider::system()), full_(std::move(setup.full)),
      route_(std::move(setup.route)), probe_(std::move(setup.probe)), freeUp_(std::move(setup.freeUp)),
      fulls_(setup.fullDir.empty() ? vitrine::FullViewCache::defaultDirectory() : setup.fullDir, fullCapBytes,
             cacheOptions(setup)),
      fetch_(setup.main, setup.network, cloud_), handoff_(*this, setup.main),
      work_("focus", 3, platform::Priority::userInitiated) {
    if (!full_)
        full_ = systemFullPreview(thumbs_.maker());
    if (!route_) route_ = [](const vitrine::Item& item) { return vitrine::ThumbnailMaker::route(item); };
    // The pointer is chosen once, here, so later probes on the workers do not touch the setup.
    if (!probe_)
        probe_ = [reads = setup.reads ? setup.reads : &thumbs_.contentReads()](const std::string& path) {
            return reads->video(path);
        };
    // The function holds a bare pointer to the queue, which is sound because the model owns both
    // and calls freeUp_ only from its own methods.
    if (!freeUp_) {
        giveBack_ = std::make_unique<GiveBackQueue>(setup.kept, cloud_);
        freeUp_ = [queue = giveBack_.get()](const vitrine::Item& item) { queue->giveBack({item}); };
    }
    // The fetcher is the model's own and calls back on the main thread.
    fetch_.onArrived = [this](const vitrine::Item& item, bool) { arrived(item); };
    // online_ stays set after a failure, since download() returns at once without it and could not
    // serve as the retry.
    fetch_.onFailed = [this](const vitrine::Item& item, const std::string& message) {
        if (!current(item.path)) return;
        downloading_ = false;
        slow_ = false;
        failure_ = message;
        emit changed();
    };
    // Only the notice changes: the download goes on and downloading_ stays set.
    fetch_.onSlow = [this](const vitrine::Item& item) {
        if (!current(item.path)) return;
        slow_ = true;
        emit changed();
    };
}

FocusModel::~FocusModel() {
    handoff_.cut();
    // A probe or player failure still under way now carries an outdated number.
    ++playRequest_;
    if (player_) player_->pause();
}

// Covers background work only. Results already posted to the main queue may still wait there, and
// running them can start new work.
void FocusModel::waitIdle() {
    work_.waitIdle();
    if (giveBack_) giveBack_->waitIdle();
}

// The maker is copied once into shared ownership, so the copies of this function handed to workers
// all use that one and do not depend on the caller's.
FullPreview systemFullPreview(const vitrine::ThumbnailMaker& maker, double cap, double fallback) {
    return [maker = std::make_shared<const vitrine::ThumbnailMaker>(maker), cap, fallback](const vitrine::Item& item) {
        return maker->full(item, cap, fallback);
    };
}

// ---- Showing a file

void FocusModel::show(const vitrine::Item& item, std::size_t index, std::size_t count) {
    // Showing the same path again neither cancels its download nor gives its copy back. If the old
    // file is still being read after its arrival, freeUp() leaves it to the end of that work.
    if (item_ && item_->path != item.path) {
        fetch_.cancel();
        const std::string old = item_->path;
        freeUp(old);
    }
    // Also outdates a probe started for an earlier show of this same path, which the path check
    // alone would let through.
    stopVideo();
    item_ = item;
    index_ = index;
    count_ = count;
    image_ = tile_ = blurred_ = nullptr;
    aspect_.reset();
    sharp_ = online_ = downloading_ = slow_ = noPreview_ = false;
    failure_.reset();
    // The backdrop stays until the new file gives one.

    const std::int64_t key = item.thumbKey();
    if (Picture memory = thumbs_.memoryImage(key)) {
        setThumb(memory);
    } else {
        // Not in memory, so the thumbnail is read on a worker and may land after the large
        // preview; setThumb() allows for that.
        vitrine::ThumbCache& cache = thumbs_.cache();
        handoff_.run(work_, [&cache, key] { return cache.read(key); },
                [path = item.path](FocusModel& m, std::optional<platform::Image> read) {
                    if (!read || read->empty() || !m.current(path)) return;
                    m.setThumb(shared(std::move(*read)));
                    emit m.changed();
                });
    }

    const bool video = item.kind == vitrine::Kind::video;
    if (vitrine::CloudFile::isDataless(item.path, cloud_)) {
        const std::optional<vitrine::FullViewCache::PixelSize> size = fulls_.size(key);
        // Gives the viewer its shape before the cached picture is read, and tells whether there is
        // one: 4000 × 3000 sets 1.33, while no size or a height of 0 leads to false.
        const auto knownShape = [&] {
            if (!size || size->height <= 0) return false;
            aspect_ = static_cast<double>(size->width) / size->height;
            return true;
        };
        if (video) {
            // A video needs its cached copy to avoid the download; a cached picture alone is not
            // enough.
            if (const std::optional<std::string> copy = fulls_.video(key, item.ext())) {
                if (knownShape()) readCached(item);
                play(*copy, item);
            } else {
                online_ = true;
                download();
            }
        } else if (knownShape()) {
            readCached(item);
        } else {
            online_ = true;
            download();
        }
    } else {
        render(item);
        if (video) play(item.path, item);
    }
    emit changed();
}

void FocusModel::setThumb(const Picture& thumb) {
    tile_ = thumb;
    blurred_ = blur(*thumb);
    // A thumbnail that arrives late must not replace the large preview.
    if (!sharp_) image_ = thumb;
    background_ = backdrop(*thumb);
}

void FocusModel::present(const Picture& preview) {
    image_ = preview;
    sharp_ = true;
    // The thumbnail's colour has precedence: the preview sets one only while the backdrop is still
    // the initial grey.
    if (background_ == initialGrey) background_ = backdrop(*preview);
}

// When nothing can be made the thumbnail simply stays; noPreview_ is set only after a download.
void FocusModel::render(const vitrine::Item& item) {
    vitrine::ThumbnailService& thumbs = thumbs_;
    work_.post([&thumbs, post = handoff_.poster(), item, full = full_](std::stop_token) {
        std::optional<platform::Image> made = full(item);
        if (!made || made->empty()) return;
        const Picture preview = shared(std::move(*made));
        post([preview, path = item.path](FocusModel& m) {
            if (!m.current(path)) return;
            m.present(preview);
            emit m.changed();
        });
        // Comes after the preview was posted, so the viewer does not wait for it. The callback has
        // no current() check, because the stored grid thumbnail changed whichever file is shown
        // now.
        if (item.cloud && thumbs.sharpen(item, *preview))
            post([preview, item](FocusModel& m) {
                if (m.onSharpened) m.onSharpened(item, preview);
            });
    });
}

void FocusModel::readCached(const vitrine::Item& item) {
    vitrine::FullViewCache& fulls = fulls_;
    handoff_.run(work_, [&fulls, key = item.thumbKey()] { return fulls.read(key); },
            [item](FocusModel& m, std::optional<platform::Image> read) {
                if (!m.current(item.path) || m.sharp_) return;
                if (read && !read->empty()) {
                    m.present(shared(std::move(*read)));
                } else if (item.kind != vitrine::Kind::video) {
                    // Expired since the size was read.
                    m.online_ = true;
                    m.download();
                } else {
                    // A video's cached copy is already being played, so a missing picture is no
                    // reason to download.
                    return;
                }
                emit m.changed();
            });
}

void FocusModel::download() {
    if (!item_ || !online_) return;
    downloading_ = true;
    slow_ = false;
    failure_.reset();
    fetch_.start(*item_);
    emit changed();
}

void FocusModel::arrived(const vitrine::Item& item) {
    downloadedByUs_[item.path] = item;
    // Holds back freeUp() for this path until the worker below has finished with the local copy.
    reading_.insert(item.path);
    const bool video = item.kind == vitrine::Kind::video;
    // A video can play from the local file right away; other kinds keep the download state until
    // their preview is ready.
    if (current(item.path) && video) {
        online_ = downloading_ = slow_ = false;
        failure_.reset();
        play(item.path, item);
        emit changed();
    }
    // Also when the user has moved on: the copy is cached, then given back.
    vitrine::ThumbnailService& thumbs = thumbs_;
    vitrine::FullViewCache& fulls = fulls_;
    work_.post([&thumbs, &fulls, onMain = handoff_.poster(), item, video, full = full_, route = route_](std::stop_token) {
        const std::int64_t key = item.thumbKey();
        if (video) fulls.storeVideo(key, item.path);
        std::optional<platform::Image> made = full(item);
        if (made && made->empty()) made.reset();
        if (made) {
            vitrine::Item local = item;
            // The route is asked for as if the file were not a cloud one. A small result from a
            // route other than imageIO is dropped as an icon: 256 × 180 goes, 300 × 200 stays.
            local.cloud = false;
            if (route(local) != vitrine::ThumbnailMaker::Route::imageIO &&
                std::max(made->width, made->height) <= iconSide)
                made.reset();
        }
        const Picture preview = made ? shared(std::move(*made)) : nullptr;
        onMain([preview, path = item.path](FocusModel& m) {
            if (!m.current(path) || m.sharp_) return;
            m.online_ = m.downloading_ = m.slow_ = false;
            m.failure_.reset();
            if (preview) m.present(preview);
            else m.noPreview_ = true;
            emit m.changed();
        });
        if (preview) {
            fulls.store(key, *preview);
            if (thumbs.sharpen(item, *preview))
                onMain([item, preview](FocusModel& m) {
                    if (m.onSharpened) m.onSharpened(item, preview);
                });
        }
        // Posted last, when the copy is no longer read. The path must leave reading_ first or
        // freeUp() would return early; a file still shown keeps its copy until show() or close()
        // lets it go.
        onMain([path = item.path](FocusModel& m) {
            m.reading_.erase(path);
            if (!m.current(path)) m.freeUp(path);
        });
    });
}

// Acts only on files this model downloaded. The entry is removed even when the setting is off, so
// that copy is not considered again unless it is downloaded anew.
void FocusModel::freeUp(const std::string& path) {
    // The arrival's own end frees it.
    if (reading_.contains(path)) return;
    const auto at = downloadedByUs_.find(path);
    if (at == downloadedByUs_.end()) return;
    const vitrine::Item item = std::move(at->second);
    downloadedByUs_.erase(at);
    if (!freeUpAfterPreview(defaults_)) return;
    freeUp_(item);
}

// ---- Video

void FocusModel::stopVideo() {
    ++playRequest_;
    if (player_) player_->pause();
    player_.reset();
    unplayable_ = false;
    videoAspect_ = defaultVideoAspect;
}

void FocusModel::play(const std::string& location, const vitrine::Item& item) {
    const std::int64_t request = ++playRequest_;
    handoff_.run(work_, [probe = probe_, location] { return probe(location); },
            [request, location, path = item.path](FocusModel& m, std::optional<vitrine::ContentReads::Video> probed) {
                // The number rejects an older start of the same file, the path a file no longer
                // shown.
                if (m.playRequest_ != request || !m.current(path)) return;
                // Only the version of the file the probe read is played.
                std::unique_ptr<VideoPlayer> player =
                    probed && m.makePlayer_ ? m.makePlayer_(location, probed->file) : nullptr;
                if (!player) {
                    m.unplayable_ = true;
                    emit m.changed();
                    return;
                }
                // A side of 0 keeps the usual shape.
                const platform::VideoInfo& info = probed->info;
                // 1920 × 1080 gives 1.78.
                if (info.width > 0 && info.height > 0)
                    m.videoAspect_ = std::abs(static_cast<double>(info.width) / info.height);
                player->onFailed = [post = m.handoff_.poster(), request] {
                    // Off the player's own call: it is dropped there.
                    post([request](FocusModel& self) {
                        if (self.playRequest_ != request || !self.player_) return;
                        self.player_->pause();
                        self.player_.reset();
                        self.unplayable_ = true;
                        emit self.changed();
                    });
                };
                // onFailed is set before play(), so a failure during that call is heard.
                m.player_ = std::move(player);
                m.player_->play();
                emit m.changed();
            });
}

void FocusModel::togglePlay() {
    if (!player_) return;
    if (player_->running()) {
        player_->pause();
        return;
    }
    // At the end, playing starts over: position 12 of 12 seconds seeks to 0. With an unknown
    // duration it goes on from where it is.
    if (const std::optional<double> duration = player_->duration(); duration && player_->position() >= *duration)
        player_->seek(0);
    player_->play();
}

void FocusModel::close() {
    fetch_.cancel();
    stopVideo();
    // The path is copied because resetting item_ destroys it; with item_ empty, current() refuses
    // every result still on its way.
    const std::optional<std::string> shown = item_ ? std::optional(item_->path) : std::nullopt;
    item_.reset();
    image_ = tile_ = blurred_ = nullptr;
    if (shown) freeUp(*shown);
    emit changed();
    // The pictures just let go leave no room behind in the heap.
    work_.post([](std::stop_token) { platform::memory::trim(); });
}

} // namespace quorvane
