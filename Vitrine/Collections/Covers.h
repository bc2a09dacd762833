// A collection's cover picture: the memory thumbnail at once, then a decode
// of a small local image (in the render helper) or the stored thumbnail,
// off the main thread; a picture is drawn only for the file it belongs to.
#pragma once

#include "Vitrine/Model/Asker.h"
#include "Vitrine/Model/Pictures.h"
#include "VitrineCore/Model.h"

#include <QImage>
#include <QObject>
#include <QRectF>

#include <cstdint>
#include <optional>

class QPainter;

namespace quorvane {

// Files larger than this are never decoded for a cover.
inline constexpr std::int64_t coverDecodeLimit = 39'999'999;

// A cover asked at `side` pixels decodes the file itself rather than reading
// the stored thumbnail.
bool decodesDirectly(const vitrine::Item& item, double side, bool onlineOnly);

// The picture state of one cover; `changed` asks its view to redraw.
class CoverLoader final : public QObject {
    Q_OBJECT
public:
    // `pictures` outlives the cover.
    CoverLoader(Pictures& pictures, double side, QObject* parent = nullptr);

    // Starts a new load when the file's thumbnail key changes; an earlier
    // load's result is dropped.
    void setItem(const std::optional<vitrine::Item>& item);
    const std::optional<vitrine::Item>& item() const { return item_; }
    // The picture to draw now: none unless it belongs to the current file.
    // It is valid while the cover keeps it.
    QImage picture() const;

signals:
    void changed();

private:
    void take(Picture picture);

    Pictures& pictures_;
    double side_;
    bool started_ = false;
    std::optional<vitrine::Item> item_;
    Picture image_;
    std::optional<std::int64_t> shownKey_;
    // Renewed by every load: a result of an earlier one is dropped.
    Asker loads_;
};

// Fills `frame` with the placeholder colour and, over it, the picture
// cropped to fill (kept centred), or the stack symbol when there is no file.
void paintCover(QPainter& painter, const QRectF& frame, const CoverLoader& cover);

} // namespace quorvane
