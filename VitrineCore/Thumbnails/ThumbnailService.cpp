/*
 * Takes items from a want to a delivered picture. A new want is merged with the other sources'
 * lists and split into the disk, local and cloud queues, and cloud requests that fell out of the
 * plan are cancelled. A disk worker serves the cached picture or puts a miss at the front of a
 * render queue; a render stores its picture or records a failure, and a picture that results goes
 * to memory and on to the delivery. Claim and release keep two on-demand workers off the same key.
 * The background passes reach the same steps through the Host interface, and state_ guards the
 * keys they share.
 */
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include "VitrineCore/CloudFile.h"
#include "VitrineCore/Colors.h"
#include "VitrineCore/Content/ClipModels.h"
#include "VitrineCore/Content/ContentIndex.h"
#include "VitrineCore/Embedded.h"
#include "VitrineCore/Privacy.h"
#include "VitrineCore/Privacy/Classification.h"
#include "VitrineCore/Privacy/NSFWModel.h"
#include "VitrineCore/Similar/SimilarIndex.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/RenderProcesses.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace vitrine {

namespace {

// The thumbnail maker, with its cloud requests handed on as cancel handles.
class MakerRenderer final : public ThumbnailRenderer {
public:
    explicit MakerRenderer(ThumbnailMaker maker) : maker_(std::move(maker)) {}
    bool cloudRoute(const Item& item) const override {
        return ThumbnailMaker::route(item) == ThumbnailMaker::Route::cloud;
    }
    // An empty onRequest stays empty on the way to the maker. The forwarding lambda refers to the
    // caller's onRequest, so it is valid only until this call returns, while the cancel handle it
    // gives out shares ownership of the request and may outlive the call.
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
        // Asked before the read, because afterwards the data is local and the answer would be no.
        // A file that was already local is never evicted.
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
    const ThumbnailMaker maker_;
};

// One query through the look text model, so the first look search does not
// wait for the model to load.
std::function<void()> textWarmUp(std::function<ClipModels*()> clip) {
    // Does nothing when no model function was given or when it returns null.
    return [clip = std::move(clip)] {
        if (ClipModels* models = clip ? clip() : nullptr) (void)models->embed("a photo");
    };
}

// The content index with the service's look models and labeler.
ContentIndex::Setup contentSetup(const ThumbnailService::Options& options) {
    ContentIndex::Setup setup;
    setup.models = options.clip;
    setup.labeler = options.labeler;
    return setup;
}

// Decides which road a worker's item takes: these three pools run onDemand, and the warm, upgrade,
// prefetch, psd and images pools run the background passes.
bool onDemandPool(ThumbnailService::PoolId id) {
    using enum ThumbnailService::PoolId;
    return id == disk || id == local || id == cloud;
}

} // namespace

std::shared_ptr<ThumbnailRenderer> systemThumbnailRenderer(std::shared_ptr<RenderProcesses> renders) {
    return thumbnailRenderer(ThumbnailMaker(ThumbnailMaker::systemServices(std::move(renders))));
}

std::shared_ptr<ThumbnailRenderer> thumbnailRenderer(ThumbnailMaker maker) {
    return std::make_shared<MakerRenderer>(std::move(maker));
}

OpenPictureIndexes systemPictureIndexes(ContentIndex::Setup content) {
    return [content = std::move(content)](const std::string& dir) {
        PictureIndexes made;
        made.similar = std::make_shared<SimilarIndex>(dir);
        // The captured setup is copied for each opening, so the function can be called more than
        // once.
        made.content = std::make_shared<ContentIndex>(dir, content);
        return made;
    };
}

// ---- construction -----------------------------------------------------------------------

ThumbnailService::ThumbnailService(ThumbCache& cache, int diskWorkers, int localWorkers, int cloudWorkers,
                                   platform::MainQueue& main, Options options)
    : cache_(cache),
      clock_(options.clock ? *options.clock : platform::systemClock()),
      renders_(options.renders ? std::move(options.renders) : std::make_shared<RenderProcesses>()),
      maker_(std::make_shared<const ThumbnailMaker>(ThumbnailMaker::systemServices(renders_))),
      contentReads_(*renders_),
      renderer_(options.renderer ? std::move(options.renderer) : thumbnailRenderer(*maker_)),
      nsfw_(std::move(options.nsfw)),
      labeler_(options.labeler),
      launched_(unixNow()),
      nsfwCheck_(options.nsfwCheck ? *options.nsfwCheck : nsfw_ && nsfw_() != nullptr),
      memory_(memoryCountLimit, memoryCostLimit),
      delivery_(main),
      indexes_((options.openIndexes ? options.openIndexes : systemPictureIndexes(contentSetup(options)))(cache.dir())),
      passes_(*this, cache, pools_, indexes_.similar.get(), indexes_.content.get(),
              {.clock = &clock_,
               .power = options.power,
               .pause = std::move(options.pause),
               .analyse = options.analyse ? std::move(options.analyse)
                                          : ContentIndex::standardAnalysis(options.clip, options.labeler),
               .warmTextModel = options.warmTextModel ? std::move(options.warmTextModel) : textWarmUp(options.clip)}),
      pools_([this](PoolId id, const Item& item, std::stop_token stop) {
          if (onDemandPool(id)) onDemand(id, item);
          else passes_.work(id, item, std::move(stop));
      }) {
    // No worker runs before this body, when every member is already built. The background pools
    // follow the on-demand counts: with 4 disk, 2 local and 0 cloud workers, warm and upgrade get
    // 2 threads each, while prefetch, psd and images get none. Warm has its 2 threads whatever the
    // counts.
    const int disk = std::max(diskWorkers, 0);
    const int cloud = std::max(cloudWorkers, 0);
    pools_.start(PoolId::disk, disk);
    pools_.start(PoolId::local, std::max(localWorkers, 0));
    pools_.start(PoolId::cloud, cloud);
    pools_.start(PoolId::warm, 2);
    pools_.start(PoolId::upgrade, disk > 0 ? 2 : 0);
    pools_.start(PoolId::prefetch, cloud > 0 ? 4 : 0);
    pools_.start(PoolId::psd, cloud > 0 ? 1 : 0);
    pools_.start(PoolId::images, cloud > 0 ? 1 : 0);
}

ThumbnailService::ThumbnailService(ThumbCache& cache, int diskWorkers, int localWorkers, int cloudWorkers,
                                   platform::MainQueue& main)
    : ThumbnailService(cache, diskWorkers, localWorkers, cloudWorkers, main, Options{}) {}

ThumbnailService::~ThumbnailService() {
    // The order matters: workers are told to stop, then waiting cloud requests are cancelled, and
    // only then are the threads joined. Joining first would wait for renders that are still
    // blocked on the cloud.
    pools_.requestStop();
    // A render waiting on the cloud ends now, and records nothing.
    std::vector<CloudRequests::Cancel> waiting;
    {
        // The handles are taken out under the lock but called after it, since a render that ends
        // needs state_ to finish its request.
        std::lock_guard guard(state_);
        waiting = cloudRequests_.stop();
    }
    for (auto& cancel : waiting) cancel();
    pools_.join();
    // The index fills call back into the passes; they end before those do.
    indexes_ = {};
}

std::string ThumbnailService::threadName(std::string_view pool, int index) {
    return ThumbnailPools::threadName(pool, index);
}

int ThumbnailService::threadCount(PoolId id) const { return pools_.threadCount(id); }

std::int32_t ThumbnailService::unixNow() const {
    // The constructor calls this to set launched_, so clock_ has to stay declared before
    // launched_.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock_.wallNow().time_since_epoch()).count();
    // Keeps the low 32 bits, so a later time wraps instead of saturating: 2147483648 seconds
    // becomes -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
}

// ---- switches and listeners -------------------------------------------------------------

void ThumbnailService::setReadyBatch(int count) { delivery_.setBatch(count); }
int ThumbnailService::readyBatch() const { return delivery_.batch(); }
void ThumbnailService::setNsfwCheck(bool on) { nsfwCheck_ = on; }
bool ThumbnailService::nsfwCheck() const { return nsfwCheck_; }

void ThumbnailService::addReadyListener(ReadyListener listener) { delivery_.addReadyListener(std::move(listener)); }
void ThumbnailService::addFailedListener(FailedListener listener) { delivery_.addFailedListener(std::move(listener)); }

ImageMemoryCache::Picture ThumbnailService::memoryImage(std::int64_t key) { return memory_.get(key); }

// Can turn false again: claimUpgrade forgets a key that is no longer wanted.
bool ThumbnailService::upgradeTried(std::int64_t key) const {
    std::lock_guard guard(state_);
    return upgradeTried_.contains(key);
}

bool ThumbnailService::keepsFailure(std::int32_t recordedAt, std::int32_t now, std::int32_t launched, bool cloud) {
    return FailureMemory::keeps(recordedAt, now, launched, cloud);
}

// ---- queues -----------------------------------------------------------------------------

ThumbnailService::QueueDepth ThumbnailService::queueDepth() const {
    // Each depth is read by a call of its own, so the three numbers need not belong to the same
    // instant.
    const auto depth = [&](PoolId id) { return static_cast<int>(pools_.depth(id)); };
    return QueueDepth{depth(PoolId::disk), depth(PoolId::local), depth(PoolId::cloud)};
}

std::vector<Item> ThumbnailService::queued(PoolId id) const { return pools_.queued(id); }

void ThumbnailService::waitIdle() const {
    // The disk pool hands misses to the render pools before it counts itself
    // idle, so one pass in this order sees everything settled.
    for (const PoolId id : {PoolId::disk, PoolId::local, PoolId::cloud}) pools_.waitIdle(id);
}

// ---- planning ---------------------------------------------------------------------------

void ThumbnailService::want(std::vector<Item> items, const std::string& source) {
    std::vector<Item> plan;
    {
        std::lock_guard guard(state_);
        plan = wants_.replace(source, std::move(items));
    }
    // One reading of the clocks serves the whole plan, so every item's failure is judged against
    // the same moment.
    const PlanTime time{clock_.referenceNow(), unixNow(), launched_};
    std::vector<std::int64_t> keys;
    // Built in plan order, so keys[i] belongs to plan[i]; planOnDemand is given both and relies on
    // neither being reordered in between.
    keys.reserve(plan.size());
    for (const Item& item : plan) keys.push_back(item.thumbKey());

    OnDemandPlan routed;
    std::vector<CloudRequests::Cancel> toCancel;
    {
        std::lock_guard guard(state_);
        // The set is needed twice: first to pick the requests to cancel, then, moved, as
        // lastWanted_. Both happen under one lock, so a render that finishes meanwhile sees either
        // the old plan or the new one.
        std::unordered_set<std::int64_t> planned(keys.begin(), keys.end());
        toCancel = cloudRequests_.keepOnly(planned);
        lastWanted_ = std::move(planned);
        // The cache's lock is taken inside the state lock, never the reverse.
        const auto entries = cache_.statuses(keys);
        // Runs while state_ is held, so it reads inflight_ directly; calling claim or wanted here
        // would lock the same mutex twice. Items being worked on or already in memory count as
        // busy.
        const auto busy = [this](std::int64_t key) { return inflight_.contains(key) || memory_.contains(key); };
        routed = planOnDemand(std::move(plan), keys, entries, busy, failures_, time);
    }
    // Cancelling only asks the request to end; its render finds itself cancelled.
    for (auto& cancel : toCancel) cancel();
    // The render queues first: a disk miss of this plan puts its item at their
    // front, and a later replacement would drop it.
    pools_.replace(PoolId::local, std::move(routed.local));
    pools_.replace(PoolId::cloud, std::move(routed.cloud));
    pools_.replace(PoolId::disk, std::move(routed.disk));
}

// ---- the on-demand road -----------------------------------------------------------------

void ThumbnailService::onDemand(PoolId id, const Item& item) {
    const std::int64_t key = item.thumbKey();
    // A key that another worker holds is left to that worker. Once claimed, the key must reach
    // release, or every later claim of it would fail.
    if (!claim(key)) return;
    // Nothing from the disk step means the item moved on to a render queue, not that it failed.
    // On-demand renders can be cancelled and do not insist on the embedded preview.
    const auto picture = id == PoolId::disk ? diskStep(item) : render(item, true, false);
    (void)release(key);
    if (picture) deliver(key, *picture);
}

std::optional<platform::Image> ThumbnailService::diskStep(const Item& item) {
    const std::int64_t key = item.thumbKey();
    auto picture = cache_.read(key);
    if (!picture) {
        // Missing or undecodable: the cache now says evicted; render it next.
        pools_.pushFront(item.cloud ? PoolId::cloud : PoolId::local, item);
        return std::nullopt;
    }
    // Colours of 0 count as not yet computed; they are filled in here because the picture is
    // already decoded.
    if (cache_.colors(key) == 0) cache_.setColors(key, colorNames::palette(*picture));
    // The longer side decides: 256 by 192 is queued for an upgrade, while 384 by 200 is not, since
    // 384 is not below the limit. Online-only files keep the size they have.
    if (!item.cloud && std::max(picture->width, picture->height) < upgradeBelow) {
        bool first = false;
        {
            // insert reports true only for a key not yet in the set, so repeated disk hits queue
            // one upgrade. The push itself happens after the lock is dropped.
            std::lock_guard guard(state_);
            first = upgradeTried_.insert(key).second;
        }
        if (first) pools_.pushBack(PoolId::upgrade, item);
    }
    return picture;
}

// Ends in one of four ways: a picture is stored and returned; a cancelled render records nothing;
// an exempt one returns nothing and records nothing; any other failure is recorded and announced.
// `cancellable` registers the cloud request for cancelling, and `embedded` allows the embedded
// preview even when no grid wants the key.
std::optional<platform::Image> ThumbnailService::render(const Item& item, bool cancellable, bool embedded) {
    const std::int64_t key = item.thumbKey();
    const bool cloudRoute = renderer_->cloudRoute(item);
    ThumbnailRenderer::OnRequest onRequest;
    if (cancellable) {
        onRequest = [this, key](ThumbnailRenderer::Cancel cancel) {
            CloudRequests::Cancel refused;
            {
                std::lock_guard guard(state_);
                refused = cloudRequests_.enter(key, std::move(cancel));
            }
            // The service is going: a request made now must not hold up the join.
            if (refused) refused();
        };
    }
    auto picture = renderer_->make(item, onRequest);
    const bool extractable = Embedded::canExtract(item.ext());

    std::unique_lock lock(state_);
    // Called for every render, cancellable or not, so no entry for the key stays behind. Being
    // cancelled matters only without a picture: one that arrived anyway is stored and returned.
    const bool cancelled = cloudRequests_.finish(key);
    if (!picture) {
        if (cancelled) return std::nullopt; // no longer wanted: nothing recorded
        // The embedded preview can mean fetching the whole file's data, so it is tried only on the
        // cloud route, for an extension with a reader, and when the caller asks for it or the key
        // is still wanted.
        if (cloudRoute && extractable && (embedded || lastWanted_.contains(key))) {
            // The lock is dropped for the read, which may be slow, and taken again because
            // failures_ below needs it.
            lock.unlock();
            picture = renderer_->embedded(item);
            lock.lock();
        }
    }
    // A background render that did not ask for the embedded preview is no final verdict on a file
    // that may have one. Recording it would make claimUnlessFailed refuse the key to a later pass.
    const bool exempt = !picture && !cancellable && !embedded && extractable;
    if (!picture && !exempt) failures_.record(key, clock_.referenceNow());
    lock.unlock();

    if (picture) {
        store(item, *picture);
        return picture;
    }
    if (!exempt) {
        // The failure is kept twice: in failures_ for this run, and in the cache's table, where
        // keepsFailure weighs it by time. Both calls here are made without state_.
        cache_.markNone(key);
        delivery_.failed(key);
    }
    return std::nullopt;
}

void ThumbnailService::store(const Item& item, const platform::Image& picture) {
    // Kinds that are not classified get flags of 0 without any model being asked.
    const std::uint8_t flags = Privacy::classified(item.kind) ? classify(picture) : 0;
    cache_.store(item.thumbKey(), picture, storeQuality, colorNames::palette(picture), flags);
}

std::uint8_t ThumbnailService::classify(const platform::Image& picture) const {
    // The switch is read once, so both uses below agree even if it is changed meanwhile. With the
    // check off, nsfw_ is not called, so this does not load the model; the labeler is passed
    // either way.
    const bool check = nsfwCheck_;
    return Privacy::classify(picture, check, labeler_.get(), (check && nsfw_) ? nsfw_() : nullptr);
}

void ThumbnailService::deliver(std::int64_t key, const platform::Image& picture) {
    auto shown = std::make_shared<const platform::Image>(renderer_->displayReady(picture));
    // Memory and delivery share one picture. The cost is its pixel storage: a stride of 2048 and a
    // height of 384 make 786432, so about 533 such pictures reach memoryCostLimit, well before the
    // count limit of 1500. A negative height counts as 0, as the cast would otherwise make it
    // enormous.
    memory_.put(key, shown, shown->stride * static_cast<std::size_t>(std::max(shown->height, 0)));
    // Comes after the put and moves the pointer away, so shown must not be used below.
    delivery_.ready({key, std::move(shown)});
}

// ---- the keys the pools share -------------------------------------------------------------

bool ThumbnailService::claim(std::int64_t key) {
    std::lock_guard guard(state_);
    return inflight_.insert(key).second;
}

bool ThumbnailService::claimUnlessFailed(std::int64_t key) {
    std::lock_guard guard(state_);
    // Both tests share one lock, so no failure can be recorded between them. A key with a standing
    // failure is not marked as in flight and needs no release.
    return !failures_.holds(key) && inflight_.insert(key).second;
}

bool ThumbnailService::claimUpgrade(std::int64_t key) {
    std::lock_guard guard(state_);
    if (!lastWanted_.contains(key)) {
        // Queued again the next time a want serves it from disk.
        upgradeTried_.erase(key);
        return false;
    }
    // A key that is in flight elsewhere is refused but stays in upgradeTried_, unlike an unwanted
    // one.
    return inflight_.insert(key).second;
}

bool ThumbnailService::release(std::int64_t key) {
    std::lock_guard guard(state_);
    inflight_.erase(key);
    // Erasing and asking happen under one lock, so the answer fits the moment the key became free.
    // A want may change it right afterwards.
    return lastWanted_.contains(key);
}

bool ThumbnailService::wanted(std::int64_t key) const {
    std::lock_guard guard(state_);
    return lastWanted_.contains(key);
}

// ---- background passes --------------------------------------------------------------------

void ThumbnailService::warm(const std::vector<Item>& items) { passes_.warm(items); }
// Like its neighbours, forwards without taking state_. The passes come back through claim, release
// and render, which lock it themselves, so none of these may be called with state_ held.
void ThumbnailService::noteScroll() { passes_.noteScroll(); }
bool ThumbnailService::isScrolling() const { return passes_.isScrolling(); }
bool ThumbnailService::onPower() const { return passes_.onPower(); }
double ThumbnailService::backgroundWait() const { return passes_.backgroundWait(); }
ThumbnailService::Progress ThumbnailService::progress(pacing::Pass pass) const { return passes_.progress(pass); }
void ThumbnailService::setBackgroundPSD(bool on) { passes_.setBackgroundPSD(on); }
bool ThumbnailService::backgroundPSD() const { return passes_.backgroundPSD(); }
void ThumbnailService::setPsdIgnorePower(bool on) { passes_.setPsdIgnorePower(on); }
bool ThumbnailService::sharpen(const Item& item, const platform::Image& image) { return passes_.sharpen(item, image); }

} // namespace vitrine
