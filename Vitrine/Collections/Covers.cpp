/*
 * Builds collection covers from the thumbnail in memory, a direct decode of the file or the stored
 * thumbnail, and paints them cropped into a frame. A CoverLoader receives a file through setItem,
 * takes the memory picture at once, sends the slower load to the worker pool and swaps in the
 * result back on the main thread. A token renewed with each load decides whether a late result
 * still counts. paintCover draws what the loader holds at that moment, so its view has to repaint
 * after each changed signal.
 */
#include "Vitrine/Collections/Covers.h"

#include "Vitrine/Widgets/Pictures.h"
#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Platform/Icons.h"
#include "Vitrine/Platform/Theme.h"
#include "VitrineCore/CloudFile.h"
#include "VitrineCore/ThumbCache.h"
#include "VitrineCore/Thumbnails/ThumbnailService.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvane {

// The limits are strict for the side and inclusive for the size: a local image of 39,999,999 bytes
// at side 101 is decoded, while one byte more, or side 100, goes to the stored thumbnail.
bool decodesDirectly(const vitrine::Item& item, double side, bool onlineOnly) {
    return side > 100 && item.kind == vitrine::Kind::image && item.size <= coverDecodeLimit && !onlineOnly;
}

namespace {

QImage owned(const platform::Image& image) {
    const QImage wrapped(image.pixels.data(), image.width, image.height, static_cast<qsizetype>(image.stride),
                         image.hasAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // The wrapper only points into image.pixels, so the deep copy is what lets the result outlive
    // the decoded image.
    return wrapped.copy();
}

} // namespace

CoverSource coverSource(AppModel& model, const vitrine::ContentReads* reads) {
    const vitrine::ContentReads& content = reads ? *reads : model.thumbs().contentReads();
    vitrine::ThumbnailService& thumbs = model.thumbs();
    vitrine::ThumbCache& cache = model.cache();
    platform::WorkerPool& pool = model.utilityWork();
    // The closures keep references to the pool, the cache and the thumbnail service, so these have
    // to outlive any load still queued.
    return {
        .memory = [&thumbs](std::int64_t key) { return wrap(thumbs.memoryImage(key)).copy(); },
        .offMain =
            [&pool](std::function<QImage()> work, std::function<void(QImage)> done) {
                pool.post([work = std::move(work), done = std::move(done)](std::stop_token) {
                    QImage made = work();
                    // Queued on the application object, so done runs in the main thread's event
                    // loop and never on the worker.
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [done, made = std::move(made)]() mutable { done(std::move(made)); }, Qt::QueuedConnection);
                });
            },
        .load =
            [&cache, &content](const vitrine::Item& item, double side) {
                // The user's file in a render process; only our own stored thumbnail here.
                if (decodesDirectly(item, side, vitrine::CloudFile::isDataless(item.path)))
                    if (auto decoded = content.picture(item.path, static_cast<int>(side)))
                        return owned(*decoded);
                // A decode that gave nothing also ends up here.
                if (auto stored = cache.read(item.thumbKey())) return owned(*stored);
                return QImage();
            },
    };
}

// ---- CoverLoader

CoverLoader::CoverLoader(CoverSource source, double side, QObject* parent)
    : QObject(parent), source_(std::move(source)), side_(side) {}

void CoverLoader::setItem(const std::optional<vitrine::Item>& item) {
    const auto key = [](const std::optional<vitrine::Item>& i) {
        return i ? std::optional(i->thumbKey()) : std::nullopt;
    };
    // Without started_, a first call with no file would compare equal to the empty item_ and
    // changed would not be emitted.
    const bool sameKey = started_ && key(item) == key(item_);
    item_ = item;
    if (sameKey) return;
    started_ = true;
    // Dropping the old token expires the weak copies held by earlier loads, also when the cover is
    // being cleared.
    run_ = std::make_shared<int>(0);
    if (!item_) {
        image_ = {};
        shownKey_.reset();
        emit changed();
        return;
    }
    const std::int64_t shown = item_->thumbKey();
    image_ = source_.memory ? source_.memory(shown) : QImage();
    shownKey_ = shown;
    emit changed();
    if (!source_.offMain || !source_.load) return;
    std::weak_ptr<int> run = run_;
    // The load gets copies of the file and side because it runs on another thread and may outlast
    // this object.
    source_.offMain([load = source_.load, file = *item_, side = side_] { return load(file, side); },
                    [this, run](QImage picture) {
                        // A later file, or the view gone: the picture belongs to no one.
                        if (!run.lock() || picture.isNull()) return;
                        image_ = std::move(picture);
                        emit changed();
                    });
}

QImage CoverLoader::picture() const {
    if (!item_ || !shownKey_ || *shownKey_ != item_->thumbKey()) return {};
    return image_;
}

void paintCover(QPainter& p, const QRectF& frame, const CoverLoader& cover) {
    p.save();
    p.setClipRect(frame, Qt::IntersectClip);
    p.fillRect(frame, Theme::tilePlaceholder.color());
    if (!cover.item()) {
        // The symbol takes 40% of the height up to 28 points: a frame 50 high gives 20, one of 70
        // or more gives 28.
        const double points = std::min(frame.height() * 0.4, 28.0);
        const double side = icons::side(points);
        icons::paint(p, QRectF(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side),
                     "rectangle.stack", points, SymbolWeight::light, Theme::tertiary.color());
    } else if (const QImage picture = cover.picture(); !picture.isNull()) {
        // Scaled to fill, the overflow cropped evenly on both sides.
        const double scale = std::max(frame.width() / picture.width(), frame.height() / picture.height());
        // A 400 by 200 picture in a 100 by 100 frame scales by 0.5 to 200 by 100, and the clip
        // cuts 50 from each side.
        const QSizeF size(picture.width() * scale, picture.height() * scale);
        const QRectF target(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2,
                            size.width(), size.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, picture);
    }
    p.restore();
}

} // namespace quorvane
