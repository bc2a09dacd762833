/*
 * Sorts the library's items into four pool queues by what the cache holds for each, then works
 * them off one at a time. warm() does the sorting, and work() hands a queued item to its pass. The
 * passes that must stand still first wait in pace(), and a key is claimed from the host before it
 * is rendered and released afterwards. The lock guards just the progress counters and the scroll
 * deadline; the cache, the pools and the host are called outside it.
 */
#include "VitrineCore/Thumbnails/BackgroundPasses.h"

#include "Platform/ImageIO.h"
#include "Platform/Text.h"
#include "VitrineCore/Colors.h"
#include "VitrineCore/Privacy.h"
#include "VitrineCore/Similar/SimilarIndex.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace vitrine {

namespace {

using Pass = pacing::Pass;
using PoolId = ThumbnailPools::Id;

// Extensions compare lower-cased.
template <std::size_t N>
bool inSet(std::string_view ext, const std::array<std::string_view, N>& set) {
    // Only the extension is lowered, so the entries of `set` must be lower case already: "PSD"
    // finds "psd".
    const std::string lower = platform::lowerText(ext);
    return std::find(set.begin(), set.end(), lower) != set.end();
}

} // namespace

BackgroundPasses::BackgroundPasses(Host& host, ThumbCache& cache, ThumbnailPools& pools, SimilarIndex* similar,
                                   ContentIndex* content, Services services)
    : host_(host),
      cache_(cache),
      pools_(pools),
      similar_(similar),
      content_(content),
      clock_(services.clock ? *services.clock : platform::systemClock()),
      power_(services.power ? *services.power : platform::Power::system()),
      pause_(services.pause ? std::move(services.pause)
                            : [](std::stop_token stop, double seconds) {
                                  platform::sleepFor(stop, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                               std::chrono::duration<double>(seconds)));
                              }),
      analyse_(std::move(services.analyse)),
      warmTextModel_(std::move(services.warmTextModel)),
      alive_(std::make_shared<const bool>(true)) {}

// Members are destroyed in reverse order, so the text queue goes first and alive_ next; from then
// on the pacing handed to the index fills sees it expired.
BackgroundPasses::~BackgroundPasses() = default;

// ---- planning ---------------------------------------------------------------------------

bool BackgroundPasses::flagsComplete(std::uint8_t flags, bool nsfwCheck) {
    // With the check off the second bit is ignored, so switching it on makes older entries
    // incomplete again and the next warm() queues them.
    if (!(flags & Privacy::checked)) return false;
    return !nsfwCheck || (flags & Privacy::nsfwChecked);
}

// Reads through `entryOf` and queues nothing itself. An item can land in several lists: an
// online-only "psd" without an entry goes to `psd` when that is switched on, and to `images` as
// well if its kind is classified. The passes look at the cache again before rendering, so the
// second one finds the entry.
BackgroundPasses::WarmPlan BackgroundPasses::plan(const std::vector<Item>& items, const EntryOf& entryOf,
                                                  bool backgroundPSD, bool nsfwCheck) {
    WarmPlan out;
    for (const Item& item : items) {
        const std::int64_t key = item.thumbKey();
        const auto e = entryOf(key);
        const bool picture = Privacy::classified(item.kind);
        if (!e) {
            if (!item.cloud) out.warm.push_back(item);
            else {
                if (item.kind == Kind::document || inSet(item.ext(), prefetchExts)) out.prefetch.push_back(item);
                if (backgroundPSD && inSet(item.ext(), psdExts)) out.psd.push_back(item);
                if (picture) out.images.push_back(item);
            }
            continue;
        }
        // A present thumbnail is warmed again for missing colours (0) or flags. An evicted one is
        // made again only when a local picture lacks flags, as eviction would otherwise be undone
        // at every warm(). An entry with status none matches neither branch, so a failed render is
        // not queued here.
        const bool incomplete = picture && !flagsComplete(e->flags, nsfwCheck);
        if (e->status == ThumbCache::ok) {
            out.present.push_back(key);
            if (e->colors == 0 || incomplete) out.warm.push_back(item);
        } else if (e->status == ThumbCache::evicted && !item.cloud && incomplete) {
            out.warm.push_back(item);
        }
    }
    return out;
}

void BackgroundPasses::warm(const std::vector<Item>& items) {
    auto planned = plan(
        items, [this](std::int64_t key) { return cache_.entry(key); }, backgroundPSD_, host_.nsfwCheck());
    const auto queueFor = [&](PoolId id, Pass pass, std::vector<Item> list) {
        // The counter first: an item taken the moment the queue is in place
        // would otherwise be counted before the reset and the pass never end.
        {
            std::lock_guard guard(lock_);
            // The pass's enum value is its index into the four counters.
            progress_[static_cast<std::size_t>(pass)] = {0, static_cast<int>(list.size())};
        }
        pools_.replace(id, std::move(list));
    };
    // The warm pool takes from the end, so the items are worked in the given order.
    std::reverse(planned.warm.begin(), planned.warm.end());
    queueFor(PoolId::warm, Pass::warm, std::move(planned.warm));
    queueFor(PoolId::prefetch, Pass::prefetch, std::move(planned.prefetch));
    queueFor(PoolId::psd, Pass::psd, std::move(planned.psd));

    // The fills load through read(), not peek(), so each picture they take counts as used when the
    // cache picks what to evict.
    const auto read = [cache = &cache_](std::int64_t key) { return cache->read(key); };
    // Answers with a wait in seconds. Once the passes are gone it says 1.0, a wait and not a go,
    // without touching `this`.
    const auto mayRun = [this, alive = std::weak_ptr(alive_)] { return alive.expired() ? 1.0 : backgroundWait(); };
    if (similar_) similar_->start(planned.present, read, mayRun);
    if (content_) content_->start(planned.present, read, mayRun);
    if (warmTextModel_) textWarmUp_.post(warmTextModel_);

    queueFor(PoolId::images, Pass::images, std::move(planned.images));
}

// ---- pacing -----------------------------------------------------------------------------

double BackgroundPasses::uptime() const {
    return std::chrono::duration<double>(clock_.monotonicNow().time_since_epoch()).count();
}

void BackgroundPasses::noteScroll() {
    // Each call moves the deadline on, so isScrolling() turns false by itself when scrollQuiet
    // seconds pass without another call.
    const double until = uptime() + pacing::scrollQuiet;
    std::lock_guard guard(lock_);
    scrollQuietAt_ = until;
}

bool BackgroundPasses::isScrolling() const {
    const double now = uptime();
    std::lock_guard guard(lock_);
    return scrollQuietAt_ > now;
}

bool BackgroundPasses::onPower() const { return power_.onPower(); }

pacing::Conditions BackgroundPasses::conditions() const {
    pacing::Conditions c;
    c.scrolling = isScrolling();
    c.cloudBusy = pools_.depth(PoolId::cloud) > 0;
    c.power = power_.state();
    return c;
}

double BackgroundPasses::backgroundWait() const { return pacing::imageWait(conditions()); }

// Asks `wait` again after every pause, because scrolling, cloud work or power may have changed
// meanwhile. The stop is tested first, so a stopped pass gets false even when no wait is due.
bool BackgroundPasses::pace(std::stop_token stop, const std::function<double()>& wait) {
    for (;;) {
        if (stop.stop_requested()) return false;
        const double seconds = wait();
        if (seconds <= 0) return true;
        pause_(stop, seconds);
    }
}

BackgroundPasses::Progress BackgroundPasses::progress(Pass pass) const {
    std::lock_guard guard(lock_);
    return progress_[static_cast<std::size_t>(pass)];
}

void BackgroundPasses::count(Pass pass) {
    std::lock_guard guard(lock_);
    ++progress_[static_cast<std::size_t>(pass)].done;
}

void BackgroundPasses::setBackgroundPSD(bool on) { backgroundPSD_ = on; }
bool BackgroundPasses::backgroundPSD() const { return backgroundPSD_; }
void BackgroundPasses::setPsdIgnorePower(bool on) { psdIgnorePower_ = on; }

// ---- the passes -------------------------------------------------------------------------

void BackgroundPasses::work(PoolId pool, const Item& item, std::stop_token stop) {
    switch (pool) {
    case PoolId::warm: warmOne(item); break;
    case PoolId::upgrade: upgradeOne(item, stop); break;
    case PoolId::prefetch: cloudPass(item, stop, Pass::prefetch); break;
    case PoolId::psd: cloudPass(item, stop, Pass::psd); break;
    case PoolId::images: imageOne(item, stop); break;
    default: break;
    }
}

void BackgroundPasses::warmOne(const Item& item) {
    const std::int64_t key = item.thumbKey();
    // A key in flight elsewhere is skipped but still counted, or `done` would never reach `total`.
    if (!host_.claim(key)) {
        count(Pass::warm);
        return;
    }
    const bool picture = Privacy::classified(item.kind);
    const bool nsfwCheck = host_.nsfwCheck();
    // The state is read afresh, since the entry may have changed after the plan was made.
    const auto status = cache_.status(key);
    const auto render = [&] {
        const auto made = host_.render(item, true, false);
        if (made && host_.wanted(key)) host_.deliver(key, *made);
    };
    if (!status) {
        if (!item.cloud) render();
    } else if (status->status == ThumbCache::ok) {
        const bool noColors = cache_.colors(key) == 0;
        if (noColors || (picture && !flagsComplete(cache_.flags(key), nsfwCheck))) {
            // peek() keeps this upkeep from counting as a use, and the stored picture saves a new
            // render.
            if (const auto stored = cache_.peek(key)) {
                if (noColors) cache_.setColors(key, colorNames::palette(*stored));
                if (picture && !flagsComplete(cache_.flags(key), nsfwCheck))
                    cache_.setFlags(key, host_.classify(*stored));
            }
        }
    } else if (status->status == ThumbCache::evicted) {
        // Flags need a picture and the evicted one is gone, so it has to be rendered again.
        if (!item.cloud && picture && !flagsComplete(cache_.flags(key), nsfwCheck)) render();
    }
    (void)host_.release(key);
    count(Pass::warm);
}

void BackgroundPasses::upgradeOne(const Item& item, std::stop_token stop) {
    const std::int64_t key = item.thumbKey();
    // The wait comes before the claim, so the key is not held in flight during the pause. With the
    // deadline at 12.5 and an uptime of 12.0, upgradeWait() is given 0.5.
    if (!pace(stop, [this] {
            const double now = uptime();
            std::lock_guard guard(lock_);
            return pacing::upgradeWait(scrollQuietAt_ - now);
        }))
        return;
    if (!host_.claimUpgrade(key)) return;
    const auto made = host_.render(item, true, false);
    (void)host_.release(key);
    if (made) host_.deliver(key, *made);
}

// Renders an online-only item nobody has rendered or failed yet; true when it
// was this pass's to render. A picture it made comes back in `made`.
bool BackgroundPasses::renderOnce(const Item& item, bool embedded, std::optional<platform::Image>& made) {
    // False leaves `made` untouched; true with an empty `made` means the render gave nothing. The
    // picture is delivered only if release() says the key is still wanted.
    const std::int64_t key = item.thumbKey();
    if (!host_.claimUnlessFailed(key)) return false;
    made = host_.render(item, false, embedded);
    const bool wanted = host_.release(key);
    if (made && wanted) host_.deliver(key, *made);
    return true;
}

void BackgroundPasses::cloudPass(const Item& item, std::stop_token stop, Pass pass) {
    const bool psd = pass == Pass::psd;
    const bool paced = pace(stop, [this, psd] {
        const auto c = conditions();
        return psd ? pacing::psdWait(c, psdIgnorePower_) : pacing::prefetchWait(c);
    });
    if (!paced) return;
    // Checked after the wait, in which another pass may have made the entry. Any status ends the
    // matter, and the item counts as done either way; only a stop leaves it uncounted.
    if (!cache_.status(item.thumbKey())) {
        std::optional<platform::Image> made;
        renderOnce(item, psd, made);
    }
    count(pass);
}

void BackgroundPasses::imageOne(const Item& item, std::stop_token stop) {
    if (!pace(stop, [this] { return pacing::imageWait(conditions()); })) return;
    const std::int64_t key = item.thumbKey();
    // A new item is analysed once its render succeeds; one with an entry only if the content index
    // lacks it.
    if (!cache_.status(key)) {
        std::optional<platform::Image> made;
        if (renderOnce(item, false, made) && made) analyse(key);
    } else if (content_ && !content_->has(key)) {
        analyse(key);
    }
    count(Pass::images);
}

void BackgroundPasses::analyse(std::int64_t key) {
    if (!content_ || !analyse_) return;
    // Works on the picture as the cache holds it, so nothing is added when it cannot be read back.
    const auto stored = cache_.read(key);
    if (!stored) return;
    ContentIndex::Analysis found;
    {
        // Held for the analysis alone; the read before it and the add after it run without this
        // lock.
        std::lock_guard guard(content_->analyseLock());
        found = analyse_(*stored);
    }
    content_->add(key, found.vector, found.words);
}

bool BackgroundPasses::sharpen(const Item& item, const platform::Image& image) {
    if (image.empty()) return false;
    const std::int64_t key = item.thumbKey();
    const auto target = pacing::sharpenTarget(image.width, image.height);
    // Compares long sides: a stored 640 x 427 is kept against a target of 600 x 400, and nothing
    // is made.
    if (const auto stored = cache_.peek(key);
        stored && std::max(stored->width, stored->height) >= std::max(target.width, target.height))
        return false;
    const auto sample = platform::sampleRGBA(image, target.width, target.height);
    if (!sample) return false;
    // The sample is premultiplied R, G, B, A; the picture type is premultiplied B, G, R, A.
    auto made = platform::Image::blank(target.width, target.height, image.hasAlpha);
    // Red and blue change places: 10, 20, 30, 255 becomes 30, 20, 10, 255. The bound i + 3 keeps
    // the loop to whole pixels.
    for (std::size_t i = 0; i + 3 < sample->size(); i += 4) {
        made.pixels[i] = (*sample)[i + 2];
        made.pixels[i + 1] = (*sample)[i + 1];
        made.pixels[i + 2] = (*sample)[i];
        made.pixels[i + 3] = (*sample)[i + 3];
    }
    host_.store(item, made);
    host_.deliver(key, made);
    return true;
}

} // namespace vitrine
