// The one thumbnail scheduler: plans what the grids want into worker pools,
// serves thumbnails from memory, from the disk cache or from a renderer,
// stores every new picture with its colours and privacy flags, remembers
// failures, and hands finished thumbnails to the grids on the main thread in
// small batches. It owns the parts that do each and runs the background
// passes on pools of its own.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/Image.h"
#include "Platform/Power.h"
#include "VitrineCore/Content/ContentIndex.h"
#include "VitrineCore/Model.h"
#include "VitrineCore/Thumbnails/ContentReads.h"
#include "VitrineCore/Thumbnails/BackgroundPasses.h"
#include "VitrineCore/Thumbnails/CloudRequests.h"
#include "VitrineCore/Thumbnails/FailureMemory.h"
#include "VitrineCore/Thumbnails/ImageMemoryCache.h"
#include "VitrineCore/Thumbnails/ThumbnailDelivery.h"
#include "VitrineCore/Thumbnails/ThumbnailPacing.h"
#include "VitrineCore/Thumbnails/ThumbnailPlan.h"
#include "VitrineCore/Thumbnails/ThumbnailPools.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vitrine {

class ThumbCache;
class SimilarIndex;
class ContentIndex;
class ThumbnailMaker;
class RenderProcesses;
class ClipModels;
class NSFWModel;
class PictureLabeler;

// What the service asks of the renderers; the default forwards to the
// thumbnail maker, tests give their own.
class ThumbnailRenderer {
public:
    using Cancel = std::function<void()>;
    // Receives the cancel handle of a request to the system thumbnail service
    // for an online-only file, before the render waits for it.
    using OnRequest = std::function<void(Cancel cancel)>;

    virtual ~ThumbnailRenderer() = default;
    // Whether the file goes to the cloud's thumbnail route.
    virtual bool cloudRoute(const Item& item) const = 0;
    // A thumbnail of long side 512, or nothing; never throws.
    virtual std::optional<platform::Image> make(const Item& item, const OnRequest& onRequest) = 0;
    // The preview embedded in the file; an online-only file's data is fetched
    // for it and given back afterwards. Asked only when the extension has a
    // reader.
    virtual std::optional<platform::Image> embedded(const Item& item) = 0;
    // The picture in the layout the screen draws without conversion.
    virtual platform::Image displayReady(const platform::Image& picture) const = 0;
};

// The thumbnail maker with this system's services over `renders`, or with
// the maker given.
std::shared_ptr<ThumbnailRenderer> systemThumbnailRenderer(std::shared_ptr<RenderProcesses> renders);
std::shared_ptr<ThumbnailRenderer> thumbnailRenderer(ThumbnailMaker maker);

// The two picture indexes the service owns, made in the thumbnail folder.
struct PictureIndexes {
    std::shared_ptr<SimilarIndex> similar;
    std::shared_ptr<ContentIndex> content;
};
using OpenPictureIndexes = std::function<PictureIndexes(const std::string& dir)>;
// The library's indexes, the content index made with `content`.
OpenPictureIndexes systemPictureIndexes(ContentIndex::Setup content = {});

class ThumbnailService : private BackgroundPasses::Host {
public:
    static constexpr double cloudRetryAfter = FailureMemory::retryAfter;
    static constexpr int defaultCloudWorkers = 8;
    static constexpr std::size_t memoryCountLimit = 1500;
    static constexpr std::size_t memoryCostLimit = 419'430'400;
    static constexpr double storeQuality = 0.7;
    // A cached thumbnail of a file on this computer shorter than this on its
    // longer side is rendered again larger.
    static constexpr int upgradeBelow = 384;
    // Online-only files the prefetch and PSD passes fetch, by extension.
    static constexpr std::array<std::string_view, 1> prefetchExts = BackgroundPasses::prefetchExts;
    static constexpr std::array<std::string_view, 2> psdExts = BackgroundPasses::psdExts;

    // The pools, in the order their threads start.
    using PoolId = ThumbnailPools::Id;
    static constexpr std::size_t poolCount = ThumbnailPools::count;

    using Thumb = ThumbnailDelivery::Thumb;
    using ReadyListener = ThumbnailDelivery::ReadyListener;
    using FailedListener = ThumbnailDelivery::FailedListener;

    struct QueueDepth {
        int disk = 0;
        int local = 0;
        int cloud = 0;
        bool operator==(const QueueDepth&) const = default;
    };

    struct Options {
        platform::Clock* clock = nullptr;                 // the system clock when null
        // The render processes of maker(); processes of the service's own when null.
        std::shared_ptr<RenderProcesses> renders;
        std::shared_ptr<ThumbnailRenderer> renderer;      // maker() when null
        OpenPictureIndexes openIndexes;                   // the library's indexes when empty
        // The picture models, each absent when not given: the explicit-content
        // model (asked for at construction when nsfwCheck is unset), the look
        // models of the content index, the image pass and the text warm-up,
        // and the scene labeler of classification and analysis.
        std::function<const NSFWModel*()> nsfw;
        std::function<ClipModels*()> clip;
        std::shared_ptr<const PictureLabeler> labeler;
        std::optional<bool> nsfwCheck;                    // whether the explicit-content model loads, when unset
        const platform::Power* power = nullptr;           // the computer's power when null
        // How a background pass sleeps between pacing rounds; a stop request ends it.
        std::function<void(std::stop_token, double seconds)> pause;
        // The image pass's picture analysis; the standard one with the models above when empty.
        std::function<ContentIndex::Analysis(const platform::Image&)> analyse;
        // Exercised once per warm() off the main thread; the look text model's "a photo" when empty.
        std::function<void()> warmTextModel;
    };
    // Done and total of a background pass since the last warm().
    using Progress = BackgroundPasses::Progress;

    // Starts every pool's threads, idle; `cache` and `main` must outlive the
    // service. Negative counts count as 0. Destroy it on the main thread.
    ThumbnailService(ThumbCache& cache, int diskWorkers, int localWorkers, int cloudWorkers,
                     platform::MainQueue& main, Options options);
    ThumbnailService(ThumbCache& cache, int diskWorkers, int localWorkers, int cloudWorkers,
                     platform::MainQueue& main);
    // Cancels waiting cloud requests, stops every worker and joins it; turns
    // already queued on the main queue then do nothing.
    ~ThumbnailService();
    ThumbnailService(const ThumbnailService&) = delete;
    ThumbnailService& operator=(const ThumbnailService&) = delete;

    // Replaces what `source` wants and re-plans the three on-demand queues
    // from the "panel" list followed by the "main" list. Any thread.
    void want(std::vector<Item> items, const std::string& source);
    // Main thread. Replaces the queues of the warm, prefetch, PSD and image
    // passes, restarts their counters and the two index fills.
    void warm(const std::vector<Item>& items);
    // Any thread; the grids call it on every scroll.
    void noteScroll();
    bool isScrolling() const;
    // Whether background work may run on the current power.
    bool onPower() const;
    // A new thumbnail from a larger picture when that makes it larger; true
    // when it did. Any thread, outside the service's locks.
    bool sharpen(const Item& item, const platform::Image& image);
    Progress progress(pacing::Pass pass) const;
    // The index fills' pacing: seconds to wait before the next picture.
    double backgroundWait() const;
    // Written by the app from the main thread, read by the passes.
    void setBackgroundPSD(bool on);
    bool backgroundPSD() const;
    void setPsdIgnorePower(bool on);

    // The display-ready picture of the key, when in memory.
    ImageMemoryCache::Picture memoryImage(std::int64_t key);

    // Main thread, before the first want. Listeners run on the main thread, in
    // the order they were added.
    void addReadyListener(ReadyListener listener);
    void addFailedListener(FailedListener listener);

    QueueDepth queueDepth() const;
    // A copy of a pool's waiting items, in the order they are taken.
    std::vector<Item> queued(PoolId pool) const;

    // Whether a failure recorded in the thumb table still stands: recorded in
    // this run and, for an online-only file, less than 600 s ago.
    static bool keepsFailure(std::int32_t recordedAt, std::int32_t now, std::int32_t launched, bool cloud);

    ThumbCache& cache() const { return cache_; }
    // The thumbnail maker with this system's services over the service's
    // render processes: the default renderer, and what the viewers render
    // their large pictures with.
    const ThumbnailMaker& maker() const { return *maker_; }
    // Reads of users' files' content, in the same render processes.
    const ContentReads& contentReads() const { return contentReads_; }
    SimilarIndex* similar() const { return indexes_.similar.get(); }
    ContentIndex* content() const { return indexes_.content.get(); }

    // Set before the service is first used.
    void setReadyBatch(int count);
    int readyBatch() const;
    void setNsfwCheck(bool on);
    bool nsfwCheck() const override;

    std::int32_t launched() const { return launched_; }
    int threadCount(PoolId pool) const;
    // Whether the key was queued once in this run for a larger thumbnail.
    bool upgradeTried(std::int64_t key) const;
    // Returns once none of the on-demand threads is working and the queues of
    // those pools that have threads are empty.
    void waitIdle() const;

    // "thumb." + pool name + "." + index, the pool name shortened so that the
    // whole fits the kernel's 15 bytes.
    static std::string threadName(std::string_view pool, int index);

private:
    void onDemand(PoolId id, const Item& item);
    std::optional<platform::Image> diskStep(const Item& item);
    std::int32_t unixNow() const;

    // What the background passes use of the on-demand road.
    bool claim(std::int64_t key) override;
    bool claimUnlessFailed(std::int64_t key) override;
    bool claimUpgrade(std::int64_t key) override;
    bool release(std::int64_t key) override;
    bool wanted(std::int64_t key) const override;
    std::optional<platform::Image> render(const Item& item, bool cancellable, bool embedded) override;
    void store(const Item& item, const platform::Image& picture) override;
    void deliver(std::int64_t key, const platform::Image& picture) override;
    std::uint8_t classify(const platform::Image& picture) const override;

    ThumbCache& cache_;
    platform::Clock& clock_;
    std::shared_ptr<RenderProcesses> renders_;
    std::shared_ptr<const ThumbnailMaker> maker_;
    ContentReads contentReads_;
    std::shared_ptr<ThumbnailRenderer> renderer_;
    const std::function<const NSFWModel*()> nsfw_;
    const std::shared_ptr<const PictureLabeler> labeler_;
    const std::int32_t launched_;
    std::atomic<bool> nsfwCheck_;
    ImageMemoryCache memory_;
    ThumbnailDelivery delivery_;
    PictureIndexes indexes_;

    // Guards the keys that every pool shares, never across a render, a cache
    // call or a wait on a pool. The cache's lock may be taken inside it.
    mutable std::mutex state_;
    Wants wants_;
    std::unordered_set<std::int64_t> lastWanted_;
    std::unordered_set<std::int64_t> inflight_;
    std::unordered_set<std::int64_t> upgradeTried_;
    FailureMemory failures_;
    CloudRequests cloudRequests_;

    BackgroundPasses passes_;
    // Last: the workers are gone before what they use.
    ThumbnailPools pools_;
};

} // namespace vitrine
