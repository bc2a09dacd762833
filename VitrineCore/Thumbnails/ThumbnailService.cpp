#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include "Platform/ImageIO.h"
#include "Platform/Text.h"
#include "VitrineCore/CloudFile.h"
#include "VitrineCore/Content/ClipModels.h"
#include "VitrineCore/Content/ContentIndex.h"
#include "VitrineCore/Colors.h"
#include "VitrineCore/Embedded.h"
#include "VitrineCore/Privacy/Classification.h"
#include "VitrineCore/Privacy/NSFWModel.h"
#include "VitrineCore/Similar/SimilarIndex.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"

#include <algorithm>
#include <utility>

namespace vitrine {

namespace {

// The thumbnail maker, with its cloud requests handed on as cancel handles.
class SystemRenderer final : public ThumbnailRenderer {
public:
    bool cloudRoute(const Item& item) const override {
        return ThumbnailMaker::route(item) == ThumbnailMaker::Route::cloud;
    }
    std::optional<platform::Image> make(const Item& item, const OnRequest& onRequest) override {
        ThumbnailMaker::OnRequest forward;
        if (onRequest) {
            forward = [&onRequest](const std::shared_ptr<ThumbnailMaker::Request>& request) {
                onRequest([request] { request->cancel(); });
            };
        }
        return maker_.make(item, forward);
    }
    std::optional<platform::Image> embedded(const Item& item) override {
        const bool dataless = CloudFile::isDataless(item.path);
        auto picture = maker_.embedded(item.path);
        // Reading brought the data here; give the local copy back, whatever came of it.
        if (dataless) (void)CloudFile::evict(item.path, item.size, item.mtime);
        return picture;
    }
    platform::Image displayReady(const platform::Image& picture) const override {
        return vitrine::displayReady(picture);
    }

private:
    const ThumbnailMaker maker_{ThumbnailMaker::systemServices()};
};

bool isPicture(Kind kind) { return kind == Kind::image || kind == Kind::video; }

} // namespace

std::shared_ptr<ThumbnailRenderer> systemThumbnailRenderer() { return std::make_shared<SystemRenderer>(); }

OpenPictureIndexes systemPictureIndexes() {
    return [](const std::string& dir) {
        PictureIndexes made;
        made.similar = std::make_shared<SimilarIndex>(dir);
        made.content = std::make_shared<ContentIndex>(dir);
        return made;
    };
}

// ---- construction -----------------------------------------------------------------------

ThumbnailService::ThumbnailService(ThumbCache& cache, int diskWorkers, int localWorkers, int cloudWorkers,
                                   platform::MainQueue& main, Options options)
    : cache_(cache),
      main_(main),
      clock_(options.clock ? *options.clock : platform::systemClock()),
      renderer_(options.renderer ? std::move(options.renderer) : systemThumbnailRenderer()),
      memory_(memoryCountLimit, memoryCostLimit),
      alive_(std::make_shared<const bool>(true)),
      aliveToken_(alive_),
      launched_(unixNow()),
      nsfwCheck_(options.nsfwCheck ? *options.nsfwCheck : NSFWModel::shared() != nullptr),
      power_(options.power ? *options.power : platform::Power::system()),
      pause_(options.pause ? std::move(options.pause)
                           : [](std::stop_token stop, double seconds) {
                                 platform::sleepFor(stop, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                              std::chrono::duration<double>(seconds)));
                             }),
      analyse_(options.analyse ? std::move(options.analyse)
                               : [](const platform::Image& image) { return ContentIndex::analyse(image); }),
      warmTextModel_(options.warmTextModel ? std::move(options.warmTextModel) : [] {
          if (ClipModels* models = ClipModels::shared()) (void)models->embed("a photo");
      }) {
    static constexpr std::array<std::string_view, poolCount> names{"disk",     "local", "cloud", "warm",
                                                                    "upgrade", "prefetch", "psd", "images"};
    for (std::size_t i = 0; i < poolCount; ++i) {
        auto p = std::make_unique<Pool>();
        p->name = names[i];
        const auto id = static_cast<PoolId>(i);
        p->priority = id == PoolId::disk   ? platform::Priority::userInitiated
                      : id == PoolId::warm ? platform::Priority::background
                                           : platform::Priority::utility;
        p->takeLast = id == PoolId::warm;
        pools_[i] = std::move(p);
    }

    const auto open = options.openIndexes ? options.openIndexes : systemPictureIndexes();
    indexes_ = open(cache_.dir());

    const int disk = std::max(diskWorkers, 0);
    const int cloud = std::max(cloudWorkers, 0);
    startPool(PoolId::disk, disk);
    startPool(PoolId::local, std::max(localWorkers, 0));
    startPool(PoolId::cloud, cloud);
    startPool(PoolId::warm, 2);
    startPool(PoolId::upgrade, disk > 0 ? 2 : 0);
    startPool(PoolId::prefetch, cloud > 0 ? 4 : 0);
    startPool(PoolId::psd, cloud > 0 ? 1 : 0);
    startPool(PoolId::images, cloud > 0 ? 1 : 0);
}

ThumbnailService::ThumbnailService(ThumbCache& cache, int diskWorkers, int localWorkers, int cloudWorkers,
                                   platform::MainQueue& main)
    : ThumbnailService(cache, diskWorkers, localWorkers, cloudWorkers, main, Options{}) {}

ThumbnailService::~ThumbnailService() {
    for (auto& p : pools_)
        for (auto& t : p->threads) t.request_stop();
    // A render waiting on the cloud ends now, and records nothing.
    std::vector<ThumbnailRenderer::Cancel> waiting;
    {
        std::lock_guard guard(state_);
        stopping_ = true;
        for (auto& [key, cancel] : cloudRequests_) {
            cancelled_.insert(key);
            waiting.push_back(std::move(cancel));
        }
        cloudRequests_.clear();
    }
    for (auto& cancel : waiting)
        if (cancel) cancel();
    for (auto& p : pools_) p->threads.clear(); // joins
    // The index fills call back into the service; they end before it does.
    indexes_ = {};
    alive_.reset();
}

std::string ThumbnailService::threadName(std::string_view pool, int index) {
    constexpr std::size_t limit = 15;
    const std::string prefix = "thumb.";
    const std::string suffix = "." + std::to_string(index);
    const std::size_t room = limit > prefix.size() + suffix.size() ? limit - prefix.size() - suffix.size() : 0;
    return platform::threadName(prefix + std::string(pool.substr(0, room)) + suffix);
}

void ThumbnailService::startPool(PoolId id, int threads) {
    Pool& p = pool(id);
    for (int i = 0; i < threads; ++i) {
        p.threads.emplace_back([this, id, name = threadName(p.name, i), priority = p.priority](std::stop_token stop) {
            platform::setCurrentThreadName(name);
            platform::setCurrentThreadPriority(priority);
            work(id, std::move(stop));
        });
    }
}

int ThumbnailService::threadCount(PoolId id) const { return static_cast<int>(pool(id).threads.size()); }

std::int32_t ThumbnailService::unixNow() const {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock_.wallNow().time_since_epoch()).count();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
}

// ---- switches and listeners -------------------------------------------------------------

void ThumbnailService::setReadyBatch(int count) {
    std::lock_guard guard(state_);
    readyBatch_ = std::max(count, 1);
}

int ThumbnailService::readyBatch() const {
    std::lock_guard guard(state_);
    return readyBatch_;
}

void ThumbnailService::setNsfwCheck(bool on) { nsfwCheck_ = on; }
bool ThumbnailService::nsfwCheck() const { return nsfwCheck_; }

void ThumbnailService::addReadyListener(ReadyListener listener) { readyListeners_.push_back(std::move(listener)); }
void ThumbnailService::addFailedListener(FailedListener listener) { failedListeners_.push_back(std::move(listener)); }

ImageMemoryCache::Picture ThumbnailService::memoryImage(std::int64_t key) { return memory_.get(key); }

bool ThumbnailService::upgradeTried(std::int64_t key) const {
    std::lock_guard guard(state_);
    return upgradeTried_.contains(key);
}

bool ThumbnailService::keepsFailure(std::int32_t recordedAt, std::int32_t now, std::int32_t launched, bool cloud) {
    if (recordedAt < launched) return false;
    if (!cloud) return true;
    // Time stamps are the low 32 bits of Unix time; the difference wraps like them.
    const auto age = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(recordedAt));
    return age < static_cast<std::int32_t>(cloudRetryAfter);
}

// ---- queues -----------------------------------------------------------------------------

ThumbnailService::QueueDepth ThumbnailService::queueDepth() const {
    const auto depth = [&](PoolId id) {
        const Pool& p = pool(id);
        std::lock_guard guard(p.lock);
        return static_cast<int>(p.queue.size());
    };
    return QueueDepth{depth(PoolId::disk), depth(PoolId::local), depth(PoolId::cloud)};
}

std::vector<Item> ThumbnailService::queued(PoolId id) const {
    const Pool& p = pool(id);
    std::lock_guard guard(p.lock);
    std::vector<Item> out(p.queue.begin(), p.queue.end());
    if (p.takeLast) std::reverse(out.begin(), out.end());
    return out;
}

void ThumbnailService::replaceQueue(PoolId id, std::vector<Item> items) {
    Pool& p = pool(id);
    std::deque<Item> dropped;
    {
        std::lock_guard guard(p.lock);
        dropped = std::exchange(p.queue, std::deque<Item>(std::make_move_iterator(items.begin()),
                                                          std::make_move_iterator(items.end())));
        if (p.queue.size() > 1) p.cond.notify_all();
        else if (!p.queue.empty()) p.cond.notify_one();
        if (p.queue.empty() && p.busy == 0) p.idle.notify_all();
    }
}

void ThumbnailService::pushFront(PoolId id, Item item) {
    Pool& p = pool(id);
    std::lock_guard guard(p.lock);
    p.queue.push_front(std::move(item));
    p.cond.notify_one();
}

void ThumbnailService::pushBack(PoolId id, Item item) {
    Pool& p = pool(id);
    std::lock_guard guard(p.lock);
    p.queue.push_back(std::move(item));
    p.cond.notify_one();
}

void ThumbnailService::waitIdle() const {
    // The disk pool hands misses to the render pools before it counts itself
    // idle, so one pass in this order sees everything settled.
    for (const PoolId id : {PoolId::disk, PoolId::local, PoolId::cloud}) {
        const Pool& p = pool(id);
        std::unique_lock lock(p.lock);
        // A pool without threads keeps its queue for ever; only work matters there.
        p.idle.wait(lock, [&] { return (p.queue.empty() || p.threads.empty()) && p.busy == 0; });
    }
}

// ---- planning ---------------------------------------------------------------------------

void ThumbnailService::want(std::vector<Item> items, const std::string& source) {
    std::vector<Item> plan;
    {
        std::lock_guard guard(state_);
        wantBy_[source] = std::move(items);
        for (const char* name : {"panel", "main"})
            if (const auto it = wantBy_.find(name); it != wantBy_.end())
                plan.insert(plan.end(), it->second.begin(), it->second.end());
    }
    const double now = clock_.referenceNow();
    const std::int32_t unixSeconds = unixNow();
    std::vector<std::int64_t> keys;
    keys.reserve(plan.size());
    for (const Item& item : plan) keys.push_back(item.thumbKey());

    std::vector<Item> disk, local, cloud;
    std::vector<ThumbnailRenderer::Cancel> toCancel;
    {
        std::lock_guard guard(state_);
        std::unordered_set<std::int64_t> planned(keys.begin(), keys.end());
        for (auto it = cloudRequests_.begin(); it != cloudRequests_.end();) {
            if (planned.contains(it->first)) {
                ++it;
                continue;
            }
            cancelled_.insert(it->first);
            toCancel.push_back(std::move(it->second));
            it = cloudRequests_.erase(it);
        }
        lastWanted_ = std::move(planned);
        // The cache's lock is taken inside the state lock, never the reverse.
        const auto entries = cache_.statuses(keys);
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const std::int64_t key = keys[i];
            Item& item = plan[i];
            if (inflight_.contains(key) || memory_.contains(key)) continue;
            if (const auto& e = entries[i]) {
                if (e->status == ThumbCache::ok) {
                    disk.push_back(std::move(item));
                    continue;
                }
                if (e->status == ThumbCache::none && keepsFailure(e->at, unixSeconds, launched_, item.cloud)) continue;
            }
            if (const auto f = failedAt_.find(key); f != failedAt_.end() && now - f->second < cloudRetryAfter) continue;
            (item.cloud ? cloud : local).push_back(std::move(item));
        }
    }
    // Cancelling only asks the request to end; its render finds the key in `cancelled`.
    for (auto& cancel : toCancel)
        if (cancel) cancel();
    // The render queues first: a disk miss of this plan puts its item at their
    // front, and a later replacement would drop it.
    replaceQueue(PoolId::local, std::move(local));
    replaceQueue(PoolId::cloud, std::move(cloud));
    replaceQueue(PoolId::disk, std::move(disk));
}

// ---- workers ----------------------------------------------------------------------------

void ThumbnailService::work(PoolId id, std::stop_token stop) {
    Pool& p = pool(id);
    for (;;) {
        Item item;
        {
            std::unique_lock lock(p.lock);
            if (stop.stop_requested()) return;
            if (!p.cond.wait(lock, stop, [&] { return !p.queue.empty(); })) return;
            if (p.takeLast) {
                item = std::move(p.queue.back());
                p.queue.pop_back();
            } else {
                item = std::move(p.queue.front());
                p.queue.pop_front();
            }
            ++p.busy;
        }
        if (id == PoolId::disk || id == PoolId::local || id == PoolId::cloud) onDemand(id, item);
        else background(id, item, stop);
        std::lock_guard lock(p.lock);
        if (--p.busy == 0 && p.queue.empty()) p.idle.notify_all();
    }
}

void ThumbnailService::onDemand(PoolId id, const Item& item) {
    const std::int64_t key = item.thumbKey();
    {
        std::lock_guard guard(state_);
        if (!inflight_.insert(key).second) return;
    }
    const auto picture = id == PoolId::disk ? diskStep(item) : generate(item, true, false);
    {
        std::lock_guard guard(state_);
        inflight_.erase(key);
    }
    if (picture) deliver(key, *picture);
}

std::optional<platform::Image> ThumbnailService::diskStep(const Item& item) {
    const std::int64_t key = item.thumbKey();
    auto picture = cache_.read(key);
    if (!picture) {
        // Missing or undecodable: the cache now says evicted; render it next.
        pushFront(item.cloud ? PoolId::cloud : PoolId::local, item);
        return std::nullopt;
    }
    if (cache_.colors(key) == 0) cache_.setColors(key, colorNames::palette(*picture));
    if (!item.cloud && std::max(picture->width, picture->height) < upgradeBelow) {
        bool first = false;
        {
            std::lock_guard guard(state_);
            first = upgradeTried_.insert(key).second;
        }
        if (first) pushBack(PoolId::upgrade, item);
    }
    return picture;
}

std::optional<platform::Image> ThumbnailService::generate(const Item& item, bool cancellable, bool embedded) {
    const std::int64_t key = item.thumbKey();
    const bool cloudRoute = renderer_->cloudRoute(item);
    ThumbnailRenderer::OnRequest onRequest;
    if (cancellable) {
        onRequest = [this, key](ThumbnailRenderer::Cancel cancel) {
            {
                std::lock_guard guard(state_);
                if (!stopping_) {
                    cloudRequests_[key] = std::move(cancel);
                    return;
                }
                cancelled_.insert(key);
            }
            // The service is going: a request made now must not hold up the join.
            if (cancel) cancel();
        };
    }
    auto picture = renderer_->make(item, onRequest);
    const bool extractable = Embedded::canExtract(item.ext());

    std::unique_lock lock(state_);
    cloudRequests_.erase(key);
    if (!picture) {
        if (cancelled_.erase(key) > 0) return std::nullopt; // no longer wanted: nothing recorded
        if (cloudRoute && extractable && (embedded || lastWanted_.contains(key))) {
            lock.unlock();
            picture = renderer_->embedded(item);
            lock.lock();
        }
    }
    cancelled_.erase(key);
    const bool exempt = !picture && !cancellable && !embedded && extractable;
    if (!picture && !exempt) failedAt_[key] = clock_.referenceNow();
    lock.unlock();

    if (picture) {
        const std::uint8_t flags = isPicture(item.kind) ? Privacy::classify(*picture, nsfwCheck_) : 0;
        cache_.store(key, *picture, storeQuality, colorNames::palette(*picture), flags);
        return picture;
    }
    if (!exempt) {
        cache_.markNone(key);
        reportFailure(key);
    }
    return std::nullopt;
}

// ---- delivery ---------------------------------------------------------------------------

void ThumbnailService::deliver(std::int64_t key, const platform::Image& picture) {
    auto shown = std::make_shared<const platform::Image>(renderer_->displayReady(picture));
    memory_.put(key, shown, shown->stride * static_cast<std::size_t>(std::max(shown->height, 0)));
    bool scheduled = false;
    {
        std::lock_guard guard(state_);
        ready_.push_back(Thumb{key, std::move(shown)});
        scheduled = std::exchange(drainScheduled_, true);
    }
    if (!scheduled) {
        main_.post([this, alive = aliveToken_] {
            if (!alive.expired()) drain();
        });
    }
}

void ThumbnailService::drain() {
    std::vector<Thumb> batch;
    bool more = false;
    {
        std::lock_guard guard(state_);
        const auto n = std::min(ready_.size(), static_cast<std::size_t>(readyBatch_));
        batch.assign(std::make_move_iterator(ready_.begin()),
                     std::make_move_iterator(ready_.begin() + static_cast<std::ptrdiff_t>(n)));
        ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(n));
        more = !ready_.empty();
        if (!more) drainScheduled_ = false;
    }
    if (!batch.empty())
        for (const auto& listener : readyListeners_) listener(batch);
    if (more) {
        main_.post([this, alive = aliveToken_] {
            if (!alive.expired()) drain();
        });
    }
}

void ThumbnailService::reportFailure(std::int64_t key) {
    main_.post([this, alive = aliveToken_, key] {
        if (alive.expired()) return;
        for (const auto& listener : failedListeners_) listener(key);
    });
}

// ---- background passes ------------------------------------------------------------------

namespace {

// Extensions compare lower-cased.
template <std::size_t N>
bool inSet(std::string_view ext, const std::array<std::string_view, N>& set) {
    const std::string lower = platform::lowerText(ext);
    return std::find(set.begin(), set.end(), lower) != set.end();
}

} // namespace

bool ThumbnailService::flagsComplete(std::uint8_t flags) const {
    if (!(flags & Privacy::checked)) return false;
    return !nsfwCheck_ || (flags & Privacy::nsfwChecked);
}

double ThumbnailService::uptime() const {
    return std::chrono::duration<double>(clock_.monotonicNow().time_since_epoch()).count();
}

void ThumbnailService::noteScroll() {
    const double until = uptime() + pacing::scrollQuiet;
    std::lock_guard guard(state_);
    scrollQuietAt_ = until;
}

bool ThumbnailService::isScrolling() const {
    const double now = uptime();
    std::lock_guard guard(state_);
    return scrollQuietAt_ > now;
}

bool ThumbnailService::onPower() const { return power_.onPower(); }

pacing::Conditions ThumbnailService::conditions() const {
    pacing::Conditions c;
    c.scrolling = isScrolling();
    {
        const Pool& cloud = pool(PoolId::cloud);
        std::lock_guard guard(cloud.lock);
        c.cloudBusy = !cloud.queue.empty();
    }
    c.power = power_.state();
    return c;
}

double ThumbnailService::backgroundWait() const { return pacing::imageWait(conditions()); }

bool ThumbnailService::pace(std::stop_token stop, const std::function<double()>& wait) {
    for (;;) {
        if (stop.stop_requested()) return false;
        const double seconds = wait();
        if (seconds <= 0) return true;
        pause_(stop, seconds);
    }
}

ThumbnailService::Progress ThumbnailService::progress(pacing::Pass pass) const {
    std::lock_guard guard(state_);
    return passes_[static_cast<std::size_t>(pass)];
}

void ThumbnailService::count(pacing::Pass pass) {
    std::lock_guard guard(state_);
    ++passes_[static_cast<std::size_t>(pass)].done;
}

void ThumbnailService::setBackgroundPSD(bool on) { backgroundPSD_ = on; }
bool ThumbnailService::backgroundPSD() const { return backgroundPSD_; }
void ThumbnailService::setPsdIgnorePower(bool on) { psdIgnorePower_ = on; }

void ThumbnailService::warm(const std::vector<Item>& items) {
    std::vector<Item> warmList, prefetchList, psdList, imageList;
    std::vector<std::int64_t> okKeys;
    const bool psd = backgroundPSD_;
    for (const Item& item : items) {
        const std::int64_t key = item.thumbKey();
        const auto e = cache_.entry(key);
        const bool picture = isPicture(item.kind);
        if (!e) {
            if (!item.cloud) warmList.push_back(item);
            else {
                if (item.kind == Kind::document || inSet(item.ext(), prefetchExts)) prefetchList.push_back(item);
                if (psd && inSet(item.ext(), psdExts)) psdList.push_back(item);
                if (picture) imageList.push_back(item);
            }
            continue;
        }
        if (e->status == ThumbCache::ok) {
            okKeys.push_back(key);
            if (e->colors == 0 || (picture && !flagsComplete(e->flags))) warmList.push_back(item);
        } else if (e->status == ThumbCache::evicted && !item.cloud && picture && !flagsComplete(e->flags)) {
            warmList.push_back(item);
        }
    }
    const auto queueFor = [&](PoolId id, pacing::Pass pass, std::vector<Item> list) {
        const int total = static_cast<int>(list.size());
        replaceQueue(id, std::move(list));
        std::lock_guard guard(state_);
        passes_[static_cast<std::size_t>(pass)] = {0, total};
    };
    // The warm pool takes from the end, so the items are worked in the given order.
    std::reverse(warmList.begin(), warmList.end());
    queueFor(PoolId::warm, pacing::Pass::warm, std::move(warmList));
    queueFor(PoolId::prefetch, pacing::Pass::prefetch, std::move(prefetchList));
    queueFor(PoolId::psd, pacing::Pass::psd, std::move(psdList));

    const auto read = [cache = &cache_](std::int64_t key) { return cache->read(key); };
    const auto mayRun = [this, alive = aliveToken_] { return alive.expired() ? 1.0 : backgroundWait(); };
    if (indexes_.similar) indexes_.similar->start(okKeys, read, mayRun);
    if (indexes_.content) indexes_.content->start(okKeys, read, mayRun);
    if (warmTextModel_) textWarmUp_.post(warmTextModel_);

    queueFor(PoolId::images, pacing::Pass::images, std::move(imageList));
}

void ThumbnailService::background(PoolId id, const Item& item, std::stop_token stop) {
    switch (id) {
    case PoolId::warm: warmOne(item); break;
    case PoolId::upgrade: upgradeOne(item, stop); break;
    case PoolId::prefetch: cloudPass(item, stop, pacing::Pass::prefetch); break;
    case PoolId::psd: cloudPass(item, stop, pacing::Pass::psd); break;
    case PoolId::images: imageOne(item, stop); break;
    default: break;
    }
}

void ThumbnailService::warmOne(const Item& item) {
    const std::int64_t key = item.thumbKey();
    {
        std::lock_guard guard(state_);
        if (!inflight_.insert(key).second) {
            ++passes_[static_cast<std::size_t>(pacing::Pass::warm)].done;
            return;
        }
    }
    const bool picture = isPicture(item.kind);
    const auto status = cache_.status(key);
    const auto render = [&] {
        const auto made = generate(item, true, false);
        bool wanted = false;
        {
            std::lock_guard guard(state_);
            wanted = lastWanted_.contains(key);
        }
        if (made && wanted) deliver(key, *made);
    };
    if (!status) {
        if (!item.cloud) render();
    } else if (status->status == ThumbCache::ok) {
        const bool noColors = cache_.colors(key) == 0;
        if (noColors || (picture && !flagsComplete(cache_.flags(key)))) {
            if (const auto stored = cache_.peek(key)) {
                if (noColors) cache_.setColors(key, colorNames::palette(*stored));
                if (picture && !flagsComplete(cache_.flags(key))) cache_.setFlags(key, Privacy::classify(*stored, nsfwCheck_));
            }
        }
    } else if (status->status == ThumbCache::evicted) {
        if (!item.cloud && picture && !flagsComplete(cache_.flags(key))) render();
    }
    std::lock_guard guard(state_);
    inflight_.erase(key);
    ++passes_[static_cast<std::size_t>(pacing::Pass::warm)].done;
}

void ThumbnailService::upgradeOne(const Item& item, std::stop_token stop) {
    const std::int64_t key = item.thumbKey();
    if (!pace(stop, [this] {
            const double now = uptime();
            std::lock_guard guard(state_);
            return pacing::upgradeWait(scrollQuietAt_ - now);
        }))
        return;
    {
        std::lock_guard guard(state_);
        if (!lastWanted_.contains(key)) {
            // Queued again the next time a want serves it from disk.
            upgradeTried_.erase(key);
            return;
        }
        if (!inflight_.insert(key).second) return;
    }
    const auto made = generate(item, true, false);
    {
        std::lock_guard guard(state_);
        inflight_.erase(key);
    }
    if (made) deliver(key, *made);
}

// Renders an online-only item nobody has rendered or failed yet; true when it
// was this pass's to render. A picture it made comes back in `made`.
bool ThumbnailService::renderOnce(const Item& item, bool embedded, std::optional<platform::Image>& made) {
    const std::int64_t key = item.thumbKey();
    {
        std::lock_guard guard(state_);
        if (inflight_.contains(key) || failedAt_.contains(key)) return false;
        inflight_.insert(key);
    }
    made = generate(item, false, embedded);
    bool wanted = false;
    {
        std::lock_guard guard(state_);
        inflight_.erase(key);
        wanted = lastWanted_.contains(key);
    }
    if (made && wanted) deliver(key, *made);
    return true;
}

void ThumbnailService::cloudPass(const Item& item, std::stop_token stop, pacing::Pass pass) {
    const bool psd = pass == pacing::Pass::psd;
    const bool paced = pace(stop, [this, psd] {
        const auto c = conditions();
        return psd ? pacing::psdWait(c, psdIgnorePower_) : pacing::prefetchWait(c);
    });
    if (!paced) return;
    if (!cache_.status(item.thumbKey())) {
        std::optional<platform::Image> made;
        renderOnce(item, psd, made);
    }
    count(pass);
}

void ThumbnailService::imageOne(const Item& item, std::stop_token stop) {
    if (!pace(stop, [this] { return pacing::imageWait(conditions()); })) return;
    const std::int64_t key = item.thumbKey();
    if (!cache_.status(key)) {
        std::optional<platform::Image> made;
        if (renderOnce(item, false, made) && made) analyse(key);
    } else if (indexes_.content && !indexes_.content->has(key)) {
        analyse(key);
    }
    count(pacing::Pass::images);
}

void ThumbnailService::analyse(std::int64_t key) {
    ContentIndex* content = indexes_.content.get();
    if (!content) return;
    const auto stored = cache_.read(key);
    if (!stored) return;
    ContentIndex::Analysis found;
    {
        std::lock_guard guard(content->analyseLock());
        found = analyse_(*stored);
    }
    content->add(key, found.vector, found.words);
}

bool ThumbnailService::sharpen(const Item& item, const platform::Image& image) {
    if (image.empty()) return false;
    const std::int64_t key = item.thumbKey();
    const auto target = pacing::sharpenTarget(image.width, image.height);
    if (const auto stored = cache_.peek(key);
        stored && std::max(stored->width, stored->height) >= std::max(target.width, target.height))
        return false;
    const auto sample = platform::sampleRGBA(image, target.width, target.height);
    if (!sample) return false;
    // The sample is premultiplied R, G, B, A; the picture type is premultiplied B, G, R, A.
    auto made = platform::Image::blank(target.width, target.height, image.hasAlpha);
    for (std::size_t i = 0; i + 3 < sample->size(); i += 4) {
        made.pixels[i] = (*sample)[i + 2];
        made.pixels[i + 1] = (*sample)[i + 1];
        made.pixels[i + 2] = (*sample)[i];
        made.pixels[i + 3] = (*sample)[i + 3];
    }
    const std::uint8_t flags = isPicture(item.kind) ? Privacy::classify(made, nsfwCheck_) : 0;
    cache_.store(key, made, storeQuality, colorNames::palette(made), flags);
    deliver(key, made);
    return true;
}

} // namespace vitrine
