// A collection's cover picture: the memory thumbnail at once, then a direct
// decode of a small local image (in a render process) or the stored
// thumbnail, off the main thread; a picture is drawn only for the file it
// belongs to.
#pragma once

#include "VitrineCore/Model.h"

#include <QImage>
#include <QObject>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace vitrine {
class ContentReads;
}

namespace quorvane {

class AppModel;

// Files larger than this are never decoded for a cover.
inline constexpr std::int64_t coverDecodeLimit = 39'999'999;

// A cover asked at `side` pixels decodes the file itself rather than reading
// the stored thumbnail.
bool decodesDirectly(const vitrine::Item& item, double side, bool onlineOnly);

// Where covers come from; the model's thumbnails in the program, fakes in tests.
struct CoverSource {
    // The thumbnail in memory, on the main thread; null when there is none.
    std::function<QImage(std::int64_t key)> memory;
    // Runs `work` off the main thread and hands its result to `done` on it.
    std::function<void(std::function<QImage()> work, std::function<void(QImage)> done)> offMain;
    // The picture for a cover `side` pixels long, off the main thread.
    std::function<QImage(const vitrine::Item& item, double side)> load;
};

// `reads` decodes the files themselves (the thumbnail service's when null); it
// must outlive the covers.
CoverSource coverSource(AppModel& model, const vitrine::ContentReads* reads = nullptr);

// The picture state of one cover; `changed` asks its view to redraw.
class CoverLoader final : public QObject {
    Q_OBJECT
public:
    CoverLoader(CoverSource source, double side, QObject* parent = nullptr);

    // Starts a new load when the file's thumbnail key changes; an earlier
    // load's result is dropped.
    void setItem(const std::optional<vitrine::Item>& item);
    const std::optional<vitrine::Item>& item() const { return item_; }
    // The picture to draw now: none unless it belongs to the current file.
    QImage picture() const;

signals:
    void changed();

private:
    CoverSource source_;
    double side_;
    bool started_ = false;
    std::optional<vitrine::Item> item_;
    QImage image_;
    std::optional<std::int64_t> shownKey_;
    // Replaced by every load; a result whose token has gone is dropped.
    std::shared_ptr<int> run_;
};

// Fills `frame` with the placeholder colour and, over it, the picture
// cropped to fill (kept centred), or the stack symbol when there is no file.
void paintCover(QPainter& painter, const QRectF& frame, const CoverLoader& cover);

} // namespace quorvane
