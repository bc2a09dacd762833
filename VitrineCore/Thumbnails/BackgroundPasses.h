// The thumbnail service's work through the whole library: the warm pass makes
// missing thumbnails and fills in missing colours and privacy flags; the
// upgrade pass renders small cached thumbnails larger; the prefetch, PSD and
// image passes fetch thumbnails of online-only documents, Photoshop files and
// pictures; and the look-alike and content fills are started. All but the
// warm pass stand still while the user scrolls or wanted online-only
// thumbnails are fetched, and some while off mains power.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/Image.h"
#include "Platform/Power.h"
#include "VitrineCore/Content/ContentIndex.h"
#include "VitrineCore/Model.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailPacing.h"
#include "VitrineCore/Thumbnails/ThumbnailPools.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace vitrine {

class SimilarIndex;

class BackgroundPasses {
public:
    // Online-only files without a thumbnail fetched by the prefetch and PSD
    // passes, by lower-case extension (documents go to prefetch too).
    static constexpr std::array<std::string_view, 1> prefetchExts{"indd"};
    static constexpr std::array<std::string_view, 2> psdExts{"psd", "psb"};

    // Done and total of a pass since the last warm().
    struct Progress {
        int done = 0;
        int total = 0;
        bool operator==(const Progress&) const = default;
    };

    // What the passes use of the service's on-demand road.
    class Host {
    public:
        // Marks the key in flight; false when it already was.
        virtual bool claim(std::int64_t key) = 0;
        // The same, and false too for a key whose render failed in this run.
        virtual bool claimUnlessFailed(std::int64_t key) = 0;
        // The same for a key the latest want holds; one it no longer holds
        // may be queued for an upgrade again.
        virtual bool claimUpgrade(std::int64_t key) = 0;
        // Ends the key's flight; true when the latest want holds it.
        virtual bool release(std::int64_t key) = 0;
        virtual bool wanted(std::int64_t key) const = 0;
        // The render step: renders, stores and remembers a failure.
        virtual std::optional<platform::Image> render(const Item& item, bool cancellable, bool embedded) = 0;
        // Stores a picture made here with its colours and flags.
        virtual void store(const Item& item, const platform::Image& picture) = 0;
        virtual void deliver(std::int64_t key, const platform::Image& picture) = 0;
        virtual bool nsfwCheck() const = 0;
        // The privacy flag bits of a picture, by the service's models.
        virtual std::uint8_t classify(const platform::Image& picture) const = 0;

    protected:
        ~Host() = default;
    };

    using Pause = std::function<void(std::stop_token, double seconds)>;
    using Analyse = std::function<ContentIndex::Analysis(const platform::Image&)>;
    struct Services {
        platform::Clock* clock = nullptr;       // the system clock when null
        const platform::Power* power = nullptr; // the computer's power when null
        Pause pause;                            // a sleep that a stop request ends, when empty
        Analyse analyse;                        // the image pass's; nothing is analysed when empty
        std::function<void()> warmTextModel;    // run once per warm(), when given
    };

    // Everything given must outlive it; the indexes may be null.
    BackgroundPasses(Host& host, ThumbCache& cache, ThumbnailPools& pools, SimilarIndex* similar,
                     ContentIndex* content, Services services);
    ~BackgroundPasses();
    BackgroundPasses(const BackgroundPasses&) = delete;
    BackgroundPasses& operator=(const BackgroundPasses&) = delete;

    // What warm() queues, each list in the given order.
    struct WarmPlan {
        std::vector<Item> warm, prefetch, psd, images;
        // The keys with a present thumbnail, for the index fills.
        std::vector<std::int64_t> present;
    };
    using EntryOf = std::function<std::optional<ThumbCache::Entry>(std::int64_t key)>;
    static WarmPlan plan(const std::vector<Item>& items, const EntryOf& entryOf, bool backgroundPSD, bool nsfwCheck);
    // Checked, and checked for explicit content when that check is on.
    static bool flagsComplete(std::uint8_t flags, bool nsfwCheck);

    // Main thread. Replaces the four passes' queues, restarts their counters
    // and the index fills, and exercises the text model once.
    void warm(const std::vector<Item>& items);
    // One item taken off a background pool.
    void work(ThumbnailPools::Id pool, const Item& item, std::stop_token stop);
    bool sharpen(const Item& item, const platform::Image& image);

    void noteScroll();
    bool isScrolling() const;
    bool onPower() const;
    double backgroundWait() const;
    Progress progress(pacing::Pass pass) const;
    void setBackgroundPSD(bool on);
    bool backgroundPSD() const;
    void setPsdIgnorePower(bool on);

private:
    void warmOne(const Item& item);
    void upgradeOne(const Item& item, std::stop_token stop);
    void cloudPass(const Item& item, std::stop_token stop, pacing::Pass pass);
    void imageOne(const Item& item, std::stop_token stop);
    bool renderOnce(const Item& item, bool embedded, std::optional<platform::Image>& made);
    void analyse(std::int64_t key);
    // Sleeps as told until the answer is 0; false when stopped meanwhile.
    bool pace(std::stop_token stop, const std::function<double()>& wait);
    pacing::Conditions conditions() const;
    double uptime() const;
    void count(pacing::Pass pass);

    Host& host_;
    ThumbCache& cache_;
    ThumbnailPools& pools_;
    SimilarIndex* similar_;
    ContentIndex* content_;
    platform::Clock& clock_;
    const platform::Power& power_;
    Pause pause_;
    Analyse analyse_;
    std::function<void()> warmTextModel_;

    std::atomic<bool> backgroundPSD_{false};
    std::atomic<bool> psdIgnorePower_{false};
    mutable std::mutex lock_;
    double scrollQuietAt_ = 0; // uptime until which the user counts as scrolling
    std::array<Progress, 4> progress_{};
    // The index fills may outlive the passes; their pacing asks this first.
    std::shared_ptr<const bool> alive_;
    platform::SerialQueue textWarmUp_{"thumb.textwarm", platform::Priority::utility};
};

} // namespace vitrine
