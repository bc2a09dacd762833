// What the focus viewer shows of one file of the main grid: the grid
// thumbnail at once, then the large preview; a blurred stand-by picture and
// a backdrop colour taken from the picture; video playback; and for
// online-only files a download with its slow notice, failure and retry, the
// large previews and video copies kept in the viewer's own cache, and the
// downloaded copy given back when the user moves on.
//
// Main thread only. Reading, rendering and caching run on the model's own
// threads and hand their results back through the main queue, applied only
// while the same file (by path) is still shown.
#pragma once

#include "Platform/Cloud.h"
#include "Platform/Dispatch.h"
#include "Platform/Image.h"
#include "Platform/Network.h"
#include "Platform/Video.h"
#include "Vitrine/Model/GiveBack.h"
#include "Vitrine/Model/MainHandoff.h"
#include "Vitrine/Model/Viewers.h"
#include "VitrineCore/FullView.h"
#include "VitrineCore/Model.h"
#include "VitrineCore/Thumbnails/ContentReads.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace platform {
class Settings;
}
namespace vitrine {
class ThumbnailService;
}

namespace quorvane {

using Picture = std::shared_ptr<const platform::Image>;
using FullPreview = std::function<std::optional<platform::Image>(const vitrine::Item&)>;

// The large preview of a thumbnail maker (the service's, for the system's
// renderers) for the viewers: ThumbnailMaker::full, by default with cap 16384
// and fallback 3000.
FullPreview systemFullPreview(const vitrine::ThumbnailMaker& maker, double cap = vitrine::ThumbnailMaker::fullCap,
                              double fallback = vitrine::ThumbnailMaker::fullFallback);

// An opaque sRGB colour, components 0-1.
struct Colour {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const Colour&) const = default;
};

// The player of one video; the views show it. Main thread.
class VideoPlayer {
public:
    virtual ~VideoPlayer() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Playing, or waiting to play.
    virtual bool running() const = 0;
    // Seconds; none while unknown.
    virtual std::optional<double> duration() const = 0;
    virtual double position() const = 0;
    virtual void seek(double seconds) = 0;
    // Called once when the player finds it cannot play the file after all.
    std::function<void()> onFailed;
};

// Makes the player of a local video file that the probe accepted, for that
// version of it (`probed`) only; none when the system has none or the file
// is no longer the one probed.
using PlayerMaker =
    std::function<std::unique_ptr<VideoPlayer>(const std::string& path, const vitrine::ContentReads::Stamp& probed)>;
// Whether a video plays here, its upright size, and the version of the file read.
using VideoProbe = std::function<std::optional<vitrine::ContentReads::Video>(const std::string& path)>;

class FocusModel final : public QObject, public FocusViewer {
    Q_OBJECT
public:
    // What the model works with; every empty one is the system's.
    struct Setup {
        platform::MainQueue& main;
        const platform::Settings& defaults; // "freeUpAfterPreview"
        PlayerMaker makePlayer = {};
        const platform::CloudProvider* cloud = nullptr;
        platform::NetworkMonitor* network = nullptr;
        platform::Clock* clock = nullptr;
        std::string fullDir = {}; // the full-view cache's folder
        std::chrono::milliseconds sweepEvery{std::chrono::seconds(900)};
        // The large preview: ThumbnailMaker::full with cap 16384 and fallback 3000.
        std::function<std::optional<platform::Image>(const vitrine::Item&)> full = {};
        std::function<vitrine::ThumbnailMaker::Route(const vitrine::Item&)> route = {};
        // Whether a video plays here, and its upright size: FFmpeg's reading,
        // in a render process through `reads`.
        VideoProbe probe = {};
        // Gives back a downloaded copy, off the main thread.
        std::function<void(const vitrine::Item&)> freeUp = {};
        // What the system's probe reads the video through; the thumbnail
        // service's when null. It must outlive the model.
        const vitrine::ContentReads* reads = nullptr;
        // Told, without freeUp, when a copy had to stay; no one when null.
        vitrine::CloudFile::KeptLocalCopyObservers* kept = nullptr;
    };

    static constexpr std::int64_t fullCapBytes = 2147483648;
    static constexpr double defaultVideoAspect = 16.0 / 9.0;
    static constexpr Colour initialGrey{0.12, 0.12, 0.12};
    // A render this small from a route other than direct decoding is an icon.
    static constexpr int iconSide = 256;

    FocusModel(vitrine::ThumbnailService& thumbs, Setup setup);
    ~FocusModel() override;
    FocusModel(const FocusModel&) = delete;
    FocusModel& operator=(const FocusModel&) = delete;

    // ---- Published; `changed` follows every change.
    const std::optional<vitrine::Item>& item() const override { return item_; }
    std::size_t index() const override { return index_; }
    std::size_t count() const { return count_; }
    const Picture& image() const { return image_; }
    const Picture& tile() const { return tile_; }
    const Picture& blurred() const { return blurred_; }
    std::optional<double> aspect() const { return aspect_; }
    bool sharp() const { return sharp_; }
    bool online() const override { return online_; }
    bool downloading() const { return downloading_; }
    bool slow() const { return slow_; }
    const std::optional<std::string>& failure() const { return failure_; }
    bool noPreview() const { return noPreview_; }
    VideoPlayer* player() const { return player_.get(); }
    bool hasPlayer() const override { return player_ != nullptr; }
    double videoAspect() const { return videoAspect_; }
    bool unplayable() const { return unplayable_; }
    Colour background() const { return background_; }

    // ---- Called by the application model
    void show(const vitrine::Item& item, std::size_t index, std::size_t count) override;
    // Stops loading and playback, clears the viewer and gives back what it downloaded.
    void close() override;
    void togglePlay() override;
    // (Re)starts the download of the shown online-only file; the retry.
    void download();
    // After a large preview replaced the file's stored grid thumbnail.
    std::function<void(const vitrine::Item&, const Picture&)> onSharpened;
    void setOnSharpened(Sharpened sharpened) override { onSharpened = std::move(sharpened); }

    // The stand-by picture: a Gaussian blur (sigma = the longer side / 28)
    // with the edge pixels repeated, at the picture's own size.
    static Picture blur(const platform::Image& picture);
    // Always dark, with a hint of the picture's average hue.
    static Colour backdrop(const platform::Image& picture);

    // ---- Read by tests
    const std::map<std::string, vitrine::Item>& downloadedByUs() const { return downloadedByUs_; }
    const std::set<std::string>& reading() const { return reading_; }
    vitrine::FullViewCache& fulls() { return fulls_; }
    vitrine::FullFetch& fetch() { return fetch_; }
    // Returns once the model's background work started so far is done.
    void waitIdle();

signals:
    void changed();

private:
    bool current(const std::string& path) const { return item_ && item_->path == path; }
    void setThumb(const Picture& thumb);
    void present(const Picture& preview);
    void render(const vitrine::Item& item);
    void readCached(const vitrine::Item& item);
    void arrived(const vitrine::Item& item);
    void freeUp(const std::string& path);
    void stopVideo();
    void play(const std::string& location, const vitrine::Item& item);

    vitrine::ThumbnailService& thumbs_;
    platform::MainQueue& main_;
    const platform::Settings& defaults_;
    PlayerMaker makePlayer_;
    const platform::CloudProvider& cloud_;
    std::function<std::optional<platform::Image>(const vitrine::Item&)> full_;
    std::function<vitrine::ThumbnailMaker::Route(const vitrine::Item&)> route_;
    VideoProbe probe_;
    std::function<void(const vitrine::Item&)> freeUp_;

    std::optional<vitrine::Item> item_;
    std::size_t index_ = 0;
    std::size_t count_ = 0;
    Picture image_;
    Picture tile_;
    Picture blurred_;
    std::optional<double> aspect_;
    bool sharp_ = false;
    bool online_ = false;
    bool downloading_ = false;
    bool slow_ = false;
    std::optional<std::string> failure_;
    bool noPreview_ = false;
    std::unique_ptr<VideoPlayer> player_;
    double videoAspect_ = defaultVideoAspect;
    bool unplayable_ = false;
    std::int64_t playRequest_ = 0;
    Colour background_ = initialGrey;
    std::map<std::string, vitrine::Item> downloadedByUs_;
    std::set<std::string> reading_;

    vitrine::FullViewCache fulls_;
    vitrine::FullFetch fetch_;
    MainHandoff<FocusModel> handoff_;
    std::unique_ptr<GiveBackQueue> giveBack_; // when no freeUp was given
    // Last: their threads end before what they use goes.
    platform::WorkerPool work_;
};

} // namespace quorvane
