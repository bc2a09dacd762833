// The viewer's large previews of online-only files: a folder cache that keeps
// pictures and video copies for twelve hours under a byte cap, and the
// one-at-a-time fetch that brings an online-only file here to be shown.
#pragma once

#include "Platform/Cloud.h"
#include "Platform/Dispatch.h"
#include "Platform/Image.h"
#include "Platform/Network.h"
#include "VitrineCore/Error.h"
#include "VitrineCore/Model.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace vitrine {

class FullViewCache {
public:
    struct PixelSize {
        int width = 0;
        int height = 0;
        bool operator==(const PixelSize&) const = default;
    };
    struct Options {
        platform::Clock* clock = nullptr; // the system clock when null; every age is measured with it
        // 0 makes no timer; the owner then sweeps by calling sweep().
        std::chrono::milliseconds sweepEvery{std::chrono::seconds(900)};
    };

    static constexpr std::chrono::seconds lifetime{43200};
    static constexpr std::int64_t defaultCapBytes = 2147483648;
    static constexpr double jpegQuality = 0.92;

    // $XDG_CACHE_HOME/co.vorlk.vitrine/full.
    static std::string defaultDirectory();

    // Creates the folder (a failure only makes every store fail) and starts
    // the sweep timer, which fires at once and then every `sweepEvery`.
    FullViewCache(std::string dir, std::int64_t capBytes, Options options);
    FullViewCache(std::string dir, std::int64_t capBytes);
    // Stops the sweep timer and joins it.
    ~FullViewCache();
    FullViewCache(const FullViewCache&) = delete;
    FullViewCache& operator=(const FullViewCache&) = delete;

    // dir + "%016llx.img".
    std::string url(std::int64_t key) const;
    // dir + the 16 digits + "." + ext lower-cased; nothing unless the
    // lower-cased extension is 1 to 10 of a-z and 0-9, so a file name
    // never steers the copy elsewhere.
    std::optional<std::string> videoURL(std::int64_t key, std::string_view ext) const;

    // Every read passes the liveness test, which deletes an expired file.
    std::optional<platform::Image> read(std::int64_t key) const;
    // From the header alone, so the viewer can lay out before decoding.
    std::optional<PixelSize> size(std::int64_t key) const;
    std::optional<std::string> video(std::int64_t key, std::string_view ext) const;

    // PNG content for a picture with alpha, else JPEG; then a sweep.
    void store(std::int64_t key, const platform::Image& image) const;
    // Copies a video of 1 to capBytes bytes; then a sweep.
    void storeVideo(std::int64_t key, const std::string& source) const;

    // Deletes expired files, then the oldest until the folder fits the cap.
    void sweep() const;

    const std::string& dir() const { return dir_; }
    std::int64_t capBytes() const { return capBytes_; }

private:
    std::optional<std::string> live(const std::string& path) const;
    void stamp(const std::string& path) const;
    void sweepLoop(std::stop_token stop);

    const std::string dir_;
    const std::int64_t capBytes_;
    const Options options_;
    platform::Clock& clock_;
    std::jthread timer_;
};

// Brings one online-only file here for the viewer. A newer start() replaces
// the older request at once, and a download begins only after `settle`, so
// paging quickly through files downloads none of those passed over. Used on
// the main thread only; downloads run on threads of their own and report
// back through the main queue.
class FullFetch {
public:
    // Blocks until the file is here; a stop request abandons it.
    using Fetch = std::function<std::optional<Error>(const std::string& path, std::stop_token cancel)>;

    static constexpr std::string_view offlineMessage = "No internet connection";

    // `main`, `provider` and `monitor` must outlive the fetcher; without a
    // monitor the network counts as up.
    explicit FullFetch(platform::MainQueue& main, platform::NetworkMonitor* monitor = nullptr,
                       const platform::CloudProvider& provider = platform::CloudProvider::system());
    // Drops the current fetch and joins the downloads still running.
    ~FullFetch();
    FullFetch(const FullFetch&) = delete;
    FullFetch& operator=(const FullFetch&) = delete;

    // Settable before use.
    double settle = 0.35;     // seconds from start() to the download
    double slowAfter = 45;    // seconds from the download's start to onSlow
    Fetch fetch;              // CloudFile::download by default
    std::function<bool(const std::string& path)> isOnDisk; // false only for an existing online-only file
    std::function<void(const Item& item, bool current)> onArrived;
    std::function<void(const Item& item, const std::string& message)> onFailed;
    std::function<void(const Item& item)> onSlow;

    // Supersedes whatever runs and fetches the item.
    void start(const Item& item);
    // Drops the current fetch; its result, when it comes, is stale.
    void cancel();
    // What the monitor reported; going down fails the wanted fetch.
    void network(bool up);

    const std::optional<Item>& wanted() const { return wanted_; }
    bool networkUp() const { return networkUp_; }

private:
    struct Download {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };

    void fail(const std::string& message);
    void begin(const Item& item, std::uint64_t generation);
    void finished(const Item& item, std::uint64_t generation, const std::optional<Error>& error);

    platform::MainQueue& main_;
    platform::NetworkMonitor* monitor_;
    // Posted work reaches the fetcher through this; gone once it is destroyed.
    std::shared_ptr<FullFetch*> anchor_;

    std::optional<Item> wanted_;
    std::optional<std::stop_source> coordinator_;
    std::uint64_t generation_ = 0;
    std::optional<platform::MainQueue::TimerId> timer_;
    bool networkUp_ = true;
    std::list<Download> downloads_;
};

} // namespace vitrine
