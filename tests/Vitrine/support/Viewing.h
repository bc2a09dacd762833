// What the tests of the viewers share: a thumbnail service over a temporary
// library, waits that the test opens by path, and online-only files whose
// downloads the test holds, fails or lets through.
#pragma once

#include "Platform/Cloud.h"
#include "Platform/Dispatch.h"
#include "Vitrine/Model/Pictures.h"
#include "VitrineCore/Library/Library.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane::testing {

// A service that runs no picture indexes and no explicit-content check.
inline vitrine::ThumbnailService::Options quietThumbnails(platform::Clock* clock = nullptr) {
    vitrine::ThumbnailService::Options options;
    options.clock = clock;
    options.nsfwCheck = false;
    options.openIndexes = [](const std::string&) { return vitrine::PictureIndexes{}; };
    return options;
}

// A library, its thumbnail cache, a quiet service and the views' pictures
// over them in `dir`.
struct ThumbStack {
    ThumbStack(const std::string& dir, platform::MainQueue& main, platform::Clock* clock = nullptr, int disk = 0,
               int local = 0, int cloud = 0)
        : library(dir + "/support"),
          cache(library, dir + "/thumbs", vitrine::ThumbCache::defaultCapBytes,
                vitrine::ThumbCache::Options{std::chrono::hours(1), clock}),
          thumbs(cache, disk, local, cloud, main, quietThumbnails(clock)), pictures(thumbs, main) {}

    vitrine::Library library;
    vitrine::ThumbCache cache;
    vitrine::ThumbnailService thumbs;
    quorvane::Pictures pictures;
};

// A picture of one opaque colour.
inline platform::Image solidPicture(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    platform::Image image = platform::Image::blank(width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.row(y) + x * 4;
            p[0] = blue;
            p[1] = green;
            p[2] = red;
            p[3] = 255;
        }
    return image;
}

// Puts `picture` in the service's memory as the thumbnail of `item`, by way
// of the disk cache (it stays there too). The stack needs a disk worker, and
// a picture 384 pixels or more on its longer side is never made again.
inline bool remember(ThumbStack& stack, platform::ManualMainQueue& main, const vitrine::Item& item,
                     const platform::Image& picture) {
    stack.cache.store(item.thumbKey(), picture, 0.9, 0, 0);
    stack.thumbs.want({item}, "main");
    stack.thumbs.waitIdle();
    main.runReady();
    stack.thumbs.want({}, "main");
    return stack.thumbs.memoryImage(item.thumbKey()) != nullptr;
}

// Waits by path that the test holds and releases.
class Gates {
public:
    void hold(const std::string& path) {
        std::lock_guard g(lock_);
        held_.insert(path);
    }
    void release(const std::string& path) {
        {
            std::lock_guard g(lock_);
            held_.erase(path);
        }
        wake_.notify_all();
    }
    void releaseAll() {
        {
            std::lock_guard g(lock_);
            held_.clear();
        }
        wake_.notify_all();
    }
    // Waits while the path is held; false when `stop` ended the wait first.
    bool pass(const std::string& path, std::stop_token stop = {}) {
        std::unique_lock g(lock_);
        arrived_.insert(path);
        return wake_.wait(g, stop, [&] { return !held_.contains(path); });
    }
    // Something waits at the path's gate now.
    bool waiting(const std::string& path) {
        std::lock_guard g(lock_);
        return arrived_.contains(path) && held_.contains(path);
    }

private:
    std::mutex lock_;
    std::condition_variable_any wake_;
    std::set<std::string> held_;
    std::set<std::string> arrived_;
};

// Online-only files by path. A download waits at its gate (until released,
// or cancelled unless it ignores that, as a late copy that still arrives),
// then fails with `failure` or leaves the file here.
class ScriptedCloud final : public platform::CloudProvider {
public:
    bool isDataless(const std::string& path) const override {
        std::lock_guard g(lock_);
        return dataless_.contains(path);
    }
    std::error_code download(const std::string& path, std::stop_token cancel) const override {
        {
            std::lock_guard g(lock_);
            downloads_.push_back(path);
        }
        if (!gates.pass(path, ignoresCancel ? std::stop_token{} : cancel))
            return std::make_error_code(std::errc::operation_canceled);
        if (failureCode) return *failureCode;
        if (failure) return std::make_error_code(*failure);
        std::lock_guard g(lock_);
        dataless_.erase(path);
        return {};
    }
    Status status(const std::string&) const override { return {true, true, false, false}; }
    std::error_code evictLocalCopy(const std::string&) const override { return {}; }

    void online(const std::string& path) {
        std::lock_guard g(lock_);
        dataless_.insert(path);
    }
    std::vector<std::string> downloads() const {
        std::lock_guard g(lock_);
        return downloads_;
    }

    mutable Gates gates;
    bool ignoresCancel = false;
    std::optional<std::errc> failure;
    std::optional<std::error_code> failureCode; // wins over `failure`

private:
    mutable std::mutex lock_;
    mutable std::set<std::string> dataless_;
    mutable std::vector<std::string> downloads_;
};

} // namespace quorvane::testing
