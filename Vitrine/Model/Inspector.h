// The inspector's state: the file it shows, that file's thumbnail and
// large preview, whether it is online-only, the details read from it, the
// PDF page being browsed and the files that look like it. It owns no views;
// the application model drives it and the views read it. Main thread only;
// the slow work runs on a pool and is applied only while the same file is
// still shown.
#pragma once

#include "Platform/Dispatch.h"
#include "Platform/Image.h"
#include "Vitrine/Model/Viewers.h"
#include "VitrineCore/Model.h"
#include "VitrineCore/Thumbnails/ImageMemoryCache.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vitrine {
class ContentReads;
class ThumbnailService;
}

namespace quorvane {

using Picture = vitrine::ImageMemoryCache::Picture;
using OptionalItem = std::optional<vitrine::Item>;

// What is read from a file for its details; each field absent when it
// could not be read or does not apply.
struct FileDetails {
    // "1920 × 1080"; for page 1 of a PDF or Illustrator file "612 × 792 pt".
    std::optional<std::string> pixels;
    // The colour model and the embedded profile's name, joined by " · ".
    std::optional<std::string> colour;
    // Pages of a PDF or Illustrator file; for other pictures the images in
    // the file when there are two or more.
    std::optional<std::int64_t> pages;
    std::optional<double> duration; // seconds
    std::optional<double> created;  // Unix seconds, from the file system's birth time

    bool operator==(const FileDetails&) const = default;
};

struct SimilarFile {
    vitrine::Item item;
    float score = 0; // 0 to 1
    bool operator==(const SimilarFile&) const = default;
};
using SimilarFiles = std::vector<SimilarFile>;
using ItemsByKey = std::unordered_map<std::int64_t, vitrine::Item>;

class InspectorModel final : public QObject, public Inspector {
    Q_OBJECT
    Q_PROPERTY(quorvane::OptionalItem item READ item NOTIFY itemChanged)
    Q_PROPERTY(quorvane::Picture thumb READ thumb WRITE setThumb NOTIFY thumbChanged)
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
    Q_PROPERTY(quorvane::Picture large READ large NOTIFY largeChanged)
    Q_PROPERTY(quorvane::FileDetails details READ details NOTIFY detailsChanged)
    Q_PROPERTY(int page READ page NOTIFY pageChanged)
    Q_PROPERTY(quorvane::Picture pageImage READ pageImage NOTIFY pageImageChanged)
    Q_PROPERTY(quorvane::SimilarFiles similar READ similar NOTIFY similarChanged)
    Q_PROPERTY(quorvane::OptionalItem similarAnchor READ similarAnchor WRITE setSimilarAnchor NOTIFY
                   similarAnchorChanged)

public:
    // Heavy work (the large preview, the look-alike search) waits this long,
    // so files passed over while arrowing through the grid cost nothing.
    static constexpr std::chrono::milliseconds wait{120};
    static constexpr double largeCap = 16384;
    static constexpr double largeFallback = 3000;
    static constexpr double pageLongSide = 1400;
    static constexpr int similarLimit = 60;

    // What the look-alike search asks of the application model.
    struct App {
        std::function<std::size_t()> itemCount;
        std::function<std::int64_t()> scopeGeneration;
        // Every item the current workspace allows, by thumbnail key, handed
        // to `done` on the main thread.
        std::function<void(std::function<void(ItemsByKey)> done)> similarCandidates;
    };

    using Scored = std::vector<std::pair<std::int64_t, float>>;

    struct Setup {
        platform::MainQueue& main;
        // User-initiated work; it must outlive the model's last task.
        platform::WorkerPool& work;
        // The seams below are the system's when empty. All but isOnlineOnly
        // run on the pool.
        std::function<bool(const std::string& path)> isOnlineOnly = {};
        std::function<std::optional<platform::Image>(const vitrine::Item&)> renderLarge = {};
        std::function<FileDetails(const std::string& path, const std::string& ext, bool local)> readDetails = {};
        std::function<std::optional<platform::Image>(const std::string& path, int number, double longSide)>
            renderPage = {};
        // The look-alike index: whether a file has a print, and its nearest
        // keys among the allowed ones, best first.
        std::function<bool(std::int64_t key)> hasPrint = {};
        std::function<Scored(std::int64_t key, int limit, const std::function<bool(std::int64_t)>& allowed)>
            nearest = {};
        // What the system's details and page renders read the file through;
        // the thumbnail service's when null. It must outlive the model.
        const vitrine::ContentReads* reads = nullptr;
    };

    InspectorModel(vitrine::ThumbnailService& thumbs, Setup setup);
    ~InspectorModel() override;
    InspectorModel(const InspectorModel&) = delete;
    InspectorModel& operator=(const InspectorModel&) = delete;

    // Shows a file, or empties the inspector; the same path again does nothing.
    void show(const OptionalItem& file) override;
    // Clears everything, the cached candidates included.
    void reset();
    // Lists the look-alikes of a file after the wait; none clears the list.
    void findSimilar(OptionalItem file);
    // The page index browsed, from 0; 0 is the large preview.
    void showPage(int index);

    // Never fails: what cannot be read stays absent. `ext` is lower case;
    // `local` says the file's content is on this computer. Only the creation
    // date is read here; the content through `reads`. Blocks: off the main thread.
    static FileDetails readDetails(const vitrine::ContentReads& reads, const std::string& path,
                                   const std::string& ext, bool local);
    // Page `number` (from 1) drawn on white, its rotation applied, in a render
    // process; blocks, so off the main thread.
    static std::optional<platform::Image> renderPDFPage(const vitrine::ContentReads& reads, const std::string& path,
                                                        int number, double longSide);

    const OptionalItem& item() const override { return item_; }
    const Picture& thumb() const { return thumb_; }
    void setThumb(Picture picture);
    void showThumb(ViewerPicture picture) override { setThumb(std::move(picture)); }
    bool online() const { return online_; }
    const Picture& large() const { return large_; }
    const FileDetails& details() const { return details_; }
    int page() const { return page_; }
    const Picture& pageImage() const { return pageImage_; }
    const SimilarFiles& similar() const { return similar_; }
    const OptionalItem& similarAnchor() const { return similarAnchor_; }
    // Anchoring on a file other than the one the list belongs to lists its
    // look-alikes.
    void setSimilarAnchor(const OptionalItem& anchor) override;

    vitrine::ThumbnailService& thumbs() const { return thumbs_; }
    // Set by the application model right after construction; without it no
    // look-alike search starts.
    void setApp(std::optional<App> app) { app_ = std::move(app); }
    bool hasApp() const { return app_.has_value(); }
    // The path of the file whose look-alikes `similar` holds or is being filled with.
    const std::optional<std::string>& similarFor() const { return similarFor_; }
    bool searching() const { return similarTask_ != nullptr; }
    const std::string& candidatesStamp() const { return candidatesStamp_; }

signals:
    void itemChanged();
    void thumbChanged();
    void onlineChanged();
    void largeChanged();
    void detailsChanged();
    void pageChanged();
    void pageImageChanged();
    void similarChanged();
    void similarAnchorChanged();

private:
    struct SimilarTask;

    template <typename T, typename U> void update(T& field, U&& value, void (InspectorModel::*changed)()) {
        if (field == value) return;
        field = std::forward<U>(value);
        emit(this->*changed)();
    }
    bool showing(const std::string& path) const { return item_ && item_->path == path; }
    // Runs `work` on the pool and hands its result to `done` on the main
    // thread, unless the model is gone by then.
    template <typename Work, typename Done> void offMain(Work work, Done done);
    void cancelSimilar();
    void searchAmong(const std::shared_ptr<SimilarTask>& task, std::shared_ptr<const ItemsByKey> candidates);

    vitrine::ThumbnailService& thumbs_;
    platform::MainQueue& main_;
    platform::WorkerPool& work_;
    Setup seams_;
    std::optional<App> app_;

    OptionalItem item_;
    Picture thumb_;
    bool online_ = false;
    Picture large_;
    FileDetails details_;
    int page_ = 0;
    Picture pageImage_;
    SimilarFiles similar_;
    OptionalItem similarAnchor_;

    std::optional<std::string> similarFor_;
    std::shared_ptr<SimilarTask> similarTask_;
    std::shared_ptr<const ItemsByKey> candidates_ = std::make_shared<const ItemsByKey>();
    std::string candidatesStamp_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quorvane
