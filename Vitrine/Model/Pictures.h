// The one way views get pictures: what is in memory at once, and reads off
// the main thread on pools of its own (our own thumbnail disk cache; a
// user's file through the render helper; the backdrop class of a picture),
// each handed back on the main thread only while its asker still wants it.
// The program decodes only its own cached pictures; a user's file is read
// only in the helper.
#pragma once

#include "Platform/Dispatch.h"
#include "Vitrine/Model/Asker.h"
#include "VitrineCore/Backdrop.h"
#include "VitrineCore/Thumbnails/ContentReads.h"
#include "VitrineCore/Thumbnails/ImageMemoryCache.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vitrine {
class ThumbnailService;
}

namespace quorvane {

using Picture = vitrine::ImageMemoryCache::Picture;

// A picture's backdrop class, computed once per picture (by identity) and
// kept for the last 4000 pictures asked about. Any thread.
namespace Backdrops {
inline constexpr std::size_t capacity = 4000;
vitrine::Backdrop of(const Picture& picture);
// The class when it was computed already; never computes.
std::optional<vitrine::Backdrop> known(const Picture& picture);
std::size_t count();
} // namespace Backdrops

class Pictures {
public:
    // A PDF page drawn for a viewer, and the document's page count; no
    // picture when the page could not be drawn.
    struct Page {
        Picture picture;
        int pages = 0;
    };

    // `thumbs` and `main` outlive the seam; `reads` reads users' files (the
    // service's own when null) and outlives it too.
    Pictures(vitrine::ThumbnailService& thumbs, platform::MainQueue& main, const vitrine::ContentReads* reads = nullptr);
    // Drops the work not started, stops and joins the rest.
    ~Pictures();
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    vitrine::ThumbnailService& service() const { return thumbs_; }
    platform::MainQueue& main() const { return main_; }

    // ---- At once, main thread
    // The display-ready thumbnail in memory; null when there is none.
    Picture memory(std::int64_t key) const;
    // Our render of the file failed: there is no thumbnail to wait for.
    bool failed(std::int64_t key) const;
    // The same of many keys at once, in their order.
    std::vector<bool> failed(const std::vector<std::int64_t>& keys) const;
    // The colour mask recorded with the thumbnail; 0 without one.
    std::uint16_t colours(std::int64_t key) const;

    // ---- Off the main thread; each `done` runs on the main thread while
    // `asker` still wants the answer.
    // The thumbnail from our disk cache, its backdrop class known; null without one.
    void stored(Asker& asker, std::int64_t key, std::function<void(Picture)> done);
    // The user's file as a picture whose long side is at most `longSide`;
    // none of a file that is online-only now.
    void picture(Asker& asker, const std::string& path, int longSide, std::function<void(Picture)> done);
    // Page `index` (from 0) of a PDF, its longer side `longSide`.
    void pdfPage(Asker& asker, const std::string& path, int index, int longSide, std::function<void(Page)> done);
    // A video the probe accepts, with the version of the file it read.
    void video(Asker& asker, const std::string& path,
               std::function<void(std::optional<vitrine::ContentReads::Video>)> done);
    // The picture's backdrop class.
    void backdrop(Asker& asker, Picture picture, std::function<void(vitrine::Backdrop)> done);
    // A view's own step on the way to a picture (a render written as a
    // file, a download before a preview), beside the reads of users' files.
    template <typename Work, typename Done> void run(Asker& asker, Work work, Done done) {
        asker.run(renders_, main_, std::move(work), std::move(done));
    }

    // Returns once nothing asked so far is queued or running; the answers
    // are then on the main queue.
    void waitIdle();

private:
    vitrine::ThumbnailService& thumbs_;
    platform::MainQueue& main_;
    const vitrine::ContentReads& reads_;
    // Our own pictures and their backdrops: quick, many at a time.
    platform::WorkerPool ownReads_;
    // Users' files in the helper, and what waits on a render or a download.
    platform::WorkerPool renders_;
};

} // namespace quorvane
