// The inspector's model: what it shows, the waits before heavy work, and the
// look-alike search with its cached candidate set.
#include "Vitrine/Model/Inspector.h"

#include "VitrineCore/CloudFile.h"
#include "VitrineCore/Similar/SimilarIndex.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"
#include "VitrineCore/Thumbnails/Thumbnails.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

namespace quorvane {

using vitrine::Item;

namespace {

// Works byte by byte: "JPG" gives "jpg". The unsigned char parameter matters, since std::tolower
// is undefined for a negative char, which a byte of a non-ASCII name can be.
std::string lowerCase(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A failed render or cache miss becomes a null Picture, so the callbacks need only a pointer test.
Picture shared(std::optional<platform::Image> image) {
    if (!image) return nullptr;
    return std::make_shared<const platform::Image>(std::move(*image));
}

} // namespace

// One search, held jointly by its timer, the candidate callback and the result callback. Each of
// them looks at `cancelled` on the main thread, so a replaced search ends quietly at whichever
// step it has reached.
struct InspectorModel::SimilarTask {
    std::string path; // the file searched
    std::int64_t key = 0;
    std::string stamp;
    std::int64_t generation = 0;
    std::optional<platform::MainQueue::TimerId> timer;
    bool cancelled = false;
};

// Only seams left empty are filled in, so one that was passed in stays. The closures capture
// pointers and shared handles but never the model, because they may still be running on the pool
// when it is destroyed.
InspectorModel::InspectorModel(vitrine::ThumbnailService& thumbs, Setup setup)
    : thumbs_(thumbs), main_(setup.main), work_(setup.work), seams_(std::move(setup)) {
    if (!seams_.isOnlineOnly) seams_.isOnlineOnly = [](const std::string& path) { return vitrine::CloudFile::isDataless(path); };
    // The service's maker, so these render in its render processes.
    const auto maker = std::make_shared<const vitrine::ThumbnailMaker>(thumbs_.maker());
    if (!seams_.renderLarge)
        seams_.renderLarge = [maker](const Item& item) { return maker->full(item, largeCap, largeFallback); };
    const vitrine::ContentReads* reads = seams_.reads ? seams_.reads : &thumbs_.contentReads();
    if (!seams_.readDetails)
        seams_.readDetails = [reads](const std::string& path, const std::string& ext, bool local) {
            return readDetails(*reads, path, ext, local);
        };
    if (!seams_.renderPage)
        seams_.renderPage = [reads](const std::string& path, int number, double longSide) {
            return renderPDFPage(*reads, path, number, longSide);
        };
    // Without an index hasPrint answers false, so findSimilar() stops before it starts a timer;
    // nearest returns an empty list for the same case.
    vitrine::SimilarIndex* index = thumbs_.similar();
    if (!seams_.hasPrint) seams_.hasPrint = [index](std::int64_t key) { return index && index->has(key); };
    if (!seams_.nearest)
        seams_.nearest = [index](std::int64_t key, int limit, const std::function<bool(std::int64_t)>& allowed) {
            return index ? index->nearest(key, limit, allowed) : Scored{};
        };
}

InspectorModel::~InspectorModel() { cancelSimilar(); }

// `work` must not touch the model, which may be gone while it runs; that is why the queue is
// captured as its own pointer. `alive` is tested inside the main-thread task, just before `done`
// uses the model.
template <typename Work, typename Done> void InspectorModel::offMain(Work work, Done done) {
    work_.post([main = &main_, alive = std::weak_ptr<bool>(alive_), work = std::move(work),
                done = std::move(done)](std::stop_token) mutable {
        main->post([alive, done = std::move(done), result = work()]() mutable {
            if (!alive.expired()) done(std::move(result));
        });
    });
}

// The new item is stored before any work starts, because showing() compares against it and each
// late result is accepted or dropped by that test. Files are told apart by path alone.
void InspectorModel::show(const OptionalItem& file) {
    if ((!file && !item_) || (file && item_ && file->path == item_->path)) return;
    update(item_, file, &InspectorModel::itemChanged);

    // Browsing within the list keeps the anchor: with A's list holding B and C, showing B changes
    // nothing here, while showing D drops the anchor and the search below then runs for D.
    // Emptying the inspector keeps the anchor too.
    if (similarAnchor_ && file && file->path != similarAnchor_->path &&
        std::ranges::none_of(similar_, [&](const SimilarFile& s) { return s.item.path == file->path; }))
        update(similarAnchor_, std::nullopt, &InspectorModel::similarAnchorChanged);
    // While the user steps through an anchor's look-alikes the list stays.
    if (!similarAnchor_) findSimilar(file);

    // What belonged to the previous file goes at once, so its preview or page is not seen under
    // the new name while the slow work runs.
    update(large_, nullptr, &InspectorModel::largeChanged);
    update(pageImage_, nullptr, &InspectorModel::pageImageChanged);
    update(page_, 0, &InspectorModel::pageChanged);
    update(details_, FileDetails{}, &InspectorModel::detailsChanged);
    if (!file) {
        update(thumb_, nullptr, &InspectorModel::thumbChanged);
        return;
    }
    const Item shown = *file;
    const bool online = seams_.isOnlineOnly(shown.path);
    update(online_, online, &InspectorModel::onlineChanged);

    if (!online) {
        // Not kept and not cancelled: a file left within the wait renders
        // nothing, and a render already running finishes to be dropped.
        main_.postAfter(wait, [this, alive = std::weak_ptr<bool>(alive_), shown] {
            // Tested here before rendering, and again when the picture arrives, since the user can
            // move on during either stretch.
            if (alive.expired() || !showing(shown.path)) return;
            offMain([render = seams_.renderLarge, shown] { return shared(render(shown)); },
                    [this, path = shown.path](Picture picture) {
                        if (picture && showing(path)) update(large_, std::move(picture), &InspectorModel::largeChanged);
                    });
        });
    }

    // Reading the details does not wait for the timer. An online-only file passes `local` as
    // false, telling the reader that its content is not on this computer.
    offMain([read = seams_.readDetails, path = shown.path, ext = lowerCase(shown.ext()), online] {
        return read(path, ext, !online);
    }, [this, path = shown.path](FileDetails details) {
        if (showing(path)) update(details_, std::move(details), &InspectorModel::detailsChanged);
    });

    const std::int64_t key = shown.thumbKey();
    // A miss in memory stores null, which also removes the previous file's thumbnail, and only
    // then is the cache read on the pool.
    update(thumb_, thumbs_.memoryImage(key), &InspectorModel::thumbChanged);
    if (!thumb_) {
        offMain([cache = &thumbs_.cache(), key] { return shared(cache->read(key)); },
                [this, path = shown.path](Picture picture) {
                    if (showing(path)) update(thumb_, std::move(picture), &InspectorModel::thumbChanged);
                });
    }
}

// The anchor is cleared before show(), which would otherwise keep the look-alike list for it. The
// list and `similarFor_` are cleared here as well because show() returns early when no file is
// shown.
void InspectorModel::reset() {
    cancelSimilar();
    candidates_ = std::make_shared<const ItemsByKey>();
    // No search stamp is ever empty, as each contains a "|", so the next search has to build its
    // candidates again.
    candidatesStamp_.clear();
    update(similarAnchor_, std::nullopt, &InspectorModel::similarAnchorChanged);
    update(similar_, SimilarFiles{}, &InspectorModel::similarChanged);
    similarFor_.reset();
    show(std::nullopt);
    update(similar_, SimilarFiles{}, &InspectorModel::similarChanged);
}

// Cancelling the timer helps only during the wait. After that the flag does the work: a candidate
// build or pool search already under way runs to its end and its result is dropped.
void InspectorModel::cancelSimilar() {
    if (!similarTask_) return;
    similarTask_->cancelled = true;
    // A cancellation ends the wait early.
    if (similarTask_->timer) main_.cancel(*similarTask_->timer);
    similarTask_.reset();
}

void InspectorModel::findSimilar(OptionalItem file) {
    cancelSimilar();
    update(similar_, SimilarFiles{}, &InspectorModel::similarChanged);
    // Recorded even when no search follows, so setSimilarAnchor() does not ask again for a file
    // without a print.
    similarFor_ = file ? std::optional(file->path) : std::nullopt;
    if (!file || !app_) return;
    const std::int64_t key = file->thumbKey();
    if (!seams_.hasPrint(key)) return;

    auto task = std::make_shared<SimilarTask>();
    task->path = file->path;
    task->key = key;
    task->generation = app_->scopeGeneration();
    // The candidate set is reused while both parts match: 1200 items in generation 7 give
    // "1200|7", and an added item or a new scope generation forces a rebuild.
    task->stamp = std::to_string(app_->itemCount()) + "|" + std::to_string(task->generation);
    similarTask_ = task;
    task->timer = main_.postAfter(wait, [this, alive = std::weak_ptr<bool>(alive_), task] {
        if (alive.expired() || task->cancelled) return;
        // The timer has fired, so cancelSimilar() must no longer try to cancel it.
        task->timer.reset();
        if (candidatesStamp_ == task->stamp) {
            searchAmong(task, candidates_);
            return;
        }
        if (!app_) return;
        app_->similarCandidates([this, alive, task](ItemsByKey built) {
            // Building can take a while; a set made for an earlier scope generation must not be
            // stored, or later searches would list files from the wrong scope.
            if (alive.expired() || task->cancelled || !app_ || app_->scopeGeneration() != task->generation) return;
            candidates_ = std::make_shared<const ItemsByKey>(std::move(built));
            candidatesStamp_ = task->stamp;
            searchAmong(task, candidates_);
        });
    });
}

// The closure shares ownership of the candidate set, so reset() or a rebuild can replace
// `candidates_` while the pool is still reading the old one.
void InspectorModel::searchAmong(const std::shared_ptr<SimilarTask>& task, std::shared_ptr<const ItemsByKey> candidates) {
    offMain([nearest = seams_.nearest, key = task->key, candidates = std::move(candidates)] {
        // Filtering inside the index query makes the limit count allowed files only, so up to 60
        // usable matches come back rather than 60 that are thinned out afterwards.
        const auto scored = nearest(key, similarLimit, [&](std::int64_t k) { return candidates->contains(k); });
        SimilarFiles found;
        found.reserve(scored.size());
        for (const auto& [k, score] : scored)
            if (const auto hit = candidates->find(k); hit != candidates->end()) found.push_back({hit->second, score});
        return found;
    }, [this, task](SimilarFiles found) {
        if (task->cancelled || !app_ || app_->scopeGeneration() != task->generation || !showing(task->path)) return;
        if (similarTask_ == task) similarTask_.reset();
        update(similar_, std::move(found), &InspectorModel::similarChanged);
    });
}

// Clearing the anchor leaves the list as it is. Moving it from A to C, a file in A's list, finds
// `similarFor_` still at A and searches for C.
void InspectorModel::setSimilarAnchor(const OptionalItem& anchor) {
    update(similarAnchor_, anchor, &InspectorModel::similarAnchorChanged);
    // The list must belong to the anchor: one reached from another anchor's
    // list is searched afresh.
    if (similarAnchor_ && similarFor_ != similarAnchor_->path) findSimilar(similarAnchor_);
}

void InspectorModel::setThumb(Picture picture) { update(thumb_, std::move(picture), &InspectorModel::thumbChanged); }

// From one page to another the old image stays until the new one arrives; going back to 0 removes
// it at once.
void InspectorModel::showPage(int index) {
    if (!item_ || index == page_) return;
    update(page_, index, &InspectorModel::pageChanged);
    if (index < 1) {
        update(pageImage_, nullptr, &InspectorModel::pageImageChanged);
        return;
    }
    // Not cached: going back renders again. A render for a page left since
    // is dropped when it arrives.
    offMain([render = seams_.renderPage, path = item_->path, index] {
        // The index counts from 0 and the renderer from 1, so index 3 asks for page 4.
        return shared(render(path, index + 1, pageLongSide));
    }, [this, path = item_->path, index](Picture picture) {
        if (showing(path) && page_ == index) update(pageImage_, std::move(picture), &InspectorModel::pageImageChanged);
    });
}

std::optional<platform::Image> InspectorModel::renderPDFPage(const vitrine::ContentReads& reads,
                                                             const std::string& path, int number, double longSide) {
    // Rejecting NaN, infinities and sizes outside 1 to 16384 keeps the cast to int below defined,
    // as converting an out-of-range double is not. A fraction is cut off: 1400.9 becomes 1400.
    if (!std::isfinite(longSide) || longSide < 1 || longSide > largeCap || number < 1) return std::nullopt;
    return reads.pdfPageNumber(path, number, static_cast<int>(longSide));
}

} // namespace quorvane
